// Back ends for movie files the library cannot decode itself. First choice:
// a Media Foundation reader pulled frame by frame (planar 4:2:0 pictures),
// with the sound track loaded as a second, streamed handle on the same
// file. Second choice: a DirectShow graph whose last filter is our renderer.
// Because both open by path, archived files get a temporary copy.
#pragma once

#include <cstdint>

#include "DxMovie.h"
#include "standin/dshow.h"
#include "standin/mfobjects.h"

namespace GameLib {

class D_CMovieRender;

inline constexpr std::int32_t kMovieBackendMediaFoundation = 1;
inline constexpr std::int32_t kMovieBackendDirectShow = 2;

// The back-end half of a movie handle; owned by its MovieHandleData.
struct MoviePlatformData {
  std::int32_t Backend;        // kMovieBackend..., 0 while opening
  std::int32_t TempFileFlag;   // the movie path names a temporary copy to delete at close

  // Media Foundation.
  standin::IMFSourceReader* Reader;
  standin::IMFMediaType* NativeType;
  standin::IMFMediaType* RequestType;
  std::int32_t Width, Height;
  std::uint32_t RateNumerator, RateDenominator;
  std::uint32_t AspectNumerator, AspectDenominator;
  std::int64_t LastSampleTime;  // 100-ns units, -1 none
  std::int32_t DecodedFrame;    // -1 none
  std::int64_t Duration;        // 100-ns units
  std::int32_t TotalFrames;
  std::int64_t FrameTime;       // 100-ns units
  std::int32_t WantedFrame;
  std::uint64_t ClockBase;      // microseconds
  std::uint64_t ElapsedTime;    // microseconds
  std::uint8_t* YBuffer;
  std::int32_t YWidth, YHeight, YPitch;
  std::uint8_t* UVBuffer;       // U, V pairs
  std::int32_t UVWidth, UVHeight, UVPitch;
  std::int32_t ImageCurrent;
  std::int32_t NoGraphs;
  std::int32_t GraphsCurrent;

  // DirectShow.
  standin::IGraphBuilder* Graph;
  standin::IMediaControl* Control;
  standin::IMediaSeeking* Seeking;
  standin::IBasicAudio* BasicAudio;
  D_CMovieRender* Renderer;
  std::int64_t DsFrameTime;     // 100-ns units
  std::int64_t DsTotalFrames;
  std::int64_t DsStopPosition;  // 100-ns units
  std::int32_t DsSoughtPaused;  // sought since it last played: it stands where the seek put it
  std::int32_t PlanesHeld;      // the plane buffers hold a frame the renderer gave
};

// How a decoder laid out the three planes of an IYUV sample.
struct MoviePlaneLayout {
  std::int32_t YStride, YRows;
  std::int32_t ChromaStride, ChromaRows;
};
// The first of the known layouts (planes aligned to 16 x 32 down to packed
// tightly) whose size fits a sample of `length` bytes; false when none does.
bool Movie_FindPlaneLayout(int width, int height, std::uint64_t length, MoviePlaneLayout* layout);

// Copies the movie at `path` (read through the file layer, so a file inside
// an archive copies too) to a new private temporary file; the copy's path
// goes to `copyPath` (kMoviePathUnits units). 0, or -1 with no file left
// behind when the source cannot be read or a write comes up short.
int Movie_CopyToTempFile(const char16_t* path, const char16_t* extension, char16_t* copyPath);

// 0 with the movie open on a back end (width and height set), or -1.
int Movie_OpenPlatform(MovieHandleData* movie, const MovieOpenSettings* settings, const char16_t* path, int* width,
                       int* height, int unused, int sizeOnly, int noSound, void* asyncContext);
int Movie_PausePlatform(MovieHandleData* movie);
int Movie_ResumePlatform(MovieHandleData* movie, int playType);
int Movie_SeekPlatform(MovieHandleData* movie, int milliseconds);
int Movie_SetVolumePlatform(MovieHandleData* movie, int volume);
int Movie_SetRatePlatform(MovieHandleData* movie, double rate);
int Movie_TellPlatform(MovieHandleData* movie);
int Movie_GetStatePlatform(MovieHandleData* movie);
int Movie_GetTotalFramesPlatform(MovieHandleData* movie);
int Movie_GetFrameTimePlatform(MovieHandleData* movie);
int Movie_UpdatePlatform(MovieHandleData* movie);
// The device lost the movie's Y and UV graphs' pixels: the next update
// uploads the planes the movie holds again.
void Movie_InvalidateGraphsPlatform(MovieHandleData* movie);
// The current frame as a 32-bit image, brought up to date; null on failure.
const BASEIMAGE* Movie_GetFrameImagePlatform(MovieHandleData* movie);
// Releases everything the back end made, deletes a temporary copy and frees
// the record. Null is ignored.
void Movie_ClosePlatform(MovieHandleData* movie);
int Movie_ShutdownPlatform();

// Media Foundation internals.
int Movie_ConvertMediaFoundationFrame(MovieHandleData* movie, int wantImage, int wantGraphs, void* asyncContext);
int Movie_AdvanceMediaFoundationFrames(MovieHandleData* movie, int count);
int Movie_SeekMediaFoundationFrame(MovieHandleData* movie, int frame);

}  // namespace GameLib
