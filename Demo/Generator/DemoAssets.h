// The demo game's images and sounds, made by code: PNG images drawn pixel
// by pixel (tiles, an animated water autotile, character sheets, window
// images, a picture, a screen mask, a transition mask), a one-frame Ogg Theora movie (by the
// test-side movie writer) and sounds synthesised from notes and encoded as
// Ogg Vorbis. Everything is computed from fixed numbers, so every build makes
// the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

using Bytes = std::vector<std::uint8_t>;

// The file's bytes, or empty when the demo has no asset of that name.
Bytes MakeAsset(const std::string& path);
// Every asset path MakeAsset knows.
std::vector<std::string> AssetPaths();

// Mono 16-bit samples at `rate` encoded as Ogg Vorbis (quality 0.4, a
// fixed stream serial number).
Bytes EncodeVorbis(const std::vector<float>& samples, int rate);

}  // namespace demo
