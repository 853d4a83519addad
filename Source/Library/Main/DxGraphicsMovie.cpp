// Graphs fed by movies: the load request's movie fallback, the frame update
// the movie calls, and the play controls that forward to the movie behind a
// graph. A graph without a movie takes every control as done.
#include "DxGraphics.h"
#include "DxLog.h"

namespace GameLib {

namespace {

// The movie behind a graph: -1 for a graph without one, -2 for a bad graph.
int MovieOf(int graph) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr) return -2;
  return data->image->movieHandle;
}

// Minimal: the movie layer offers no play controls yet, and no graph can be
// given a movie (the fallback below refuses), so a control never reaches a
// movie. Once the layer has them, each wrapper forwards to its control.
int ForwardToMovie(int /*movie*/) { return -1; }

}  // namespace

int PlayGraphMovie(int graph, int /*playType*/, int /*restart*/) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int PauseGraphMovie(int graph, int /*flag*/) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int SeekGraphMovie(int graph, int /*milliseconds*/) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int TellGraphMovieTime(int graph) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int SetGraphMovieVolume(int /*volume*/, int graph) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int SetGraphMoviePlayRate(int graph, double /*rate*/) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int GetGraphMovieState(int graph) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

int GetGraphMovieTotalFrames(int graph) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

std::int64_t GetGraphMovieFrameTime(int graph) {
  const int movie = MovieOf(graph);
  return movie == -2 ? -1 : movie == -1 ? 0 : ForwardToMovie(movie);
}

// Minimal: the movie layer opens no movies yet, so the fallback reports the
// file as unreadable, as a failed open does.
int Graphics_OpenMovieForGraph(GraphLoadRequest* /*request*/, int /*graph*/, const char16_t* fileName,
                               const void* /*memImage*/, int /*memSize*/, int /*textureSwitch*/, int /*option*/,
                               void* /*asyncContext*/) {
  if (fileName != nullptr) AddLogFormatUTF16(u"Image File Load Error : %s \n", fileName);
  return -1;
}

// Minimal: without movies no graph is fed by one, so there is never a frame
// to bring over; a bad graph is ignored as the frame callback must.
int Graphics_UpdateGraphFromMovie(void* /*movieData*/, int graph) {
  GetGraphHandleData(graph);
  return 0;
}

}  // namespace GameLib
