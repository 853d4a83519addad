// Graphs fed by movies: the load request's movie fallback, the frame update
// the movie calls, and the play controls that forward to the movie behind a
// graph. A graph without a movie takes every control as done.
//
// A movie's frame reaches its graph in one of two forms: as a 32-bit image
// transferred into the graph's own image (software graphs, and devices
// without shaders), or, on a device whose shaders allow it, as a Y graph and
// a UV graph that the YUV-to-RGB filter turns into the graph's colour on the
// device. Device surfaces are never made here.
#include <cstdint>

#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxMemImg.h"
#include "DxMovie.h"
#include "DxMovieTheora.h"

namespace GameLib {

namespace {

// The movie behind a graph: -1 for a graph without one, -2 for a bad graph.
int MovieOf(int graph) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr) return -2;
  return data->image->movieHandle;
}

// The graph movie's controls: -1 for a bad graph, 0 for a graph without a
// movie, else what the movie's own control gives.
template <class Control>
auto Forward(int graph, Control control) -> decltype(control(0)) {
  const int movie = MovieOf(graph);
  if (movie == -2) return -1;
  if (movie == -1) return 0;
  return control(movie);
}

void FrameCallback(MovieHandleData* movie, void* graph) {
  Graphics_UpdateGraphFromMovie(movie, static_cast<int>(reinterpret_cast<std::intptr_t>(graph)));
}

}  // namespace

int PlayGraphMovie(int graph, int playType, int restart) {
  return Forward(graph, [&](int movie) { return PlayMovieHandle(movie, playType, restart); });
}

int PauseGraphMovie(int graph, int flag) {
  return Forward(graph, [&](int movie) { return PauseMovieHandle(movie, flag); });
}

int SeekGraphMovie(int graph, int milliseconds) {
  return Forward(graph, [&](int movie) { return SeekMovieHandle(movie, milliseconds); });
}

int TellGraphMovieTime(int graph) {
  return Forward(graph, [](int movie) { return TellMovieHandle(movie); });
}

int SetGraphMovieVolume(int volume, int graph) {
  return Forward(graph, [&](int movie) { return SetMovieHandleVolume(volume, movie); });
}

int SetGraphMoviePlayRate(int graph, double rate) {
  return Forward(graph, [&](int movie) { return SetMovieHandlePlayRate(movie, rate); });
}

int GetGraphMovieState(int graph) {
  return Forward(graph, [](int movie) { return GetMovieHandleState(movie); });
}

int GetGraphMovieTotalFrames(int graph) {
  return Forward(graph, [](int movie) { return GetMovieHandleTotalFrames(movie); });
}

std::int64_t GetGraphMovieFrameTime(int graph) {
  return Forward(graph, [](int movie) { return static_cast<std::int64_t>(GetMovieHandleFrameTime(movie)); });
}

void Graphics_AdvanceGraphMovie(const GraphHandleData* graph) {
  if (graph != nullptr && graph->image != nullptr && graph->image->movieHandle >= 0)
    UpdateMovieHandle(graph->image->movieHandle, 0);
}

int Graphics_OpenMovieForGraph(GraphLoadRequest* request, int graph, const char16_t* fileName, const void* memImage,
                               int memSize, int /*textureSwitch*/, int /*option*/, void* asyncContext) {
  MovieOpenSettings settings;
  InitMovieOpenParams(&settings);
  int width = 0;
  int height = 0;
  // The movie stays loading until its graph is set up: the window's thread
  // may walk the movies meanwhile (a deactivation pauses them), and a
  // movie whose graph fails goes with it unseen.
  const int movie = OpenMovieForGraphHeld(graph, &settings, fileName, memImage,
                                          memImage != nullptr && memSize > 0 ? static_cast<std::uint64_t>(memSize) : 0,
                                          &width, &height, 0, asyncContext);
  if (movie < 0) {
    AddLogFormatUTF16(u"Image File Load Error : %s \n", fileName != nullptr ? fileName : u"");
    return -1;
  }
  const auto* data = reinterpret_cast<const MovieHandleData*>(Handle_GetData(movie));
  const bool splitAlpha = data->Settings.RightHalfAlpha != 0;
  // The library's decoder gives frames without alpha; only the platform's
  // decoders could keep one.
  const bool frameAlpha = data->TheoraFlag == 0 && data->Settings.KeepAlpha != 0;

  GraphSetupParams params = request->params.setup;
  params.colorBits = ScreenModeSettings.colorBits != 0 ? ScreenModeSettings.colorBits : 16;
  params.alphaChannel = frameAlpha ? 1 : 0;
  params.floatChannels = params.channelCount = params.channelBits = 0;
  params.alphaTest = 0;
  params.cubeMap = 0;
  params.mipLevels = 0;
  params.passThrough5 = 0;
  params.passThrough6 = 1;
  params.passThrough7 = 0;
  params.furtherSwitch = 1;
  // A graph the device can draw into takes converted frames on the device.
  if ((data->TheoraFlag != 0 && GraphicsApiSelector == 1) ||
      (!splitAlpha && GraphicsSystemFlags.shadersAvailable != 0 && !frameAlpha)) {
    params.drawableAlpha = params.drawableFloat = params.drawableDepthBuffer = params.drawableMipLevels =
        params.drawableChannelCount = params.depthBufferBits = params.multisampleCount = params.multisampleQuality = 0;
    params.drawable = 1;
  }
  if (Graphics_SetupGraphHandle(params, graph, splitAlpha ? width / 2 : width, height, splitAlpha || frameAlpha ? 1 : 0,
                                0, 0, 0, 0) < 0) {
    AddLogFormatUTF16(u"Graph Handle Setup Error : %s", fileName != nullptr ? fileName : u"");
    // Nothing holds the movie yet: it goes with the failed set-up.
    Movie_EndHeldOpen(movie, false, nullptr, nullptr);
    return -1;
  }
  // The graph shows transparent black until the first frame arrives. (This
  // may run as a loading job of this very graph, so it is not looked up
  // through the waiting path.)
  GraphHandleData* graphData = GetGraphHandleData(graph, 1);
  if (graphData->image->desc.deviceImage != 0) {
    Graphics_FillGraph(graphData, 0, 0, 0, 0);
  } else {
    MemImg_FillRaw(&graphData->image->softImage, nullptr, 0);
  }
  graphData->image->movieHandle = movie;
  return Movie_EndHeldOpen(movie, true, &FrameCallback, reinterpret_cast<void*>(static_cast<std::intptr_t>(graph)));
}

namespace {

// Turns the movie's Y and UV graphs into the colour of the graph (filter 14),
// or for split frames the left half's colour with the right half's luma as
// alpha (filter 16), in the range the frames are coded in.
int ConvertYuvGraphs(int yGraph, int uvGraph, int graph, bool split, YuvRange range) {
  int width = 0;
  int height = 0;
  if (GetGraphSize(yGraph, &width, &height) != 0) return -1;
  const auto kind = split ? GraphFilterType::YuvToRgbUVRightAlpha : GraphFilterType::YuvToRgbUV;
  return ApplyGraphFilterCore(0, yGraph, -1, graph, 0, static_cast<int>(kind), 0, 0, split ? width / 2 : width, height,
                              0, 0, static_cast<int>(range), 0, 0, 0, 0, 0, uvGraph);
}

}  // namespace

int Graphics_UpdateGraphFromMovie(void* movieData, int graph) {
  auto* movie = static_cast<MovieHandleData*>(movieData);
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (movie == nullptr || data == nullptr || data->image == nullptr) return 0;
  const bool split = movie->Settings.RightHalfAlpha != 0;
  // A device graph the device can draw into takes the frame as Y and UV
  // graphs converted by the YUV filter, when the device's shaders allow it.
  const bool device = data->image->desc.deviceImage != 0;
  const bool yuv =
      device && data->image->desc.drawable != 0 && GraphicsSystemFlags.shadersAvailable != 0 && Movie_GraphsPossible();
  const BASEIMAGE* frame = movie->CurrentImage;
  if (movie->TheoraFlag != 0) {
    TheoraDecoder* theora = movie->Theora;
    // A decoder that keeps its frame in a device surface hands it over on
    // the device; the split halves still need the filter.
    const bool surface = device && !split && theora->SurfaceEnabled != 0 && theora->SurfaceLost == 0;
    const bool graphs = !surface && yuv && theora->NoYUVGraphs == 0;
    // Nothing to bring over unless a new frame was decoded, except the
    // first frame, which the graph must show as soon as it is drawn.
    const bool decoded =
        Theora_UpdateFrame(theora, graphs || surface ? 0 : 1, graphs ? 1 : 0, surface ? 1 : 0, nullptr) != 0;
    if (!decoded && movie->FirstFrameDelivered != 0) return 0;
    movie->FirstFrameDelivered = 1;
    if (surface) return Graphics_GraphCallbackDevicePart(graph, movie);
    if (graphs && theora->GraphsCurrent != 0)
      return ConvertYuvGraphs(theora->YGraph, theora->UVGraph, graph, split, YuvRange::Studio);
    // The graphs could not be had: the frame goes over as pixels.
    frame = Theora_GetFrameImage(theora);
  } else if (yuv && movie->YGraph >= 0 && movie->UVGraph >= 0) {
    return ConvertYuvGraphs(movie->YGraph, movie->UVGraph, graph, split, movie->FrameRange);
  } else if (movie->Platform != nullptr) {
    frame = GetMovieFrameImage(movie->Header.Handle);
  }
  if (frame == nullptr || frame->Pixels == nullptr) return 0;

  // Split frames: the left half is the picture, the right half its alpha.
  const int width = split ? frame->Width / 2 : frame->Width;
  BASEIMAGE alpha{};
  if (split) {
    alpha = *frame;
    alpha.Pixels =
        static_cast<std::uint8_t*>(frame->Pixels) + static_cast<std::size_t>(width) * frame->ColorData.PixelBytes;
    alpha.Width = width;
  }
  const standin::RECT source{0, 0, width, frame->Height};
  return Graphics_TransferBaseImage(source, 0, 0, graph, frame, split ? &alpha : nullptr, 0, 0);
}

}  // namespace GameLib
