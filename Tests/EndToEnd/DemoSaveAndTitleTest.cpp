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
// Title return: the game played four times in one run of the program (in
// test play), from the start, again after an event's command 174 sends it
// back to the title, again after F12 does, and again after F12 does while
// an error report waits. Each pass gets the same keys and commands counted
// from its own first frame: a talk to the guide, its message, the choice
// and the banner picture sliding down; a screen capture and a text of two
// font sizes shown as pictures, a sound effect in the quiet and a
// background sound; then the test-play screens (the F8 overlay, the
// picture and variable lists, the debug window and the notice of the F11
// data reload). Its frames at the checkpoints are those of the first pass,
// the map capture taken each frame stays live, the town's music is audible
// all along, the chime rings alike and the background sound plays.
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
#include "Runtime/Data/DebugWindow.h"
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
    {8, "start"},
    {60, "greeting"},
    {170, "choice"},
    {215, "banner sliding"},
    {255, "banner down"},
    {268, "pictures"},
    {383, "before the overlay"},
    {386, "overlay"},
    {417, "data reload"},
};
constexpr std::uint64_t kPassEnd = 420;
constexpr int kPasses = 4;

struct Pass {
  std::map<std::string, Frame> frames;
  std::vector<float> audio;     // from the start checkpoint until the music stops
  std::vector<float> effect;    // the stretch around the sound effect
  std::vector<float> ambience;  // the background sound's stretch
  bool mapCaptureLive = false;
  std::size_t debugWindows = 0, windowsAfterDebug = 0;
  std::string debugText;  // what the debug window showed
};

// An event's command list: the commands and the end.
std::vector<EventCommand> Ended(std::vector<EventCommand> list) {
  EventCommand end;
  end.args = {-1};
  list.push_back(end);
  return list;
}

// Runs event commands, strings and all, once as an event that is not
// parallel.
void RunCommandList(std::vector<EventCommand> list) {
  Game_Interpreter interpreter;
  interpreter.StartOwnList(Ended(std::move(list)), -1, -1);
  interpreter.Run();
}

EventCommand Command(std::vector<std::int32_t> args, std::vector<std::string> strings = {}) {
  EventCommand command;
  command.args = std::move(args);
  command.strings = std::move(strings);
  return command;
}

// Runs an event command list once, as an event that is not parallel.
void RunCommands(std::vector<std::vector<std::int32_t>> commands) {
  std::vector<EventCommand> list;
  for (std::vector<std::int32_t>& args : commands) list.push_back(Command(std::move(args)));
  RunCommandList(std::move(list));
}

// The demo game run with `commandLine` until the step observer closes the
// window; the sound goes back to the automatic choice afterwards.
void RunDemoLoops(Game_FrameClock& clock, const std::function<void(const char*)>& onStep,
                  const char* commandLine = "") {
  endtoend::RunGame(clock, onStep, commandLine);
  standin::host::SetAudioBackend(standin::host::AudioBackend::Automatic);
}

// `folder` as the program's folder, holding the demo game's data, set to
// the software renderer.
void UseDemoData(testsupport::GameFolderFixture& folder) {
  folder.ActAsProgramFolder();
  fs::copy(fs::path(PLAYER_DEMO_DIR) / "Folder" / "Data", folder.DataFolder(), fs::copy_options::recursive);
  folder.WriteFile("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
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
  // Number, speeds, divisor and file text; the fog's with its blend kind
  // and opacity, its divisor apart.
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
// captures, which a load lets go (their images were never in the save).
Kept KeptByLoad(Kept saved) {
  saved.capturePictures.clear();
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
// title, so each pass catches it at another step of the pulse: the window
// belongs to the scene, which lives as long as the program, and the return
// closes the window without touching its pulse or its cursor animation.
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

// A key change that the game sees at its next read of the keyboard: the
// real clock is let run into the next millisecond (see KeyScript).
void ChangeKey(testsupport::ScopedHeadlessHost& host, standin::host::WindowId window, std::uint32_t code, bool down) {
  standin::host::Event event;
  event.type = down ? standin::host::EventType::KeyDown : standin::host::EventType::KeyUp;
  event.window = window;
  event.key = code;
  host.host().InjectEvent(event);
  const auto injectedAt = standin::timeGetTime();
  while (standin::timeGetTime() == injectedAt) standin::Sleep(0);
}

// The stepped clock that also reports every pass over the window messages,
// those of a modal screen's wait included, while the frame loop stands
// still.
class PumpWatchingClock final : public Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return stepped_.Milliseconds(); }
  std::uint64_t Microseconds() override { return stepped_.Microseconds(); }
  void WaitMilliseconds(std::int32_t milliseconds) override { stepped_.WaitMilliseconds(milliseconds); }
  std::int32_t PumpMessages() override {
    if (onPump) onPump();
    return stepped_.PumpMessages();
  }
  std::function<void()> onPump;

 private:
  endtoend::SteppedFrameClock stepped_;
};

// Works a modal screen through its message passes: whenever the screen has
// shown a new frame, the frame is kept and `key` goes down, to come up two
// passes later (the error report passes over the messages twice before each
// look at the keys). A screen that turns its pages by that key thus shows
// each page once and closes after the last.
class ModalScreenDriver {
 public:
  ModalScreenDriver(testsupport::ScopedHeadlessHost& host) : host_(host) {}
  // From now on, until Disarm.
  void Arm(standin::host::WindowId window, std::uint32_t key) {
    window_ = window;
    key_ = key;
    seenPresents_ = host_.PresentedFrames();
    armed_ = true;
  }
  void OnPump() {
    if (!armed_) return;
    if (down_) {
      if (++passesDown_ < 2) return;
      ChangeKey(host_, window_, key_, false);
      down_ = false;
    } else if (host_.PresentedFrames() != seenPresents_) {
      seenPresents_ = host_.PresentedFrames();
      pages_.push_back(host_.LastFrame(window_));
      ChangeKey(host_, window_, key_, true);
      down_ = true;
      passesDown_ = 0;
    }
  }
  // The pages shown since Arm; the key is up again.
  std::vector<Frame> Disarm() {
    if (down_) ChangeKey(host_, window_, key_, false);
    down_ = armed_ = false;
    return std::exchange(pages_, {});
  }

 private:
  testsupport::ScopedHeadlessHost& host_;
  standin::host::WindowId window_ = 0;
  std::uint32_t key_ = 0;
  std::uint64_t seenPresents_ = 0;
  int passesDown_ = 0;
  bool armed_ = false, down_ = false;
  std::vector<Frame> pages_;
};

// The first sample of a capture above 1/1000 of full scale; the size when
// none is.
std::size_t SoundOnset(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > 0.001f) return i;
  return samples.size();
}

// Samples that differ between two recordings, those past the shorter one
// counted as differing.
std::size_t CountDifferentSamples(const std::vector<float>& a, const std::vector<float>& b) {
  std::size_t different = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) different += a[i] != b[i] ? 1 : 0;
  return different;
}

float Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}

// The saves are taken during one play with the pass keys; each is then
// loaded at frame 270 of that play and at frame 3 of a fresh game.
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
  UseDemoData(folder);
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
    RunCommandList({Command({150, 0x00, 31, 0, 1, 1, 1, 255, 160, 120, 25, 0, 0}, {"<SCREENSHOT>"}),
                    Command({150, 0x00, 32, 0, 1, 1, 1, 255, 240, 120, 25, 0, 0}, {"<MAP_SCREENSHOT>"})});
  };
  // What the first play does besides its keys, at its interpreter step.
  const std::map<std::uint64_t, std::function<void()>> scripted = {
      {264, [] { RunCommands({{177}}); }},
      {272, [] { RunCommands({{178}}); }},
      // A string picture and the two captures.
      {276,
       [&] {
         RunCommandList({Command({150, 0x20, 30, 0, 1, 1, 1, 255, 16, 16, 100, 0, 0}, {"Round trip"})});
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
         RunCommandList({Command({122, 9900030, 0}, {"Picture/Sky.png\n0\n0\n2"}),
                         Command({122, 9900031, 0}, {"Picture/Mist.png\n0\n0\n3"}),
                         Command({140, (2 << 24) | (1 << 4), 0, 0, 0}, {"BGM/Field.ogg"})});
       }},
      // Right after their save the panorama and the fog go again, so that
      // the loads that follow show that a load takes them away too.
      {290,
       [] {
         RunCommandList({Command({122, 9900030, 0}, {""}), Command({122, 9900031, 0}, {""})});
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
         RunCommandList({Command({122, 3000000, 0}, {"typed before"})});
         main.StartOwnList(Ended({Command({122, 3000000, 0x100 | 3, 16})}), -1, -1);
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
  UseDemoData(folder);
  testsupport::ResetWholeGame();
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  standin::host::SetHeadlessAudioCapture(true);
  standin::host::SetHeadlessAudioManualPacing(true);

  // After the banner: the music stops, a capture of the screen and a line
  // of text are shown as pictures, the chime rings in the quiet, a
  // background sound starts; then the test-play screens: the F8 overlay,
  // the picture list (closed by Ctrl), the variable list (paged by Z), the
  // debug window with a line of an event's comment, and the data reload.
  constexpr std::uint64_t kMusicStop = 262;
  constexpr std::uint64_t kEffectFrom = 270, kEffectAt = 276, kEffectTo = 330;
  constexpr std::uint64_t kAmbienceAt = 332, kAmbienceFrom = 336, kAmbienceTo = 380;
  constexpr std::uint64_t kOverlayAt = 384, kPictureListAt = 395, kVariableListAt = 405, kDebugWindowAt = 410,
                          kDataReloadAt = 416;
  std::vector<endtoend::KeyPress> passKeys = kPassKeys;
  passKeys.push_back({kOverlayAt, key::F1 + 7, 4});
  passKeys.push_back({kPictureListAt, key::F1 + 6, 1});
  passKeys.push_back({kVariableListAt, key::F1 + 8, 1});
  passKeys.push_back({kDebugWindowAt, key::F1 + 2, 1});
  passKeys.push_back({kDebugWindowAt + 4, key::F1 + 2, 1});
  passKeys.push_back({kDataReloadAt, key::F1 + 10, 1});
  const std::vector<EventCommand> musicStop = {
      Command({140, 1 << 24, 0, -1}),  // the BGM named by a value: none
      Command({150, 0, 10, 0, 1, 1, 1, 255, 160, 0, 50, 0, 0, 0x646464}, {"<SCREENSHOT>"}),
      Command({150, 2 << 4, 11, 0, 1, 1, 1, 255, 8, 8, 100, 0, 0, 0x646464}, {"Once more from the \\f[20]title"}),
  };
  const std::vector<EventCommand> chime = {Command({140, 2 << 4, 0})};
  const std::vector<EventCommand> ambience = {
      Command({140, (2 << 24) | (1 << 4), 0, 0, 0, 0, 0, 0}, {"BGM/Field.ogg"})};

  PumpWatchingClock clock;
  ModalScreenDriver screens(host);
  // A modal wait that the script fails to end ends with the window.
  int pumpsInFrame = 0;
  clock.onPump = [&] {
    screens.OnPump();
    if (++pumpsInFrame == 10'000 && !host.Windows().empty()) CloseWindow(host, host.Windows().front());
  };
  // The sink is advanced in whole periods by the game's clock, counted from
  // the start of each pass, so that every pass hears the same periods.
  std::uint64_t audioStartUs = clock.Microseconds();
  std::uint64_t audioFrames = 0;
  const endtoend::KeyScript keys(passKeys, ~std::uint64_t{0});
  std::vector<Pass> passes;
  int passSeen = 0;
  std::uint64_t frame = 0;
  const auto onStep = [&](const char* step) {
    const std::string_view name(step);
    const auto windows = host.Windows();
    if (windows.empty()) return;
    if (name == "MainInterpreter") {
      // The first pass ends by an event's command 174.
      if (frame == kPassEnd && passes.size() == 1) RunCommands({{174}});
      // The third by F12 while an error report waits (command 141 always
      // reports one).
      if (frame == kPassEnd && passes.size() == 3) {
        screens.Arm(windows.front(), key::F1 + 11);
        RunCommands({{141}});
      }
      if (frame == kMusicStop) RunCommandList(musicStop);
      if (frame == kEffectAt) RunCommandList(chime);
      if (frame == kAmbienceAt) RunCommandList(ambience);
      if (frame == kDebugWindowAt + 1) RunCommandList({Command({106}, {"A line for the debug window"})});
      return;
    }
    if (name == "HandleFunctionKeys") {
      if (frame == kPictureListAt) screens.Arm(windows.front(), key::LeftControl);
      if (frame == kVariableListAt) screens.Arm(windows.front(), kKeyZ);
      return;
    }
    if (name != "UpdateInput") return;
    pumpsInFrame = 0;
    if (g_Shell.outerPasses != passSeen) {
      passSeen = g_Shell.outerPasses;
      passes.emplace_back();
      frame = 0;
      audioStartUs = clock.Microseconds();
      audioFrames = 0;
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
    if (frame == kMusicStop - 2) {
      pass.audio = standin::host::TakeHeadlessAudioCapture();
      const Game_SystemState& state = LiveSystemState();
      pass.mapCaptureLive = state.captureGraph[0] != -1 && state.captureImage[0].handle != -1 &&
                            GameLib::SoftImage_GetBaseImage(state.captureImage[0].handle) != nullptr;
    }
    if (frame == kEffectFrom || frame == kAmbienceFrom) standin::host::TakeHeadlessAudioCapture();
    if (frame == kEffectTo) pass.effect = standin::host::TakeHeadlessAudioCapture();
    if (frame == kAmbienceTo) pass.ambience = standin::host::TakeHeadlessAudioCapture();
    if (frame == 1 && passes.size() == 4) screens.Disarm();
    if (frame == kPictureListAt + 1 || frame == kVariableListAt + 1) {
      const std::vector<Frame> pages = screens.Disarm();
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string list = frame == kPictureListAt + 1 ? "picture list" : "variable list";
        pass.frames[list + " page " + std::to_string(i + 1)] = pages[i];
      }
    }
    if (frame == kDebugWindowAt + 3) {
      pass.debugWindows = host.Windows().size();
      pass.debugText = DebugWindow().shownText;
      if (pass.debugWindows == 2) pass.frames["debug window"] = host.LastFrame(host.Windows().back());
    }
    if (frame == kDebugWindowAt + 6) pass.windowsAfterDebug = host.Windows().size();
    keys.Play(host.host(), windows.front(), frame);
    // The second pass ends by F12 (let go in the next one), the last by
    // closing the window.
    const bool f12Down = passes.size() == 2 && frame == kPassEnd - 2;
    if (f12Down || (passes.size() == 3 && frame == 1)) ChangeKey(host, windows.front(), key::F1 + 11, f12Down);
    if (passes.size() == kPasses && frame == kPassEnd) CloseWindow(host, windows.front());
  };

  RunDemoLoops(clock, onStep, "Test_Of_Main");
  standin::host::ResetHeadlessAudioForTests();
  EXPECT_TRUE(host.MessageBoxes().empty());
  testsupport::ResetWholeGame();

  ASSERT_EQ(passes.size(), static_cast<std::size_t>(kPasses));
  const Pass& firstPass = passes[0];
  const auto& first = firstPass.frames;
  for (const char* screen : {"overlay", "picture list page 1", "variable list page 1", "debug window"})
    ASSERT_TRUE(first.count(screen)) << screen;
  EXPECT_NE(firstPass.debugText.find("A line for the debug window"), std::string::npos);
  for (int p = 0; p < kPasses; ++p) {
    static const char* const kAfter[kPasses] = {"first pass", "after command 174", "after F12",
                                                "after F12 in an error report"};
    SCOPED_TRACE(kAfter[p]);
    const Pass& pass = passes[static_cast<std::size_t>(p)];
    EXPECT_TRUE(pass.mapCaptureLive);
    EXPECT_GE(AudibleShare(pass.audio), 0.9);
    EXPECT_GE(AudibleShare(pass.ambience), 0.9);
    // The chime rings after a quiet stretch of at least 40 ms: the music
    // has stopped and nothing else sounds.
    EXPECT_GT(Peak(pass.effect), 0.1f);
    EXPECT_GE(SoundOnset(pass.effect), 3'840u);
    EXPECT_EQ(pass.debugWindows, 2u);
    EXPECT_EQ(pass.windowsAfterDebug, 1u);
    if (p == 0) continue;
    // The chime starts on the same sample of every pass and sounds the same.
    EXPECT_EQ(SoundOnset(pass.effect), SoundOnset(firstPass.effect));
    EXPECT_EQ(pass.effect.size(), firstPass.effect.size());
    EXPECT_EQ(CountDifferentSamples(pass.effect, firstPass.effect), 0u);
    EXPECT_EQ(pass.debugText, firstPass.debugText);
    std::vector<std::string> names, firstNames;
    for (const auto& [name, shown] : pass.frames) names.push_back(name);
    for (const auto& [name, shown] : first) firstNames.push_back(name);
    EXPECT_EQ(names, firstNames);
    for (const auto& [name, shown] : pass.frames) {
      if (!first.count(name)) continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(CountDifferentOutside(shown, first.at(name), name == "choice" ? kCursorBar : kNowhere), 0u);
    }
  }
  // The checkpoints differ among themselves: the passes are not all blank,
  // and the screens of test play opened.
  EXPECT_GT(CountDifferent(Rgb(first.at("start")), Rgb(first.at("greeting"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("greeting")), Rgb(first.at("choice"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("banner sliding")), Rgb(first.at("banner down"))), 0u);
  EXPECT_GT(CountDifferent(Rgb(first.at("banner down")), Rgb(first.at("pictures"))), 0u);
  for (const char* screen : {"overlay", "picture list page 1", "variable list page 1", "data reload"})
    EXPECT_GT(CountDifferent(Rgb(first.at("before the overlay")), Rgb(first.at(screen))), 0u) << screen;
}

}  // namespace

#endif  // PLAYER_DEMO_DIR
