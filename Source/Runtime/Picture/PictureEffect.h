// What the Effect command does to pictures: colour (flash, pulse, tone,
// blink), position and size (shift, shake, pivot zoom, zoom beats, rotated
// offset, zoom factor, spin), opacity, pattern cycling, the movie of a
// movie picture, pixel filters, copies to other numbers and the mask mark.
//
// Effects are stored in each picture as targets, starts and counters; the
// per-frame step (PictureMove.cpp) advances them and the drawing turns them
// into colour, position, zoom, angle and opacity. Filters work on a private
// drawable copy of a picture's image, so the shared image stays untouched.
#pragma once

#include <cstdint>

namespace GameRuntime {

// Effect kinds that act on number ranges rather than on each picture.
inline constexpr std::int32_t kEffectCopy = 15;
inline constexpr std::int32_t kEffectMove = 16;
inline constexpr std::int32_t kEffectMaskOn = 1001;
inline constexpr std::int32_t kEffectMaskOff = 1002;

// Filter entry types (the first element of a filter entry).
enum PictureFilterType : std::int32_t {
  kFilterHsbRelative = 0,
  kFilterHsbAbsolute = 1,
  kFilterGauss = 2,
  kFilterInvert = 3,
  kFilterLevels = 5,
};

// Applies `kind` to every picture of the live list numbered low..high
// (low is the smaller number). Kinds 15 and 16 copy or move picture p1 to
// the range; kinds 1001 and 1002 set and clear the screen-mask mark. The
// duration is in 60-per-second frames. Unknown kinds change nothing.
void ApplyPictureEffect(std::int32_t low, std::int32_t high, std::int32_t kind, std::int32_t p1, std::int32_t p2,
                        std::int32_t p3, std::int32_t duration);

// Copies picture `source` to every number of low..high, erasing the
// pictures there (they leave the list at the next update). With `move` the
// source is erased first. Nothing when the source does not exist or when
// it is the whole range.
void CopyPictureToRange(std::int32_t low, std::int32_t high, std::int32_t source, bool move);

// The library calls of the filters and the movie kinds. The default
// forwards to the library; tests install a recording double.
class PictureEffectGraphics {
 public:
  virtual ~PictureEffectGraphics() = default;
  virtual int CreateDrawableGraph(int width, int height, bool alpha);
  virtual int GetDrawTarget();
  virtual int SelectDrawTarget(int target);
  virtual int SetBlendMode(int mode, int param);
  virtual int SetDrawTint(int red, int green, int blue);
  virtual int DrawGraphAt(int x, int y, int graph, bool transparent);
  virtual int CreateSubGraph(int x, int y, int width, int height, int graph);
  virtual int DeleteGraph(int graph);
  // The library's colour filters, in place on the whole graph.
  virtual int FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness);
  virtual int FilterGauss(int graph, int pixelWidth, int strength);
  virtual int FilterInvert(int graph);
  virtual int FilterLevel(int graph, int low, int high, int gamma, int outLow, int outHigh);
  virtual int SetMoviePlayRate(int graph, double rate);
  virtual int PlayMovie(int graph, int playType, int restart);
  virtual int PauseMovie(int graph);
  virtual int SeekMovie(int graph, int milliseconds);
  virtual int SetMovieVolume(int volume, int graph);
};

PictureEffectGraphics& CurrentPictureEffectGraphics();
// Installs `calls` (not owned); null puts the library's back. For tests.
void SetPictureEffectGraphicsForTests(PictureEffectGraphics* calls);

}  // namespace GameRuntime
