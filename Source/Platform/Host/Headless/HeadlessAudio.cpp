// The headless audio sink: a thread that takes frames from the pull function
// as fast as a real device would play them (by the steady clock, or by a
// test's clock, looked at about every 5 ms) and drops them, or appends them
// to the recording for tests.
// Sinks register themselves so that a test can make them all go away at once
// (the silent ones, which stand for no device, excepted) and step them all.
// Under manual pacing the threads pull nothing: a test advances every sink
// by a given number of frames on its own thread, so what it captures does
// not depend on the machine's load.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Host/Api/Audio.h"

namespace standin::host {
namespace {

constexpr std::uint32_t kPeriodFrames = 256;

class HeadlessAudioOutput;

struct Shared {
  std::mutex mutex;
  std::mutex advancing;  // held while a test advances the sinks
  std::atomic<bool> manual{false};
  bool available = true;
  bool capturing = false;
  std::vector<float> capture;
  std::set<HeadlessAudioOutput*> open;
  std::function<std::uint64_t()> clock;  // microseconds; empty: the steady clock
};

Shared& State() {
  static Shared shared;
  return shared;
}

class HeadlessAudioOutput final : public AudioOutput {
 public:
  HeadlessAudioOutput(const AudioFormat& format, AudioPull pull, bool recorded)
      : format_(format), pull_(std::move(pull)), recorded_(recorded) {
    if (format_.sampleRate <= 0) format_.sampleRate = 48000;
    format_.channels = std::clamp(format_.channels, 1, 8);
    thread_ = std::thread([this] { Run(); });
  }
  ~HeadlessAudioOutput() override {
    {
      std::lock_guard advancing(State().advancing);
      std::lock_guard lock(State().mutex);
      State().open.erase(this);
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  AudioFormat Format() const override { return format_; }
  std::uint32_t PeriodFrames() const override { return kPeriodFrames; }
  std::u16string Name() const override { return u"Headless audio sink"; }
  // Once a pause returns, no block is being pulled and none is pulled
  // until the output resumes (as SDL's pause waits out its callback).
  void SetPaused(bool paused) override {
    {
      std::lock_guard pulling(pulling_);
      std::lock_guard lock(mutex_);
      paused_ = paused;
    }
    wake_.notify_all();
  }
  std::uint64_t PulledFrames() const override { return pulled_.load(); }
  bool Lost() const override { return lost_.load(); }
  bool Stepped() const override { return State().manual.load(); }
  void SetStepEnd(std::function<void()> stepEnd) override {
    std::lock_guard pulling(pulling_);
    stepEnd_ = std::move(stepEnd);
  }
  // A silent sink stands for no device at all: there is nothing to lose.
  void Lose() {
    if (recorded_) lost_.store(true);
  }
  // Lets the pacing thread see a change of the pacing mode.
  void Wake() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }

  // Pulls `frames` frames in whole periods on the caller's thread, then ends
  // the step (a device lost meanwhile has no step to end: nothing writes to
  // it any more).
  void Advance(std::uint32_t frames) {
    std::vector<float> block(static_cast<std::size_t>(kPeriodFrames) * static_cast<std::size_t>(format_.channels));
    bool pulled = false;
    for (std::uint32_t done = 0; done < frames && !lost_.load(); done += kPeriodFrames) {
      if (!PullBlock(block)) break;
      pulled = true;
    }
    std::lock_guard pulling(pulling_);
    if (pulled && !lost_.load() && stepEnd_) stepEnd_();
  }

 private:
  static std::uint64_t NowMicroseconds() {
    {
      std::lock_guard lock(State().mutex);
      if (State().clock) return State().clock();
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }

  void Run() {
    std::vector<float> block(static_cast<std::size_t>(kPeriodFrames) * static_cast<std::size_t>(format_.channels));
    std::unique_lock lock(mutex_);
    std::uint64_t start = 0;
    std::uint64_t dueBase = 0;  // frames pulled when the pacing last restarted
    bool running = false;
    while (!stop_) {
      if (paused_ || lost_.load() || State().manual.load()) {
        running = false;
        wake_.wait(lock);
        continue;
      }
      if (!running) {
        running = true;
        start = NowMicroseconds();
        dueBase = pulled_.load();
      }
      const std::uint64_t now = NowMicroseconds();
      const std::uint64_t elapsed = now > start ? now - start : 0;
      const std::uint64_t due = dueBase + elapsed * static_cast<std::uint64_t>(format_.sampleRate) / 1000000u;
      lock.unlock();
      while (pulled_.load() + kPeriodFrames <= due && !lost_.load())
        if (!PullBlock(block)) break;
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  // Pulls one period unless the output is paused; false when it is.
  bool PullBlock(std::vector<float>& block) {
    std::lock_guard pulling(pulling_);
    {
      std::lock_guard lock(mutex_);
      if (paused_) return false;
    }
    pull_(block.data(), kPeriodFrames);
    if (recorded_) Record(block);
    pulled_.fetch_add(kPeriodFrames);
    NoteAudioFramesPlayed(kPeriodFrames);
    return true;
  }

  static void Record(const std::vector<float>& block) {
    std::lock_guard lock(State().mutex);
    if (State().capturing) State().capture.insert(State().capture.end(), block.begin(), block.end());
  }

  AudioFormat format_;
  AudioPull pull_;
  std::function<void()> stepEnd_;  // under pulling_
  const bool recorded_;
  std::mutex mutex_;
  // Held while a block is pulled and while the output pauses; recursive, so
  // that a pull function may pause its own output, as with SDL's device lock.
  std::recursive_mutex pulling_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool paused_ = true;
  std::atomic<std::uint64_t> pulled_{0};
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

}  // namespace

namespace {
std::unique_ptr<AudioOutput> OpenRegistered(const AudioFormat& wanted, AudioPull pull, bool recorded) {
  auto output = std::make_unique<HeadlessAudioOutput>(wanted, std::move(pull), recorded);
  std::lock_guard lock(State().mutex);
  State().open.insert(output.get());
  return output;
}
}  // namespace

std::unique_ptr<AudioOutput> OpenHeadlessAudioOutput(const AudioFormat& wanted, AudioPull pull) {
  if (!pull) return nullptr;
  {
    std::lock_guard lock(State().mutex);
    if (!State().available) return nullptr;
  }
  return OpenRegistered(wanted, std::move(pull), true);
}

std::unique_ptr<AudioOutput> OpenSilentAudioOutput(const AudioFormat& wanted, AudioPull pull) {
  if (!pull) return nullptr;
  return OpenRegistered(wanted, std::move(pull), false);
}

void SetHeadlessAudioAvailable(bool available) {
  std::lock_guard lock(State().mutex);
  State().available = available;
}

void LoseHeadlessAudioDevices() {
  std::lock_guard lock(State().mutex);
  for (HeadlessAudioOutput* output : State().open) output->Lose();
}

void SetHeadlessAudioManualPacing(bool manual) {
  State().manual.store(manual);
  if (manual) return;
  // A pacing thread reads the clock under the shared lock while it holds
  // its sink's own, so the sinks are woken outside the shared lock; holding
  // `advancing` keeps each of them from closing meanwhile.
  std::lock_guard advancing(State().advancing);
  std::vector<HeadlessAudioOutput*> open;
  {
    std::lock_guard lock(State().mutex);
    open.assign(State().open.begin(), State().open.end());
  }
  for (HeadlessAudioOutput* output : open) output->Wake();
}

void AdvanceHeadlessAudio(std::uint32_t frames) {
  std::lock_guard advancing(State().advancing);
  std::vector<HeadlessAudioOutput*> open;
  {
    std::lock_guard lock(State().mutex);
    open.assign(State().open.begin(), State().open.end());
  }
  for (HeadlessAudioOutput* output : open) output->Advance(frames);
}

void SetHeadlessAudioCapture(bool enabled) {
  std::lock_guard lock(State().mutex);
  State().capturing = enabled;
  if (enabled) State().capture.clear();
}

std::vector<float> TakeHeadlessAudioCapture() {
  std::lock_guard lock(State().mutex);
  std::vector<float> taken;
  taken.swap(State().capture);
  return taken;
}

void SetHeadlessAudioClock(std::function<std::uint64_t()> microseconds) {
  std::lock_guard lock(State().mutex);
  State().clock = std::move(microseconds);
}

void ResetHeadlessAudioForTests() {
  std::lock_guard lock(State().mutex);
  State().clock = nullptr;
  State().available = true;
  State().manual.store(false);
  State().capturing = false;
  State().capture.clear();
}

}  // namespace standin::host
