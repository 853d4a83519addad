// The bundled demo game across its saves and its returns to the title,
// headless, with the frame loop on the stepped clock.
//
// Round trip: saves taken with a message open, a choice open, the banner
// picture shown, the map held by command 177, pictures of every source
// (image, string and both captures), a panorama and a fog, a BGS beside the
// BGM, a transition running and a keyboard text input open are loaded into
// a fresh game and into the game that made them; what a save keeps comes
// back, the run state starts from its defaults, and both loads draw the
// frame drawn before the save, but for what the run state and the map's
// frame count drew there.
//
// Title return: the game played three times in one run of the program,
// from the start, again after an event's command 174 sends it back to the
// title, and again after F12 does. Each pass gets the same keys counted
// from its own first frame (a talk to the guide, its message, the choice
// and the banner picture sliding down), and its frames at the checkpoints
// are those of the first pass: the message window with its text, the
// choice, the picture, the map capture taken each frame, and the town's
// music audible all along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "DxSoftImage.h"
#include "DxSound.h"
#include "EndToEndSupport.h"
#include "Host/Api/Audio.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageWindow.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/Parallax.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"
#include "Support/GameFolderFixture.h"
#include "Support/HeadlessHost.h"
#include "Support/WholeGameReset.h"

#ifdef PLAYER_DEMO_DIR

namespace {

namespace fs = std::filesystem;
namespace key = standin::host::key;
using namespace GameRuntime;
using endtoend::AudibleShare;
using endtoend::CountDifferent;
using endtoend::Frame;
using endtoend::Rgb;

constexpr std::uint32_t kKeyZ = key::A + 25;  // confirm

// Frames of each pass, counted from its first.
const std::vector<endtoend::KeyPress> kPassKeys = {
    {10, key::Down, 2}, {20, kKeyZ, 2}, {70, kKeyZ, 2}, {120, kKeyZ, 2}, {170, key::Down, 2}, {180, kKeyZ, 2},
};
const std::map<std::uint64_t, std::string> kCheckpoints = {
    {8, "start"}, {60, "greeting"}, {170, "choice"}, {215, "banner sliding"}, {255, "banner down"},
};
constexpr std::uint64_t kPassEnd = 262;
constexpr int kPasses = 3;

struct Pass {
  std::map<std::string, Frame> frames;
  std::vector<float> audio;  // from the start checkpoint to the pass's end
  bool mapCaptureLive = false;
};

// Runs an event command list once, as an event that is not parallel.
void RunCommands(std::vector<std::vector<std::int32_t>> commands) {
  std::vector<EventCommand> list;
  for (std::vector<std::int32_t>& args : commands) {
    EventCommand command;
    command.args = std::move(args);
    list.push_back(command);
  }
  EventCommand end;
  end.args = {-1};
  list.push_back(end);
  Game_Interpreter interpreter;
  interpreter.StartOwnList(list, -1, -1);
  interpreter.Run();
}

// Starts the demo game, runs its loops until the step observer closes the
// window, and ends the program.
void RunDemoLoops(endtoend::SteppedFrameClock& clock, const std::function<void(const char*)>& onStep) {
  if (StartUpGame(nullptr, "") == 0) {
    LoadDatabases(false);
    LinkDatabases();
    Game_Scene scene;
    scene.clock = &clock;
    scene.stepObserver = onStep;
    ErrorReport_SetClock(&clock);
    RunGameLoops(scene);
  }
  ErrorReport_SetClock(nullptr);
  ShutDownProgram();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
}

// The demo game in `folder`, played from its start until the step observer
// closes the window.
void PlayDemo(endtoend::SteppedFrameClock& clock, const std::function<void(const char*)>& onStep) {
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  RunDemoLoops(clock, onStep);
  testsupport::ResetWholeGame();
}

void CloseWindow(testsupport::ScopedHeadlessHost& host, standin::host::WindowId window) {
  standin::host::Event close;
  close.type = standin::host::EventType::WindowClose;
  close.window = window;
  host.host().InjectEvent(close);
}

// What a save keeps, as far as these checks look.
struct Kept {
  std::int32_t mapId = 0, halfX = 0, halfY = 0, direction = 0;
  std::vector<std::int32_t> variables;  // normal variables 0-99
  std::string string0;                  // string variable 0
  // Number, source and its file or text, place and opacity; the pictures
  // of screen and map captures apart, as a load lets them go.
  std::vector<std::string> pictures, capturePictures;
  std::string bgm, bgs;
  bool bgmPlays = false, bgsPlays = false;
  // Number, speeds, divisor and file text; the fog's without its divisor,
  // with its blend kind and opacity.
  std::string panorama, fog;
  std::int32_t fogDivisor = 0;
  bool panoramaLoaded = false, fogLoaded = false;  // the layers hold their images
  std::int32_t transitionNumber = 0, transitionTime = 0, transitionFlag = 0;
  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& kept, std::ostream* out) {
  *out << "string 0 \"" << kept.string0 << "\"; map " << kept.mapId << " at " << kept.halfX << "," << kept.halfY
       << " facing " << kept.direction << "; pictures";
  for (const std::string& picture : kept.pictures) *out << " [" << picture << "]";
  *out << "; captures";
  for (const std::string& picture : kept.capturePictures) *out << " [" << picture << "]";
  *out << "; BGM \"" << kept.bgm << "\"" << (kept.bgmPlays ? " playing" : "") << ", BGS \"" << kept.bgs << "\""
       << (kept.bgsPlays ? " playing" : "") << "; panorama " << kept.panorama << (kept.panoramaLoaded ? " loaded" : "")
       << "; fog " << kept.fog << " divisor " << kept.fogDivisor << (kept.fogLoaded ? " loaded" : "") << "; transition "
       << kept.transitionNumber << " " << kept.transitionTime << " " << kept.transitionFlag;
}

bool SoundPlays(std::int32_t handle) { return handle != 0 && GameLib::CheckSoundHandlePlaying(handle) == 1; }

Kept TakeKept() {
  Kept kept;
  const Game_Player& leader = GameParty();
  kept.mapId = CurrentMap().mapId;
  kept.halfX = leader.halfX;
  kept.halfY = leader.halfY;
  kept.direction = leader.direction;
  for (std::int32_t n = 0; n < 100; ++n) kept.variables.push_back(LiveVariables().GetIntValue(2000000 + n));
  kept.string0 = LiveVariables().GetStringValue(3000000);
  for (const Game_Picture& picture : LivePictures().pictures) {
    if (picture.number < 0) continue;
    const std::string source =
        picture.isString != 0 ? "string \"" + picture.textBox.sourceText + "\"" : "file " + picture.fileName;
    (picture.captureKind >= 1 ? kept.capturePictures : kept.pictures)
        .push_back(std::to_string(picture.number) + " " + source + " " + std::to_string(picture.x) + "," +
                   std::to_string(picture.y) + " " + std::to_string(picture.opacity));
  }
  const Game_SystemState& state = LiveSystemState();
  kept.bgm = state.bgmFileName;
  kept.bgs = state.bgsFileName;
  kept.bgmPlays = SoundPlays(SoundManager().currentBgm);
  kept.bgsPlays = SoundPlays(SoundManager().currentBgs);
  const auto layer = [](std::initializer_list<std::int32_t> values, const std::string& text) {
    std::string settings;
    for (std::int32_t value : values) settings += std::to_string(value) + " ";
    return settings + "\"" + text + "\"";
  };
  kept.panorama =
      layer({state.values[66], state.values[67], state.values[68], state.panoramaExtra}, state.panoramaFile);
  kept.fog =
      layer({state.values[61], state.values[62], state.values[63], state.values[64], state.values[65]}, state.fogFile);
  kept.fogDivisor = state.fogExtra;
  kept.panoramaLoaded = PanoramaLayer() != nullptr && PanoramaLayer()->image != -1;
  kept.fogLoaded = FogLayer() != nullptr && FogLayer()->image != -1;
  kept.transitionNumber = state.transitionNumber;
  kept.transitionTime = state.transitionTime;
  kept.transitionFlag = state.transitionFlag;
  return kept;
}

// What a load brings back of a save: all of it but the pictures of
// captures, which a load lets go (their images were never in the save),
// and the fog's divisor, which the scene puts back to 0 whenever it
// rebuilds its sprites, as after every load and map change.
Kept KeptByLoad(Kept saved) {
  saved.capturePictures.clear();
  saved.fogDivisor = 0;
  return saved;
}

// The run state a load starts from.
struct RunDefaults {
  bool windowsIdle = false;
  std::int32_t mapDisplay = -1;
  std::int32_t textInput = -1;
  std::int32_t transitionRunning = -1;
};

RunDefaults TakeRunDefaults() {
  return {!MessageWindowsBusy(), LiveSystemState().mapDisplay, RunState().textInput, RunState().transitionRunning};
}

// Rows of the screen, first and past the last.
struct Rows {
  std::int32_t top, bottom;
};
constexpr Rows kNowhere{0, 0};
// The choice cursor's bar on the guide's question. Its brightness pulses on
// a count of the choice window's own, which runs on through a return to the
// title, so each pass catches it at another step of the pulse.
constexpr Rows kCursorBar{182, 210};

std::size_t CountDifferentOutside(const Frame& a, const Frame& b, Rows left) {
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
  std::size_t differing = 0;
  for (std::int32_t y = 0; y < a.height; ++y) {
    if (y >= left.top && y < left.bottom) continue;
    for (std::int32_t x = 0; x < a.width; ++x)
      differing += (a.Pixel(x, y) & 0xFFFFFFu) != (b.Pixel(x, y) & 0xFFFFFFu) ? 1 : 0;
  }
  return differing;
}

// An event command with its strings.
struct Command {
  std::vector<std::int32_t> args;
  std::vector<std::string> strings;
};

std::vector<EventCommand> CommandList(const std::vector<Command>& commands) {
  std::vector<EventCommand> list;
  for (const Command& command : commands) {
    EventCommand entry;
    entry.args = command.args;
    entry.strings = command.strings;
    list.push_back(entry);
  }
  EventCommand end;
  end.args = {-1};
  list.push_back(end);
  return list;
}

// Runs commands once, as an event that is not parallel.
void RunTextCommands(const std::vector<Command>& commands) {
  Game_Interpreter interpreter;
  interpreter.StartOwnList(CommandList(commands), -1, -1);
  interpreter.Run();
}

// The demo's system database has no rows for the colours of a keyboard
// text input (type 12, rows 10 to 12), which the input reads on every frame
// that draws it: white ones for the running game (a load reads the
// database anew).
void GiveTextInputColours() {
  DatabaseTypeData& type = SystemDatabase.typeData[12];
  type.fieldCodes = {kIntSlotBase, kIntSlotBase + 1, kIntSlotBase + 2};
  type.rows.assign(13, DatabaseRow{{255, 255, 255}, {""}});
}

// A part of the screen, in pixels: left, top, right and bottom (past the
// last).
struct Box {
  std::int32_t left, top, right, bottom;
};

// Which pixels of a frame of the given size lie in none of the boxes.
std::vector<bool> Outside(std::int32_t width, std::int32_t height, const std::vector<Box>& boxes) {
  std::vector<bool> outside(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), true);
  for (const Box& box : boxes) {
    for (std::int32_t y = std::max(box.top, 0); y < std::min(box.bottom, height); ++y) {
      for (std::int32_t x = std::max(box.left, 0); x < std::min(box.right, width); ++x)
        outside[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = false;
    }
  }
  return outside;
}

std::size_t CountDifferentOutsideBoxes(const Frame& a, const Frame& b, const std::vector<Box>& left) {
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
  const std::vector<bool> outside = Outside(a.width, a.height, left);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    differing += outside[i] && ((a.pixels[i] ^ b.pixels[i]) & 0xFFFFFFu) != 0 ? 1 : 0;
  return differing;
}

// Where two frames of one size differ: the box around every differing
// pixel, for the failure message.
std::string DifferingBounds(const Frame& a, const Frame& b, const std::vector<Box>& left) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  const std::vector<bool> outside = Outside(a.width, a.height, left);
  Box bounds{a.width, a.height, 0, 0};
  for (std::int32_t y = 0; y < a.height; ++y) {
    for (std::int32_t x = 0; x < a.width; ++x) {
      const std::size_t at =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
      if (!outside[at] || ((a.pixels[at] ^ b.pixels[at]) & 0xFFFFFFu) == 0) continue;
      bounds = {std::min(bounds.left, x), std::min(bounds.top, y), std::max(bounds.right, x + 1),
                std::max(bounds.bottom, y + 1)};
    }
  }
  return "differing in x " + std::to_string(bounds.left) + ".." + std::to_string(bounds.right) + ", y " +
         std::to_string(bounds.top) + ".." + std::to_string(bounds.bottom);
}

// An RGBA image file of the given size, each pixel from `colour`
// (0xAARRGGBB).
void WritePng(const fs::path& path, std::int32_t width, std::int32_t height,
              const std::function<std::uint32_t(std::int32_t, std::int32_t)>& colour) {
  std::vector<std::uint8_t> rgba;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 24)});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&image, path.string().c_str(), 0, rgba.data(), 0, nullptr), 0);
}

// The saves are taken during one play with the pass keys and a confirm
// that closes the banner's message; each is then loaded in turn into that
// play, from frame 340 on, and at frame 3 of a fresh game.
TEST(DemoGame, SavesComeBackWholeInAFreshGameAndInTheRunningOne) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(fs::path(PLAYER_DEMO_DIR) / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  // A panorama and a fog of a whole screen each: the panorama in squares,
  // the fog in faint stripes.
  WritePng(folder.DataFolder() / "Picture" / "Sky.png", 640, 480,
           [](std::int32_t x, std::int32_t y) { return ((x / 32 + y / 32) % 2 != 0) ? 0xFF3060C0u : 0xFF80A0E0u; });
  WritePng(folder.DataFolder() / "Picture" / "Mist.png", 640, 480,
           [](std::int32_t, std::int32_t y) { return (y / 8) % 2 != 0 ? 0x60FFFFFFu : 0x00000000u; });
  struct Save {
    const char* what;
    std::uint64_t frame;  // of the first play, at its input step
    std::int32_t slot;
    // Parts of the screen that the loads may draw otherwise than the frame
    // before the save (each with its reason where the row is made).
    std::vector<Box> redrawn;
    Kept kept;
    RunDefaults whenSaved;
    Frame savedFrame;
    Kept runningLoad, freshLoad;
    RunDefaults runningDefaults, freshDefaults;
    Frame runningFrame, freshFrame;
  };
  // Where a frame after a load may differ from the frame before the save,
  // in screen pixels (the game's 320 x 240 drawn doubled):
  // - the river's water animates by the map's frame counter, which a save
  //   does not keep: the loaded map counts its frames from 0;
  constexpr Box kRiver{0, 0, 224, 192};
  // - a load closes the message and choice windows (they are run state):
  //   the message's text and pause mark go, while the window's frame, a
  //   picture of the save, stays;
  constexpr Box kMessageText{16, 300, 624, 464}, kChoice{214, 170, 426, 282};
  // - while command 177 holds the map, the frame is the screen it captured
  //   with the pictures (the banner and the window's frame) drawn over it
  //   once more; the load shows the map again (the map-visible byte is not
  //   saved), under the pictures drawn once;
  constexpr Box kBanner{224, 160, 416, 224}, kWindowFrame{8, 292, 632, 472};
  // - pictures of captures do not come back (the two of them, at a quarter
  //   of the 640 x 480 screen each, from 320,240);
  constexpr Box kCapturePictures{320, 240, 640, 480};
  // - a load ends the keyboard input (run state), and its cursor goes.
  constexpr Box kInputCursor{150, 400, 160, 424};
  std::vector<Save> saves = {
      {"message open", 60, 61, {kRiver, kMessageText}},
      {"choice open", 170, 62, {kRiver, kMessageText, kChoice}},
      {"picture shown", 255, 63, {kRiver, kMessageText}},
      {"map held by command 177", 266, 64, {kRiver, kBanner, kWindowFrame}},
      {"pictures of every source", 280, 65, {kRiver, kCapturePictures}},
      {"panorama, fog and BGS", 290, 66, {kRiver}},
      {"transition running", 300, 67, {kRiver}},
      {"keyboard text input open", 334, 68, {kRiver, kInputCursor}},
  };
  // A picture of each capture, at a quarter of its size, side by side.
  const auto showCaptures = [] {
    RunTextCommands({{{150, 0x00, 31, 0, 1, 1, 1, 255, 160, 120, 25, 0, 0}, {"<SCREENSHOT>"}},
                     {{150, 0x00, 32, 0, 1, 1, 1, 255, 240, 120, 25, 0, 0}, {"<MAP_SCREENSHOT>"}}});
  };
  // What the first play does besides its keys, at its interpreter step.
  const std::map<std::uint64_t, std::function<void()>> scripted = {
      {264, [] { RunCommands({{177}}); }},
      {272, [] { RunCommands({{178}}); }},
      // A string picture and the two captures.
      {276,
       [&] {
         RunTextCommands({{{150, 0x20, 30, 0, 1, 1, 1, 255, 16, 16, 100, 0, 0}, {"Round trip"}}});
         showCaptures();
       }},
      // The captures' pictures go after their save, as a load drops them.
      {282,
       [] {
         RunCommands({{150, 2, 31, 0}, {150, 2, 32, 0}});
       }},
      // Panorama and fog by file text (name, speeds, divisor), and a BGS
      // by file name beside the town's BGM.
      {284,
       [] {
         RunTextCommands({{{122, 9900030, 0}, {"Picture/Sky.png\n0\n0\n2"}},
                          {{122, 9900031, 0}, {"Picture/Mist.png\n0\n0\n3"}},
                          {{140, (2 << 24) | (1 << 4), 0, 0, 0}, {"BGM/Field.ogg"}}});
       }},
      // Right after their save the panorama and the fog go again, so that
      // the loads that follow show that a load takes them away too.
      {290,
       [] {
         RunTextCommands({{{122, 9900030, 0}, {""}}, {{122, 9900031, 0}, {""}}});
       }},
      // A cross-fade of 30 frames over the screen as it stands.
      {292,
       [] {
         RunCommands({{160, -1, 30, 30}, {161}, {162}});
       }},
      // The keyboard input waits in the main interpreter, as an event's
      // would, until a load ends it. It appends to string variable 0, set
      // just before: the first load, which ends the input, must leave the
      // save's own text there.
      {330,
       [] {
         Game_Interpreter& main = LiveSystemState().mainInterpreter;
         ASSERT_TRUE(main.IsIdle());
         GiveTextInputColours();
         RunTextCommands({{{122, 3000000, 0}, {"typed before"}}});
         main.StartOwnList(CommandList({{{122, 3000000, 0x100 | 3, 16}, {}}}), -1, -1);
       }},
      // The first load comes in the middle of another cross-fade.
      {336,
       [] {
         RunCommands({{161}, {162}});
       }},
  };
  std::vector<endtoend::KeyPress> keyPresses = kPassKeys;
  keyPresses.push_back({268, kKeyZ, 2});
  // Frames after a load are compared once the load's transition is over.
  constexpr std::uint64_t kLoadAt = 340, kSettled = 40, kLoadEvery = kSettled + 2;

  // The first play: saves at their frames, then each loaded in turn.
  std::vector<std::pair<int, int>> captureSizesAfterLoads;
  {
    endtoend::SteppedFrameClock clock;
    const endtoend::KeyScript keys(keyPresses, ~std::uint64_t{0});
    std::uint64_t frame = 0;
    PlayDemo(clock, [&](const char* step) {
      const auto windows = host.Windows();
      if (windows.empty()) return;
      const std::string_view name(step);
      const std::uint64_t lastLoad = kLoadAt + saves.size() * kLoadEvery;
      if (name == "MainInterpreter") {
        if (const auto it = scripted.find(frame); it != scripted.end()) it->second();
        if (frame == kLoadAt) {
          // The first load ends the keyboard input and cuts a cross-fade.
          EXPECT_EQ(RunState().textInput, 1);
          EXPECT_EQ(RunState().transitionRunning, 1);
        }
        if (frame >= kLoadAt && frame < lastLoad && (frame - kLoadAt) % kLoadEvery == 0)
          RunCommands({{220, 1, saves[(frame - kLoadAt) / kLoadEvery].slot}});
        // After all the loads, the captures show again.
        if (frame == lastLoad - 1) showCaptures();
        return;
      }
      if (name != "UpdateInput") return;
      ++frame;
      for (Save& save : saves) {
        if (frame != save.frame) continue;
        save.kept = TakeKept();
        save.whenSaved = TakeRunDefaults();
        save.savedFrame = host.LastFrame(windows.front());
        ASSERT_TRUE(SaveCache().SaveToSlot(save.slot, kEventSaveStem)) << save.what;
      }
      if (frame >= kLoadAt && frame < lastLoad) {
        Save& loaded = saves[(frame - kLoadAt) / kLoadEvery];
        if ((frame - kLoadAt) % kLoadEvery == kSettled - 1) {
          loaded.runningLoad = TakeKept();
          loaded.runningDefaults = TakeRunDefaults();
        } else if ((frame - kLoadAt) % kLoadEvery == kSettled) {
          loaded.runningFrame = host.LastFrame(windows.front());
        }
      }
      if (frame == lastLoad) {
        for (const Game_Picture& picture : LivePictures().pictures) {
          int width = -1, height = -1;
          if (picture.captureKind >= 1) GameLib::GetGraphSize(picture.graph, &width, &height);
          if (picture.captureKind >= 1) captureSizesAfterLoads.push_back({width, height});
        }
      }
      keys.Play(host.host(), windows.front(), frame);
      if (frame == lastLoad) CloseWindow(host, windows.front());
    });
  }
  // Each save loaded into a fresh game.
  for (Save& save : saves) {
    endtoend::SteppedFrameClock clock;
    std::uint64_t frame = 0;
    PlayDemo(clock, [&](const char* step) {
      const auto windows = host.Windows();
      if (windows.empty()) return;
      const std::string_view name(step);
      if (name == "MainInterpreter" && frame == 3) RunCommands({{220, 1, save.slot}});
      if (name != "UpdateInput") return;
      ++frame;
      if (frame == 3 + kSettled - 1) {
        save.freshLoad = TakeKept();
        save.freshDefaults = TakeRunDefaults();
      } else if (frame == 3 + kSettled) {
        save.freshFrame = host.LastFrame(windows.front());
        CloseWindow(host, windows.front());
      }
    });
  }
  EXPECT_TRUE(host.MessageBoxes().empty());

  for (const Save& save : saves) {
    SCOPED_TRACE(save.what);
    EXPECT_FALSE(save.kept.variables.empty());
    EXPECT_EQ(save.runningLoad, KeptByLoad(save.kept));
    EXPECT_EQ(save.freshLoad, KeptByLoad(save.kept));
    for (const RunDefaults& defaults : {save.runningDefaults, save.freshDefaults}) {
      EXPECT_TRUE(defaults.windowsIdle);
      EXPECT_EQ(defaults.mapDisplay, 1);
      EXPECT_EQ(defaults.textInput, 0);
      EXPECT_EQ(defaults.transitionRunning, 0);
    }
    EXPECT_EQ(CountDifferent(Rgb(save.runningFrame), Rgb(save.freshFrame)), 0u)
        << DifferingBounds(save.runningFrame, save.freshFrame, {});
    for (const Frame* loaded : {&save.runningFrame, &save.freshFrame}) {
      EXPECT_EQ(CountDifferentOutsideBoxes(save.savedFrame, *loaded, save.redrawn), 0u)
          << (loaded == &save.runningFrame ? "running" : "fresh") << " load, "
          << DifferingBounds(save.savedFrame, *loaded, save.redrawn);
    }
  }
  // Each row holds its state when saved.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(saves[i].whenSaved.windowsIdle) << saves[i].what;
  EXPECT_FALSE(saves[2].kept.pictures.empty());
  EXPECT_EQ(saves[3].whenSaved.mapDisplay, 0);
  const Save& sources = saves[4];
  EXPECT_TRUE(sources.whenSaved.windowsIdle);
  EXPECT_EQ(sources.kept.pictures, (std::vector<std::string>{"30 string \"Round trip\" 16.000000,16.000000 255"}));
  EXPECT_EQ(sources.kept.capturePictures.size(), 2u);
  const Save& layers = saves[5];
  EXPECT_EQ(layers.kept.panorama, "-2 0 0 2 \"Picture/Sky.png\"");
  EXPECT_EQ(layers.kept.fog, "-2 0 0 0 255 \"Picture/Mist.png\"");
  EXPECT_EQ(layers.kept.fogDivisor, 3);
  EXPECT_TRUE(layers.kept.bgmPlays && layers.kept.bgsPlays);
  EXPECT_EQ(layers.kept.bgs, "BGM/Field.ogg");
  EXPECT_EQ(saves[6].whenSaved.transitionRunning, 1);
  EXPECT_EQ(saves[6].kept.transitionTime, 30);
  EXPECT_TRUE(layers.kept.panoramaLoaded && layers.kept.fogLoaded);
  EXPECT_EQ(saves[7].whenSaved.textInput, 1);
  EXPECT_EQ(saves[7].kept.string0, "typed before");
  // The captures' pictures hold whole-screen graphs after the loads too.
  EXPECT_EQ(captureSizesAfterLoads, (std::vector<std::pair<int, int>>{{640, 480}, {640, 480}}));
}

TEST(DemoGame, EveryReturnToTheTitlePlaysTheGameAgainAsTheFirstTime) {
  testsupport::ScopedHeadlessHost host;
  testsupport::GameFolderFixture folder;
  folder.ActAsProgramFolder();
  fs::copy(fs::path(PLAYER_DEMO_DIR) / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  standin::host::SetHeadlessAudioCapture(true);
  standin::host::SetHeadlessAudioManualPacing(true);

  endtoend::SteppedFrameClock clock;
  const std::uint64_t audioStartUs = clock.Microseconds();
  std::uint64_t audioFrames = 0;
  const endtoend::KeyScript keys(kPassKeys, ~std::uint64_t{0});
  std::vector<Pass> passes;
  int passSeen = 0;
  std::uint64_t frame = 0;
  const auto onStep = [&](const char* step) {
    const std::string_view name(step);
    const auto windows = host.Windows();
    if (windows.empty()) return;
    if (name == "MainInterpreter" && frame == kPassEnd && passes.size() == 1) {
      // The first pass ends by an event's command 174.
      EventCommand title, end;
      title.args = {174};
      end.args = {-1};
      Game_Interpreter interpreter;
      interpreter.StartOwnList({title, end}, -1, -1);
      interpreter.Run();
      return;
    }
    if (name != "UpdateInput") return;
    if (g_Shell.outerPasses != passSeen) {
      passSeen = g_Shell.outerPasses;
      passes.emplace_back();
      frame = 0;
    }
    ++frame;
    const std::uint64_t dueFrames = (clock.Microseconds() - audioStartUs) * 48'000u / 1'000'000u;
    if (dueFrames >= audioFrames + 256) {
      const std::uint64_t periods = (dueFrames - audioFrames) / 256;
      standin::host::AdvanceHeadlessAudio(static_cast<std::uint32_t>(periods * 256));
      audioFrames += periods * 256;
    }
    Pass& pass = passes.back();
    if (const auto it = kCheckpoints.find(frame); it != kCheckpoints.end()) {
      pass.frames[it->second] = host.LastFrame(windows.front());
      if (it->second == "start") standin::host::TakeHeadlessAudioCapture();
    }
    if (frame == kPassEnd - 2) {
      pass.audio = standin::host::TakeHeadlessAudioCapture();
      const Game_SystemState& state = LiveSystemState();
      pass.mapCaptureLive = state.captureGraph[0] != -1 && state.captureImage[0].handle != -1 &&
                            GameLib::SoftImage_GetBaseImage(state.captureImage[0].handle) != nullptr;
    }
    keys.Play(host.host(), windows.front(), frame);
    // The second pass ends by F12 (let go in the next one), the last by
    // closing the window.
    const bool f12Down = passes.size() == 2 && frame == kPassEnd - 2;
    if (f12Down || (passes.size() == 3 && frame == 1)) {
      standin::host::Event event;
      event.type = f12Down ? standin::host::EventType::KeyDown : standin::host::EventType::KeyUp;
      event.window = windows.front();
      event.key = key::F1 + 11;
      host.host().InjectEvent(event);
    }
    if (passes.size() == kPasses && frame == kPassEnd) {
      standin::host::Event close;
      close.type = standin::host::EventType::WindowClose;
      close.window = windows.front();
      host.host().InjectEvent(close);
    }
  };

  RunDemoLoops(clock, onStep);
  standin::host::ResetHeadlessAudioForTests();
  EXPECT_TRUE(host.MessageBoxes().empty());
  testsupport::ResetWholeGame();

  ASSERT_EQ(passes.size(), static_cast<std::size_t>(kPasses));
  for (int p = 0; p < kPasses; ++p) {
    SCOPED_TRACE(p == 0 ? "first pass" : p == 1 ? "after command 174" : "after F12");
    const Pass& pass = passes[static_cast<std::size_t>(p)];
    ASSERT_EQ(pass.frames.size(), kCheckpoints.size());
    EXPECT_TRUE(pass.mapCaptureLive);
    EXPECT_GE(AudibleShare(pass.audio), 0.9);
    if (p == 0) continue;
    for (const auto& [at, name] : kCheckpoints) {
      SCOPED_TRACE(name);
      EXPECT_EQ(CountDifferentOutside(pass.frames.at(name), passes[0].frames.at(name),
                                      name == "choice" ? kCursorBar : kNowhere),
                0u);
    }
  }
  // The checkpoints differ among themselves: the passes are not all blank.
  const auto& first = passes[0].frames;
  EXPECT_GT(CountDifferent(Rgb(first.at("start")), Rgb(first.at("greeting"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("greeting")), Rgb(first.at("choice"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("banner sliding")), Rgb(first.at("banner down"))), 0u);
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
