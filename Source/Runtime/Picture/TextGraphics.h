// The library calls through which the message text code loads its images,
// makes its fonts and draws: the graphic cache, the runtime font cache, the
// message text renderer and the picture drawing reach the game library only
// through here.
// The default forwards each call to the library; tests install a recording
// double with fixed metrics so that a layout can be checked call by call.
// Texts are UTF-8 (the game sets the library's text format to UTF-8), paths
// are full library paths.
#pragma once

#include <cstdint>
#include <string>

namespace GameRuntime {

class TextGraphics {
 public:
  virtual ~TextGraphics() = default;

  // ---- Fonts ----
  virtual int CreateFont(const std::string& face, int size, int thickness, int type, int charSet, int edgeSize);
  // Any character set when `charSet` is -1.
  virtual bool FontFaceExists(const std::string& face, int charSet);
  // Throws away all fonts; the library remakes its default one.
  virtual void ReinitFonts();
  virtual void SetDefaultFontFace(const std::string& face, int charSet);
  virtual void SetDefaultFontSize(int size);
  virtual void SetDefaultFontThickness(int thickness);
  virtual void SetDefaultFontType(int type);
  virtual void SetGlyphCacheCellCount(int count);
  // True when the font is valid and its glyph cache is a texture.
  virtual bool FontHasTextureCache(int font);
  virtual int MeasureText(const std::string& text, int font);
  virtual int DrawText(int x, int y, const std::string& text, std::uint32_t color, int font, std::uint32_t edgeColor);
  virtual int DrawTextScaled(float x, float y, double scaleX, double scaleY, const std::string& text,
                             std::uint32_t color, int font, std::uint32_t edgeColor);
  virtual int DrawTextRotated(int x, int y, double scaleX, double scaleY, double angle, const std::string& text,
                              std::uint32_t color, int font, std::uint32_t edgeColor);

  // ---- Graphs ----
  virtual int CreateGraphFromMemory(const void* image, int size);
  // Loads the image again into `graph`, which keeps its handle value.
  virtual int RebuildGraphFromMemory(const void* image, int size, int graph);
  virtual int LoadGraph(const std::string& path);
  virtual int CreateSubGraph(int x, int y, int width, int height, int graph);
  virtual int DeleteGraph(int graph);
  virtual int GetGraphSize(int graph, int* width, int* height);
  virtual int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph);
  // The source rectangle of the graph, unscaled, with its top-left at (x, y).
  virtual int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph);
  // Rotated about the graph's top-left corner.
  virtual int DrawGraphRotated(int x, int y, double scaleX, double scaleY, double angle, int graph);
  virtual void SetDrawFilterMode(int mode);
  // The library's blend mode and its parameter (0-255) for later draws.
  virtual int SetBlendMode(int mode, int param);
  virtual std::uint32_t MakeColor(int red, int green, int blue);

  // ---- Picture images and movies ----
  virtual int GetGraphHandleCount();
  // Loads the file again into `graph`, which keeps its handle value.
  virtual int ReloadGraphFromFile(const std::string& path, int graph);
  // A new graph from a soft image of the library; -1 on failure.
  virtual int CreateGraphFromSoftImage(int softImage);
  // The movie of a graph, always played once without restart; -1 for an
  // invalid graph, 0 for a graph without a movie.
  virtual int PlayGraphMovie(int graph);
  virtual int PauseGraphMovie(int graph);
  virtual int SeekGraphMovie(int graph, int milliseconds);
  virtual int TellGraphMovieTime(int graph);
  // 1 while playing, else 0.
  virtual int GetGraphMovieState(int graph);
  virtual int SetGraphMovieVolume(int volume, int graph);
  virtual int SetGraphMoviePlayRate(int graph, double rate);
  // What the movies' clocks read now, in microseconds.
  virtual std::uint64_t MovieClockMicroseconds();
  // ---- Pictures ----
  // The graph stretched into the rectangle with float corners.
  virtual int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph);
  // The graph's four corners put on the four points, given clockwise from
  // where its top-left corner goes.
  virtual int DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              int graph);
  // The graph's point (cx, cy) put on (x, y), scaled per axis and turned
  // about that point (radians).
  virtual int DrawGraphRotatedXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle, int graph);
  // The graph centred on (x, y), scaled alike on both axes and turned.
  virtual int DrawGraphRotatedCentred(float x, float y, double scale, double angle, int graph);
  // Copies of the graph tiling the rectangle, moved by (scrollX, scrollY),
  // scaled and turned.
  virtual int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                             int graph);
  // Shapes in a colour made by MakeColor.
  virtual int DrawRect(int x1, int y1, int x2, int y2, std::uint32_t color, int fill);
  virtual int DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness);
  virtual int DrawEllipse(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness);
  virtual int DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill);
  // Per-channel brightness of later draws, 255 neutral.
  virtual int SetDrawTint(int red, int green, int blue);
  // Drawing through the mask screen on (1) or off (0).
  virtual int EnableMaskScreen(int flag);
  // The movie behind a graph: frame count and the length of one frame (µs;
  // 0 or below when the movie gives none).
  virtual int GetGraphMovieTotalFrames(int graph);
  virtual std::int64_t GetGraphMovieFrameTime(int graph);
  // ---- Whole-screen overlays ----
  // A new graph of width x height without alpha that holds a copy of the
  // current draw target; -1 on failure.
  virtual int CaptureScreenToGraph(int width, int height);
  // Draws the graph at its own size, its upper-left corner placed on (x, y).
  virtual int DrawGraphAt(int x, int y, int graph);
  // Shows the frame drawn so far.
  virtual int PresentFrame();
};

// The calls in use: the library's unless a test installed its own.
TextGraphics& CurrentTextGraphics();
// Installs `calls` (not owned); null puts the library's back. For tests.
void SetTextGraphicsForTests(TextGraphics* calls);

}  // namespace GameRuntime
