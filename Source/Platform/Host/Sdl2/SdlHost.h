// The SDL2 host: a real window per host window, frames shown through a
// streaming texture, SDL's events turned into host events, SDL's message
// boxes and clipboard. This header names no SDL type, so that only the files
// of this folder include SDL's headers.
#pragma once

#include <memory>
#include <string>

#include "Host/Api/Host.h"

namespace standin::host {

// Starts SDL's video and returns the SDL2 host, or null with the reason in
// `error` when SDL's video cannot start. SDL's video driver follows SDL's own
// rules (SDL_VIDEODRIVER chooses one).
std::unique_ptr<Host> CreateSdlHost(std::string* error = nullptr);

}  // namespace standin::host
