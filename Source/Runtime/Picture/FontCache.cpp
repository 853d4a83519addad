/*
 * Hands out font handles made on demand and holds the icon images, all in one global cache.
 * SelectLanguageFonts settles the default face, the four slot faces and the font types from the
 * basic settings; SetFontSlotFace and ApplyRequestedFontFaces lay the faces kept in the system
 * state over them, so they have to run afterwards. GetFont creates a missing font and stores it,
 * while Handle only looks one up and gives 0 if it has not been made. Flush voids all font handles
 * together, so a caller has to go through GetFont again after it instead of keeping a handle.
 */
#include "Runtime/Picture/FontCache.h"

#include <algorithm>

#include "DxFile.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kCharSet = 7;
constexpr std::size_t kFlushedEntries = 200;
constexpr std::int32_t kFontsBeforeFlush = 100;
constexpr std::int32_t kGlyphCells = 170;

// Basic settings read here.
constexpr std::size_t kLanguageByte = 17;
constexpr std::size_t kAntialiasByte = 14;
constexpr std::size_t kFirstSlotFaceText = 3;

Game_FontCache g_FontCache;

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) { return std::clamp(value, low, high); }

// The faces tried for a language, best first; the last one is taken without
// asking whether it is installed.
std::vector<const char*> LanguageFaces(std::int32_t language) {
  // A first face repeated at the end is both the best candidate and the fallback when none of the
  // list is installed. A number without a list returns nothing, and the default face then stays as
  // it was.
  if (language <= 1) return {"Yu Gothic UI", "Meiryo", "MS Gothic"};
  switch (language) {
    case 2: return {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"};
    case 3: return {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體", "Microsoft JhengHei"};
    case 4:
      return {"Microsoft YaHei", "黑体", "SimHei",      "KaiTi",    "楷体",
              "SimSun",          "宋体", "SimSun-ExtB", "中易宋体", "Microsoft YaHei"};
    case 5: return {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"};
    case 6:
    case 7: return {"Segoe UI", "Times New Roman", "MS Serif", "Arial"};
    default: return {};
  }
}

// The icon number of an icon list line: the decimal value of the four
// characters after the first four ("icon0012.png" and "icon012.png" both
// give 12, a line of four characters 0); -1 for a line shorter than that.
std::int32_t IconNumberOfListLine(const std::string& line) {
  // substr throws when its start lies past the end, so shorter lines must leave here; at exactly
  // four characters it gives an empty view.
  if (line.size() < 4) return -1;
  return DecimalValue(std::string_view(line).substr(4, 4));
}

struct IconSource {
  std::string path;  // relative to the data folder
  std::int32_t number;
};

bool ReadIconList(std::vector<IconSource>& sources) {
  const std::string listPath = FullDataFolderPath() + "BasicData/EncodedIconList.xxxxx";
  const int handle = GameLib::OpenFileReadHandle(listPath.c_str(), 0);
  // The only false result, and the one that sends LoadIconGraphics to the folder search. A list
  // that opens but is empty or cannot be read still gives true and adds no icons.
  if (handle == 0) return false;
  std::string text;
  const std::int64_t size = GameLib::GetFileSizeByPath(listPath.c_str());
  if (size > 0 && size < (std::int64_t{1} << 30)) {
    text.resize(static_cast<std::size_t>(size));
    const std::int64_t read = GameLib::ReadFileHandle(text.data(), size, handle);
    // Cuts the buffer to what was really read, so that zero bytes left from the resize are not
    // taken for a line.
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0u);
  }
  GameLib::CloseFileReadHandle(handle);
  // A carriage return left in place would become part of the icon's path.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // The last line counts even without a line break after it.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const std::int32_t number = IconNumberOfListLine(line);
    if (number >= 0) sources.push_back({"BasicData/" + line, number});
    begin = end + 1;
  }
  return true;
}

// Finds the icon files of BasicData by name in the folder on disk (icons
// packed in an archive come only through the list); the current folder is
// left alone.
void SearchIconFiles(std::vector<IconSource>& sources) {
  struct Pattern {
    const char* mask;
    std::size_t digits;
    std::int32_t minimum;
  };
  // "?" also matches nothing before the dot, so the three-digit search
  // finds shorter names too and the four-digit one finds three-digit names,
  // which its minimum then skips.
  for (const Pattern& pattern : {Pattern{"icon???.png", 3, 0}, Pattern{"icon????.png", 4, 1000}}) {
    const std::string mask = FullDataFolderPath() + "BasicData/" + pattern.mask;
    standin::WIN32_FIND_DATAW entry{};
    const standin::HANDLE find = standin::FindFirstFileW(Utf8ToWide(mask.c_str()), &entry);
    if (find == standin::INVALID_HANDLE_VALUE) continue;
    do {
      const std::string name = WideToUtf8(entry.cFileName);
      if ((entry.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0 || name.size() < 4) continue;
      // The four-digit search takes icon1234.png as 1234 but passes over icon0012.png, whose 12 is
      // below its minimum of 1000.
      const std::int32_t number = DecimalValue(std::string_view(name).substr(4, pattern.digits));
      if (number >= pattern.minimum) sources.push_back({"BasicData/" + name, number});
    } while (standin::FindNextFileW(find, &entry));
    standin::FindClose(find);
  }
}

}  // namespace

Game_FontCache::Game_FontCache() : slotFaces(4) {}

// Modes 0 and 1 choose a table directly, other modes follow the setting. GetFont and Handle both
// go through here, so a font is found again only under a mode that leads to the same index.
std::int32_t Game_FontCache::AntialiasIndex(std::int32_t antialiasMode) const {
  if (antialiasMode == 0) return 0;
  if (antialiasMode == 1) return 1;
  return antialias != 0 ? 1 : 0;
}

// Each pair of slot and edge size has two neighbouring lists, one per antialias index: slot 0,
// edge size 3, index 1 is list (0 + 3) * 2 + 1 = 7. Values out of range are clamped to the nearest
// list.
std::vector<std::int32_t>& Game_FontCache::Entry(std::int32_t slot, std::int32_t edgeSize, std::int32_t index) {
  const std::int32_t at = (Clamp(slot, 0, kFontSlotCount - 1) * kFontEdgeSizes + Clamp(edgeSize, 0, 9)) * 2 + index;
  return handles[static_cast<std::size_t>(at)];
}

std::int32_t Game_FontCache::Handle(std::int32_t slot, std::int32_t size, std::int32_t edgeSize,
                                    std::int32_t antialiasMode) const {
  const std::int32_t at =
      (Clamp(slot, 0, kFontSlotCount - 1) * kFontEdgeSizes + Clamp(edgeSize, 0, 9)) * 2 + AntialiasIndex(antialiasMode);
  const std::vector<std::int32_t>& entry = handles[static_cast<std::size_t>(at)];
  // A size that is negative or beyond the list gives 0, the same as a font not yet created.
  return size >= 0 && static_cast<std::size_t>(size) < entry.size() ? entry[static_cast<std::size_t>(size)] : 0;
}

std::int32_t Game_FontCache::Create(std::int32_t slot, std::int32_t size, std::int32_t thickness, std::int32_t edgeSize,
                                    std::int32_t type) const {
  const std::size_t s = static_cast<std::size_t>(Clamp(slot, 0, kFontSlotCount - 1));
  // Slots without a face or character set of their own use the default ones.
  const std::string& face = s < slotFaces.size() ? slotFaces[s] : defaultFace;
  const std::int32_t charSet = s < slotCharSets.size() ? slotCharSets[s] : kCharSet;
  return CurrentTextGraphics().CreateFont(face, size, thickness, type, charSet, edgeSize);
}

void Game_FontCache::GetFont(std::int32_t slot, std::int32_t size, std::int32_t thickness, std::int32_t edgeSize,
                             std::int32_t antialiasMode) {
  CurrentTextGraphics().SetGlyphCacheCellCount(kGlyphCells);
  std::int32_t plain = plainType, edged = edgeType;
  // Modes 0 and 1 replace the configured types for this call alone.
  if (antialiasMode == 0) {
    plain = 0;
    edged = 1;
  } else if (antialiasMode == 1) {
    plain = 34;
    edged = 35;
  }
  const std::int32_t index = AntialiasIndex(antialiasMode);
  // Done before the lookup, so that the wanted font is made anew in the emptied table. The test is
  // for more than 100, so 101 fonts can be made before the next call flushes.
  if (createdSinceFlush > kFontsBeforeFlush) Flush();
  if (size < 0) size = 0;
  const auto at = static_cast<std::size_t>(size);
  // Finds the list entry afresh at each use. Flush cuts every list to 200 entries, so a reference
  // to size 250 taken earlier would point at an entry that is gone.
  auto grow = [&]() -> std::int32_t& {
    std::vector<std::int32_t>& entry = Entry(slot, edgeSize, index);
    if (entry.size() < at + 1) entry.resize(at + 1, 0);
    return entry[at];
  };
  // Thickness is not part of the key: the first call for a size settles it until the next flush. A
  // negative handle from a failed creation also ends the call here, so it is not tried again
  // before a flush.
  if (grow() != 0) return;

  const std::int32_t type = edgeSize == 0 ? plain : edged;
  std::int32_t handle = Create(slot, size, thickness, edgeSize, type);
  grow() = handle;
  if (handle <= 0) {
    // Too many fonts may be what failed: start from an empty library.
    Flush();
    handle = Create(slot, size, thickness, edgeSize, type);
    grow() = handle;
  }
  if (handle <= 0) {
    const std::size_t s = static_cast<std::size_t>(Clamp(slot, 0, kFontSlotCount - 1));
    ShowErrorReport(true, s < slotFaces.size() ? slotFaces[s] : defaultFace, "This font was not generable.", "");
    // The slot changes over to the default face for good, so its later sizes do not run into the
    // same failure and report again.
    if (s < slotFaces.size()) slotFaces[s] = defaultFace;
    handle = Create(slot, size, thickness, edgeSize, type);
    grow() = handle;
  }
  // A flush inside this call has set the count to 0, so the font made after it counts as the
  // first.
  ++createdSinceFlush;
}

std::int32_t Game_FontCache::flushCount = 0;

// Library and table have to be emptied together, or the table would go on giving out handles of
// deleted fonts. It works on the global cache, whichever object it is called on.
void Game_FontCache::Flush() {
  CurrentTextGraphics().ReinitFonts();
  g_FontCache.createdSinceFlush = 0;
  for (std::vector<std::int32_t>& entry : g_FontCache.handles) entry.assign(kFlushedEntries, 0);
  ++flushCount;
}

Game_FontCache& FontCache() { return g_FontCache; }

void SelectLanguageFonts() {
  Game_FontCache& cache = g_FontCache;
  const BasicSettings& settings = GameBasicSettings();
  cache.slotFaces.resize(4);
  for (std::size_t i = 0; i < 4; ++i) cache.slotFaces[i] = settings.TextAt(kFirstSlotFaceText + i);
  CurrentTextGraphics().SetDefaultFontSize(10);
  CurrentTextGraphics().SetDefaultFontThickness(5);

  // Only the last two decimal digits count: 104 selects language 4.
  const std::int32_t language = settings.ByteAt(kLanguageByte) % 100;
  const auto faces = LanguageFaces(language);
  if (!faces.empty()) {
    auto face = faces.begin();
    cache.defaultFace = *face;
    // Stops at the first installed face or at the last of the list. Without Yu Gothic UI but with
    // Meiryo, the default becomes Meiryo.
    while (std::next(face) != faces.end() && !CurrentTextGraphics().FontFaceExists(*face, -1)) {
      ++face;
      cache.defaultFace = *face;
    }
  }
  // 65001 is the code page number of UTF-8.
  cache.textCodePage = 65001;
  LiveSystemState().fontName = cache.defaultFace;
  CurrentTextGraphics().SetDefaultFontFace(cache.defaultFace, kCharSet);
  // Empty slots are filled only here, once the default face is settled.
  for (std::size_t i = 0; i < 4; ++i) {
    if (cache.slotFaces[i].empty()) cache.slotFaces[i] = cache.defaultFace;
    cache.slotCharSets[i] = kCharSet;
  }
  // Fonts made so far carry the old faces and types. None is created between here and the end of
  // the switch, so this one flush covers both changes.
  cache.Flush();

  cache.textScalePercent = 100;
  // A value other than 0, 1 or 2 keeps the types already set, with the scale back at 100.
  switch (settings.ByteAt(kAntialiasByte)) {
    case 0:
      cache.plainType = 34;
      cache.edgeType = 35;
      cache.antialias = 1;
      break;
    case 1:
      cache.plainType = 0;
      cache.edgeType = 1;
      cache.antialias = 0;
      break;
    case 2:
      // Half-size plain fonts drawn at twice the scale; the antialias flag
      // keeps what it was.
      cache.plainType = 0;
      cache.edgeType = 1;
      cache.textScalePercent = 200;
      break;
    default: break;
  }
}

// The face comes in by value because callers may pass an element of the state's own list, which is
// resized and overwritten below.
bool SetFontSlotFace(std::int32_t slot, std::string face) {
  Game_FontCache& cache = g_FontCache;
  if (slot >= 0 && slot < kFontSlotCount) {
    Game_SystemState& state = LiveSystemState();
    const auto s = static_cast<std::size_t>(slot);
    // A save of an older form may carry fewer entries.
    if (state.fontFaces.size() < s + 1) state.fontFaces.resize(s + 1);
    if (state.fontValues.size() < s + 1) state.fontValues.resize(s + 1, 0);
    // The name is stored even when the face is not installed, so ApplyRequestedFontFaces can try
    // it again later.
    state.fontFaces[s] = face;
    if (!face.empty() && CurrentTextGraphics().FontFaceExists(face, kCharSet)) {
      // 1 stands for an installed face, 0 for an empty request and -1 for a face that was not
      // found.
      state.fontValues[s] = 1;
      // The first four slots change the faces fonts are made from; higher ones only set the font
      // name in the system state.
      if (slot < 4) {
        cache.slotFaces[s] = face;
      } else {
        state.fontName = face;
      }
    } else {
      state.fontValues[s] = face.empty() ? 0 : -1;
      if (slot < 4) {
        const std::string& configured = GameBasicSettings().TextAt(kFirstSlotFaceText + s);
        cache.slotFaces[s] = configured.empty() ? cache.defaultFace : configured;
      } else {
        state.fontName = cache.defaultFace;
      }
    }
  }
  // Runs for a slot out of range too, and the result is true in every case.
  cache.Flush();
  return true;
}

// Checks each stored name again on this machine. Slots without an entry are passed as empty, which
// returns the first four to their configured face. Each slot flushes once, so flushCount rises by
// the number of slots.
void ApplyRequestedFontFaces() {
  for (std::int32_t slot = 0; slot < kFontSlotCount; ++slot) {
    const std::vector<std::string>& faces = LiveSystemState().fontFaces;
    const auto s = static_cast<std::size_t>(slot);
    SetFontSlotFace(slot, s < faces.size() ? faces[s] : std::string());
  }
}

void LoadIconGraphics() {
  Game_FontCache& cache = g_FontCache;
  cache.Flush();
  for (const std::int32_t handle : cache.iconHandles)
    if (handle > 0) CurrentTextGraphics().DeleteGraph(handle);
  cache.iconHandles.clear();
  // Sizes cover all permitted numbers from the start, but iconHandles grows only to the highest
  // number loaded, so it needs a bounds check before reading.
  cache.iconWidths.assign(kIconNumberLimit, 0);
  cache.iconHeights.assign(kIconNumberLimit, 0);

  std::vector<IconSource> sources;
  if (!ReadIconList(sources)) SearchIconFiles(sources);
  for (const IconSource& source : sources) {
    // Checked before loading, so a number outside the tables costs no image.
    if (source.number < 0 || source.number >= kIconNumberLimit) continue;
    const std::int32_t handle = LoadDivGraphic(source.path, 1, 1, nullptr, true);
    // A failed load leaves an earlier image of the same number in place.
    if (handle == -1) continue;
    const auto n = static_cast<std::size_t>(source.number);
    if (cache.iconHandles.size() < n + 1) cache.iconHandles.resize(n + 1, 0);
    // A later line with the same number replaces the earlier image.
    if (cache.iconHandles[n] > 0) CurrentTextGraphics().DeleteGraph(cache.iconHandles[n]);
    cache.iconHandles[n] = handle;
    CurrentTextGraphics().GetGraphSize(handle, &cache.iconWidths[n], &cache.iconHeights[n]);
  }
}

// Forgets the handles without deleting fonts or images. flushCount is static, so the assignment
// does not reach it and it is cleared by itself.
void FontCache_ResetForTests() {
  g_FontCache = Game_FontCache();
  Game_FontCache::flushCount = 0;
}

}  // namespace GameRuntime
