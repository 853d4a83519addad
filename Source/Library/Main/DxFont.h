// Font handles: what the library's own drawing (the on-screen log) calls.
// Minimal form until the font system is built: no font can be created yet,
// so every call on a font handle fails as for an invalid handle.
#pragma once

#include <cstdint>

namespace GameLib {

inline constexpr int DX_FONTTYPE_NORMAL = 0;
inline constexpr int DX_FONTTYPE_EDGE = 1;
inline constexpr int DX_FONTTYPE_ANTIALIASING = 2;

// The current font-creation settings.
struct FontCreateSettingsRecord {
  std::int32_t cacheKind = 0;
  std::int32_t cacheCellCount = 0;
  std::int32_t reserved[3] = {};
};

inline void CaptureFontCreateSettings(FontCreateSettingsRecord* settings) {
  if (settings != nullptr) *settings = FontCreateSettingsRecord{};
}

// A new font handle, or -1.
inline int CreateFontHandleCore(const FontCreateSettingsRecord*, const char16_t*, int, int, int, int, int, int, int,
                                int) {
  return -1;
}

// Points the handle's lost flag at `flag` (0 now, non-zero once the handle
// is deleted); -1 for an invalid handle.
inline int SetFontHandleLostFlag(int, int*) { return -1; }

// Draws `length` characters of `text`; -1 for an invalid handle.
inline int DrawTextWithFontCore(int, int, const char16_t*, int, std::uint32_t, int, std::uint32_t, int) { return -1; }

// The drawn width in pixels.
inline int MeasureTextWidthCore(const char16_t*, int, int, int, int) { return 0; }

}  // namespace GameLib
