// What the end-to-end tests share: the game run from start-up to its end,
// the frame loop's stepped clock, and frames as plain pixels (from the
// headless host or from PNG files that a player run captured).
#pragma once

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DxMovie.h"
#include "DxSystem.h"
#include "Host/Api/Audio.h"
#include "Host/Headless/HeadlessHost.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/Scene.h"
#include "Support/RuntimeWalk.h"
#include "standin/kernel32.h"

namespace endtoend {

// The frame loop's clock: time moves by what the loop waits and by 1 ms
// for each pass over the window messages (so the pacing's spin ends).
// Every pass is on time, so every pass draws, whatever the machine does.
// The headless sound sink may follow it too (from its own thread), so that
// each frame plays the same stretch of sound however long it takes to draw.
class SteppedFrameClock final : public GameRuntime::Game_FrameClock {
 public:
  std::int32_t Milliseconds() override { return static_cast<std::int32_t>(nowUs_ / 1'000); }
  std::uint64_t Microseconds() override { return nowUs_; }
  void WaitMilliseconds(std::int32_t milliseconds) override {
    nowUs_ += static_cast<std::uint64_t>(std::max(0, milliseconds)) * 1'000;
  }
  std::int32_t PumpMessages() override {
    nowUs_ += 1'000;
    return GameLib::ProcessWindowMessages();
  }

 private:
  std::atomic<std::uint64_t> nowUs_ = 1'000'000;
};

// The headless sound sink in manual pacing, pulled along the stepped
// clock: at each call it plays what the clock's time since the start holds
// (48 kHz, in whole periods of 256 frames), so that a run plays the same
// sound however fast the machine draws.
class SteppedAudio {
 public:
  explicit SteppedAudio(SteppedFrameClock& clock) : clock_(clock), startUs_(clock.Microseconds()) {}
  void Advance() {
    const std::uint64_t due = (clock_.Microseconds() - startUs_) * 48'000u / 1'000'000u;
    if (due < played_ + 256) return;
    const std::uint64_t periods = (due - played_) / 256;
    standin::host::AdvanceHeadlessAudio(static_cast<std::uint32_t>(periods * 256));
    played_ += periods * 256;
  }

 private:
  SteppedFrameClock& clock_;
  std::uint64_t startUs_;
  std::uint64_t played_ = 0;
};

// While it lives, every movie's clock reads the stepped clock's time, so a
// movie picture shows the same frame at the same game frame in every run.
class MoviesFollowTheClock {
 public:
  explicit MoviesFollowTheClock(SteppedFrameClock& clock) {
    GameLib::SetMovieTimeSource([](void* c) { return static_cast<SteppedFrameClock*>(c)->Microseconds(); }, &clock);
  }
  ~MoviesFollowTheClock() { GameLib::SetMovieTimeSource(nullptr, nullptr); }
  MoviesFollowTheClock(const MoviesFollowTheClock&) = delete;
  MoviesFollowTheClock& operator=(const MoviesFollowTheClock&) = delete;
};

// A key held from game frame `frame` for `hold` frames.
struct KeyPress {
  std::uint64_t frame;
  std::uint32_t key;
  std::uint64_t hold;
};

// A key script as the host's key changes by game frame. `Play`, called once
// per frame, injects that frame's changes into the window and closes the
// window at the script's last frame.
class KeyScript {
 public:
  KeyScript(const std::vector<KeyPress>& presses, std::uint64_t lastFrame) : lastFrame_(lastFrame) {
    for (const KeyPress& press : presses) {
      changes_[press.frame].emplace_back(press.key, true);
      changes_[press.frame + press.hold].emplace_back(press.key, false);
    }
  }

  // The library reads the system keyboard at most once per system
  // millisecond, and frames on the stepped clock can follow each other
  // within one: after a change, the real clock is let run into the next
  // millisecond, so that the change reaches the game at the same frame
  // however fast the machine draws.
  void Play(standin::host::HeadlessHost& host, standin::host::WindowId window, std::uint64_t frame) const {
    if (const auto it = changes_.find(frame); it != changes_.end()) {
      for (const auto& [code, down] : it->second) {
        standin::host::Event event;
        event.type = down ? standin::host::EventType::KeyDown : standin::host::EventType::KeyUp;
        event.window = window;
        event.key = code;
        host.InjectEvent(event);
      }
      const auto injectedAt = standin::timeGetTime();
      while (standin::timeGetTime() == injectedAt) standin::Sleep(0);
    }
    if (frame == lastFrame_) {
      standin::host::Event close;
      close.type = standin::host::EventType::WindowClose;
      close.window = window;
      host.InjectEvent(close);
    }
  }

 private:
  std::map<std::uint64_t, std::vector<std::pair<std::uint32_t, bool>>> changes_;
  std::uint64_t lastFrame_;
};

using Frame = standin::host::HeadlessHost::Frame;

// A frame as 0xRRGGBB pixels.
inline std::vector<std::uint32_t> Rgb(const Frame& frame) {
  std::vector<std::uint32_t> pixels(frame.pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = frame.pixels[i] & 0xFFFFFFu;
  return pixels;
}

inline std::size_t CountDifferent(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

// A PNG file decoded by libpng as 0xRRGGBB pixels; empty when it cannot
// be read.
inline std::vector<std::uint32_t> DecodePng(const std::filesystem::path& path, std::int32_t& width,
                                            std::int32_t& height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (file.empty() || png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  width = static_cast<std::int32_t>(image.width);
  height = static_cast<std::int32_t>(image.height);
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  std::vector<std::uint32_t> pixels;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    pixels.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2]);
  return pixels;
}

// The share of the pieces of captured sound (interleaved samples, about
// 50 ms each at 48 kHz stereo) that are audible: a peak above 1/1000 of
// full scale. -1 when there is not one whole piece.
inline double AudibleShare(const std::vector<float>& samples) {
  constexpr std::size_t kPiece = 4'800;
  std::size_t pieces = 0, audible = 0;
  for (std::size_t at = 0; at + kPiece <= samples.size(); at += kPiece, ++pieces) {
    float peak = 0.0f;
    for (std::size_t i = at; i < at + kPiece; ++i) peak = std::max(peak, std::abs(samples[i]));
    audible += peak > 0.001f ? 1 : 0;
  }
  return pieces == 0 ? -1.0 : static_cast<double>(audible) / static_cast<double>(pieces);
}

// The step observer the end-to-end runs give the scene: before each
// frame's input step, that is after the frame before, the runtime's state
// is walked (a broken invariant stops the run at that frame); then
// `onStep` sees the step.
inline std::function<void(const char*)> WalkedSteps(const GameRuntime::Game_Scene& scene,
                                                    std::function<void(const char*)> onStep) {
  return [&scene, onStep = std::move(onStep), frame = std::uint64_t{0}](const char* step) mutable {
    if (std::string_view(step) == "UpdateInput")
      testsupport::CheckRuntimeState(&scene, ("before frame " + std::to_string(++frame)).c_str());
    if (onStep) onStep(step);
  };
}

// Starts the game of the program folder with `commandLine` as the player
// does (the restore after a lost device registered), runs its
// loops on `clock` (error reports wait on it too) until the step observer
// ends them, and ends the program. The state is walked after every frame.
inline void RunGame(GameRuntime::Game_FrameClock& clock, const std::function<void(const char*)>& onStep,
                    const char* commandLine = "") {
  using namespace GameRuntime;
  ErrorReport_SetClock(&clock);
  if (StartGame(nullptr, commandLine) == 0) {
    Game_Scene scene;
    scene.clock = &clock;
    scene.stepObserver = WalkedSteps(scene, onStep);
    RunGameLoops(scene);
  }
  ErrorReport_SetClock(nullptr);
  ShutDownProgram();
}

}  // namespace endtoend
