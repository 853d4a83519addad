// A stand-in for the library calls of the message text code (fonts, text
// drawing, graphs) with fixed metrics, for golden tests of layouts. It keeps
// a journal of every call that makes, draws or deletes something, one line
// per call:
//   "CreateFont <face> <size> <thickness> <type> <charSet> <edge> -> <handle>"
//   "Text <x> <y> <text> <colour> <font> <edge colour>"
//   "TextScaled <x> <y> <scale x> <scale y> <text> <colour> <font> <edge colour>"
//   "TextRotated <x> <y> <scale x> <scale y> <angle> <text> <colour> <font> <edge colour>"
//   "Stretch <x1> <y1> <x2> <y2> <graph>", "Rotate <x> <y> <scale x> <scale y> <angle> <graph>"
//   "Rect <x> <y> <from x> <from y> <w> <h> <graph>", "Blend <mode> <parameter>"
//   "SubGraph <x> <y> <width> <height> <parent> -> <handle>", "DeleteGraph <graph>",
//   "Filter <mode>", "ReinitFonts", "Rebuild <graph>", "Reload <graph>",
//   "PlayMovie <graph>", "PauseMovie <graph>", "SeekMovie <graph> <ms>",
//   "MovieVolume <volume> <graph>", "MovieRate <graph> <rate>"
//   "Filter <mode>", "ReinitFonts", "Rebuild <graph>"
// and for pictures:
//   "StretchF <x1> <y1> <x2> <y2> <graph>", "Quad <x1> <y1> ... <x4> <y4> <graph>",
//   "RotateXY <x> <y> <centre x> <centre y> <scale x> <scale y> <angle> <graph>",
//   "RotateF <x> <y> <scale> <angle> <graph>",
//   "Tiled <x1> <y1> <x2> <y2> <scroll x> <scroll y> <scale> <angle> <graph>",
//   "Box <x1> <y1> <x2> <y2> <colour> <fill>", "Line <x1> <y1> <x2> <y2> <colour> <thickness>",
//   "Ellipse <x> <y> <rx> <ry> <colour> <fill> <thickness>",
//   "Triangle <x1> <y1> <x2> <y2> <x3> <y3> <colour> <fill>", "Tint <red> <green> <blue>", "Mask <flag>"
// Floats print with %g.
// Font handles count from 1 again after ReinitFonts. Colours are six hex digits (MakeColor packs red, green, blue as
// 0xRRGGBB).
//
// Metrics: a character of one byte is half the font's pixel size wide, any
// other character the whole size. Images are files whose text reads
// "IMG <width>x<height>" or, for movies, "MOV <width>x<height>"; anything
// else cannot be made into a graph. A movie plays from PlayGraphMovie until
// it is paused or a test clears its `playing`; the handle count is the
// live graphs plus `otherHandles`.
// Constructing the double installs it; destroying it puts the library back.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Picture/TextGraphics.h"

namespace testsupport {

class RecordingTextGraphics final : public GameRuntime::TextGraphics {
 public:
  RecordingTextGraphics();
  ~RecordingTextGraphics() override;
  RecordingTextGraphics(const RecordingTextGraphics&) = delete;
  RecordingTextGraphics& operator=(const RecordingTextGraphics&) = delete;

  std::vector<std::string> journal;
  // Lines of the journal that start with `prefix` followed by a blank.
  std::vector<std::string> Calls(const std::string& prefix) const;
  void Clear() { journal.clear(); }

  // Faces FontFaceExists confirms; fonts of `refusedFaces` cannot be made.
  std::set<std::string> installedFaces;
  std::set<std::string> refusedFaces;
  bool textureCache = true;  // what FontHasTextureCache says
  bool failDraws = false;    // text drawing returns -1
  int fontsCreated = 0;
  std::map<int, int> fontSizes;  // live font handle -> pixel size

  struct Graph {
    int width = 0;
    int height = 0;
    bool movie = false;
    bool playing = false;
    int time = 0;  // milliseconds, what TellGraphMovieTime answers
  };
  std::map<int, Graph> graphs;  // live graph handles
  int loadedFromFile = 0;       // LoadGraph calls
  int loadedFromMemory = 0;     // CreateGraphFromMemory calls

  // The default font's settings as last set.
  std::string defaultFace;
  int defaultSize = -1, defaultThickness = -1, defaultType = -1, cellCount = -1;

  // What the movie frame queries answer, for every graph.
  int movieFrames = 0;
  std::int64_t movieFrameTime = 0;

  int CreateFont(const std::string& face, int size, int thickness, int type, int charSet, int edgeSize) override;
  bool FontFaceExists(const std::string& face, int charSet) override;
  void ReinitFonts() override;
  void SetDefaultFontFace(const std::string& face, int charSet) override;
  void SetDefaultFontSize(int size) override;
  void SetDefaultFontThickness(int thickness) override;
  void SetDefaultFontType(int type) override;
  void SetGlyphCacheCellCount(int count) override;
  bool FontHasTextureCache(int font) override;
  int MeasureText(const std::string& text, int font) override;
  int DrawText(int x, int y, const std::string& text, std::uint32_t color, int font, std::uint32_t edgeColor) override;
  int DrawTextScaled(float x, float y, double scaleX, double scaleY, const std::string& text, std::uint32_t color,
                     int font, std::uint32_t edgeColor) override;
  int DrawTextRotated(int x, int y, double scaleX, double scaleY, double angle, const std::string& text,
                      std::uint32_t color, int font, std::uint32_t edgeColor) override;
  int CreateGraphFromMemory(const void* image, int size) override;
  int RebuildGraphFromMemory(const void* image, int size, int graph) override;
  int LoadGraph(const std::string& path) override;
  int CreateSubGraph(int x, int y, int width, int height, int graph) override;
  int DeleteGraph(int graph) override;
  int GetGraphSize(int graph, int* width, int* height) override;
  int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph) override;
  int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph) override;
  int DrawGraphRotated(int x, int y, double scaleX, double scaleY, double angle, int graph) override;
  int SetBlendMode(int mode, int param) override;
  void SetDrawFilterMode(int mode) override;
  std::uint32_t MakeColor(int red, int green, int blue) override;
  int GetGraphHandleCount() override;
  int ReloadGraphFromFile(const std::string& path, int graph) override;
  int CreateGraphFromSoftImage(int softImage) override;
  int PlayGraphMovie(int graph) override;
  int PauseGraphMovie(int graph) override;
  int SeekGraphMovie(int graph, int milliseconds) override;
  int TellGraphMovieTime(int graph) override;
  int GetGraphMovieState(int graph) override;
  int SetGraphMovieVolume(int volume, int graph) override;
  int SetGraphMoviePlayRate(int graph, double rate) override;

  int otherHandles = 0;
  // Soft images that CreateGraphFromSoftImage turns into graphs: handle ->
  // size.
  std::map<int, Graph> softImages;
  int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph) override;
  int DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      int graph) override;
  int DrawGraphRotatedXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle,
                             int graph) override;
  int DrawGraphRotatedCentred(float x, float y, double scale, double angle, int graph) override;
  int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                     int graph) override;
  int DrawRect(int x1, int y1, int x2, int y2, std::uint32_t color, int fill) override;
  int DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) override;
  int DrawEllipse(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness) override;
  int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) override;
  int SetDrawTint(int red, int green, int blue) override;
  int EnableMaskScreen(int flag) override;
  // What the movies' clocks read, in microseconds; stands still unless set.
  std::uint64_t movieClockUs = 0;
  std::uint64_t MovieClockMicroseconds() override { return movieClockUs; }
  int GetGraphMovieTotalFrames(int) override { return movieFrames; }
  std::int64_t GetGraphMovieFrameTime(int) override { return movieFrameTime; }
  // "Capture <width> <height> -> <graph>", "Graph <x> <y> <graph>", "Present".
  int CaptureScreenToGraph(int width, int height) override;
  int DrawGraphAt(int x, int y, int graph) override;
  int PresentFrame() override;
  bool failCapture = false;

 private:
  int NewGraph(Graph graph);
  int nextFont_ = 1;
  int nextGraph_ = 100;
};

}  // namespace testsupport
