// Game_Interpreter steps through one event command list, a frame at a
// time. It keeps the list and its position, its waits, the state of open
// branches and loops, its called children and the return value owed to its
// caller. The main interpreter lives in the system state; map events with a
// parallel page and parallel common events own one each; call commands give
// an interpreter children.
//
// The run loop, the per-frame step limit and the interpreter's own value
// access are in InterpreterRun.cpp, the command table in
// InterpreterDispatch.cpp, branches and loops in InterpreterBranch.cpp.
//
// Game thread only; not locked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/EventData.h"

namespace GameRuntime {

class Game_Character;
struct Game_RunState;

class Game_Interpreter {
 public:
  static constexpr std::int32_t kBranchResultCount = 500;
  // Starting a list clears only this many branch results.
  static constexpr std::int32_t kClearedBranchResults = 50;
  static constexpr std::int32_t kNoBranchResult = -100;
  static constexpr std::int32_t kNoCharacterWait = -1000;
  // The counter an endless loop starts with.
  static constexpr std::int32_t kEndlessLoopCount = 2000000000;

  Game_Interpreter();
  ~Game_Interpreter();
  // Copies and moves keep every field, but a command list that lives in the
  // source's own copy, the current command inside it and the children's
  // parent link are bound to the new object, so that the copy still runs
  // once the source is gone.
  Game_Interpreter(const Game_Interpreter& other);
  Game_Interpreter& operator=(const Game_Interpreter& other);
  Game_Interpreter(Game_Interpreter&& other) noexcept;
  Game_Interpreter& operator=(Game_Interpreter&& other) noexcept;

  // Makes this the main interpreter (or not), at depth 0; the main one
  // queues copies of the auto-start common events. Then Reset.
  void Start(bool main);
  // Back to idle with the per-list fields cleared; the fields that belong to
  // the interpreter's role (main, depth, parent, text input) stay.
  void Reset();
  // The idle main interpreter's next work: a reserved common event, then the
  // first map event asked to start, then the first queued auto-start common
  // event whose condition holds.
  void AttachPage();
  // Ends the running list; a map event run by the main interpreter turns
  // back the way it faced before it turned to the player.
  void EndEvent();

  // Starts running `list` (not owned; it must outlive the run) or a private
  // copy of `list`.
  void StartList(const std::vector<EventCommand>* list, std::int32_t eventId, std::int32_t commonId);
  void StartOwnList(const std::vector<EventCommand>& list, std::int32_t eventId, std::int32_t commonId);
  // Starts running common event `common`'s own list. The interpreter finds
  // the list by its number again before every frame, so that common events
  // appended to the list (which may move it) never leave it pointing at a
  // list that has gone.
  void StartCommonList(std::int32_t common, std::int32_t eventId);
  bool IsIdle() const { return commandList == nullptr; }

  // One frame of this interpreter.
  void Run();
  // Evaluates the key-input command (code 123) and stores its result.
  void UpdateWait();
  // Value access in the running event's context: the relative ids of the
  // running map event, common event and event information are bound first.
  std::int32_t GetIntValue(std::int32_t id);
  std::string GetStringValue(std::int32_t id);
  void SetIntValue(std::int32_t id, std::int32_t value);
  void SetStringValue(std::int32_t id, const std::string& text);
  // The character a command names, after reading `value`: -1 this event,
  // -2 the leader, -3 to -7 followers 1-5, a map event id from 0 up; null
  // when no such character is there.
  Game_Character* ResolveCharacter(std::int32_t value);

  // Runs commands from `line` until one may wait, the list ends or the step
  // limit is reached. False: stop for this frame and run the same command
  // again next frame.
  bool ExecuteCommand();

  // Branches and loops.
  bool CommandBranchVariable();
  bool CommandBranchString();
  bool SkipToIndent();
  bool ExitLoop();
  // Variable operation (code 121), string operation (code 122) and the
  // engine-value query (code 124).
  bool CommandSetVariable();
  bool CommandSetString();
  bool CommandSetVariableEx();
  // Messages, choices and comments (codes 101, 102, 106).
  bool CommandMessage();
  bool BuildChoices(const EventCommand& command);
  void CommandComment();
  // Calls and flow (codes 210, 300, 213, 173, 201, 175).
  bool CommandCallEvent();
  bool CommandCallCommonByName();
  void CommandJumpToLabel();
  bool CommandEraseEvent();
  bool CommandMoveRoute();
  // Ends the program; does not return.
  [[noreturn]] void CommandExitGame();
  // Database commands (codes 250, 251, 252).
  void CommandDatabase();
  void CommandDatabaseCsv();
  void CommandDatabaseRows();
  // Download (code 260).
  bool CommandDownload();
  // Draws the open keyboard text input of this interpreter's innermost
  // first child (or its own): once a frame, after the screen transition.
  void DrawTextInput();
  // Key input (code 123), input injection (code 125), input switches (code 126).
  bool CommandKeyInput();
  void CommandSimulateInput();
  void CommandSetInputEnabled();
  // Character placement and map transfer (code 130).
  bool CommandMoveCharacter();
  // Music, background sounds and sound effects (code 140); SoundCommand.cpp
  // beside the sound manager.
  void CommandSound();
  // Pictures (code 150) and the screen's colour tone or flash (code 151).
  void CommandPicture();
  bool CommandScreenTone();
  // Party members (code 270) and the map view's scroll (code 281).
  bool CommandParty();
  bool CommandScrollMap();
  // Effects on pictures, characters, the map view and the screen mask
  // (code 290).
  bool CommandPictureEffect();
  // Map tile placement (code 242): fills a rectangle of one layer and joins
  // the autotiles along its edges to their neighbours.
  bool CommandSetMapTiles();
  // System operations (code 10001): restart, folder, screenshot, file copy
  // and the tile-image entries. The restart does not return.
  bool CommandSystem();
  // Save and load (code 220), one value read from or written into a save
  // (codes 221, 222); SaveCommand.cpp.
  bool CommandSaveLoad();
  bool CommandReadSaveData();
  bool CommandWriteSaveData();

  bool isMain = false;
  std::int32_t callDepth = 0;
  std::int32_t line = -1;
  bool waitMessage = false;
  bool waitAllRoutes = false;
  bool waitKeyInput = false;
  std::int32_t startMapId = 0;
  std::int32_t mapEventId = -1;
  std::int32_t commonEventId = -1;
  std::int32_t waitFrames = 0;  // sixtieths of a second
  std::vector<Game_Interpreter> children;
  Game_Interpreter* parent = nullptr;  // not owning
  std::int32_t branchResults[kBranchResultCount] = {};
  const std::vector<EventCommand>* commandList = nullptr;  // null: idle
  std::vector<EventCommand> ownCommands;
  std::vector<CommonEvent> queuedCommonEvents;
  std::int32_t lastCalledCommon = 0;
  std::vector<std::int32_t> loopIndents;
  std::vector<std::int32_t> loopCounters;
  std::int32_t prevKeyboardKey = 0;
  std::int32_t prevPadButton = 0;
  std::int32_t textInputHandle = 0;
  std::int32_t textInputTarget = 0;
  std::string textInputPrefix;
  std::int32_t textInputNoCancel = 0;
  std::int32_t keyInputCode = 0;
  std::int32_t downloadWait = 0;
  std::int32_t waitCharacter = kNoCharacterWait;
  std::int32_t isParallel = 0;
  const EventCommand* currentCommand = nullptr;
  std::int32_t returnTarget = 0;
  std::int32_t returnSource = 0;
  bool waitScroll = false;
  // The running list is common event commonEventId's own list.
  bool listOfCommon = false;

 private:
  enum class StepResult { kContinue, kStop, kDescend };
  // `resumed`: the pass goes on after a child was removed; it was counted
  // when it began.
  StepResult RunStep(Game_RunState& run, bool resumed);
  template <class Other>
  void AssignFrom(Other&& other);
  void AdoptChildren();
  void HandBackReturnValue(Game_Interpreter& child);
  bool HoldsWait();
  // Ends an open keyboard text input once it is confirmed or cancelled and
  // stores its result; false while the player is still typing.
  bool FinishTextInput();
  // Ends an open keyboard text input as cancelled, for an interpreter that
  // goes or is overwritten while the player types.
  void CancelTextInput();
  // The text of a string command's target as the command works on it: a
  // numeric cell gives its value in decimal, so that appending to or
  // editing a number works on its digits.
  std::string TargetText(std::int32_t target);
  // Stores a string command's result: a numeric cell takes the text as a
  // decimal number, any other cell the text itself.
  void StoreTargetText(std::int32_t target, const std::string& text);
  std::int32_t BindId(std::int32_t id, bool mapEventSelf) const;
  void ApplySelfMapRule();
  static bool IsWatched(std::int32_t boundId);
  void WatchWrite(std::int32_t boundId, const std::string& valueText, bool isText);
  std::int32_t& BranchResult(std::int8_t indent);
  bool CaseHead(bool precompiledForm);
  void LoopEnd();
  void LoopContinue();
  void WalkBackToIndent(std::int32_t indent);
  void SetVariableText(std::int32_t destination);
  std::int32_t QueryCharacter(std::int32_t field);
  std::int32_t QueryMapPosition(std::int32_t options);
  std::int32_t QuerySystem(std::int32_t item);
  // Fast codes of precompiled common events and their operand cells.
  void RunFastCode(const EventCommand& command);
  void FastDatabase(const EventCommand& command, bool read);
  std::int32_t ReadCell(const EventCommand& command, std::size_t index);
  void WriteCell(const EventCommand& command, std::size_t index, std::int32_t value);
  bool SetVariablePrecompiled(const EventCommand& command);
  // Re-finds a common event's list (see StartCommonList); false when that
  // common event is gone, and the list has been ended.
  bool RefreshCommonList();
  // Starts the child of a common-event call: arguments, child and return value.
  void CallCommon(std::int32_t common, const EventCommand& command);
  void ApplyLoopOperations(const std::vector<std::int32_t>& operations);
  void TakeCasesAround(std::int32_t label);
  // The tile number of a chip command's argument as a tile index: a literal
  // in the editor's numbering is converted, a number read from a variable
  // of older data skips the 16 unused autotile slots.
  std::int32_t ReadChipNumber(std::int32_t argument);
};

// One parallel common event of the current map's runner list: its index and
// its interpreter while its condition holds (empty or one element).
struct ParallelCommonRunner {
  std::int32_t commonIndex = 0;
  std::vector<Game_Interpreter> interpreters;
};

// Creates the runner's interpreter when its common event's condition holds
// and it has none; destroys it (also in the middle of its list) when the
// condition does not hold.
void UpdateParallelCommonEvent(ParallelCommonRunner& runner);
// One runner per common event that runs in parallel, in list order, each
// brought up to date once.
std::vector<ParallelCommonRunner> BuildParallelRunners();
// Restarts an idle parallel interpreter with its list and runs one frame.
void RunParallelCommon(ParallelCommonRunner& runner);

// The quarter shapes of an autotile cell from whether each of its eight
// neighbours holds the same autotile: `same` row by row from the top-left
// (the centre, index 4, is not read). Four decimal digits, top-left first;
// per quarter 0 alone, 1 joined vertically, 2 horizontally, 3 both without
// the corner, 4 all three.
std::int32_t ComputeAutotileShape(const bool same[9]);

// The comparisons of conditions: 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 not equal,
// 6 every bit of `right` set in `left`; other codes never hold.
bool CompareInt(std::int32_t code, std::int32_t left, std::int32_t right);

// Whether a common event's trigger condition holds for the value of its
// condition variable (the relative common-event range bound to it).
bool CommonConditionHolds(const CommonEvent& event, std::int32_t commonIndex);

// The command being run, for error reports and the watch log: set on entry
// to the run loop and before every dispatch.
struct InterpreterPosition {
  std::int32_t mapEventId = -1;
  std::int32_t commonEventId = -1;
  std::int32_t line = 0;
};
extern InterpreterPosition CurrentPosition;
// The interpreter that dispatched last; null before any, and cleared when it
// is destroyed.
extern Game_Interpreter* CurrentInterpreter;
// Raised when a load swapped in another game state; no interpreter runs
// again until the next frame clears it.
extern bool StateReplacedFlag;
// Set until the first query of code 124 for a position off the map; the
// test-play report of such a position is shown once per run.
extern bool OffMapQueryPending;
// VariableIds watched by the "ValWatch:" comment; writes to them are logged.
std::map<std::int32_t, std::int32_t>& VariableWatchMap();
// Picture numbers watched by the "PictureWatch:" comment; commands that
// reach them are logged.
std::set<std::int32_t>& WatchedPictureNumbers();

// Starts the screen transition that the transition settings prepared,
// from a capture of the screen taken now unless one is already waiting
// (code 162). False while a transition runs: the command is tried again.
bool StartPreparedTransition();
// Captures the screen and starts the prepared transition at once.
void StartTransitionFromCapture();
// The test-play watch lines of a picture command: one for every watched
// number in first..last, naming the action (with "(D<delay>)" for a delay
// above 0) and the running command's place.
void WritePictureWatchLines(std::int32_t first, std::int32_t last, const std::string& action, std::int32_t delay);

// The per-frame limit of commands and loop passes of all interpreters.
inline constexpr std::int32_t kInterpreterStepLimit = 5000000;

// The interpreter globals back to their start. For tests.
void Interpreter_ResetForTests();

}  // namespace GameRuntime
