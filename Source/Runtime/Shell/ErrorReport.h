// The game's error report: three lines, shown top to bottom: the message, its
// detail, and where it happened (or an empty line). Each report goes into
// Game_ErrorLog.txt and the debug window's text, is shown in a band across
// the screen, and holds the game until the player confirms it; the caller
// then goes on with its own fallback result. Reports raised while
// the game is not running (a reload pending, back to the title, quitting)
// are dropped. Without a running library (tools, tests of game code) a
// report is only logged. On a headless host without a display nobody can
// confirm: the report goes to the terminal and the game goes on.
#pragma once

#include <string>
#include <vector>

namespace GameRuntime {

class Game_FrameClock;

struct ErrorReportEntry {
  bool flushSaves = false;  // the caller asked for pending saves to be written first
  std::string lines[3];
};

void ShowErrorReport(bool flushSaves, const std::string& message, const std::string& detail,
                     const std::string& position);
// Whether a report raised now would be shown: the game runs and no reload
// is pending.
bool ErrorReportsShown();
// While the game is built (at the start and at each title return) no game
// runs, yet what fails there (a damaged Game.dat, a missing window image)
// is for the player to see: with holding on, such reports are kept, each
// distinct one once, and ShowHeldErrorReports shows them when the built
// game runs. The frame that takes up a loaded or reloaded game holds the
// reports of its window images and sprites the same way.
void HoldErrorReports(bool hold);
void ShowHeldErrorReports();

// Appends one line, CR LF ended, to "Game_ErrorLog.txt" in the current
// folder. False when the log could not be opened and was made anew (the
// line is still written when that worked).
bool AppendErrorLog(const std::string& text);

// The reports logged since the last reset, oldest first: the latest 64,
// older ones are dropped.
const std::vector<ErrorReportEntry>& ErrorReport_Entries();
// Forgets every recorded and held report, stops holding and puts the
// library's clock back. For tests.
void ErrorReport_Reset();
// The clock and message pump of the report's wait (null: the library's).
// For tests.
void ErrorReport_SetClock(Game_FrameClock* clock);

}  // namespace GameRuntime
