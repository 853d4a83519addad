// Game_SystemState is the engine state that saves keep (the running game
// has one; every save snapshot has its own copy); Game_RunState lives only
// for the run. Both hold what the engine values reach.
//
// Most integer settings are engine values and live in `values` under their
// own number (engine value n is variable 9,000,000 + n); the rest are named
// fields below. The save section is always written in the layout of the
// newest save version and read back from any version since 96.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/RunState.h"

namespace GameRuntime {

class SaveDataCursor;

// Engine values 0-143 exist; most are plain fields of the state kept in
// `values` under their own number.
inline constexpr std::int32_t kSystemValueCount = 144;

// The save version whose layout WriteSave produces.
inline constexpr std::int32_t kSystemStateSaveVersion = 140;

// Engine values with a meaning outside the engine-value code.
enum SystemValue : std::int32_t {
  kEvMessageFontSize = 8,
  kEvLineSpacing = 23,
  kEvFrameCounter = 28,
  kEvPlaySeconds = 29,
  kEvMeasuredRate = 31,
  kEvFrameSkip = 33,
  kEvFollowerSpacing = 37,
  kEvMouseCursorVisible = 74,
  kEvTileImageMode = 121,
  kEvFloatDrawing = 122,
  kEvFontThickness = 125,  // of message fonts and the text-input box, 1-10
  kEvViewOffsetX = 131,
  kEvViewOffsetY = 132,
};

// One hue/saturation/brightness-and-blur filter phase of one set: for the
// target phase the running counters, for the start phase the totals.
struct ScreenFilterValues {
  std::int32_t hue = 0;
  std::int32_t saturation = 0;
  std::int32_t brightness = 0;
  std::int32_t blur = 0;
  std::int32_t change = 0;      // change count, or change total
  std::int32_t blurChange = 0;  // blur count, or blur total
};

// A sound effect that waits in the queue to start, or a stop request that
// waits its turn, as a save names it.
struct WaitingSoundEffect {
  std::string file;         // empty: a stop request of the tag
  std::int32_t entry = -1;  // the system-database row it was played from
  std::int32_t volume = 0, tempo = 0;
  std::int32_t delay = 0, tag = 0;
};

class Game_SystemState {
 public:
  // Fields at their defaults, the main interpreter started as the main one
  // (queueing the auto-start common events loaded at that time),
  // then ResetDefaults.
  Game_SystemState();

  // The defaults that follow the screen size, the pixel scale, the tile
  // size, the data version and the frame-skip setting of Game.ini; the
  // setting is clamped to 0..2 and the live state's frame skip and draw
  // factor follow it.
  void ResetDefaults();

  // Sets one key-configuration slot (0 confirm, 1 cancel, 2 sub) to a
  // keyboard key code (100-355) or a pad code (301-320, stored as the button
  // bit 16 << (code - 301)). A slot that already holds the value takes this
  // slot's old one. Another code changes nothing and, in test play, is
  // reported.
  void SetKeyAssignment(std::int32_t code, std::int32_t slot, bool keyboard);
  // Keyboard: the slot's code. Pad: 301-315 when the slot's mask is that one
  // button's bit, else 0. Slots outside 0-2 read 0.
  std::int32_t GetPadAssignmentCode(std::int32_t slot, bool keyboard = false) const;

  // The save section (measuring passes included); true.
  bool WriteSave(SaveDataCursor& cursor) const;
  // Reads the section of the cursor's save version: items the version does
  // not hold keep their values. False, with the short-data flag set, at the
  // first item that does not fit; the items before it are kept.
  bool ReadSave(SaveDataCursor& cursor);
  // Hands what a save of this version sets outside the record (the mouse
  // cursor's visibility, the message language) to the running program.
  // Only a load into the running game calls it; reading a save into a
  // snapshot leaves the program as it is.
  void ApplyLoadedSettings(std::int32_t formatVersion) const;

  std::int32_t values[kSystemValueCount] = {};

  // Read and written only by the save section and the copy.
  std::uint8_t headByteA = 0;
  std::uint8_t headByteB = 0;
  std::int32_t headValue = 0;

  // The playing BGM and BGS: rows of system-database types 1 and 2, -1
  // none. While a save loads they hold -100 until the sounds resume.
  std::int32_t bgmEntry = -1;
  std::int32_t bgsEntry = -1;
  // A BGM or BGS started by file name, with its three play parameters.
  std::string bgmFileName;
  std::int32_t bgmPlay[3] = {};
  std::string bgsFileName;
  std::int32_t bgsPlay[3] = {};
  // The sound effects waiting to start when the game was saved (and the
  // stop requests waiting their turn), as a save holds them; a loaded game
  // queues them again with its music.
  std::vector<WaitingSoundEffect> waitingEffects;

  // The draw factor that frame skip gives: 1.0, 0.5 or 0.25 (the frame loop
  // draws when its sum reaches 1).
  float speedFactor = 1.0f;

  // Screen tone (current, target, start; red, green, blue) and flash.
  std::int16_t toneCurrent[3] = {};
  std::int16_t toneTarget[3] = {};
  std::int16_t toneStart[3] = {};
  std::int16_t toneRemaining = -1;  // -1: no change running
  std::int16_t toneTotal = -1;
  std::int16_t flashColor[3] = {};
  std::int16_t flashCount = -1;
  std::int16_t flashDuration = -1;

  // Screen filters: set 0 the map layer, set 1 the whole screen.
  std::int32_t filterScreen = -1;  // work graph, -1 until made
  std::int32_t filterOn = 0;
  std::int32_t hueMode[2] = {};
  ScreenFilterValues filterTarget[2];
  ScreenFilterValues filterStart[2];

  // Screen captures: 0 the map layer, 1 the whole screen.
  OwnedSoftImage captureImage[2];
  std::int32_t captureGraph[2] = {-1, -1};
  std::int32_t recaptureRequest[2] = {};
  std::int32_t capturedThisUpdate[2] = {};
  // Kind 1 the map layer, 2 the whole screen: copies the draw screen into
  // that capture image and makes its graph anew, when no capture graph
  // exists yet or a recapture was asked for and none was taken this frame;
  // the request is then cleared. 1 when a capture was taken, else 0.
  std::int32_t CaptureScreen(std::int32_t kind);

  // The tone over the map scene. The tint pass puts the darkening of the
  // channels at or below 0 into the draw tint (and `tintOut`), unless every
  // channel brightens; the additive pass switches to additive blending and
  // draws the brightening as a box over the screen (the caller switches the
  // blending back). `restore` only sets the tint back to white.
  void ApplyScreenTone(bool additivePass, bool restore, std::int32_t* tintOut = nullptr);
  // Once per update: the tone moves towards its target, the flash fades by
  // the frames of the update, the running filter counters step by one and
  // the captures may be taken again.
  void UpdateEffects();
  // Makes the filters' work screen when it does not exist yet.
  void MakeFilterScreen();
  // Stage 0 chooses where the frame is drawn (the work screen while the
  // filters are on); stage 1 filters the map layer, stage 2 the whole
  // screen and then shows the work screen on the back screen.
  void ApplyScreenFilter(std::int32_t stage);
  // 1: pictures shown from now on are drawn nearest-neighbour.
  std::int32_t pictureSampling = 0;

  std::int16_t leaderImageNumber = 0;                                                 // engine value 36
  std::vector<std::int32_t> followerImageNumbers = std::vector<std::int32_t>(5, -1);  // 87-91
  std::vector<std::string> partyStrings;
  std::int32_t keyboardKeys[3] = {144, 145, 146};
  std::int32_t padButtons[3] = {16, 32, 64};
  std::uint8_t followersShown = 1;
  std::int32_t viewHold = 0;
  // The clock used by engine values 76-82: UTC instead of local time, and
  // an offset in seconds.
  std::int32_t clockUtc = 0;
  std::int32_t clockOffset = 0;
  std::string messageTexts[2];  // engine strings 26 and 27
  std::string panoramaFile;     // engine string 30
  std::string fogFile;          // engine string 31
  std::int32_t panoramaExtra = 0;
  std::int32_t fogExtra = 0;
  bool panoramaReload = false;
  bool fogReload = false;
  std::int32_t textRendererValue = 0;
  std::int32_t choiceDrawValue = 0;
  std::int32_t raisedViewMode = 0;
  std::int32_t maskSetting = 0;  // 1 on; -1 and 0 off
  std::string furtherStrings[3];
  std::string lastString;
  std::int32_t savedMessageLanguage = -1;  // -1 none
  // The faces the game asks for font slots 0-4 (empty: none asked; saved),
  // the face of keyboard input, and whether each asked face was found (1
  // found, -1 missing and replaced, 0 none asked).
  std::vector<std::string> fontFaces = std::vector<std::string>(5);
  std::string fontName;
  std::vector<std::int32_t> fontValues = std::vector<std::int32_t>(5, 0);

  // The one interpreter that runs the events holding the game; not saved.
  Game_Interpreter mainInterpreter;
  std::uint8_t eventMovement = 0;  // set and cleared by commands 230 and 231
  std::uint8_t chipOffset = 0;     // commands 240 and 241 add 1 to chip numbers
  // The next screen transition: mask entry, frames and the wait byte.
  std::int32_t transitionNumber = -1;
  std::int32_t transitionTime = 20;
  std::int32_t transitionFlag = 0;

  // Not saved.
  std::int32_t secondMilliseconds = 0;  // of the running play-time second
  // Keyboard text input of events: 1 open, 0 confirmed, -1 cancelled.
  std::int32_t textInputMarker = 0;
  // Whether the frame draws the map; 0 while command 177 shows the still
  // in the run state's buffer B, until command 178. No save holds it, so a
  // loaded game (a fresh record) and a restart show their map.
  std::uint8_t mapDisplay = 1;
  // What the image-list tile mode draws, indexed by image: the files here;
  // mapDrawSettings[1] to [5] hold each image's x and y shift, its size
  // (width x 10000 + height, written by the map renderer), how many
  // animation frames it has and how long each lasts in map frames.
  std::vector<std::int32_t> mapDrawSettings[6];
  std::vector<std::string> mapDrawFiles;
};

// What one filter stage applies for one filter set: the colour filter's
// values and the blur's kernel and strength, each only when `colour` or
// `blur` is set.
struct ScreenFilterStep {
  bool colour = false;
  std::int32_t hue = 0, saturation = 0, brightness = 0;
  bool blur = false;
  std::int32_t kernel = 8, strength = 0;
};
ScreenFilterStep PlanScreenFilter(const Game_SystemState& state, std::int32_t set);

Game_SystemState& LiveSystemState();
// A fresh system state and run state. For tests; stores hold a pointer to
// the live state, so rebuild the live store afterwards (ResetLiveVariables).
void SystemState_ResetForTests();

}  // namespace GameRuntime
