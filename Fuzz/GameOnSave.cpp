// The game run on a save: the bundled demo game runs headless in this
// process, and each input is a save file that the load command of an event
// loads into the running game; the game then plays on for 30 frames under
// scripted keys, through its own frame loop. What a save holds reaches the
// map, the characters, the pictures, the sound, the windows and the draw.
//
// The first input byte: bit 0 clears the header's seeds (a save with all
// seeds 0 is neither scrambled nor checked, so damage reaches the game),
// bits 1-2 choose one of four key scripts, bit 3 says that moments follow
// before the save (see DemoGameHarness.h: a count, then frame, kind and
// argument of each), bits 4-5 the renderer (2 the record Direct3D 11
// device, 3 the Direct3D 9 one, else software; only with
// DEMO_GAME_RECORD_DEVICES=1, see DemoGameHarness.h), bit 6 says that one
// more byte follows the moments: the save is looked into before its load
// (see LookIntoTheSave). An input with moments that
// must leave no trace runs twice, without and with them, and the two runs
// must agree. A save that the reader refuses
// is not loaded (the save reader's own target covers the refusals, and a
// failed check ends the program), nor is one on which the game ends as it
// should: without a variable database, or with a tile number below 0.
//
// With GAME_ON_SAVE_WRITE_SEEDS=<folder> the program instead plays the demo
// under the end-to-end test's keys, then in its workshop, writes plain
// saves of it at several points into that folder (some with moments), and
// ends: the build makes the seed corpus so.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DemoGameHarness.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Support/DatabaseWriter.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureEffect.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"

using namespace GameRuntime;
namespace fs = std::filesystem;
namespace key = standin::host::key;

namespace {

constexpr std::int32_t kSlot = 90;
constexpr std::uint64_t kLoadFrame = 2;
constexpr std::uint64_t kFramesAfterLoad = 30;
constexpr std::uint8_t kFlagMoments = 8;
constexpr int kRendererShift = 4;
constexpr std::uint8_t kFlagLooks = 0x40;
using demogame::kKeyX;
using demogame::kKeyZ;

// The four key scripts after the load, in frames counted from it: walking,
// confirming into messages and choices, cancelling, and all at once.
// clang-format off
const std::vector<endtoend::KeyPress> kScripts[4] = {
    {{1, key::Right, 8}, {10, key::Down, 8}, {19, key::Left, 8}},
    {{1, kKeyZ, 2}, {6, key::Down, 2}, {10, kKeyZ, 2}, {16, kKeyZ, 2}, {22, kKeyZ, 2}},
    {{1, kKeyX, 2}, {8, key::Up, 2}, {12, kKeyZ, 2}, {18, kKeyX, 2}, {24, key::Escape, 2}},
    {{1, key::Up, 12}, {2, kKeyZ, 2}, {5, key::Right, 20}, {9, kKeyX, 2}, {14, kKeyZ, 2}, {20, key::Enter, 2}},
};
// The end-to-end test's keys up to the banner picture.
const std::vector<endtoend::KeyPress> kDemoScript = {
    {10, key::Down, 2}, {20, kKeyZ, 2}, {70, kKeyZ, 2}, {120, kKeyZ, 2}, {170, key::Down, 2}, {180, kKeyZ, 2},
};
// clang-format on
// Where the demo is saved for the seeds: the start, a message, a choice,
// the banner picture sliding and shown.
const std::map<std::uint64_t, const char*> kSeedPoints = {
    {8, "start"}, {60, "message"}, {170, "choice"}, {215, "picture-moving"}, {255, "picture-shown"},
};
constexpr std::uint64_t kSeedLastFrame = 256;
// In the workshop (entered at frame 2, with the screen filter on): the
// painter talked to (Up, confirm), his pictures and tinted captures up
// with the cut tile sliding; then the scribe talked to (Right, confirm),
// before and after he saved inside his talk. The lamp's transition and
// the guard's round run all along. A message takes its time to appear:
// the confirm key comes 60 frames after it.
// clang-format off
const std::vector<endtoend::KeyPress> kWorkshopScript = {
    {4, key::Up, 2}, {8, kKeyZ, 2}, {70, kKeyZ, 2}, {140, kKeyZ, 2},
    {146, key::Right, 2}, {152, kKeyZ, 2}, {224, kKeyZ, 2}, {280, kKeyZ, 2},
};
// clang-format on
constexpr std::uint64_t kPicturesFrame = 80, kSavedFrame = 240;
const std::map<std::uint64_t, const char*> kWorkshopPoints = {
    {6, "workshop"}, {kPicturesFrame, "workshop-pictures"}, {110, "workshop-pictures-moving"},
    {180, "workshop-scribe"}, {kSavedFrame, "workshop-saved"},
};
constexpr std::uint64_t kWorkshopLastFrame = 245;
// Two banners in the workshop, one shaking for good (as the stagehand
// shakes his), the other flashing and pulsing, a third sliding and
// turning, and the leader shaking for good and flashing; the acrobat
// spoken to, his picture commands queued, and he in the air; saved part
// of the way through all, when the effects and the motion run and the
// commands wait at the save.
constexpr std::uint64_t kEffectsFrame = 30, kEffectsLastFrame = 31;
// The workshop's acrobat and the picture his talk queues commands for.
constexpr std::int32_t kAcrobat = 12, kAcrobatsPicture = 47;

// ---- Looking into the save before its load ------------------------------------------------

// What the byte after the moments picks (with kFlagLooks): bits 0-2 the
// variable database the save meets, as the game's files give it (0 the
// demo's own; else one of a later version of the game, below), bit 3 a
// write of one value into the save (command 222) before the load. The
// game's databases are loaded from those files, as in a game updated since
// the save was made, then the save is read by command 221 (through the
// save cache), maybe written to, and loaded by command 220. What every
// reader gives must agree: each value read from the save is the loaded
// game's; reading reports nothing; each saved field that the files have
// no place for is reported once in all, by the write or else by the load.
constexpr std::uint8_t kLookWrite = 8;
// The demo keeps one type of one int field ("step") in its variable
// database; the later versions give their types these field codes (1000 +
// n an int, 2000 + n a text), each with one row.
const std::vector<std::vector<std::int32_t>> kLaterVariableDatabases[8] = {
    {},
    {{2000}},
    {{2000, 1000}},
    {{1000, 2000}},
    {{1000}, {1000, 2000}},
    {{1000, 1001}},
    {{2000}, {1000}},
    {{2000, 2001}},
};
const char* const kVariableDatabaseFiles[2] = {"BasicData/CDataBase.dat", "BasicData/CDataBase.project"};
// The demo's own files, as the game was copied.
std::vector<std::uint8_t> g_demoVariableDatabase[2];

fs::path DataFile(const char* name) { return demogame::TheHarness().root / "Data" / name; }

void KeepTheDemosVariableDatabase() {
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(DataFile(kVariableDatabaseFiles[i]), std::ios::binary);
    g_demoVariableDatabase[i].assign(std::istreambuf_iterator<char>(in), {});
    if (g_demoVariableDatabase[i].empty()) fuzzsupport::Fail("the demo has no variable database");
  }
}

// Writes the variable database of `version` (0 the demo's own) into the
// game's files and loads the game's databases from them.
void UseVariableDatabase(std::uint8_t version) {
  std::vector<std::uint8_t> files[2] = {g_demoVariableDatabase[0], g_demoVariableDatabase[1]};
  const std::vector<std::vector<std::int32_t>>& later = kLaterVariableDatabases[version & 7];
  if (!later.empty()) {
    std::vector<testsupport::DbTypeSpec> types;
    std::vector<testsupport::DbDefSpec> defs;
    for (std::size_t t = 0; t < later.size(); ++t) {
      testsupport::DbTypeSpec type;
      type.codes = later[t];
      testsupport::DbRowSpec row;
      testsupport::DbDefSpec def;
      def.name = "Type" + std::to_string(t);
      for (const std::int32_t code : later[t]) {
        if (code >= 2000) {
          row.strings.push_back("");
        } else {
          row.ints.push_back(0);
        }
        def.fieldNames.push_back("field" + std::to_string(def.fieldNames.size()));
      }
      type.rows.push_back(row);
      def.dataNames.push_back("row");
      types.push_back(type);
      defs.push_back(def);
    }
    files[0] = testsupport::DbContentsFile(types, 0xC1, testsupport::DataFileOptions{});
    files[1] = testsupport::DbProjectFile(defs, 0xC1);
  }
  for (int i = 0; i < 2; ++i)
    fuzzsupport::WriteHostFile(DataFile(kVariableDatabaseFiles[i]).string(), files[i].data(), files[i].size());
  const fs::path kept = fs::current_path();
  fs::current_path(demogame::TheHarness().root);
  LoadDatabases(false);
  LinkDatabases();
  fs::current_path(kept);
}

// A value read from the save, by its variable id.
struct ReadValue {
  std::int32_t id = 0;
  bool text = false;
  std::string value;
};

// The report texts of the saved cells that the game's files lose.
std::vector<std::string> LostCellReports(const std::vector<LostSaveCells>& lost) {
  std::vector<std::string> texts;
  for (const LostSaveCells& cells : lost) {
    texts.push_back(
        cells.field < 0
            ? FormatMessageUtf8(LocalizeMessage(u"セーブデータの可変DB タイプ%d はゲームのデータに無いため読み込みません"),
                                cells.type)
            : FormatMessageUtf8(
                  LocalizeMessage(u"セーブデータの可変DB タイプ%d 項目%d は種類が変わったか無くなったため読み込みません"),
                  cells.type, cells.field));
  }
  return texts;
}

std::size_t ReportsShown() { return ErrorReport_Entries().size(); }

// Looks into the save of `slot` as the game running now would, then loads
// it; the checks of what the game shows after the load wait for
// CheckLostCellReports at the run's end.
class SaveLooks {
 public:
  explicit SaveLooks(std::uint8_t looks) : looks_(looks) {}

  void LookThenLoad(std::int32_t slot) {
    // As a game updated since the save starts: its databases from the new
    // files, nothing of any save read yet.
    SaveCache().FlushDirty();
    SaveCache_Reset();
    UseVariableDatabase(looks_);
    const fs::path root = demogame::TheHarness().root;
    // What the save loses in the game's files now, and which of its values
    // there are to read.
    Game_SaveSnapshot probe;
    {
      std::ifstream in(root / *SaveSlotFileName(slot, kEventSaveStem), std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      SaveReadInfo info;
      const fs::path kept = fs::current_path();
      fs::current_path(root);
      const SaveReadResult result = ReadSaveBytes(bytes, probe, info);
      fs::current_path(kept);
      if (result != SaveReadResult::kRead) fuzzsupport::Fail("a save the game took is refused when read again");
    }
    expected_ = LostCellReports(probe.lostVariableDbCells);
    std::vector<ReadValue> reads;
    // Read into variable 0 or string variable 0 of the running game (the
    // demo has none of its own; the load replaces the store anyway).
    Game_Variables& live = LiveVariables();
    if (live.variableSets.empty()) live.variableSets.resize(1);
    if (live.variableSets[0].empty()) live.variableSets[0].resize(1);
    if (live.stringVariables.empty()) live.stringVariables.resize(1);
    const auto& ints = probe.variables.variableSets;
    for (std::int32_t n = 0; n < 4 && !ints.empty() && n < static_cast<std::int32_t>(ints[0].size()); ++n)
      reads.push_back({2000000 + n, false, {}});
    for (std::int32_t n = 0; n < 2 && n < static_cast<std::int32_t>(probe.variables.stringVariables.size()); ++n)
      reads.push_back({3000000 + n, true, {}});
    for (std::int32_t t = 0; t < std::min(probe.variableDb.TypeCount(), 2); ++t) {
      if (probe.variableDb.GetDataCount(t) < 1) continue;
      const std::vector<std::int32_t>& codes = probe.variableDb.typeData[static_cast<std::size_t>(t)].fieldCodes;
      for (std::size_t f = 0; f < codes.size() && f < 3; ++f) {
        if (codes[f] < 1000 || codes[f] >= 3000) continue;
        reads.push_back({1100000000 + t * 1000000 + static_cast<std::int32_t>(f), codes[f] >= 2000, {}});
      }
    }

    // Command 221, twice over: the second read is answered from the cache.
    const std::size_t before = ReportsShown();
    for (int round = 0; round < 2; ++round) {
      for (ReadValue& read : reads) {
        const std::int32_t into = read.text ? 3000000 : 2000000;
        demogame::RunCommand({221, into, slot, read.id});
        read.value = read.text ? LiveVariables().GetStringValue(into) : std::to_string(LiveVariables().GetIntValue(into));
      }
    }
    if (ReportsShown() != before) Report("reading single values of the save reported", ErrorReport_Entries().back().lines[0]);
    if ((looks_ & kLookWrite) != 0 && !reads.empty() && !reads.front().text && reads.front().id < 3000000) {
      // Command 222 writes 4321 from variable 0 into the save's first
      // variable; the load flushes the save first and takes it.
      demogame::RunCommand({121, 2000000, 4321, 0, 0});
      demogame::RunCommand({222, 2000000, slot, reads.front().id});
      reads.front().value = "4321";
    }
    demogame::LoadSlot(slot);
    loadedAt_ = before;
    // A load that took the save leaves the next frame to rebuild the game.
    if (RunState().reloadPending == 0) return;
    loaded_ = true;
    for (const ReadValue& read : reads) {
      const std::string live =
          read.text ? LiveVariables().GetStringValue(read.id) : std::to_string(LiveVariables().GetIntValue(read.id));
      if (live != read.value)
        Report("variable " + std::to_string(read.id) + " read from the save as", read.value + ", loaded as " + live);
    }
  }

  // At the run's end: every lost field was reported once, by the write or
  // the load. Not counted: a run whose moments load the save again (each
  // load reports), and one with 64 reports or more (the list keeps the
  // last 64).
  void CheckLostCellReports(const std::vector<demogame::Moment>& moments) const {
    if (!loaded_) return;
    if (std::any_of(moments.begin(), moments.end(),
                    [](const demogame::Moment& m) { return m.kind == demogame::kMomentLoad; }))
      return;
    const std::vector<ErrorReportEntry>& entries = ErrorReport_Entries();
    if (entries.size() >= 64) return;
    // Both reports of lost cells begin alike, up to the type's number.
    const std::string marked = LostCellReports({{12345, -1}}).front();
    const std::string lead = marked.substr(0, marked.find("12345"));
    std::vector<std::string> seen;
    for (auto entry = entries.begin() + static_cast<std::ptrdiff_t>(loadedAt_); entry != entries.end(); ++entry)
      if (entry->lines[0].rfind(lead, 0) == 0) seen.push_back(entry->lines[0]);
    std::vector<std::string> expected = expected_;
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    if (seen != expected) {
      std::string both = "expected:";
      for (const std::string& text : expected) both += " [" + text + "]";
      both += " seen:";
      for (const std::string& text : seen) both += " [" + text + "]";
      Report("the lost fields were not reported once each", both);
    }
  }

 private:
  [[noreturn]] static void Report(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "looking into the save: %s %s\n", what.c_str(), detail.c_str());
    std::fflush(stderr);
    std::abort();
  }

  std::uint8_t looks_;
  std::vector<std::string> expected_;
  std::size_t loadedAt_ = 0;
  bool loaded_ = false;
};

// The first input byte of a seed, then its moments and what looks into
// the save, then the save.
std::vector<std::uint8_t> SeedBytes(std::uint8_t flags, const std::vector<demogame::Moment>& moments,
                                    std::uint8_t looks = 0) {
  std::vector<std::uint8_t> bytes = {flags};
  if ((flags & kFlagMoments) != 0) demogame::WriteMoments(bytes, moments);
  if ((flags & kFlagLooks) != 0) bytes.push_back(looks);
  std::ifstream in(demogame::TheHarness().root / "Save" / "SaveData90.sav", std::ios::binary);
  bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
  return bytes;
}

void WriteSeed(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  fuzzsupport::WriteHostFile((folder / name).string(), bytes.data(), bytes.size());
}

void WriteSeeds(const fs::path& folder) {
  using demogame::Moment;
  fs::create_directories(folder);
  const auto saveNow = [] {
    if (!SaveCache().SaveToSlot(kSlot, kEventSaveStem)) fuzzsupport::Fail("the demo cannot be saved");
  };
  const endtoend::KeyScript keys(kDemoScript, kSeedLastFrame + 100);
  demogame::PlayGame(
      [&](std::uint64_t frame) {
        const auto point = kSeedPoints.find(frame);
        if (point != kSeedPoints.end()) {
          saveNow();
          WriteSeed(folder, std::string("demo-") + point->second, SeedBytes(0, {}));
        }
        if (frame == kSeedLastFrame) demogame::EndTheGame();
        demogame::PlayKeys(keys, frame);
      },
      [](std::uint64_t) {});

  // clang-format off
  const std::vector<Moment> screenModes = {{4, demogame::kMomentScreenMode, 2}, {7, demogame::kMomentDeviceLost, 0},
                                           {10, demogame::kMomentF11, 0}, {13, demogame::kMomentSave, 0},
                                           {16, demogame::kMomentScreenMode, 2}, {18, demogame::kMomentFocus, 0},
                                           {21, demogame::kMomentLoad, 0}, {24, demogame::kMomentShiftF11, 0}};
  const std::vector<Moment> reloads = {{5, demogame::kMomentTestPlayReload, 0}, {9, demogame::kMomentSave, 0},
                                       {14, demogame::kMomentLoad, 0}, {18, demogame::kMomentDeviceLost, 0},
                                       {24, demogame::kMomentTitle, 0}};
  // Moments that must leave no trace, each alone, held against the run
  // without it: on the software renderer, and the screen mode on each
  // record device (renderer bits 4-5).
  const std::vector<std::pair<const char*, Moment>> invisible = {
      {"screen-mode-and-back", {6, demogame::kMomentScreenModeAndBack, 2}},
      {"device-restore", {6, demogame::kMomentDeviceLost, 0}},
      {"focus", {6, demogame::kMomentFocus, 0}},
      {"save-and-load", {demogame::kFirstFrameWithoutEvents, demogame::kMomentSaveAndLoad, 0}}};
  // clang-format on
  // The save as it is now, alone and with the moments; the screen mode
  // and back also on each record device when `devices` is set.
  const auto writePoint = [&](const std::string& point, bool devices) {
    saveNow();
    WriteSeed(folder, point, SeedBytes(0, {}));
    WriteSeed(folder, point + "-screen-modes", SeedBytes(2 | kFlagMoments, screenModes));
    WriteSeed(folder, point + "-reloads", SeedBytes(4 | kFlagMoments, reloads));
    // Looked into and loaded by the game with the fields of its variable
    // database changed since (the step a text, a field after it), and the
    // same with a value written into it first.
    WriteSeed(folder, point + "-older-save", SeedBytes(kFlagLooks, {}, 2));
    WriteSeed(folder, point + "-older-save-written", SeedBytes(kFlagLooks, {}, 2 | kLookWrite));
    for (std::size_t i = 0; i < invisible.size(); ++i) {
      const std::string name = point + "-" + invisible[i].first;
      WriteSeed(folder, name, SeedBytes(kFlagMoments, {invisible[i].second}));
      if (i == 0 && devices) {
        WriteSeed(folder, name + "-d3d11", SeedBytes(kFlagMoments | (2 << kRendererShift), {invisible[i].second}));
        WriteSeed(folder, name + "-d3d9", SeedBytes(kFlagMoments | (3 << kRendererShift), {invisible[i].second}));
      }
    }
  };
  const endtoend::KeyScript workshopKeys(kWorkshopScript, kWorkshopLastFrame + 100);
  demogame::PlayGame(
      [&](std::uint64_t frame) {
        // The seeds hold what they are named for, or the demo changed
        // under them.
        if (frame == kPicturesFrame && (LivePictures().Find(10) == nullptr || LivePictures().Find(12) == nullptr))
          fuzzsupport::Fail("the painter shows no pictures");
        if (frame == kSavedFrame && !fs::exists(demogame::TheHarness().root / *SaveSlotFileName(2, kEventSaveStem)))
          fuzzsupport::Fail("the scribe did not save");
        const auto point = kWorkshopPoints.find(frame);
        if (point != kWorkshopPoints.end()) writePoint(point->second, frame == kPicturesFrame);
        if (frame == kWorkshopLastFrame) demogame::EndTheGame();
        demogame::PlayKeys(workshopKeys, frame);
      },
      [](std::uint64_t frame) {
        if (frame != 2) return;
        demogame::TransferToTheWorkshop();
        demogame::TurnTheScreenFilterOn();
      });

  demogame::PlayGame(
      [&](std::uint64_t frame) {
        if (frame == kEffectsFrame) {
          const Game_Picture* shaking = LivePictures().Find(33);
          const Game_Picture* flashing = LivePictures().Find(34);
          const Game_Picture* sliding = LivePictures().Find(35);
          if (shaking == nullptr || shaking->effects.shakeCount < 100000 || flashing == nullptr ||
              flashing->effects.flashRemaining < 1 || flashing->effects.pulseRemaining < 1 || sliding == nullptr ||
              sliding->remainingFrames < 1 || GameParty().shakeCount < 100000 || GameParty().flashRemaining < 1)
            fuzzsupport::Fail("the banners' and the leader's effects do not run");
          const Game_Picture* queued = LivePictures().Find(kAcrobatsPicture);
          const Game_Event* acrobat = CurrentMap().FindEvent(kAcrobat);
          if (queued == nullptr || queued->queuedArgs.size() < 3 || acrobat == nullptr ||
              (acrobat->waitFrames < 1 && acrobat->jumpRemaining < 1))
            fuzzsupport::Fail("the acrobat's pictures are not queued or he neither jumps nor rests");
          writePoint("workshop-picture-effects", false);
        }
        if (frame == kEffectsLastFrame) demogame::EndTheGame();
      },
      [](std::uint64_t frame) {
        if (frame == 3) {
          // Command 290 on the leader (-2), once the transfer has placed
          // him: a flash over 120 frames, then an endless shake of 3 and 2
          // pixels.
          demogame::RunCommand({290, 1, 120, -2, 0, 80, -60, 40});
          demogame::RunCommand({290, 1 | 1 << 4, 3, -2, 0, 3, 2, 100000});
          // Command 211 with the acrobat's id starts his talk.
          demogame::RunCommand({211, kAcrobat, 0});
        }
        if (frame != 2) return;
        demogame::TransferToTheWorkshop();
        PictureShowArgs banner;
        banner.x = 112;
        banner.y = 40;
        ShowPictures(33, 33, "Picture/Banner.png", banner, false);
        banner.y = 120;
        ShowPictures(34, 34, "Picture/Banner.png", banner, false);
        // The effect command's kinds: 3 shake (amplitudes, swings; the
        // duration is half a swing), 0 flash and 17 pulse (a colour of -200
        // to 200 a channel, over the duration).
        ApplyPictureEffect(33, 33, 3, 4, 0, 100000, 4);
        ApplyPictureEffect(34, 34, 0, 200, 0, 0, 120);
        ApplyPictureEffect(34, 34, 17, 0, 0, 200, 120);
        banner.x = 8;
        banner.y = 180;
        ShowPictures(35, 35, "Picture/Banner.png", banner, false);
        constexpr std::int32_t kKeep = -1000000;
        LivePictures().Find(35)->Move(240, 120, kKeep, 255, kKeep, 120, 150, 120, 3600, 1 << 24, 0, 0);

      });
}

}  // namespace

// fontconfig keeps a few bytes of its configuration for the life of the
// process; the game's text reaches it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  demogame::StartDemoGame(PLAYER_DEMO_DIR);
  KeepTheDemosVariableDatabase();
  if (const char* seeds = std::getenv("GAME_ON_SAVE_WRITE_SEEDS"); seeds != nullptr && *seeds != '\0') {
    WriteSeeds(seeds);
    fuzzsupport::ExitAtOnce(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t at = 1;
  std::vector<demogame::Moment> moments;
  if ((data[0] & kFlagMoments) != 0)
    moments = demogame::ReadMoments([&] { return at < size ? data[at++] : 0; }, kLoadFrame + kFramesAfterLoad);
  const bool looks = (data[0] & kFlagLooks) != 0;
  const std::uint8_t looked = looks && at < size ? data[at++] : 0;
  std::vector<std::uint8_t> bytes(data + at, data + size);
  if ((data[0] & 1) != 0 && bytes.size() > 9) bytes[0] = bytes[3] = bytes[9] = 0;
  const std::vector<endtoend::KeyPress>& script = kScripts[(data[0] >> 1) & 3];

  {
    // Only a save the game would take goes into it. The reader works on a
    // copy, below the game's folder as the load does.
    std::vector<std::uint8_t> work = bytes;
    Game_SaveSnapshot snapshot;
    SaveReadInfo info;
    const fs::path kept = fs::current_path();
    fs::current_path(demogame::TheHarness().root);
    const SaveReadResult result = ReadSaveBytes(work, snapshot, info);
    fs::current_path(kept);
    if (result != SaveReadResult::kRead || snapshot.variableDb.TypeCount() == 0) return 0;
    // A tile number below 0 ends the game with a report when it is drawn.
    for (const auto& layer : snapshot.map.mapData.layers)
      for (const auto& column : layer)
        for (const std::int32_t cell : column)
          if (cell < 0) return 0;
  }
  const fs::path root = demogame::TheHarness().root;
  demogame::UseRenderer(demogame::RendererOf(data[0] >> kRendererShift));
  const std::uint64_t lastFrame = kLoadFrame + kFramesAfterLoad;
  demogame::PlayAndCompare(moments, [&](const std::vector<demogame::Moment>& played) {
    fs::create_directories(root / "Save");
    demogame::ResetBetweenInputs({});
    fuzzsupport::WriteHostFile((root / "Save" / "SaveData90.sav").string(), bytes.data(), bytes.size());
    demogame::MomentPlayer player(played, kSlot);
    SaveLooks saveLooks(looked);
    const std::vector<endtoend::KeyPress> presses = player.Keys(script, kLoadFrame);
    const endtoend::KeyScript keys(presses, demogame::LatestEnd(lastFrame) + 100);
    demogame::PlayGame([&](std::uint64_t frame) { player.AtFrameStart(frame, lastFrame, keys); },
                       [&](std::uint64_t frame) {
                         // The same random numbers in every run of the input, unless the
                         // save brings its own.
                         if (frame == 1) GameRandom(kGameRandomSet, 1);
                         player.BeforeInterpreters(frame);
                         // The load command of an event that is not parallel.
                         if (frame == kLoadFrame) {
                           if (looks) {
                             saveLooks.LookThenLoad(kSlot);
                           } else {
                             demogame::LoadSlot(kSlot);
                           }
                         }
                       });
    if (looks) saveLooks.CheckLostCellReports(played);
    // Keys still held go up before the next input.
    demogame::ReleaseKeys(presses);
    return player.Played();
  });
  // The next input meets the demo's own files again.
  if (looks) UseVariableDatabase(0);
  return 0;
}
