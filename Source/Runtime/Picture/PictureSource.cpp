#include "Runtime/Picture/PictureSource.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/HandleOwners.h"

namespace GameRuntime {

namespace {

// The engine value holding the BGM volume percent of the system state.
constexpr std::int32_t kBgmVolumePercentValue = 100;

PictureImageCache g_Images;

// The capture slots of the system state: 0 the map layer, 1 the screen.
constexpr int kMapCaptureSlot = 0;
constexpr int kScreenCaptureSlot = 1;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsCaptureName(const std::string& name) { return name == kScreenCaptureName || name == kMapCaptureName; }

void ReportLoadError(const char16_t* key, const std::string& path) {
  ShowErrorReport(true, LocalizeMessage(u"【ピクチャ表示】ファイル読み込みエラー"),
                  FormatMessageUtf8(LocalizeMessage(key), path.c_str()), FormatErrorPosition());
}

// A new graph of the file `name`, or -1 after the report. Test play reads
// still images into memory first; movies always load from their file.
std::int32_t LoadFileGraph(const std::string& name) {
  GameDataFile file(name);
  if (!file.IsOpen()) {
    // An empty name and the marker of a failed escape are quiet.
    if (!name.empty() && name != "<<ERROR>>") ReportLoadError(u"%s が見つかりません", file.Path());
    return -1;
  }
  TextGraphics& graphics = CurrentTextGraphics();
  std::int32_t graph = -1;
  if (g_Shell.testPlay != 0 && !IsMovieFileName(file.Path())) {
    const std::vector<unsigned char> bytes = file.ReadAll();
    graph = graphics.CreateGraphFromMemory(bytes.data(), static_cast<int>(bytes.size()));
  } else {
    graph = graphics.LoadGraph(file.Path());
  }
  file.Close();
  if (graph == -1) {
    ReportLoadError(u"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。", file.Path());
  }
  return graph;
}

// Cuts `graph` into columns x rows cells. Counts above the image size fall
// back to one cell (reported unless `quiet`); the counts used come back.
std::vector<std::int32_t> MakeCells(std::int32_t graph, std::int32_t& columns, std::int32_t& rows, std::int32_t& width,
                                    std::int32_t& height, bool quiet = false) {
  TextGraphics& graphics = CurrentTextGraphics();
  width = height = 0;
  graphics.GetGraphSize(graph, &width, &height);
  // Counts that a show would refuse (10,000 cells or more) can still come
  // from a saved picture; they fall back like counts beyond the image.
  const bool tooMany = static_cast<std::int64_t>(columns) * rows >= 10000;
  if (columns > width || rows > height || tooMany) {
    if (!quiet)
      ShowErrorReport(true,
                      FormatMessageUtf8(LocalizeMessage(u"分割数が画像サイズより大きすぎます\uFF01 横%d分割 縦%d分割  "
                                                        u"サイズX=%d Y=%d"),
                                        columns, rows, width, height),
                      FormatErrorPosition(), "");
    columns = rows = 1;
  }
  std::vector<std::int32_t> cells;
  if (columns < 1 || rows < 1) return cells;
  // Each count is at most the image's size here, so the cell sizes are at
  // least 1 and the loop is bounded by the image's pixel count.
  const std::int32_t cellWidth = width / columns;
  const std::int32_t cellHeight = height / rows;
  cells.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(columns) * rows));
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c)
      cells.push_back(graphics.CreateSubGraph(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
  return cells;
}

// A capture's base graph belongs to the system state, which deletes it when
// it takes the capture anew: dropping the entry leaves it alive for the
// next show of the capture.
void DeleteEntryGraphs(const PictureImageEntry& entry) {
  TextGraphics& graphics = CurrentTextGraphics();
  for (const std::int32_t cell : entry.cells) graphics.DeleteGraph(cell);
  if (!IsCaptureName(entry.name)) graphics.DeleteGraph(entry.baseGraph);
}

std::int32_t CaptureGraphOf(const std::string& name) {
  return LiveSystemState().captureGraph[name == kMapCaptureName ? kMapCaptureSlot : kScreenCaptureSlot];
}

// The private image a filter made of the picture, with its cells; the
// picture keeps none of their numbers.
void DeleteFilterGraphs(Game_Picture& picture) {
  for (const std::int32_t cell : picture.cellGraphs) CurrentTextGraphics().DeleteGraph(cell);
  CurrentTextGraphics().DeleteGraph(picture.filteredGraph);
  picture.cellGraphs.clear();
  picture.graph = picture.unfilteredGraph;
  picture.filteredGraph = -1;
}

// A picture's cells before its last change of image are only kept while
// they live: once their graphs are deleted the picture forgets them.
void ForgetDeadPreviousCells() {
  TextGraphics& graphics = CurrentTextGraphics();
  for (Game_Picture& picture : LivePictures().pictures) {
    for (const std::int32_t cell : picture.previousCellGraphs) {
      std::int32_t width = 0, height = 0;
      if (cell > 0 && graphics.GetGraphSize(cell, &width, &height) == 0) continue;
      picture.previousCellGraphs.clear();
      break;
    }
  }
}

// Fills in the entry's sizes and cells from its base graph again after a
// data reload. A file that went missing, or a capture, leaves a dead graph
// that is not reported.
void RebuildEntry(PictureImageEntry& entry, std::int32_t columns, std::int32_t rows) {
  entry.cells = MakeCells(entry.baseGraph, columns, rows, entry.width, entry.height, true);
  entry.cellWidth = entry.width / std::max(columns, 1);
  entry.cellHeight = entry.height / std::max(rows, 1);
}

// Starts the movie of a newly loaded graph from its beginning; for a still
// image the library's movie calls do nothing.
void StartMovie(Game_Picture& picture, std::int32_t graph, const std::string& path) {
  TextGraphics& graphics = CurrentTextGraphics();
  picture.isMovie = IsMovieFileName(path) ? 1 : 0;
  picture.movieLoop = -1;
  if (graphics.PlayGraphMovie(graph) == -1) return;
  graphics.SeekGraphMovie(graph, 0);
  graphics.PlayGraphMovie(graph);
  graphics.SetGraphMovieVolume(PictureMovieVolume(100), graph);
  // The marker is matched in these two spellings only.
  picture.movieLoop =
      path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos ? 1 : 0;
  picture.moviePosition = 0;
  picture.moviePlaying = 1;
  picture.movieVolume = 100;
  picture.movieRate = 100;
}

// An erased picture that its delayed commands keep in the list has let its
// file go and shows nothing until a show gives it an image again. A reload
// that linked it would take a cache entry that no release ever drops.
bool HoldsImage(const Game_Picture& picture) { return picture.erased == 0; }

// Reloads a picture that shows a file or capture, keeping a window's own
// size and a cut's rectangle: the image's cell size is narrowed to the cut
// again, as the show and the restore of a save do.
void ReloadPicture(Game_Picture& picture) {
  if (picture.isWindow != 0) {
    const std::int32_t width = picture.splitX, height = picture.splitY;
    picture.LoadImage(3, 3, picture.fileName);
    picture.splitX = width;
    picture.splitY = height;
  } else if (picture.LoadImage(picture.splitX, picture.splitY, picture.fileName) && picture.cutActive != 0) {
    picture.cellWidth = std::min(picture.cellWidth, picture.cutWidth);
    picture.cellHeight = std::min(picture.cellHeight, picture.cutHeight);
  }
}

}  // namespace

PictureImageCache& LivePictureImageCache() { return g_Images; }

void ReleasePictureImage(const std::string& name) { g_Images.releaseCandidates.insert(name); }

void KeepPictureImage(const std::string& name) { g_Images.releaseCandidates.erase(name); }

bool Game_Picture::LoadImage(std::int32_t columns, std::int32_t rows, const std::string& name) {
  const std::string path = FullDataFolderPath() + name;
  // One cell asked for is the whole image, as an entry whose counts fell
  // back to one cell holds it: a picture that fell back and loads its image
  // again (the restore of the graphics) finds the same entry.
  const auto holds = [&](const PictureImageEntry& entry) {
    if (entry.name != name) return false;
    if (entry.splitX == columns && entry.splitY == rows) return true;
    return columns == 1 && rows == 1 && entry.cells.size() == 1;
  };
  const PictureImageEntry* found = nullptr;
  for (const PictureImageEntry& entry : g_Images.entries) {
    if (holds(entry)) {
      found = &entry;
      break;
    }
  }
  std::int32_t usedColumns = columns, usedRows = rows;
  if (found == nullptr) {
    std::int32_t base = -1;
    if (!name.empty() && name[0] == '<') {
      // Only the two capture keywords name an image; a capture that was
      // never taken has none.
      if (name == kScreenCaptureName) base = LiveSystemState().captureGraph[kScreenCaptureSlot];
      if (name == kMapCaptureName) base = LiveSystemState().captureGraph[kMapCaptureSlot];
      if (base == -1) return false;
    } else {
      base = LoadFileGraph(name);
      if (base == -1) return false;
    }
    StartMovie(*this, base, path);
    PictureImageEntry entry;
    entry.name = name;
    entry.splitX = columns;
    entry.splitY = rows;
    entry.baseGraph = base;
    entry.flags = (movieLoop == 1 ? kImageFlagLoop : 0) + (isMovie == 1 ? kImageFlagMovie : 0);
    entry.cells = MakeCells(base, usedColumns, usedRows, entry.width, entry.height);
    entry.cellWidth = entry.width / std::max(usedColumns, 1);
    entry.cellHeight = entry.height / std::max(usedRows, 1);
    g_Images.entries.push_back(std::move(entry));
    found = &g_Images.entries.back();
  } else if (static_cast<std::int64_t>(found->cells.size()) != static_cast<std::int64_t>(columns) * rows) {
    // An entry whose counts fell back to one cell: the picture takes the
    // counts its cells really have.
    usedColumns = usedRows = found->cells.empty() ? 0 : 1;
  }
  graph = found->baseGraph;
  previousCellGraphs = std::move(cellGraphs);
  cellGraphs = found->cells;
  cellWidthStart = cellWidth;
  cellHeightStart = cellHeight;
  imageWidth = found->width;
  imageHeight = found->height;
  cellWidth = found->cellWidth;
  cellHeight = found->cellHeight;
  isMovie = (found->flags & kImageFlagMovie) != 0 ? 1 : 0;
  movieLoop = (found->flags & kImageFlagLoop) != 0 ? 1 : 0;
  shapeKind = -1;
  shapeFilled = 1;
  splitX = usedColumns;
  splitY = usedRows;
  return true;
}

bool Game_Picture::LoadImageUncached(std::int32_t columns, std::int32_t rows, const std::string& name) {
  const std::int32_t base = LoadFileGraph(name);
  if (base == -1) return false;
  std::int32_t width = 0, height = 0;
  std::vector<std::int32_t> cells = MakeCells(base, columns, rows, width, height);
  graph = base;
  previousCellGraphs = std::move(cellGraphs);
  cellGraphs = std::move(cells);
  cellWidthStart = cellWidth;
  cellHeightStart = cellHeight;
  imageWidth = width;
  imageHeight = height;
  cellWidth = width / std::max(columns, 1);
  cellHeight = height / std::max(rows, 1);
  isMovie = IsMovieFileName(FullDataFolderPath() + name) ? 1 : 0;
  shapeKind = -1;
  shapeFilled = 1;
  splitX = columns;
  splitY = rows;
  return true;
}

namespace {

// The movie clock when the pictures were last stepped (0 before the first
// step), which is when each movie picture's position was last told.
std::uint64_t g_moviesSteppedAt = 0;

// Where a movie that played on from `told` milliseconds at `ratePercent`
// stands now: a movie made again (or sought back) after a rebuild of the
// graphics or a load takes up the time since the last step too, as the
// movie it replaces would have played it, and stays inside the movie.
std::int64_t PositionNow(TextGraphics& graphics, std::int32_t graph, std::int32_t told, std::int32_t ratePercent) {
  const std::uint64_t now = graphics.MovieClockMicroseconds();
  if (g_moviesSteppedAt == 0 || now <= g_moviesSteppedAt || ratePercent <= 0) return told;
  const std::uint64_t played = (now - g_moviesSteppedAt) * static_cast<std::uint64_t>(ratePercent) / 100 / 1000;
  std::int64_t position = static_cast<std::int64_t>(told) + static_cast<std::int64_t>(std::min<std::uint64_t>(played, INT32_MAX));
  const std::int64_t total = static_cast<std::int64_t>(graphics.GetGraphMovieTotalFrames(graph)) *
                             graphics.GetGraphMovieFrameTime(graph) / 1000;
  // A movie that would have run out in the while stands on its last frame
  // and stops (or starts again) at its next step, as it would have.
  if (total > 0) position = std::min(position, total - 1);
  return std::min<std::int64_t>(position, INT32_MAX);
}

}  // namespace

void NoteMoviePicturesStepped() { g_moviesSteppedAt = CurrentTextGraphics().MovieClockMicroseconds(); }

void Game_Picture::StepMovie() {
  TextGraphics& graphics = CurrentTextGraphics();
  if (movieRestorePending == 1) {
    movieRestorePending = 0;
    const std::int64_t position =
        moviePlaying == 1 ? PositionNow(graphics, graph, moviePosition, movieRate) : moviePosition;
    graphics.SeekGraphMovie(graph, static_cast<int>(position));
    graphics.SetGraphMoviePlayRate(graph, movieRate * 0.01);
    graphics.SetGraphMovieVolume(PictureMovieVolume(movieVolume), graph);
    if (moviePlaying == 1) {
      graphics.PlayGraphMovie(graph);
    } else {
      graphics.PauseGraphMovie(graph);
    }
  }
  if (isMovie == 0) return;
  const std::int32_t wasPlaying = moviePlaying;
  moviePosition = graphics.TellGraphMovieTime(graph);
  moviePlaying = graphics.GetGraphMovieState(graph);
  if (movieLoop == 1 && wasPlaying == 1 && moviePlaying == 0) {
    graphics.SeekGraphMovie(graph, 0);
    graphics.PlayGraphMovie(graph);
    moviePosition = 0;
    moviePlaying = 1;
  }
}

void LoadPictureGraphic(const std::string& name) {
  const std::string upper = UpperAscii(name);
  std::vector<PictureImageEntry>& entries = g_Images.entries;
  for (std::size_t i = 0; i < entries.size();) {
    if (UpperAscii(entries[i].name) == upper) {
      DeleteEntryGraphs(entries[i]);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (Game_Picture& picture : LivePictures().pictures) {
    if (UpperAscii(picture.fileName) != upper || !HoldsImage(picture)) continue;
    const bool filtered = picture.filteredGraph != -1;
    if (filtered) DeleteFilterGraphs(picture);
    ReloadPicture(picture);
    // The filters build a new private image from the reloaded one.
    if (filtered)
      for (const std::vector<std::int32_t>& entry : picture.filterList) picture.ApplyFilter(entry);
  }
  ForgetDeadPreviousCells();
}

void PurgeReleasedPictureImages() {
  bool deleted = false;
  for (const std::string& name : g_Images.releaseCandidates) {
    // Only a picture that holds an image shows its file. An erased one
    // that its queue keeps in the list does not: it may leave the list
    // without letting the file go again, and the entry would then stay for
    // good.
    const std::vector<Game_Picture>& pictures = LivePictures().pictures;
    const bool used = std::any_of(pictures.begin(), pictures.end(), [&name](const Game_Picture& picture) {
      return picture.fileName == name && HoldsImage(picture);
    });
    if (used) continue;
    std::vector<PictureImageEntry>& entries = g_Images.entries;
    for (std::size_t i = 0; i < entries.size();) {
      if (entries[i].name == name) {
        DeleteEntryGraphs(entries[i]);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        deleted = true;
      } else {
        ++i;
      }
    }
  }
  g_Images.releaseCandidates.clear();
  if (deleted) ForgetDeadPreviousCells();
}

void ReloadPictureGraphics(std::int32_t mode) {
  TextGraphics& graphics = CurrentTextGraphics();
  // The capture graphs are made anew from their kept pixels, the old ones
  // deleted; the entries and pictures of the captures move onto them below.
  LiveSystemState().CaptureScreen(99);
  for (PictureImageEntry& entry : g_Images.entries) {
    const std::string path = FullDataFolderPath() + entry.name;
    if (IsCaptureName(entry.name)) {
      DeleteEntryGraphs(entry);
      entry.baseGraph = CaptureGraphOf(entry.name);
      RebuildEntry(entry, entry.splitX, entry.splitY);
    } else if (mode == 0) {
      graphics.ReloadGraphFromFile(path, entry.baseGraph);
    } else if (mode == 1) {
      DeleteEntryGraphs(entry);
      entry.baseGraph = graphics.LoadGraph(path);
      RebuildEntry(entry, entry.splitX, entry.splitY);
    }
  }
  for (Game_Picture& picture : LivePictures().pictures)
    if (picture.moviePosition >= 0 && HoldsImage(picture)) picture.movieRestorePending = 1;

  for (Game_Picture& picture : LivePictures().pictures) {
    if (!HoldsImage(picture)) continue;
    const bool file = !picture.fileName.empty() && picture.fileName[0] != '<';
    const bool capture = picture.captureKind >= 1;
    const bool filtered = picture.filteredGraph != -1;
    // After a loss only the captures changed handles, but a filtered
    // picture's private copy is drawn by its filters, not loaded from a
    // file: a rebuilt device need not bring its pixels back, so it is
    // filtered again like a capture's.
    if (mode == 0 && !capture && !filtered) continue;
    if (filtered) DeleteFilterGraphs(picture);
    if (file) ReloadPicture(picture);
    if (capture) {
      // The capture's entry holds the new graph and cells; the picture keeps
      // its own cell size, which a cut may have made smaller.
      const std::int32_t width = picture.cellWidth, height = picture.cellHeight;
      if (picture.LoadImage(picture.splitX, picture.splitY, picture.captureKind == 1 ? kMapCaptureName : kScreenCaptureName)) {
        picture.cellWidth = width;
        picture.cellHeight = height;
      }
    }
    if (!picture.filterList.empty()) {
      picture.filteredGraph = -1;
      for (const std::vector<std::int32_t>& entry : picture.filterList) picture.ApplyFilter(entry);
    }
  }
  ForgetDeadPreviousCells();
  ReloadScreenMasks();
}

void LetGoOfLostPictureGraphs() {
  for (PictureImageEntry& entry : g_Images.entries) {
    LetGoIfLost(entry.baseGraph, -1);
    for (std::int32_t& cell : entry.cells) LetGoIfLost(cell, -1);
  }
  for (Game_Picture& picture : LivePictures().pictures) {
    if (picture.filteredGraph == -1) continue;
    // A private filtered copy that went is made again by the reload.
    LetGoIfLost(picture.filteredGraph, -1);
    LetGoIfLost(picture.graph, -1);
    for (std::int32_t& cell : picture.cellGraphs) LetGoIfLost(cell, -1);
  }
}

void ClearPictureImageCache() {
  for (const PictureImageEntry& entry : g_Images.entries) DeleteEntryGraphs(entry);
  ForgetPictureImages();
}

void ForgetPictureImages() {
  std::vector<PictureImageEntry>().swap(g_Images.entries);
  g_Images.releaseCandidates.clear();
}

std::int32_t PictureMovieVolume(std::int32_t bgmPercent, std::int32_t moviePercent) {
  const std::int64_t scaled = static_cast<std::int64_t>(bgmPercent) * moviePercent / 100;
  const double quiet = static_cast<double>(100 - scaled);
  // Percentages far out of range cube past what 64 bits hold.
  const auto cube = TruncateTo<std::int64_t>(quiet * quiet * quiet);
  const std::int64_t volume = 10000 - cube / 100;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(volume, INT32_MIN, INT32_MAX));
}

std::int32_t PictureMovieVolume(std::int32_t moviePercent) {
  return PictureMovieVolume(LiveSystemState().values[kBgmVolumePercentValue], moviePercent);
}

void PictureImageCache_ResetForTests() {
  ForgetPictureImages();
  g_moviesSteppedAt = 0;
}

}  // namespace GameRuntime
