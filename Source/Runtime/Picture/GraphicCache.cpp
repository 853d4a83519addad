/*
 * Turns image files into graph handles and keeps them by file name in one cache. A load opens the
 * file, reads its bytes, closes it and makes the graph; only when that worked does it add one
 * element to each of the parallel vectors, so an index from the name map fits all of them. A
 * reload walks the map and relies on the counts the first load stored, and a release deletes the
 * handles before it empties the containers. LoadDivGraphic shares the reading and cutting steps
 * but leaves the cache alone.
 */
#include "Runtime/Picture/GraphicCache.h"

#include <climits>

#include "DxFile.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

GraphicCache g_Cache;

// The cast to int cannot overflow for bytes from ReadAll, which gives back nothing for a file
// above INT_MAX.
std::int32_t GraphFromBytes(const std::vector<unsigned char>& bytes) {
  return CurrentTextGraphics().CreateGraphFromMemory(bytes.data(), static_cast<int>(bytes.size()));
}

// Appends the cells of `graph` (width x height) cut into columns x rows.
void AppendCells(std::vector<std::int32_t>& list, std::int32_t graph, std::int32_t width, std::int32_t height,
                 std::int32_t columns, std::int32_t rows) {
  // Also keeps the two divisions below from dividing by zero; the list then holds just what the
  // caller put in.
  if (columns <= 0 || rows <= 0) return;
  // The division drops the remainder: an image 100 pixels wide cut into 3 columns gives cells of
  // 33, and the last pixel column belongs to no cell.
  const std::int32_t cellWidth = width / columns;
  const std::int32_t cellHeight = height / rows;
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < columns; ++c) {
      // With the whole image at [0], cell (c, r) ends up at 1 + r * columns + c: in a grid of 4
      // columns, c = 2 and r = 1 is entry 7.
      list.push_back(CurrentTextGraphics().CreateSubGraph(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
    }
  }
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::string suffix(tail);
  // The size test must come first, as the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const char* Message(const char16_t* key) { return LocalizeMessage(key); }

}  // namespace

// The path is set even when the name is refused, so that an error report can still show it; the
// handle then stays 0 and IsOpen is false.
GameDataFile::GameDataFile(const std::string& name) : path_(FullDataFolderPath() + name) {
  if (ResolvesInsideGameFolder(DataFolderText() + name)) handle_ = GameLib::OpenFileReadHandle(path_.c_str(), 0);
}

std::vector<unsigned char> GameDataFile::ReadAll() {
  std::vector<unsigned char> bytes;
  const std::int64_t size = GameLib::GetFileSizeByPath(path_.c_str());
  if (size <= 0 || size > INT_MAX) return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  const std::int64_t read = GameLib::ReadFileHandle(bytes.data(), size, handle_);
  // Trims the buffer to what was really read; a failed read leaves it empty.
  bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0u);
  return bytes;
}

void GameDataFile::Close() {
  if (handle_ != 0) GameLib::CloseFileReadHandle(handle_);
  // The zero makes a second Close harmless, which matters because the destructor closes again
  // after an explicit call.
  handle_ = 0;
}

const std::vector<std::int32_t>* GraphicCache::Find(const std::string& name) const {
  const auto found = nameToEntry.find(name);
  if (found == nameToEntry.end()) return nullptr;
  // The pointer goes stale when a later load grows the entries or the cache is emptied, so it
  // should be used at once and not stored.
  return &entries[static_cast<std::size_t>(found->second)];
}

GraphicCache& LiveGraphicCache() { return g_Cache; }

bool LoadGraphic(const std::string& name, std::int32_t first, std::int32_t second, std::int32_t splitMode) {
  // A cached name returns before its numbers are looked at, so asking for another split changes
  // nothing.
  if (g_Cache.nameToEntry.count(name) != 0) return true;
  if (name.empty()) return true;

  GameDataFile file(name);
  if (!file.IsOpen()) {
    ShowErrorReport(true, Message(u"■LoadGraphic error:以下のファイルが見つかりません"),
                    FormatMessageUtf8(Message(u"■エラー:「%s」が見つかりません\n"), file.Path().c_str()),
                    Message(u"ファイル読み込みエラー\u3000※このままプレイを続行すると強制終了の恐れがあります"));
    return false;
  }
  const std::int32_t graph = GraphFromBytes(file.ReadAll());
  file.Close();
  if (graph == -1) {
    const std::string upper = UpperAscii(name);
    // The ending merely picks the message; either way the load fails and nothing is cached.
    if (EndsWith(upper, ".MP4") || EndsWith(upper, ".OGV") || EndsWith(upper, ".MPG") || EndsWith(upper, ".AVI")) {
      ShowErrorReport(true, Message(u"■LoadGraphic error:動画ファイルは読み込めません"), name, "");
    } else {
      ShowErrorReport(true, Message(u"【アクセスエラー】ファイルにアクセスできませんでした。 "),
                      Message(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                      name);
    }
    return false;
  }

  std::int32_t width = 0, height = 0;
  CurrentTextGraphics().GetGraphSize(graph, &width, &height);
  std::int32_t columns = first, rows = second;
  // Turns cell sizes into counts: a 256 pixel wide image with first = 32 gives 8 columns, and
  // AppendCells divides back to 32.
  if (splitMode == 1) {
    // A cell size of 0 would divide by zero; it gives no cells instead.
    columns = first != 0 ? width / first : 0;
    rows = second != 0 ? height / second : 0;
  }
  // Taken before the vectors grow. They have equal lengths, so this one number is the new
  // element's place in all three.
  const auto index = static_cast<std::int32_t>(g_Cache.entries.size());
  g_Cache.nameToEntry.emplace(name, index);
  g_Cache.columnCounts.push_back(columns);
  g_Cache.rowCounts.push_back(rows);
  g_Cache.entries.push_back({graph});
  AppendCells(g_Cache.entries.back(), graph, width, height, columns, rows);
  return true;
}

bool ReLoadGraphic(std::int32_t reloadMode) {
  for (const auto& [name, index] : g_Cache.nameToEntry) {
    if (name.empty()) continue;
    GameDataFile file(name);
    if (!file.IsOpen()) {
      ShowErrorReport(true,
                      FormatMessageUtf8(Message(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                                        file.Path().c_str(), name.c_str()),
                      Message(u"ファイル読み込みエラー"), "");
      return false;
    }
    // The reference stays valid through the step because the walk adds no entries.
    std::vector<std::int32_t>& list = g_Cache.entries[static_cast<std::size_t>(index)];
    if (reloadMode == 1) {
      // Deletes the cells along with the full image, since the list holds both.
      for (const std::int32_t handle : list) CurrentTextGraphics().DeleteGraph(handle);
      list.clear();
    }
    const std::vector<unsigned char> bytes = file.ReadAll();
    file.Close();
    if (reloadMode == 0) {
      if (!list.empty())
        CurrentTextGraphics().RebuildGraphFromMemory(bytes.data(), static_cast<int>(bytes.size()), list[0]);
    } else if (reloadMode == 1) {
      const std::int32_t graph = GraphFromBytes(bytes);
      std::int32_t width = 0, height = 0;
      CurrentTextGraphics().GetGraphSize(graph, &width, &height);
      list.push_back(graph);
      const std::int32_t columns = g_Cache.columnCounts[static_cast<std::size_t>(index)];
      const std::int32_t rows = g_Cache.rowCounts[static_cast<std::size_t>(index)];
      if (graph == -1) {
        // Every cell of a failed image is -1 as well, so users find the
        // entry's shape unchanged.
        if (columns > 0 && rows > 0) list.insert(list.end(), static_cast<std::size_t>(columns) * rows, -1);
      } else {
        AppendCells(list, graph, width, height, columns, rows);
      }
    }
  }
  return true;
}

bool ReleaseGraphicCache() {
  for (const std::vector<std::int32_t>& list : g_Cache.entries)
    for (const std::int32_t handle : list) CurrentTextGraphics().DeleteGraph(handle);
  GraphicCache_ResetForTests();
  return true;
}

std::int32_t LoadDivGraphic(const std::string& name, std::int32_t columns, std::int32_t rows,
                            std::vector<std::int32_t>* cellList, bool quiet) {
  if (name.empty()) return -1;
  GameDataFile file(name);
  if (!file.IsOpen()) {
    if (!quiet) {
      ShowErrorReport(true,
                      FormatMessageUtf8(Message(u"■ファイル %s (分割 %d,%d)が見つかりません\n"), file.Path().c_str(),
                                        columns, rows),
                      Message(u"ファイル読み込みエラー"), "");
    }
    return -1;
  }
  std::int32_t graph = -1;
  // In test play the graph is made from the bytes in memory; otherwise the library loads by path,
  // and the open file has served just to tell that it exists.
  if (g_Shell.testPlay != 0) {
    graph = GraphFromBytes(file.ReadAll());
  } else {
    graph = CurrentTextGraphics().LoadGraph(file.Path());
  }
  file.Close();
  if (graph == -1) {
    // `quiet` does not cover this case: a file that is there but gives no graph is reported
    // anyway.
    ShowErrorReport(true,
                    FormatMessageUtf8(Message(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), name.c_str()),
                    "", FormatErrorPosition());
    return -1;
  }
  // For a single cell the list is left as it was, so such a caller must take the returned handle.
  if (cellList != nullptr && (columns > 1 || rows > 1)) {
    std::int32_t width = 0, height = 0;
    CurrentTextGraphics().GetGraphSize(graph, &width, &height);
    cellList->clear();
    cellList->push_back(graph);
    AppendCells(*cellList, graph, width, height, columns, rows);
  }
  return graph;
}

bool IsMovieFileName(const std::string& name) {
  // The length test guards the index. Four characters are enough, so a bare ".avi" counts as a
  // movie name.
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  const std::string extension = UpperAscii(name.substr(name.size() - 3));
  return extension == "AVI" || extension == "MP4" || extension == "MPG" || extension == "OGV";
}

void GraphicCache_ResetForTests() {
  // Swapping with empty temporaries also gives the memory back, which clear() would not do for the
  // vectors.
  std::map<std::string, std::int32_t>().swap(g_Cache.nameToEntry);
  std::vector<std::vector<std::int32_t>>().swap(g_Cache.entries);
  std::vector<std::int32_t>().swap(g_Cache.columnCounts);
  std::vector<std::int32_t>().swap(g_Cache.rowCounts);
}

const std::vector<std::int32_t>* GraphicCacheEntryHandles(std::int32_t entry) {
  const GraphicCache& cache = LiveGraphicCache();
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (entry < 0 || static_cast<std::size_t>(entry) >= cache.entries.size()) return nullptr;
  return &cache.entries[static_cast<std::size_t>(entry)];
}

std::int32_t GraphicCacheEntryOf(const std::string& name) {
  const auto found = LiveGraphicCache().nameToEntry.find(name);
  return found != LiveGraphicCache().nameToEntry.end() ? found->second : -1;
}

}  // namespace GameRuntime
