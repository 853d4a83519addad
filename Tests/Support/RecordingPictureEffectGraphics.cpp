/*
 * Turns picture-effect calls into text lines and answers them with canned results. Methods that
 * act on a graph format their arguments with Line, pass the text to Log and return 0, while the
 * two that create graphs return a number from nextHandle. Handles are not checked, so a call on a
 * deleted or unknown graph succeeds and is journaled like any other.
 */
#include "Support/RecordingPictureEffectGraphics.h"

#include <sstream>

namespace testsupport {

namespace {

// The comma fold runs left to right, which keeps the arguments in order. Doubles use the stream's
// default format, so a rate of 1.0 is written as "1".
template <typename... Values>
std::string Line(const char* name, Values... values) {
  std::ostringstream out;
  out << name;
  ((out << ' ' << values), ...);
  return out.str();
}

}  // namespace

// The destructor passes nullptr whichever double is installed, so the lifetimes of two doubles
// should not overlap.
RecordingPictureEffectGraphics::RecordingPictureEffectGraphics() { GameRuntime::SetPictureEffectGraphicsForTests(this); }
RecordingPictureEffectGraphics::~RecordingPictureEffectGraphics() {
  GameRuntime::SetPictureEffectGraphicsForTests(nullptr);
}

int RecordingPictureEffectGraphics::CreateDrawableGraph(int width, int height, bool alpha) {
  // A refused creation uses up no number: if the second of three calls fails, the answers are 500,
  // -1, 501.
  const int handle = failDrawable ? -1 : nextHandle++;
  Log(Line("Drawable", width, height, alpha ? 1 : 0, "->", handle));
  return handle;
}
int RecordingPictureEffectGraphics::SelectDrawTarget(int target) {
  Log(Line("Target", target));
  drawTarget = target;
  return 0;
}
int RecordingPictureEffectGraphics::SetBlendMode(int mode, int param) {
  Log(Line("Blend", mode, param));
  return 0;
}
int RecordingPictureEffectGraphics::SetDrawTint(int red, int green, int blue) {
  Log(Line("Tint", red, green, blue));
  return 0;
}
// The transparency flag is left out of the line, so a test cannot check it through the journal.
int RecordingPictureEffectGraphics::DrawGraphAt(int x, int y, int graph, bool /*transparent*/) {
  Log(Line("Draw", x, y, graph));
  return 0;
}
int RecordingPictureEffectGraphics::CreateSubGraph(int x, int y, int width, int height, int graph) {
  // Shares the counter with CreateDrawableGraph but ignores failDrawable.
  const int handle = nextHandle++;
  Log(Line("SubGraph", x, y, width, height, graph, "->", handle));
  return handle;
}
int RecordingPictureEffectGraphics::DeleteGraph(int graph) {
  Log(Line("Delete", graph));
  return 0;
}
int RecordingPictureEffectGraphics::FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) {
  Log(Line("Hsb", graph, hueMode, hue, saturation, brightness));
  return 0;
}
int RecordingPictureEffectGraphics::FilterGauss(int graph, int pixelWidth, int strength) {
  Log(Line("Gauss", graph, pixelWidth, strength));
  return 0;
}
int RecordingPictureEffectGraphics::FilterInvert(int graph) {
  Log(Line("Invert", graph));
  return 0;
}
int RecordingPictureEffectGraphics::FilterLevel(int graph, int low, int high, int gamma, int outLow, int outHigh) {
  Log(Line("Level", graph, low, high, gamma, outLow, outHigh));
  return 0;
}
int RecordingPictureEffectGraphics::SetMoviePlayRate(int graph, double rate) {
  Log(Line("Rate", graph, rate));
  return 0;
}
int RecordingPictureEffectGraphics::PlayMovie(int graph, int playType, int restart) {
  Log(Line("Play", graph, playType, restart));
  return 0;
}
int RecordingPictureEffectGraphics::PauseMovie(int graph) {
  Log(Line("Pause", graph));
  return 0;
}
int RecordingPictureEffectGraphics::SeekMovie(int graph, int milliseconds) {
  Log(Line("Seek", graph, milliseconds));
  return 0;
}
int RecordingPictureEffectGraphics::SetMovieVolume(int volume, int graph) {
  Log(Line("Volume", volume, graph));
  return 0;
}

}  // namespace testsupport
