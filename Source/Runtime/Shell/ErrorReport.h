// The game's error report: three lines, shown top to bottom: the message, its
// detail, and where it happened (or an empty line).
// Minimal: every report is only recorded, and callers go on afterwards; the
// on-screen display, the error log file and the debug text come with the full
// game shell.
#pragma once

#include <string>
#include <vector>

namespace GameRuntime {

struct ErrorReportEntry {
  bool flushSaves = false;  // the caller asked for pending saves to be written first
  std::string lines[3];
};

void ShowErrorReport(bool flushSaves, const std::string& message, const std::string& detail,
                     const std::string& position);

// Every report since the last reset, oldest first.
const std::vector<ErrorReportEntry>& ErrorReport_Entries();
// Forgets every recorded report. For tests.
void ErrorReport_Reset();

}  // namespace GameRuntime
