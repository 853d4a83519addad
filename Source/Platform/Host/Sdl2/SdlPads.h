// The SDL2 host's pads: SDL's game controllers (the pads SDL knows the
// layout of) and its plain joysticks, opened as they are connected and read
// into the host's pad records. Used by the SDL2 host alone, on the thread
// that pumps its events.
#pragma once

#include <memory>
#include <vector>

#include "Host/Api/Host.h"

namespace standin::host {

class SdlPads {
 public:
  SdlPads();
  ~SdlPads();
  SdlPads(const SdlPads&) = delete;
  SdlPads& operator=(const SdlPads&) = delete;

  std::vector<PadInfo> List();
  bool Read(std::uint32_t pad, PadReading& reading);
  bool Rumble(std::uint32_t pad, std::uint16_t low, std::uint16_t high, std::uint32_t durationMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace standin::host
