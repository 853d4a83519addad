// A font back end for tests: a gdi32 module that stands in for the built-in
// one and hands out synthetic fonts and glyphs. Each glyph is given once as
// levels on the 0-64 scale and delivered in the form asked for: bits
// (level above 0), 17 levels (level / 4) or 65 levels. It keeps a journal
// of the calls, reports the text metrics a test sets (per asked height when
// it likes), lists the faces and kerning pairs a test gives, and can be told
// to fail glyph outlines (so the font falls back to text output into a DIB)
// or to refuse fonts of some faces or character sets.
//
// Constructing it registers the module and makes the library's function
// table load again; destroying it puts the built-in modules back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "standin/gdi32.h"

namespace testsupport {

struct FakeGlyph {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> levels;  // width x height, 0-64, top row first
  int originX = 0;                   // gmptGlyphOrigin
  int originY = 0;
  int advance = 0;
  // From rows of '.' (0), '#' (64) and hex digits 1-f (level digit x 4).
  static FakeGlyph FromRows(const std::vector<std::string>& rows, int originX, int originY, int advance);
};

struct FakeFace {
  std::u16string name;
  int charSet;  // GDI charset
  bool japanese = false;
};

class FakeFontBackend {
 public:
  FakeFontBackend();
  ~FakeFontBackend();
  FakeFontBackend(const FakeFontBackend&) = delete;
  FakeFontBackend& operator=(const FakeFontBackend&) = delete;

  // One line per call, e.g. "CreateFontW 18 600 0 128 IPA", "GetGlyphOutlineW 65 1".
  std::vector<std::string> journal;
  std::vector<std::string> Calls(const std::string& prefix) const;

  // Text metrics of every font (or from `metricsFor` with the asked height).
  standin::TEXTMETRICW metrics{};
  std::function<standin::TEXTMETRICW(int height)> metricsFor;
  // Glyphs by code; other codes get `fallback`.
  std::map<std::uint32_t, FakeGlyph> glyphs;
  FakeGlyph fallback;
  std::vector<standin::KERNINGPAIR> kerning;
  std::vector<FakeFace> faces;
  bool outlinesFail = false;
  std::set<int> refusedCharSets;
  std::set<std::u16string> refusedFaces;

  int liveFonts = 0;
  int liveDcs = 0;

  static FakeFontBackend* current;
};

}  // namespace testsupport
