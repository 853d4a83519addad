// Game_RunState: the unsaved state of a running game. Saves never hold it.
// It carries the mode word that decides what the main loop does, window
// work fields, a map move waiting to happen, sound and panorama requests,
// title-bar figures, and the screen transition: an image of the old
// screen that fades away, either evenly or through a mask. One global
// instance; every restart swaps in a new one.
//
// The fields are plain; the code that reads a field gives it its meaning.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Map/MessageExchange.h"
#include "standin/kernel32.h"

namespace GameLib {
struct BASEIMAGE;
}

namespace GameRuntime {

// A soft-image handle that belongs to the one record that made it. Copying
// a record never hands its soft images on: a copy holds -1, and assigning a
// record leaves the destination's own handle in place. So a save snapshot
// or a cache entry that is destroyed never deletes a capture the live
// state still shows. The holder deletes its handle when it goes.
class OwnedSoftImage {
 public:
  OwnedSoftImage() = default;
  OwnedSoftImage(const OwnedSoftImage&) {}
  OwnedSoftImage& operator=(const OwnedSoftImage&) { return *this; }
  ~OwnedSoftImage();

  // Copies the top-left width x height of the draw target into the image,
  // which is made (again) at that size when it has none or another. The
  // pixels taken, or null when nothing could be taken.
  const GameLib::BASEIMAGE* TakeDrawTarget(int width, int height);
  // The pixels held, or null.
  const GameLib::BASEIMAGE* Pixels() const;
  // Deletes the image; the handle goes back to -1.
  void Release();

  std::int32_t handle = -1;
};

// The two screen buffers of the run state.
enum class ScreenBuffer : std::uint8_t {
  kOldScreen,  // A: the screen a transition fades from
  kStill,      // B: the screen held in place of the hidden map
};

// The game mode word.
inline constexpr std::int32_t kGameModeQuit = -1;
inline constexpr std::int32_t kGameModeTitle = 0;
inline constexpr std::int32_t kGameModeRunning = 1;

// The marker the map layers and the renderer's visible window start at.
inline constexpr std::int32_t kNoLayerValue = -99999;

struct Game_RunState {
  // Fills the version record; every other field takes its default below.
  Game_RunState();

  // The screen buffers of a new run (the start-up, the return to the title,
  // a load): both are made anew and opaque black (the old graphs are deleted
  // first) at the window size cut down to a multiple of the pixel scale,
  // and a reserved common event is dropped. Nothing that only brings the
  // graphics back calls it: see RestoreGraphs. Pixels in `oldScreen` go
  // into the new buffer A, which keeps them as its own (a load keeps so
  // the old screen of a prepared or running transition). Buffer B starts
  // black: what it stood in for, a still of command 177, is held by the
  // system state, which a load replaces with a fresh one.
  void CreateScreenBuffers(OwnedSoftImage* oldScreen = nullptr);
  // Deletes the screen buffers, what they kept and the transition masks;
  // the handles go back to none.
  void ReleaseGraphs();
  // After every graph of the library was deleted for a new run (a load, a
  // return to the title): the handles are let go without deleting them (a
  // stale handle may name a new graph by then), and what the buffers kept
  // is deleted. The masks come back from their files, and a running
  // transition goes on through its own.
  void ForgetGraphs();
  // A running mask transition whose mask was let go draws through its mask
  // file again: the loaded mask when that is the same file, else the file
  // loaded anew. Without it the old screen would be drawn whole, covering
  // the new one until the transition ends.
  void BringBackRunningMask();
  // After a change of screen mode that may have dropped every graph of the
  // library: the screen buffers and masks whose numbers no longer name a
  // live graph are let go, so that nothing deletes a number a new graph may
  // have taken by then.
  void LetGoOfLostGraphs();
  // The run state's graphs once the graphics came back (a change of screen
  // mode, where the library may have dropped every graph, or a lost
  // device, where graphs keep their numbers): a screen buffer whose graph
  // went is made again, and each shows again what it last took from the
  // screen; the loaded mask comes back from its file, and a running
  // transition whose mask went draws through the same file's mask again.
  // Nothing else of the run changes: a prepared or running transition goes
  // on from the old screen it captured, a hidden map stays behind its
  // still, a reserved common event stays reserved. While a prepared
  // transition holds the screen, the next frame puts the held screen up
  // again, as the screen itself was lost.
  void RestoreGraphs();
  // Copies the draw screen into a screen buffer over the buffer's whole
  // size (the game screen cut down to whole pixels of its scale), and keeps
  // the pixels apart from the graphics device for RestoreGraphs.
  void CaptureScreenInto(ScreenBuffer which);
  // A request other than -1 becomes the confine request (0 or 1). Then, in
  // window mode with a confine request and confinement enabled, the cursor
  // is held inside the client area at its zoomed size; otherwise it is set
  // free.
  void ConfineMouse(std::int32_t request);
  // Chooses the mask of the next transition: entry -2 reloads the stored
  // mask file after the graphics were rebuilt; another negative entry makes
  // the next transition a cross-fade; 0 and above loads the file that system
  // database type 11 names in that row. Except for -2 the length and the
  // wait flag are kept for the next transition.
  void SetTransitionMask(std::int32_t entry, std::int32_t frames, bool waitFlag);
  // Draws the running transition over the frame, or restarts it from a new
  // capture, or ends it.
  void DrawTransition();

  std::int32_t mode = kGameModeTitle;  // one of the kGameMode values

  std::string firstText;
  std::string messageWindowText;
  std::string messageCommandText;
  std::string transitionMaskFile;  // the loaded mask's file (full path)
  std::string choiceWindowText;

  std::int32_t choiceState[10] = {-1, 99, 0, 0, 0, -1, -1, 99, 0, 0};
  std::int32_t reservedCommonEvent = -1;  // -1 none

  // The block of nine flag bytes.
  std::uint8_t windowOpen = 0;  // a message or choice window is shown
  std::uint8_t interpreterFlags[4] = {};
  std::uint8_t transferPending = 0;
  std::uint8_t transitionRunning = 0;
  std::uint8_t moreInterpreterFlags[2] = {};

  // The transfer target: map and position in half tiles.
  std::int32_t transferMapId = 0;
  std::int32_t transferX = 0;
  std::int32_t transferY = 0;
  std::int32_t transferOption = 0;

  std::int32_t messageWindowValue = 0;  // engine value 12
  std::int32_t lastChoiceResult = 0;    // engine value 20

  // While set, frames draw nothing, so the old picture stays on screen for
  // the transition that is being prepared.
  std::uint8_t noDraw = 0;
  std::uint8_t waitForTransition = 0;
  std::uint8_t crossFadeNext = 1;  // 0: the next transition goes through loadedMask
  std::int32_t transitionCount = 20;
  std::int32_t transitionFrames = 20;  // length of the next transition
  std::int32_t loadedMask = 0;         // graph; 0 or -1 none

  std::int32_t screenBufferA = 0;   // graph: the old screen of a transition
  std::uint8_t capturePending = 0;  // take a new old screen once the transition has run out
  // Reload work for the next frame, after a load, an error report or a
  // restart.
  std::uint8_t reloadPending = 0;
  // The pending reload takes up a loaded save: the map it brought already
  // had its update of the frame the save was made in.
  std::uint8_t reloadAfterLoad = 0;
  std::int32_t screenBufferB = 0;  // graph: stands in for the map while it is hidden
  // What each buffer last took from the screen.
  OwnedSoftImage keptScreenA;
  OwnedSoftImage keptScreenB;
  // Set when the graphics came back while a prepared transition held the
  // screen: the frame shows the held screen again from buffer A.
  std::uint8_t heldScreenLost = 0;

  // The information display: the outer loop starts it at 1 for test play
  // and at -10 for a normal run.
  std::int32_t infoDisplay = 0;
  std::int32_t titleFigures[11] = {};  // frame-rate and title-bar figures

  standin::OSVERSIONINFOA osVersion{};

  std::string spareTexts[3];
  // Raised when a character's graphic changes; cleared after each drawn frame.
  std::int32_t chipReload = 0;
  std::string choiceTexts[10];

  std::int32_t textInput = 0;  // 1 while an event's text input is open
  std::int32_t soundValues[2] = {-1, 0};
  std::int32_t functionKeyValues[2] = {};  // engine values 69, 70
  std::int32_t startupValue = 0;           // engine value 115
  std::uint8_t panoramaChange = 0;         // load the new panorama file at the next draw
  std::uint8_t fogChange = 0;
  std::int32_t systemValueWrites[2] = {};

  // Commands run this frame; the error report and the function keys set the
  // step limit here to stop the interpreters for the frame.
  std::int32_t frameCommandCount = 0;

  // 1 and -1 for data of version 202 or below, else 0 and 0.
  std::int32_t oldDataFlag = 0;
  std::int32_t oldDataValue = 0;

  std::int32_t confineRequested = 1;
  // Nothing in the game turns this on, so the cursor is set free on every call.
  std::int32_t confineEnabled = 0;

  std::int32_t downloaderValue = 0;
  std::uint8_t tileLayerReload = 0;  // set by the map's save reader

  std::string lastErrorText;  // the three lines of the last error report
  std::int32_t mapDrawValue = 1;
  std::int32_t errorPositionValue = 0;
  std::string spareText;

  std::int32_t mapDrawValues[2] = {};
  // The map layers' markers; the map renderer's row offset and its visible
  // window among them.
  std::int32_t layerMarkers[6] = {kNoLayerValue, kNoLayerValue, kNoLayerValue,
                                  kNoLayerValue, kNoLayerValue, kNoLayerValue};
  std::int32_t frameCounterValue = 0;

  // The transition being drawn.
  std::int32_t crossFade = -1;  // non-zero cross-fades, 0 draws through the mask
  std::int32_t maskInUse = -1;
  std::string maskInUseFile;  // the file maskInUse was loaded from (full path)
  std::int32_t count = -1;
  std::int32_t total = -1;

  std::int32_t clearScreenRequest = 0;  // set by the function keys, done by the next frame
  std::int32_t spriteValues[3] = {};

  // The frame loop's own records.
  // Never positive: the millisecond pacing lowers it by each of its waits,
  // and the 60 fps pacing shortens its next sleep by it, then zeroes it.
  std::int32_t waitBalance = 0;
  // When the last five frames' updates began (µs, newest first); the
  // newest becomes the update's duration once the update is done.
  std::uint64_t updateTimes[5] = {};
  std::uint64_t drawTime = 0;  // µs the last drawing took
  std::uint8_t mapGraphicsReload = 0;
  std::uint8_t captureRequest = 0;  // the next drawn frame only draws the transition
  // Rows the map renderer draws above the map in the raised view (negative
  // or 0); characters on a looping map wrap below them.
  std::int32_t mapRowOffset = 0;

  // What the message and choice commands hand to the windows and back.
  Game_MessageExchange message;
};

Game_RunState& RunState();
// The run state when it has been made and not yet destroyed, else null: for
// code that may run during static destruction and must not make it anew.
Game_RunState* ExistingRunState();
// A fresh run state with the game running (mode 1), as the outer loop
// leaves it. For tests.
void RunState_ResetForTests();

}  // namespace GameRuntime
