// The choice of the audio backend: set by a test, by STANDIN_AUDIO, or
// following the host in use.
#include "Host/Api/Audio.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Core/WaitableCount.h"
#include "Host/Api/Host.h"

namespace standin::host {
namespace {

// Holds the choice as it was set, Automatic included, so GetAudioBackend returns Automatic rather
// than the backend it led to.
std::atomic<AudioBackend> g_backend{AudioBackend::Automatic};

// The frames played. Never destroyed: a device thread may still pull while
// the process exits.
core::WaitableCount& Played() {
  static auto* const played = new core::WaitableCount;
  return *played;
}

// Read at each automatic open. An unset variable and an empty one both follow the host silently;
// an unknown word such as "alsa" is reported on stderr and then follows the host too.
AudioBackend AutomaticBackend() {
  const char* forced = std::getenv("STANDIN_AUDIO");
  const std::string_view choice = forced != nullptr ? forced : "";
  if (choice == "headless") return AudioBackend::Headless;
  if (choice == "sdl") return AudioBackend::Sdl;
  if (choice == "none") return AudioBackend::None;
  if (!choice.empty()) std::fprintf(stderr, "STANDIN_AUDIO: unknown backend \"%s\" (headless, sdl or none)\n", forced);
  return std::strcmp(CurrentHost().Name(), "sdl2") == 0 ? AudioBackend::Sdl : AudioBackend::Headless;
}

}  // namespace

std::unique_ptr<AudioOutput> OpenAudioOutput(const AudioFormat& wanted, AudioPull pull) {
  AudioBackend backend = g_backend.load();
  // Only the local copy is resolved. The stored choice stays Automatic, so the next open decides
  // afresh from the environment and the host.
  if (backend == AudioBackend::Automatic) backend = AutomaticBackend();
  switch (backend) {
    case AudioBackend::Sdl: {
      std::string error;
      auto output = OpenSdlAudioOutput(wanted, std::move(pull), &error);
      // A failed SDL open is reported and handed on as null; no headless sink takes its place.
      if (output == nullptr) std::fprintf(stderr, "SDL audio unavailable (%s)\n", error.c_str());
      return output;
    }
    case AudioBackend::Headless: return OpenHeadlessAudioOutput(wanted, std::move(pull));
    // AutomaticBackend returns a concrete backend, so what arrives here is None.
    default: return nullptr;
  }
}

void SetAudioBackend(AudioBackend backend) { g_backend.store(backend); }
AudioBackend GetAudioBackend() { return g_backend.load(); }

std::uint64_t PlayedAudioFrames() { return Played().Get(); }

bool WaitForPlayedAudioFrames(std::uint64_t frames, int milliseconds) { return Played().WaitFor(frames, milliseconds); }

void NoteAudioFramesPlayed(std::uint32_t frames) { Played().Add(frames); }

}  // namespace standin::host
