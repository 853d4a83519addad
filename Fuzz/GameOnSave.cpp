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
// DEMO_GAME_RECORD_DEVICES=1, see DemoGameHarness.h). An input with moments that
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
#include "Runtime/Data/Database.h"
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

// The first input byte of a seed, then its moments, then the save.
std::vector<std::uint8_t> SeedBytes(std::uint8_t flags, const std::vector<demogame::Moment>& moments) {
  std::vector<std::uint8_t> bytes = {flags};
  if ((flags & kFlagMoments) != 0) demogame::WriteMoments(bytes, moments);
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
    const std::vector<endtoend::KeyPress> presses = player.Keys(script, kLoadFrame);
    const endtoend::KeyScript keys(presses, demogame::LatestEnd(lastFrame) + 100);
    demogame::PlayGame([&](std::uint64_t frame) { player.AtFrameStart(frame, lastFrame, keys); },
                       [&](std::uint64_t frame) {
                         // The same random numbers in every run of the input, unless the
                         // save brings its own.
                         if (frame == 1) GameRandom(kGameRandomSet, 1);
                         player.BeforeInterpreters(frame);
                         // The load command of an event that is not parallel.
                         if (frame == kLoadFrame) demogame::LoadSlot(kSlot);
                       });
    // Keys still held go up before the next input.
    demogame::ReleaseKeys(presses);
    return player.Played();
  });
  return 0;
}
