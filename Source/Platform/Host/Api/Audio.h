// The host's audio output: one stream of interleaved 32-bit float frames that
// the device pulls from the stand-in on a thread of its own. Two kinds exist:
// SDL's audio device (with the SDL host, or when asked for), and the headless
// sink, which takes frames at the pace of the real clock, plays nothing and
// can record what it took for tests.
//
// The device's thread calls the pull function for every block it plays; the
// frames it has pulled are the stream's clock. A device that goes away (an
// unplugged headset, a lost sound server) stops pulling and reports Lost().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin::host {

struct AudioFormat {
  std::int32_t sampleRate = 48000;
  std::int32_t channels = 2;
};

// Fills `frames` interleaved frames at `out`. Runs on the device's thread and
// must not block for long.
using AudioPull = std::function<void(float* out, std::uint32_t frames)>;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // What the device plays; the pull function writes this format.
  virtual AudioFormat Format() const = 0;
  // Frames the device takes in one pull (its own period).
  virtual std::uint32_t PeriodFrames() const = 0;
  // A name to show for the device.
  virtual std::u16string Name() const = 0;
  // An output opens paused: nothing is pulled until it is resumed.
  virtual void SetPaused(bool paused) = 0;
  // Frames pulled since the output opened.
  virtual std::uint64_t PulledFrames() const = 0;
  // True once the device has gone away; it pulls nothing more.
  virtual bool Lost() const = 0;
  // True while the device pulls only when a caller asks for frames, on that
  // caller's thread, rather than by a clock (the headless sink's manual
  // pacing). Its pull function may then wait for the program's writes.
  virtual bool Stepped() const { return false; }
  // A stepped device calls `stepEnd` on the caller's thread after the last
  // pull of each step, before the step returns; no other device calls it.
  virtual void SetStepEnd(std::function<void()> stepEnd) { (void)stepEnd; }
};

enum class AudioBackend : std::uint8_t {
  Automatic,  // SDL's device when the SDL host is in use, else the headless sink
  Headless,
  Sdl,
  None,  // no device opens
};

// Opens an output of the chosen backend in the wanted format (the device may
// settle on another rate; Format() tells). Null when no device opens.
// STANDIN_AUDIO=headless, =sdl or =none sets the backend of the automatic
// choice; SDL's own variables (SDL_AUDIODRIVER, e.g. "disk" or "dummy") pick
// its driver.
std::unique_ptr<AudioOutput> OpenAudioOutput(const AudioFormat& wanted, AudioPull pull);
// Sets the backend for later opens (Automatic restores the default choice).
void SetAudioBackend(AudioBackend backend);
AudioBackend GetAudioBackend();

// Frames that every output of the process (headless sinks, silent ones and
// SDL's devices) has pulled since it started: each device adds a block once
// it has pulled it (and recorded it, for a headless sink). A test that wants
// so much played waits for the count to pass a mark instead of sleeping.
std::uint64_t PlayedAudioFrames();
// Waits (at most `milliseconds` of real time) until PlayedAudioFrames()
// reaches `frames`; false when the time runs out first.
bool WaitForPlayedAudioFrames(std::uint64_t frames, int milliseconds);
// Called by the devices after each block they pulled.
void NoteAudioFramesPlayed(std::uint32_t frames);

// ---- The headless sink ----
// Opens a headless sink whatever the backend; null while the headless device
// is made unavailable.
std::unique_ptr<AudioOutput> OpenHeadlessAudioOutput(const AudioFormat& wanted, AudioPull pull);
// A headless sink that always opens and records nothing: the clock of an
// emulated device when no real one opens. It follows the manual pacing as
// the other sinks do, but no device loss reaches it.
std::unique_ptr<AudioOutput> OpenSilentAudioOutput(const AudioFormat& wanted, AudioPull pull);
// Makes the headless device unavailable (opening fails as with no sound card)
// or available again.
void SetHeadlessAudioAvailable(bool available);
// Every headless sink open now (but the silent ones) goes away, as an
// unplugged device does. Sinks opened later work.
void LoseHeadlessAudioDevices();
// Manual pacing: headless sinks pull nothing by the clock; each pulls only
// when AdvanceHeadlessAudio asks, on the caller's thread (whole periods of
// 256 frames, at least `frames`), then ends the step (see SetStepEnd). Sinks
// that are paused or lost pull nothing.
void SetHeadlessAudioManualPacing(bool manual);
void AdvanceHeadlessAudio(std::uint32_t frames);
// Starts recording what headless sinks pull (dropping an earlier recording)
// or stops it.
void SetHeadlessAudioCapture(bool enabled);
// Takes the recorded frames (interleaved, in the format of the sink that
// pulled them) and empties the recording.
std::vector<float> TakeHeadlessAudioCapture();
// Paces every headless sink by `microseconds` (read from the sinks' own
// threads) instead of the steady clock: a test that runs the game on a
// clock of its own hears what that clock's frames play, however fast the
// machine runs them. Empty: the steady clock again.
void SetHeadlessAudioClock(std::function<std::uint64_t()> microseconds);
// Returns every headless setting to its default and stops the recording.
void ResetHeadlessAudioForTests();

// ---- SDL's device ----
// Starts SDL's audio subsystem and opens its default output. When that fails
// and no driver was chosen, SDL's dummy driver is tried (a device that plays
// nothing at a real one's pace). Null with the reason in `error` when no
// output opens.
std::unique_ptr<AudioOutput> OpenSdlAudioOutput(const AudioFormat& wanted, AudioPull pull, std::string* error);

}  // namespace standin::host
