// The stand-in's usp10.dll: itemising and shaping as far as the library asks
// for them, which is the glyph of a character followed by a variation
// selector. The glyphs come from the font selected into the device context
// (GdiFonts.cpp), whose FreeType face maps variation sequences through the
// format-14 subtable of its cmap.
//
// No script engine stands behind it: a text is one left-to-right item, and
// shaping maps each character to its glyph one to one, a selector joining
// the character before it (its cluster then has the one glyph of the pair).
#include <cstdint>
#include <iterator>
#include <vector>

#include "Core/BuiltinModules.h"
#include "Graphics/GdiObjects.h"
#include "standin/optional.h"

namespace standin {

namespace {

// The script number the items carry: any script the shaping treats alike.
// SCRIPT_UNDEFINED (0) is the caller's way to ask for missing glyphs to be
// drawn as the default glyph rather than refused.
constexpr WORD kScriptGeneric = 1;

bool IsVariationSelector(std::uint32_t code) {
  return (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
}

struct CodePoint {
  std::uint32_t code;
  int firstUnit;
  int units;
};

// The text's code points; a surrogate without its partner stands for itself.
std::vector<CodePoint> Decode(const WCHAR* chars, int count) {
  std::vector<CodePoint> points;
  for (int i = 0; i < count;) {
    const std::uint32_t unit = chars[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
      points.push_back({0x10000 + ((unit - 0xD800) << 10) + (chars[i + 1] - 0xDC00u), i, 2});
      i += 2;
    } else {
      points.push_back({unit, i, 1});
      ++i;
    }
  }
  return points;
}

}  // namespace

HRESULT WINAPI ScriptItemize(const WCHAR* chars, int charCount, int maxItems, const SCRIPT_CONTROL*,
                             const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount) {
  if (chars == nullptr || charCount <= 0 || items == nullptr || maxItems < 2) return E_INVALIDARG;
  // One item, and after it the item that marks the end of the text.
  items[0] = SCRIPT_ITEM{};
  items[0].a.eScript = kScriptGeneric;
  if (state != nullptr) items[0].a.s = *state;
  items[1] = SCRIPT_ITEM{};
  items[1].iCharPos = charCount;
  if (itemCount != nullptr) *itemCount = 1;
  return S_OK;
}

// One glyph per character, a variation selector's pair giving the variant
// glyph where the face has one and the character's own glyph where it has
// not. A character the face lacks refuses the item, unless its script is
// undefined: then the face's default glyph (0) stands for it.
HRESULT WINAPI ScriptShape(HDC dc, SCRIPT_CACHE* cache, const WCHAR* chars, int charCount, int maxGlyphs,
                           SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* logicalClusters,
                           SCRIPT_VISATTR* visualAttributes, int* glyphCount) {
  if (cache == nullptr || chars == nullptr || charCount <= 0 || maxGlyphs < 1 || analysis == nullptr ||
      glyphs == nullptr || logicalClusters == nullptr || visualAttributes == nullptr || glyphCount == nullptr)
    return E_INVALIDARG;
  // Nothing is cached between calls, so the glyphs always come from a device context.
  if (dc == nullptr) return E_PENDING;
  const std::vector<CodePoint> points = Decode(chars, charCount);
  int count = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const CodePoint& point = points[i];
    const bool paired = i + 1 < points.size() && IsVariationSelector(points[i + 1].code);
    std::uint32_t index = 0;
    if (!gdi::GlyphIndexOf(dc, point.code, paired ? points[i + 1].code : 0, &index)) return E_INVALIDARG;
    if (index == 0 && analysis->eScript != SCRIPT_UNDEFINED) return USP_E_SCRIPT_NOT_IN_FONT;
    if (count >= maxGlyphs) return E_OUTOFMEMORY;
    glyphs[count] = static_cast<WORD>(index);
    visualAttributes[count] = SCRIPT_VISATTR{};
    visualAttributes[count].fClusterStart = 1;
    const int lastUnit = paired ? points[i + 1].firstUnit + points[i + 1].units : point.firstUnit + point.units;
    for (int unit = point.firstUnit; unit < lastUnit; ++unit) logicalClusters[unit] = static_cast<WORD>(count);
    ++count;
    if (paired) ++i;
  }
  *glyphCount = count;
  return S_OK;
}

namespace {

const ProcExport kUsp10Exports[] = {
    STANDIN_EXPORT(ScriptItemize, Implemented),
    STANDIN_EXPORT(ScriptShape, Implemented),
};

}  // namespace

const ModuleDefinition& Usp10Module() {
  static const ModuleDefinition module{u"usp10.dll", kUsp10Exports, std::size(kUsp10Exports)};
  return module;
}

}  // namespace standin
