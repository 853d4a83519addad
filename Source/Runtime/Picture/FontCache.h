// Fonts and icons for message text.
//
// Every glyph of a message goes through a library font handle. This cache
// settles which faces fit the game's language, remembers a handle for each
// combination of slot, edge size, antialiasing and pixel size (so a font is
// made once, not once a glyph), and keeps the numbered icon pictures that
// icon escapes put inline.
//
// Font slots 0-3 are the faces a text switches between; each starts from
// one of the four faces of the basic settings and falls back to the
// language's default face. Slot 4 is the keyboard-input face, which only
// the event side reads. Game thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

inline constexpr std::int32_t kFontSlotCount = 5;
inline constexpr std::int32_t kFontEdgeSizes = 10;
inline constexpr std::int32_t kIconNumberLimit = 10000;

class Game_FontCache {
 public:
  Game_FontCache();

  // Makes sure entry [slot][edgeSize][antialias index][size] holds a font;
  // callers then read it with Handle. antialiasMode 0 plain, 1 antialiased,
  // anything else the game's own setting. More than 100 fonts made since
  // the last flush empties the whole cache first, so callers must re-read
  // handles after every call.
  void GetFont(std::int32_t slot, std::int32_t size, std::int32_t thickness, std::int32_t edgeSize,
               std::int32_t antialiasMode);
  // The handle GetFont left for these values (0: none made).
  std::int32_t Handle(std::int32_t slot, std::int32_t size, std::int32_t edgeSize, std::int32_t antialiasMode) const;
  // Throws away all of the library's fonts and clears every slot of the
  // game's one cache.
  static void Flush();
  // Flushes since the last reset, for tests.
  static std::int32_t flushCount;

  // [slot][edge size][antialias] as ((slot * 10 + edge) * 2 + antialias);
  // each vector indexed by pixel size.
  std::array<std::vector<std::int32_t>, kFontSlotCount * kFontEdgeSizes * 2> handles;
  std::int32_t plainType = 0;  // library font types for the game's setting
  std::int32_t edgeType = 1;
  std::int32_t createdSinceFlush = 0;
  std::array<std::int32_t, 4> slotCharSets{};
  std::int32_t antialias = 0;  // the game asks for antialiased text
  std::string defaultFace;
  std::vector<std::string> slotFaces;
  // Indexed by icon number; 0 = no icon.
  std::vector<std::int32_t> iconHandles;
  std::vector<std::int32_t> iconWidths;
  std::vector<std::int32_t> iconHeights;
  // 200: fonts are made at half size and the text is stretched back up.
  std::int32_t textScalePercent = 100;
  std::int32_t textCodePage = 65001;

 private:
  std::int32_t AntialiasIndex(std::int32_t antialiasMode) const;
  std::vector<std::int32_t>& Entry(std::int32_t slot, std::int32_t edgeSize, std::int32_t index);
  std::int32_t Create(std::int32_t slot, std::int32_t size, std::int32_t thickness, std::int32_t edgeSize,
                      std::int32_t type) const;
};

// The faces a game asks for per slot, and the thickness of message fonts,
// live in its system state, which saves them: the asked faces, the
// keyboard-input face, whether each asked face was found and the thickness
// (engine value 125).
Game_FontCache& FontCache();

// Picks the language's face (also for the library's own default font),
// gives slots 0-3 their faces, empties the cache and applies the game's
// antialias choice.
void SelectLanguageFonts();
// Records the face asked for `slot` (0-4) in the live system state and uses
// it when it is installed; otherwise the slot falls back. The state's status
// of the slot tells which: 1 found, -1 missing and replaced, 0 none asked.
// Always true.
bool SetFontSlotFace(std::int32_t slot, std::string face);
// Gives the five slots the faces the live system state asks for, in slot
// order: what a new game and a load do once the state is in place.
void ApplyRequestedFontFaces();
// Releases and loads again every icon image: the ones the icon list of the
// data names, or without a list those found by name in BasicData.
void LoadIconGraphics();

// A fresh cache and a fresh thickness (no handle is deleted). For tests.
void FontCache_ResetForTests();

}  // namespace GameRuntime
