/*
 * Models fonts and graphs just closely enough for callers to create, measure, play and delete
 * them, without producing pixels. Fonts are kept as handle and size, graphs as handle, dimensions
 * and movie state; image bytes or host files supply a short text header that ParseImage turns into
 * a graph record. Drawing and state-changing calls mostly append to the journal, which tests read
 * directly or through Calls. Where a journaling call takes a graph handle and checks it, the line
 * is written even if the call then fails.
 */
#include "Support/RecordingTextGraphics.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// Drops the top byte, so alpha does not show, and pads to six digits: 0xFFFF8000 gives "ff8000"
// and 0xFF gives "0000ff".
std::string Hex(std::uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", color & 0xFFFFFFu);
  return text;
}

// Six significant digits without trailing zeros: 1.0 gives "1" and 0.25 gives "0.25".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "IMG <w>x<h>" or "MOV <w>x<h>" at the start of the bytes.
bool ParseImage(const std::string& bytes, int& width, int& height, bool* movie = nullptr) {
  // Room for the three characters that %3s may store and the terminating zero.
  char kind[4] = {};
  // "IMG 64x32" converts all three fields, giving 64 and 32. The outputs may already be
  // overwritten when this fails, so callers parse into a local Graph and store it only on success.
  if (std::sscanf(bytes.c_str(), "%3s %dx%d", kind, &width, &height) != 3 || width <= 0 || height <= 0) return false;
  const std::string word(kind);
  if (movie != nullptr) *movie = word == "MOV";
  return word == "IMG" || word == "MOV";
}

// "Z:/tmp/a.img" opens "/tmp/a.img"; a path without the prefix is opened as it stands.
std::string ReadHostFile(const std::string& path) {
  // Paths come in the stand-in's form, "Z:" and the host path.
  std::ifstream file(path.compare(0, 2, "Z:") == 0 ? path.substr(2) : path, std::ios::binary);
  std::stringstream bytes;
  // A file that cannot be opened adds nothing here, so the result is an empty string, which
  // ParseImage rejects.
  bytes << file.rdbuf();
  return bytes.str();
}

// Length of a UTF-8 character from its first byte: 0x41 gives 1, 0xC3 gives 2, 0xE3 gives 3, 0xF0
// gives 4. A stray continuation byte counts as 1, so the result is at least 1 and a loop stepping
// by it moves forward.
std::size_t CharBytes(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

// The installed pointer refers to this object, so the destructor has to clear it. It does so
// whichever double was installed last; keep one alive at a time.
RecordingTextGraphics::RecordingTextGraphics() { GameRuntime::SetTextGraphicsForTests(this); }
RecordingTextGraphics::~RecordingTextGraphics() { GameRuntime::SetTextGraphicsForTests(nullptr); }

// The blank after the prefix is part of the match, so "Text" does not also pick up "TextScaled"
// lines. A line without arguments, such as "Present", is therefore not found this way and must be
// looked up in the journal itself.
std::vector<std::string> RecordingTextGraphics::Calls(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : journal)
    if (line.compare(0, prefix.size() + 1, prefix + " ") == 0) lines.push_back(line);
  return lines;
}

int RecordingTextGraphics::CreateFont(const std::string& face, int size, int thickness, int type, int charSet,
                                      int edgeSize) {
  // A refused face takes no number, so the next accepted font gets the handle this one would have
  // had.
  const int handle = refusedFaces.count(face) != 0 ? -1 : nextFont_++;
  journal.push_back("CreateFont " + face + " " + std::to_string(size) + " " + std::to_string(thickness) + " " +
                    std::to_string(type) + " " + std::to_string(charSet) + " " + std::to_string(edgeSize) + " -> " +
                    std::to_string(handle));
  // Refused fonts stay out of fontSizes, which makes MeasureText answer -1 for them. Thickness,
  // type, character set and edge size survive only in the journal line.
  if (handle > 0) {
    ++fontsCreated;
    fontSizes[handle] = size;
  }
  return handle;
}

// Independent of refusedFaces: a face can be reported as installed and still be refused by
// CreateFont.
bool RecordingTextGraphics::FontFaceExists(const std::string& face, int) { return installedFaces.count(face) != 0; }

void RecordingTextGraphics::ReinitFonts() {
  journal.push_back("ReinitFonts");
  // Every font is gone, so handle numbers start again.
  fontSizes.clear();
  // A handle kept from before the reset is unknown at first, then silently means a new font once
  // its number is handed out again. fontsCreated is not reset and keeps counting across
  // reinitialisations.
  nextFont_ = 1;
}

// These setters keep the last value without journaling it. CreateFont and MeasureText do not
// consult the defaults.
void RecordingTextGraphics::SetDefaultFontFace(const std::string& face, int) { defaultFace = face; }
void RecordingTextGraphics::SetDefaultFontSize(int size) { defaultSize = size; }
void RecordingTextGraphics::SetDefaultFontThickness(int thickness) { defaultThickness = thickness; }
void RecordingTextGraphics::SetDefaultFontType(int type) { defaultType = type; }
void RecordingTextGraphics::SetGlyphCacheCellCount(int count) { cellCount = count; }
bool RecordingTextGraphics::FontHasTextureCache(int font) { return textureCache && fontSizes.count(font) != 0; }

// One-byte characters are half the font size wide, rounded down, and longer ones the full size. At
// size 25, "A" followed by a three-byte character measures 12 + 25 = 37. Empty text measures 0 and
// an unknown font gives -1.
int RecordingTextGraphics::MeasureText(const std::string& text, int font) {
  const auto found = fontSizes.find(font);
  if (found == fontSizes.end()) return -1;
  int width = 0;
  for (std::size_t at = 0; at < text.size(); at += CharBytes(static_cast<unsigned char>(text[at])))
    width += CharBytes(static_cast<unsigned char>(text[at])) == 1 ? found->second / 2 : found->second;
  return width;
}

// The font handle is not checked, and failDraws changes the answer but not the journal. The text
// goes in unquoted, so blanks inside it shift the fields that follow when a line is split.
int RecordingTextGraphics::DrawText(int x, int y, const std::string& text, std::uint32_t color, int font,
                                    std::uint32_t edgeColor) {
  journal.push_back("Text " + std::to_string(x) + " " + std::to_string(y) + " " + text + " " + Hex(color) + " " +
                    std::to_string(font) + " " + Hex(edgeColor));
  return failDraws ? -1 : 0;
}

int RecordingTextGraphics::DrawTextScaled(float x, float y, double scaleX, double scaleY, const std::string& text,
                                          std::uint32_t color, int font, std::uint32_t edgeColor) {
  journal.push_back("TextScaled " + Number(x) + " " + Number(y) + " " + Number(scaleX) + " " + Number(scaleY) + " " +
                    text + " " + Hex(color) + " " + std::to_string(font) + " " + Hex(edgeColor));
  return failDraws ? -1 : 0;
}

int RecordingTextGraphics::DrawTextRotated(int x, int y, double scaleX, double scaleY, double angle,
                                           const std::string& text, std::uint32_t color, int font,
                                           std::uint32_t edgeColor) {
  journal.push_back("TextRotated " + std::to_string(x) + " " + std::to_string(y) + " " + Number(scaleX) + " " +
                    Number(scaleY) + " " + Number(angle) + " " + text + " " + Hex(color) + " " + std::to_string(font) +
                    " " + Hex(edgeColor));
  return failDraws ? -1 : 0;
}

// Numbers are not reused after DeleteGraph, so a stale graph handle stays unknown instead of
// meaning a newer graph.
int RecordingTextGraphics::NewGraph(Graph graph) {
  const int handle = nextGraph_++;
  graphs[handle] = graph;
  return handle;
}

int RecordingTextGraphics::CreateGraphFromMemory(const void* image, int size) {
  // Counts attempts, including those that fail below.
  ++loadedFromMemory;
  Graph graph;
  // Null and non-positive sizes must be turned away before the string is built, because a negative
  // size would become a huge length in the cast.
  if (image == nullptr || size <= 0 ||
      !ParseImage(std::string(static_cast<const char*>(image), static_cast<std::size_t>(size)), graph.width,
                  graph.height, &graph.movie))
    return -1;
  return NewGraph(graph);
}

int RecordingTextGraphics::RebuildGraphFromMemory(const void* image, int size, int graph) {
  journal.push_back("Rebuild " + std::to_string(graph));
  // Parsing into a local leaves the existing graph untouched if the bytes are rejected. On success
  // the whole record is replaced under the same handle, so an earlier movie position or playing
  // state is lost.
  Graph parsed;
  if (graphs.count(graph) == 0 || image == nullptr ||
      !ParseImage(std::string(static_cast<const char*>(image), static_cast<std::size_t>(size)), parsed.width,
                  parsed.height))
    return -1;
  graphs[graph] = parsed;
  return 0;
}

int RecordingTextGraphics::LoadGraph(const std::string& path) {
  // Counts attempts, so a missing or malformed file is included. Loading writes no journal line.
  ++loadedFromFile;
  Graph graph;
  if (!ParseImage(ReadHostFile(path), graph.width, graph.height, &graph.movie)) return -1;
  return NewGraph(graph);
}

int RecordingTextGraphics::CreateSubGraph(int x, int y, int width, int height, int graph) {
  // The sub-graph gets its own record with the requested size. It is not checked against the
  // parent's bounds, and deleting the parent does not remove it.
  const int handle = graphs.count(graph) != 0 ? NewGraph({width, height}) : -1;
  journal.push_back("SubGraph " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                    std::to_string(height) + " " + std::to_string(graph) + " -> " + std::to_string(handle));
  return handle;
}

// A second delete of the same handle returns -1 but is journaled too, so double releases show up
// as repeated lines.
int RecordingTextGraphics::DeleteGraph(int graph) {
  journal.push_back("DeleteGraph " + std::to_string(graph));
  return graphs.erase(graph) != 0 ? 0 : -1;
}

int RecordingTextGraphics::GetGraphSize(int graph, int* width, int* height) {
  const auto found = graphs.find(graph);
  // The outputs are left as they were for an unknown handle.
  if (found == graphs.end()) return -1;
  *width = found->second.width;
  *height = found->second.height;
  return 0;
}

int RecordingTextGraphics::DrawGraphStretched(int x1, int y1, int x2, int y2, int graph) {
  journal.push_back("Stretch " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                    std::to_string(y2) + " " + std::to_string(graph));
  return 0;
}

int RecordingTextGraphics::DrawGraphRotated(int x, int y, double scaleX, double scaleY, double angle, int graph) {
  journal.push_back("Rotate " + std::to_string(x) + " " + std::to_string(y) + " " + Number(scaleX) + " " +
                    Number(scaleY) + " " + Number(angle) + " " + std::to_string(graph));
  return 0;
}

int RecordingTextGraphics::DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph) {
  journal.push_back("Rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(srcX) + " " +
                    std::to_string(srcY) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                    std::to_string(graph));
  return 0;
}

int RecordingTextGraphics::SetBlendMode(int mode, int param) {
  journal.push_back("Blend " + std::to_string(mode) + " " + std::to_string(param));
  return 0;
}

void RecordingTextGraphics::SetDrawFilterMode(int mode) { journal.push_back("Filter " + std::to_string(mode)); }

// Components wrap instead of clamping: 256 becomes 0 and -1 becomes 255. (255, 128, 0) gives
// 0xFF8000.
std::uint32_t RecordingTextGraphics::MakeColor(int red, int green, int blue) {
  return (static_cast<std::uint32_t>(red & 0xFF) << 16) | (static_cast<std::uint32_t>(green & 0xFF) << 8) |
         static_cast<std::uint32_t>(blue & 0xFF);
}

// Fonts are not counted; otherHandles lets the total exceed the graphs held here.
int RecordingTextGraphics::GetGraphHandleCount() { return static_cast<int>(graphs.size()) + otherHandles; }

int RecordingTextGraphics::ReloadGraphFromFile(const std::string& path, int graph) {
  journal.push_back("Reload " + std::to_string(graph));
  Graph parsed;
  // An unknown handle fails before the file is read. Unlike LoadGraph, a reload does not raise
  // loadedFromFile.
  if (graphs.count(graph) == 0 || !ParseImage(ReadHostFile(path), parsed.width, parsed.height, &parsed.movie))
    return -1;
  graphs[graph] = parsed;
  return 0;
}

// The stored record is copied, so repeated calls give separate graphs and the soft image stays
// available.
int RecordingTextGraphics::CreateGraphFromSoftImage(int softImage) {
  const auto found = softImages.find(softImage);
  return found != softImages.end() ? NewGraph(found->second) : -1;
}

int RecordingTextGraphics::PlayGraphMovie(int graph) {
  journal.push_back("PlayMovie " + std::to_string(graph));
  const auto found = graphs.find(graph);
  if (found == graphs.end()) return -1;
  // Playing a still image succeeds without effect, so GetGraphMovieState goes on answering 0 for
  // it.
  if (found->second.movie) found->second.playing = true;
  return 0;
}

int RecordingTextGraphics::PauseGraphMovie(int graph) {
  journal.push_back("PauseMovie " + std::to_string(graph));
  const auto found = graphs.find(graph);
  if (found == graphs.end()) return -1;
  found->second.playing = false;
  return 0;
}

int RecordingTextGraphics::SeekGraphMovie(int graph, int milliseconds) {
  journal.push_back("SeekMovie " + std::to_string(graph) + " " + std::to_string(milliseconds));
  const auto found = graphs.find(graph);
  if (found == graphs.end()) return -1;
  // Seeking moves the position without starting or stopping playback, and is ignored for a still
  // image.
  if (found->second.movie) found->second.time = milliseconds;
  return 0;
}

// Playback does not advance the time; a movie sought to 500 goes on answering 500 until it is
// sought again or its record is replaced. Unknown handles and still images answer 0.
int RecordingTextGraphics::TellGraphMovieTime(int graph) {
  const auto found = graphs.find(graph);
  return found != graphs.end() && found->second.movie ? found->second.time : 0;
}

// A movie does not run out by itself: it reports 1 until it is paused, replaced or deleted.
int RecordingTextGraphics::GetGraphMovieState(int graph) {
  const auto found = graphs.find(graph);
  return found != graphs.end() && found->second.playing ? 1 : 0;
}

int RecordingTextGraphics::SetGraphMovieVolume(int volume, int graph) {
  journal.push_back("MovieVolume " + std::to_string(volume) + " " + std::to_string(graph));
  return graphs.count(graph) != 0 ? 0 : -1;
}

// The rate is journaled but not stored, so it has no effect on the reported time.
int RecordingTextGraphics::SetGraphMoviePlayRate(int graph, double rate) {
  journal.push_back("MovieRate " + std::to_string(graph) + " " + Number(rate));
  return graphs.count(graph) != 0 ? 0 : -1;
}

namespace {

// The arguments joined with blanks after the call's name.
template <typename... Args>
std::string Line(const char* name, Args... args) {
  // Every argument passes through double and Number, so 0.1f is written as "0.1". Integers of more
  // than six digits lose precision: 1234567 becomes "1.23457e+06", whereas the methods above that
  // use std::to_string write them in full.
  std::string line = name;
  ((line += " " + Number(static_cast<double>(args))), ...);
  return line;
}

}  // namespace

// Like the other stretched, rotated, quad and tiled draws, this succeeds without checking the
// graph handle; a test has to spot a stale one in the journal.
int RecordingTextGraphics::DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph) {
  journal.push_back(Line("StretchF", x1, y1, x2, y2, graph));
  return 0;
}

int RecordingTextGraphics::DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                           float y4, int graph) {
  journal.push_back(Line("Quad", x1, y1, x2, y2, x3, y3, x4, y4, graph));
  return 0;
}

int RecordingTextGraphics::DrawGraphRotatedXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY,
                                                  float angle, int graph) {
  journal.push_back(Line("RotateXY", x, y, cx, cy, scaleX, scaleY, angle, graph));
  return 0;
}

int RecordingTextGraphics::DrawGraphRotatedCentred(float x, float y, double scale, double angle, int graph) {
  journal.push_back(Line("RotateF", x, y, scale, angle, graph));
  return 0;
}

int RecordingTextGraphics::DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale,
                                          double angle, int graph) {
  journal.push_back(Line("Tiled", x1, y1, x2, y2, scrollX, scrollY, scale, angle, graph));
  return 0;
}

int RecordingTextGraphics::DrawRect(int x1, int y1, int x2, int y2, std::uint32_t color, int fill) {
  // The colour is added through Hex because Line would treat it as a number and write 0xFF0000 as
  // "1.67117e+07".
  journal.push_back(Line("Box", x1, y1, x2, y2) + " " + Hex(color) + " " + std::to_string(fill));
  return 0;
}

int RecordingTextGraphics::DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
  journal.push_back(Line("Line", x1, y1, x2, y2) + " " + Hex(color) + " " + std::to_string(thickness));
  return 0;
}

int RecordingTextGraphics::DrawEllipse(int cx, int cy, int rx, int ry, std::uint32_t color, int fill,
                                       int thickness) {
  journal.push_back(Line("Ellipse", cx, cy, rx, ry) + " " + Hex(color) + " " + std::to_string(fill) + " " +
                    std::to_string(thickness));
  return 0;
}

int RecordingTextGraphics::DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color,
                                        int fill) {
  journal.push_back(Line("Triangle", x1, y1, x2, y2, x3, y3) + " " + Hex(color) + " " + std::to_string(fill));
  return 0;
}

int RecordingTextGraphics::SetDrawTint(int red, int green, int blue) {
  journal.push_back(Line("Tint", red, green, blue));
  return 0;
}

int RecordingTextGraphics::EnableMaskScreen(int flag) {
  journal.push_back(Line("Mask", flag));
  return 0;
}

int RecordingTextGraphics::CaptureScreenToGraph(int width, int height) {
  // A failed capture creates no graph and uses no handle, but its line still shows the requested
  // size.
  if (failCapture) {
    journal.push_back(Line("Capture", width, height) + " -> -1");
    return -1;
  }
  Graph graph;
  graph.width = width;
  graph.height = height;
  // The graph must exist before the line is written, since the line ends with its handle.
  // GetGraphSize then answers the requested size.
  const int handle = NewGraph(graph);
  journal.push_back(Line("Capture", width, height) + " -> " + std::to_string(handle));
  return handle;
}

// Unlike the stretched and rotated draws, this one reports an unknown graph with -1.
int RecordingTextGraphics::DrawGraphAt(int x, int y, int graph) {
  journal.push_back(Line("Graph", x, y, graph));
  return graphs.count(graph) != 0 ? 0 : -1;
}

int RecordingTextGraphics::PresentFrame() {
  // The bare word marks where a frame ends among the other journal lines.
  journal.push_back("Present");
  return 0;
}

}  // namespace testsupport
