/*
 * Forwards font, text, image, movie and shape drawing calls to GameLib, so callers work with
 * std::string and short argument lists while the library's C strings and extra arguments are
 * filled in here. Callers fetch the object through CurrentTextGraphics, which returns either a
 * substitute set for tests or the one shared instance that reaches the library. Fonts and images
 * are plain integer handles that the caller keeps and passes back in. Library results are handed
 * back for the caller to check; only the yes/no font queries and the screen capture interpret them
 * here.
 */
#include "Runtime/Picture/TextGraphics.h"

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxMask.h"
#include "DxMovie.h"

namespace GameRuntime {

namespace {
// Text boxes may be built during static initialisation, so the library's
// calls are made on first use.
TextGraphics& LibraryCalls() {
  // Constructed the first time control reaches this line, then shared by every later caller.
  static TextGraphics calls;
  return calls;
}
// Not owned; null selects the library instance. The constant initialiser sets it before any
// constructor of a global runs, so CurrentTextGraphics can already be called from one.
TextGraphics* g_Current = nullptr;
}  // namespace

int TextGraphics::CreateFont(const std::string& face, int size, int thickness, int type, int charSet, int edgeSize) {
  return GameLib::CreateFontHandleByName(face.c_str(), size, thickness, type, charSet, edgeSize, 0, -1);
}
// Only a result of exactly 1 counts as true, so a negative error code reads as a missing face
// instead of turning into true.
bool TextGraphics::FontFaceExists(const std::string& face, int charSet) {
  return GameLib::FontFaceExists(face.c_str(), charSet) == 1;
}
void TextGraphics::ReinitFonts() { GameLib::ReinitFontSystem(); }
void TextGraphics::SetDefaultFontFace(const std::string& face, int charSet) {
  GameLib::SetDefaultFontFace(face.c_str(), charSet);
}
void TextGraphics::SetDefaultFontSize(int size) { GameLib::SetDefaultFontSize(size); }
void TextGraphics::SetDefaultFontThickness(int thickness) { GameLib::SetDefaultFontThickness(thickness); }
void TextGraphics::SetDefaultFontType(int type) { GameLib::SetDefaultFontType(type); }
void TextGraphics::SetGlyphCacheCellCount(int count) { GameLib::SetGlyphCacheCellCount(count); }
// The validity test comes first and short-circuits, so the cache query is never made for a handle
// the library rejects. Both results are compared with 1, because an error value such as -1 would
// otherwise count as true.
bool TextGraphics::FontHasTextureCache(int font) {
  return GameLib::IsFontHandleValid(font) == 1 && GameLib::GetFontHandleCacheIsTexture(font) == 1;
}
int TextGraphics::MeasureText(const std::string& text, int font) {
  return GameLib::MeasureTextWidth(text.c_str(), -1, font, 0);
}
// Only a character pointer is passed, without a length, so a zero byte inside the string ends the
// drawn text there.
int TextGraphics::DrawText(int x, int y, const std::string& text, std::uint32_t color, int font,
                           std::uint32_t edgeColor) {
  return GameLib::DrawTextWithFont(x, y, text.c_str(), color, font, edgeColor, 0);
}
int TextGraphics::DrawTextScaled(float x, float y, double scaleX, double scaleY, const std::string& text,
                                 std::uint32_t color, int font, std::uint32_t edgeColor) {
  return GameLib::DrawTextScaledWithFont(x, y, scaleX, scaleY, text.c_str(), color, font, edgeColor, 0);
}
// The library takes the text last here, after the colours, unlike in the other two text drawing
// calls. The 0.0, 0.0 pair before the angle is fixed and cannot be set by the caller.
int TextGraphics::DrawTextRotated(int x, int y, double scaleX, double scaleY, double angle, const std::string& text,
                                  std::uint32_t color, int font, std::uint32_t edgeColor) {
  return GameLib::DrawTextRotatedWithFont(x, y, scaleX, scaleY, 0.0, 0.0, angle, color, font, edgeColor, 0,
                                          text.c_str());
}

int TextGraphics::CreateGraphFromMemory(const void* image, int size) {
  return GameLib::CreateGraphFromMemoryImage(image, size, nullptr, 0, 1, 0);
}
int TextGraphics::RebuildGraphFromMemory(const void* image, int size, int graph) {
  return GameLib::RebuildGraphFromMemory(image, size, graph, nullptr, 0, 1, 0);
}
int TextGraphics::LoadGraph(const std::string& path) { return GameLib::LoadGraphFromFile(path.c_str(), 0); }
int TextGraphics::CreateSubGraph(int x, int y, int width, int height, int graph) {
  return GameLib::CreateSubGraph(x, y, width, height, graph);
}
int TextGraphics::DeleteGraph(int graph) { return GameLib::DeleteGraphHandle(graph); }
// Both pointers are passed on without a null check here.
int TextGraphics::GetGraphSize(int graph, int* width, int* height) {
  return GameLib::GetGraphSize(graph, width, height);
}
// Ends with the flag 1, where DrawGraphAt passes 0, so the two are not interchangeable even when
// the target rectangle has the image's own size.
int TextGraphics::DrawGraphStretched(int x1, int y1, int x2, int y2, int graph) {
  return GameLib::DrawGraphStretched(x1, y1, x2, y2, graph, 1);
}
int TextGraphics::DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph) {
  return GameLib::DrawGraphRect(x, y, srcX, srcY, width, height, graph, 1);
}
// The two zeros after x and y stand where DrawGraphRotatedXYFast passes the caller's cx and cy.
int TextGraphics::DrawGraphRotated(int x, int y, double scaleX, double scaleY, double angle, int graph) {
  return GameLib::DrawGraphRotatedXY(x, y, 0, 0, scaleX, scaleY, angle, graph, 1, 0, 0);
}
void TextGraphics::SetDrawFilterMode(int mode) { GameLib::SetDrawFilterMode(mode); }
int TextGraphics::SetBlendMode(int mode, int param) { return GameLib::SetBlendModeAndParam(mode, param); }
std::uint32_t TextGraphics::MakeColor(int red, int green, int blue) {
  return GameLib::MakeScreenColor(red, green, blue);
}

int TextGraphics::GetGraphHandleCount() { return GameLib::GetGraphHandleCount(); }
int TextGraphics::ReloadGraphFromFile(const std::string& path, int graph) {
  return GameLib::ReloadGraphFromFile(path.c_str(), graph, 0);
}
int TextGraphics::CreateGraphFromSoftImage(int softImage) { return GameLib::CreateGraphFromSoftImage(softImage); }
int TextGraphics::PlayGraphMovie(int graph) { return GameLib::PlayGraphMovie(graph, 1, 0); }
int TextGraphics::PauseGraphMovie(int graph) { return GameLib::PauseGraphMovie(graph, 0); }
int TextGraphics::SeekGraphMovie(int graph, int milliseconds) { return GameLib::SeekGraphMovie(graph, milliseconds); }
int TextGraphics::TellGraphMovieTime(int graph) { return GameLib::TellGraphMovieTime(graph); }
int TextGraphics::GetGraphMovieState(int graph) { return GameLib::GetGraphMovieState(graph); }
// Volume comes first and the handle second, the reverse of SeekGraphMovie. Both are int, so
// swapped arguments would compile without complaint.
int TextGraphics::SetGraphMovieVolume(int volume, int graph) { return GameLib::SetGraphMovieVolume(volume, graph); }
int TextGraphics::SetGraphMoviePlayRate(int graph, double rate) { return GameLib::SetGraphMoviePlayRate(graph, rate); }
std::uint64_t TextGraphics::MovieClockMicroseconds() { return GameLib::MovieClock_Now(); }
int TextGraphics::DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph) {
  return GameLib::DrawGraphStretchedF(x1, y1, x2, y2, graph, 1);
}
int TextGraphics::DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  int graph) {
  return GameLib::DrawGraphOnQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, 1);
}
int TextGraphics::DrawGraphRotatedXYFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle,
                                         int graph) {
  return GameLib::DrawGraphRotatedXYFast(x, y, cx, cy, scaleX, scaleY, angle, graph, 1, 0, 0);
}
int TextGraphics::DrawGraphRotatedCentred(float x, float y, double scale, double angle, int graph) {
  return GameLib::DrawGraphRotatedF(x, y, scale, angle, graph, 1, 0, 0);
}
int TextGraphics::DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                                 int graph) {
  return GameLib::DrawGraphTiled(x1, y1, x2, y2, scrollX, scrollY, scale, angle, graph, 1);
}
// The cast keeps the colour's 32 bits but changes how they read as a number: 0xFFFFFFFF arrives as
// -1. The line, ellipse and triangle calls do the same.
int TextGraphics::DrawRect(int x1, int y1, int x2, int y2, std::uint32_t color, int fill) {
  return GameLib::DrawRect(x1, y1, x2, y2, static_cast<int>(color), fill);
}
int TextGraphics::DrawLine(int x1, int y1, int x2, int y2, std::uint32_t color, int thickness) {
  return GameLib::DrawLineSegment(x1, y1, x2, y2, static_cast<int>(color), thickness);
}
int TextGraphics::DrawEllipse(int cx, int cy, int rx, int ry, std::uint32_t color, int fill, int thickness) {
  return GameLib::DrawEllipseShape(cx, cy, rx, ry, static_cast<int>(color), fill, thickness);
}
int TextGraphics::DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t color, int fill) {
  return GameLib::DrawTriangleShape(x1, y1, x2, y2, x3, y3, static_cast<int>(color), fill);
}
int TextGraphics::SetDrawTint(int red, int green, int blue) { return GameLib::SetDrawTintRGB(red, green, blue); }
int TextGraphics::EnableMaskScreen(int flag) { return GameLib::EnableMaskScreen(flag); }
int TextGraphics::GetGraphMovieTotalFrames(int graph) { return GameLib::GetGraphMovieTotalFrames(graph); }
std::int64_t TextGraphics::GetGraphMovieFrameTime(int graph) { return GameLib::GetGraphMovieFrameTime(graph); }
// Creates a new image of the given size and copies the current draw target into it, starting at 0,
// 0. The result is a filled image or -1, never a handle whose copy failed.
int TextGraphics::CaptureScreenToGraph(int width, int height) {
  const int graph = GameLib::CreateDrawableGraph(width, height, 0);
  if (graph == -1) return -1;
  // Zero means the copy succeeded. On any other result the new handle must be deleted here, since
  // the caller receives only -1 and could not release it.
  if (GameLib::CaptureDrawTargetToGraph(0, 0, width, height, graph) != 0) {
    GameLib::DeleteGraphHandle(graph);
    return -1;
  }
  // The caller now owns the handle and releases it with DeleteGraph; each capture creates another
  // one.
  return graph;
}
int TextGraphics::DrawGraphAt(int x, int y, int graph) { return GameLib::DrawGraphAt(x, y, graph, 0); }
int TextGraphics::PresentFrame() { return GameLib::PresentFrame(); }

// The choice is made anew on each call, so a reference kept from before SetTextGraphicsForTests
// still points at the earlier object.
TextGraphics& CurrentTextGraphics() { return g_Current != nullptr ? *g_Current : LibraryCalls(); }

// Stores the bare pointer, so the object must outlive its use here. Passing null switches back to
// the library, which a test should do before its substitute is destroyed.
void SetTextGraphicsForTests(TextGraphics* calls) { g_Current = calls; }

}  // namespace GameRuntime
