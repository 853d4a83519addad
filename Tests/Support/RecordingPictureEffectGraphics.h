// A stand-in for the library calls of the picture effects (filter screens,
// filters, movie control). It keeps a journal, one line per call:
//   "Drawable <w> <h> <alpha 0/1> -> <handle>", "Target <graph>",
//   "Blend <mode> <param>", "Tint <r> <g> <b>", "Draw <x> <y> <graph>",
//   "SubGraph <x> <y> <w> <h> <parent> -> <handle>", "Delete <graph>",
//   "Hsb <graph> <mode> <hue> <sat> <bright>", "Gauss <graph> <width> <strength>",
//   "Invert <graph>", "Level <graph> <low> <high> <gamma> <outLow> <outHigh>",
//   "Rate <graph> <rate>", "Play <graph> <type> <restart>", "Pause <graph>",
//   "Seek <graph> <ms>", "Volume <volume> <graph>"
// New handles count from 500. GetDrawTarget answers `drawTarget` and does
// not journal. Constructing the double installs it; destroying it puts
// the library back.
#pragma once

#include <string>
#include <vector>

#include "Runtime/Picture/PictureEffect.h"

namespace testsupport {

class RecordingPictureEffectGraphics final : public GameRuntime::PictureEffectGraphics {
 public:
  RecordingPictureEffectGraphics();
  ~RecordingPictureEffectGraphics() override;
  RecordingPictureEffectGraphics(const RecordingPictureEffectGraphics&) = delete;
  RecordingPictureEffectGraphics& operator=(const RecordingPictureEffectGraphics&) = delete;

  std::vector<std::string> journal;
  int drawTarget = -2;
  int nextHandle = 500;
  bool failDrawable = false;  // CreateDrawableGraph answers -1

  int CreateDrawableGraph(int width, int height, bool alpha) override;
  int GetDrawTarget() override { return drawTarget; }
  int SelectDrawTarget(int target) override;
  int SetBlendMode(int mode, int param) override;
  int SetDrawTint(int red, int green, int blue) override;
  int DrawGraphAt(int x, int y, int graph, bool transparent) override;
  int CreateSubGraph(int x, int y, int width, int height, int graph) override;
  int DeleteGraph(int graph) override;
  int FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) override;
  int FilterGauss(int graph, int pixelWidth, int strength) override;
  int FilterInvert(int graph) override;
  int FilterLevel(int graph, int low, int high, int gamma, int outLow, int outHigh) override;
  int SetMoviePlayRate(int graph, double rate) override;
  int PlayMovie(int graph, int playType, int restart) override;
  int PauseMovie(int graph) override;
  int SeekMovie(int graph, int milliseconds) override;
  int SetMovieVolume(int volume, int graph) override;

 private:
  void Log(const std::string& line) { journal.push_back(line); }
};

}  // namespace testsupport
