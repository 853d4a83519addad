// Movies through the platform's media frameworks.
//
// Media Foundation: the back end pulls IYUV samples from a source reader in
// frame order and keeps its own microsecond clock, as the Theora path does;
// a later frame is reached by reading on, an earlier one by a seek. The
// sound track is the same file loaded again as a stream sound that only the
// Media Foundation sound decoder may read.
//
// DirectShow: a filter graph renders the file into our renderer filter and
// plays it on its own clock; each update takes the renderer's newest frame
// into the movie's own image.
//
// Both back ends open files by path, so a movie the platform cannot open
// where it lies (inside an archive) is copied to a private temporary file,
// deleted again when the movie closes.
#include "Windows/DxMovieWin.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DxFile.h"
#include "DxGraphicsDispatch.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxMovieTheora.h"
#include "DxSound.h"
#include "DxSoundConvert.h"
#include "DxSystem.h"
#include "Windows/DxFileWin.h"
#include "Windows/DxUseCStrmBaseFilter.h"
#include "Windows/DxWinAPI.h"

namespace GameLib {

namespace {

using standin::HRESULT;

constexpr std::int64_t kUnitsPerSecond = 10000000;  // Media Foundation times are in 100-ns units
constexpr std::int64_t kDefaultFrameTime = 166666;  // 60 frames a second, for files that give no rate
constexpr std::size_t kCopyChunk = 1048576;

// Whether this back end started Media Foundation: 0 not yet, 1 done, -1 failed.
int g_mfStarted = 0;

template <typename Object>
void ReleaseObject(Object** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

bool MediaFoundationPresent() {
  const WinAPIFunctionTable& t = WinAPIData;
  return t.MfplatDLL != nullptr && t.MfreadwriteDLL != nullptr && t.MFStartupFunc != nullptr &&
         t.MFCreateMediaTypeFunc != nullptr && t.MFCreateSourceReaderFromURLFunc != nullptr;
}

std::int32_t RoundUp(std::int32_t value, std::int32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

std::uint32_t High(std::uint64_t pair) { return static_cast<std::uint32_t>(pair >> 32); }
std::uint32_t Low(std::uint64_t pair) { return static_cast<std::uint32_t>(pair); }

// Copies `path` into the record's path, with every '/' turned into '\'.
void StorePath(MovieHandleData* m, const char16_t* path) {
  std::size_t units = 0;
  for (; path[units] != 0 && units + 1 < kMoviePathUnits; ++units)
    m->Path[units] = path[units] == u'/' ? u'\\' : path[units];
  m->Path[units] = 0;
}

bool Loops(const MovieHandleData* m) { return (m->PlayType & kMoviePlayLoopBit) != 0; }

// ---- Media Foundation ----------------------------------------------------------------------------

void FreePlaneBuffers(MoviePlatformData* p) {
  DXFREE(p->YBuffer);
  DXFREE(p->UVBuffer);
  p->YBuffer = nullptr;
  p->UVBuffer = nullptr;
  p->PlanesHeld = 0;
}

void FreeMediaFoundation(MoviePlatformData* p) {
  ReleaseObject(&p->Reader);
  ReleaseObject(&p->NativeType);
  ReleaseObject(&p->RequestType);
  FreePlaneBuffers(p);
}

// The frame a sample shows: its time plus a quarter frame (for rounding)
// times the frame rate, with the rate as a 12-bit fixed-point factor.
std::int32_t SampleFrame(const MoviePlatformData* p, std::int64_t time) {
  const std::int64_t shifted = time + p->FrameTime / 4;
  if (shifted <= 0) return 0;
  const std::uint64_t rate = static_cast<std::uint64_t>(p->RateNumerator) * 4096 / p->RateDenominator;
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(MulDivU64(static_cast<std::uint64_t>(shifted), rate, 40960000000ull), 0x7FFFFFFF));
}

// The frame rate as the clock uses it: 16.16 fixed point, at least 1.
std::uint64_t FrameRate16(const MoviePlatformData* p) {
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(p->RateNumerator) * 65536 / p->RateDenominator, 1);
}

// Microseconds of play at which `frame` begins, as the update's clock
// counts them (a start truncated from the exact rate can fall in the frame
// before, which the update would seek back to).
std::uint64_t FrameStartMicroseconds(const MoviePlatformData* p, std::int32_t frame) {
  return MovieClock_FrameStart(static_cast<std::uint64_t>(std::max(frame, 0)), FrameRate16(p));
}

// The Media Foundation clock's time within the wanted frame.
std::uint64_t TimeInWantedFrame(const MovieHandleData* m) {
  const MoviePlatformData* p = m->Platform;
  return MovieClock_TimeInFrame(p->ElapsedTime, static_cast<std::uint64_t>(std::max(p->WantedFrame, 0)),
                                static_cast<std::uint64_t>(std::max(p->TotalFrames, 1)), Loops(m), FrameRate16(p));
}

bool SetReaderPosition(MoviePlatformData* p, std::int64_t position) {
  standin::PROPVARIANT value{};
  value.vt = standin::VT_I8;
  value.hVal.QuadPart = position;
  return p->Reader->SetCurrentPosition(standin::GUID_NULL, value) == standin::S_OK;
}

// Copies one IYUV sample into the Y buffer and the interleaved UV buffer.
bool TakeSample(MoviePlatformData* p, standin::IMFSample* sample) {
  standin::IMFMediaBuffer* buffer = nullptr;
  if (sample->GetBufferByIndex(0, &buffer) != standin::S_OK || buffer == nullptr) return false;
  standin::BYTE* data = nullptr;
  standin::DWORD length = 0;
  if (buffer->Lock(&data, nullptr, &length) != standin::S_OK) {
    buffer->Release();
    return false;
  }
  MoviePlaneLayout layout{};
  const bool fits = Movie_FindPlaneLayout(p->Width, p->Height, length, &layout);
  if (fits) {
    for (int row = 0; row < p->YHeight; ++row)
      std::memcpy(p->YBuffer + static_cast<std::size_t>(row) * p->YPitch,
                  data + static_cast<std::size_t>(row) * layout.YStride, static_cast<std::size_t>(p->YWidth));
    const standin::BYTE* u = data + static_cast<std::size_t>(layout.YStride) * layout.YRows;
    const standin::BYTE* v = u + static_cast<std::size_t>(layout.ChromaStride) * layout.ChromaRows;
    for (int row = 0; row < p->UVHeight; ++row) {
      std::uint8_t* out = p->UVBuffer + static_cast<std::size_t>(row) * p->UVPitch;
      const std::size_t at = static_cast<std::size_t>(row) * layout.ChromaStride;
      for (int column = 0; column < p->UVWidth; ++column) {
        out[2 * column] = u[at + column];
        out[2 * column + 1] = v[at + column];
      }
    }
  }
  buffer->Unlock();
  buffer->Release();
  return fits;
}

void ConvertBuffersToImage(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  TheoraStockEntry entry{};
  entry.YPlane = p->YBuffer;
  entry.UVPlane = p->UVBuffer;
  entry.YWidth = p->YWidth;
  entry.YHeight = p->YHeight;
  entry.YStride = p->YPitch;
  entry.UVWidth = p->UVWidth;
  entry.UVHeight = p->UVHeight;
  entry.UVRowBytes = p->UVPitch;
  Theora_ConvertToXRGB(entry, 0, 0, p->Width, p->Height, static_cast<std::uint8_t*>(m->FrameImage.Pixels),
                       m->FrameImage.Pitch, m->FrameRange);
  p->ImageCurrent = 1;
}

// Whether the frames go out as Y and UV graphs rather than as the image.
bool GraphsWanted(const MoviePlatformData* p) { return p->NoGraphs == 0 && Movie_GraphsPossible(); }

// Uploads the planes in the movie's buffers as its Y and UV graphs; they are
// current when both went up.
void UploadHeldPlanes(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  const MoviePlanes planes{p->YBuffer,  p->YPitch,  p->YWidth,  p->YHeight,
                           p->UVBuffer, p->UVPitch, p->UVWidth, p->UVHeight};
  p->GraphsCurrent = Movie_UploadYuvGraphs(planes, &m->YGraph, &m->UVGraph) == 0 ? 1 : 0;
}

// The buffers hold the planes of the frame the movie shows.
bool HoldsCurrentPlanes(const MoviePlatformData* p) {
  if (!GraphsWanted(p) || p->YBuffer == nullptr || p->UVBuffer == nullptr) return false;
  if (p->Backend == kMovieBackendMediaFoundation) return p->DecodedFrame >= 0 && p->DecodedFrame == p->WantedFrame;
  return p->PlanesHeld != 0;
}

// Brings the wanted frame over in the form the frames go out in.
int ConvertWanted(MovieHandleData* m) {
  const bool graphs = GraphsWanted(m->Platform);
  return Movie_ConvertMediaFoundationFrame(m, graphs ? 0 : 1, graphs ? 1 : 0, nullptr);
}

// The sample range of the frames the reader hands out: the nominal range
// of its current type, else of the stream's own type. A type that does not
// say is studio range, as video is coded unless marked.
YuvRange MediaFoundationRange(standin::IMFSourceReader* reader, standin::IMFMediaType* native) {
  standin::UINT32 range = standin::MFNominalRange_Unknown;
  standin::IMFMediaType* current = nullptr;
  if (reader->GetCurrentMediaType(standin::MF_SOURCE_READER_FIRST_VIDEO_STREAM, &current) == standin::S_OK &&
      current != nullptr) {
    if (current->GetUINT32(standin::MF_MT_VIDEO_NOMINAL_RANGE, &range) != standin::S_OK)
      range = standin::MFNominalRange_Unknown;
    current->Release();
  }
  if (range == standin::MFNominalRange_Unknown &&
      native->GetUINT32(standin::MF_MT_VIDEO_NOMINAL_RANGE, &range) != standin::S_OK)
    range = standin::MFNominalRange_Unknown;
  return range == standin::MFNominalRange_0_255 ? YuvRange::Full : YuvRange::Studio;
}

int LoadMediaFoundationSound(const char16_t* path) {
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  params.KeepFlag = 1;
  params.DecoderVariant = 1;
  params.DecoderDisableBits = ~kSoundConvertSkipMediaFoundation;
  params.LoadKind = 3;
  return LoadSoundFile(&params, path, 1, -1, 0, nullptr);
}

int Movie_OpenMediaFoundation(MovieHandleData* m, const char16_t* path, int* width, int* height, int sizeOnly,
                        int noSound) {
  MoviePlatformData* p = m->Platform;
  p->LastSampleTime = -1;
  p->DecodedFrame = -1;
  if (!MediaFoundationPresent()) return -1;
  if (g_mfStarted == 0)
    g_mfStarted = WinAPIData.MFStartupFunc(standin::MF_VERSION, standin::MFSTARTUP_FULL) == standin::S_OK ? 1 : -1;
  if (g_mfStarted != 1) return -1;

  StorePath(m, path);
  if (WinAPIData.MFCreateSourceReaderFromURLFunc(reinterpret_cast<standin::LPCWSTR>(m->Path), nullptr, &p->Reader) !=
      standin::S_OK) {
    p->Reader = nullptr;
    if (p->TempFileFlag != 0) return -1;
    char16_t copy[kMoviePathUnits];
    if (Movie_CopyToTempFile(path, nullptr, copy) != 0) return -1;
    std::memcpy(m->Path, copy, sizeof(copy));
    p->TempFileFlag = 1;
    if (WinAPIData.MFCreateSourceReaderFromURLFunc(reinterpret_cast<standin::LPCWSTR>(m->Path), nullptr,
                                                   &p->Reader) != standin::S_OK) {
      p->Reader = nullptr;
      WinAPI_DeleteFile(m->Path);
      p->TempFileFlag = 0;
      return -1;
    }
  }

  auto fail = [&] {
    FreeMediaFoundation(p);
    return -1;
  };
  constexpr standin::DWORD kVideo = standin::MF_SOURCE_READER_FIRST_VIDEO_STREAM;
  standin::UINT64 pair = 0;
  if (p->Reader->GetNativeMediaType(kVideo, 0, &p->NativeType) != standin::S_OK ||
      p->NativeType->GetUINT64(standin::MF_MT_FRAME_SIZE, &pair) != standin::S_OK)
    return fail();
  p->Width = static_cast<std::int32_t>(High(pair));
  p->Height = static_cast<std::int32_t>(Low(pair));
  if (p->Width <= 0 || p->Height <= 0 || p->Width > 16384 || p->Height > 16384) return fail();
  if (sizeOnly != 0) {
    if (width != nullptr) *width = p->Width;
    if (height != nullptr) *height = p->Height;
    return 0;
  }
  if (p->NativeType->GetUINT64(standin::MF_MT_FRAME_RATE, &pair) != standin::S_OK) return fail();
  p->RateNumerator = High(pair);
  p->RateDenominator = Low(pair);
  if (p->NativeType->GetUINT64(standin::MF_MT_PIXEL_ASPECT_RATIO, &pair) != standin::S_OK) pair = 1ull << 32 | 1;
  p->AspectNumerator = High(pair);
  p->AspectDenominator = Low(pair);
  if (p->RateNumerator == 0 || p->RateDenominator == 0) return fail();

  standin::PROPVARIANT duration{};
  if (p->Reader->GetPresentationAttribute(standin::MF_SOURCE_READER_MEDIASOURCE, standin::MF_PD_DURATION,
                                          &duration) != standin::S_OK)
    return fail();
  p->Duration = static_cast<std::int64_t>(duration.uhVal.QuadPart & 0x7FFFFFFFFFFFFFFFull);
  // To the nearest frame: a duration kept in whole 100-ns units falls a
  // hair short of the last frame's end wherever frames do not end on one
  // (32 frames at 30000/1001 last 10,677,333.3 units), and cut down it
  // would lose that frame.
  const std::uint64_t halfFrames = MulDivU64(2 * static_cast<std::uint64_t>(p->Duration), p->RateNumerator,
                                             static_cast<std::uint64_t>(p->RateDenominator) * kUnitsPerSecond);
  p->TotalFrames = static_cast<std::int32_t>(std::min<std::uint64_t>((halfFrames + 1) / 2, 0x7FFFFFFF));
  if (p->TotalFrames <= 0) return fail();

  if (WinAPIData.MFCreateMediaTypeFunc(&p->RequestType) != standin::S_OK) return fail();
  standin::IMFMediaType* t = p->RequestType;
  t->SetGUID(standin::MF_MT_MAJOR_TYPE, standin::MFMediaType_Video);
  t->SetGUID(standin::MF_MT_SUBTYPE, standin::MFVideoFormat_IYUV);
  t->SetUINT32(standin::MF_MT_DEFAULT_STRIDE, static_cast<standin::UINT32>(p->Width));
  t->SetUINT64(standin::MF_MT_FRAME_RATE, static_cast<std::uint64_t>(p->RateNumerator) << 32 | p->RateDenominator);
  t->SetUINT64(standin::MF_MT_FRAME_SIZE, static_cast<std::uint64_t>(p->Width) << 32 | static_cast<std::uint32_t>(p->Height));
  t->SetUINT32(standin::MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  t->SetUINT64(standin::MF_MT_PIXEL_ASPECT_RATIO,
               static_cast<std::uint64_t>(p->AspectNumerator) << 32 | p->AspectDenominator);
  if (p->Reader->SetCurrentMediaType(kVideo, nullptr, t) != standin::S_OK) return fail();
  m->FrameRange = MediaFoundationRange(p->Reader, p->NativeType);
  p->FrameTime = static_cast<std::int64_t>(p->RateDenominator) * kUnitsPerSecond / p->RateNumerator;

  if (BaseImage_CreateXRGB8(p->Width, p->Height, &m->FrameImage) != 0) return fail();
  std::memset(m->FrameImage.Pixels, 0, static_cast<std::size_t>(m->FrameImage.Pitch) * p->Height);
  m->FramePixelsBorrowed = 0;
  p->YWidth = p->Width;
  p->YHeight = p->Height;
  p->YPitch = RoundUp(p->Width, 16);
  p->UVWidth = p->Width / 2;
  p->UVHeight = p->Height / 2;
  p->UVPitch = RoundUp(p->Width, 16);
  p->YBuffer = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(p->YPitch) * p->YHeight));
  p->UVBuffer = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(p->UVPitch) * std::max(p->UVHeight, 1)));
  if (p->YBuffer == nullptr || p->UVBuffer == nullptr) {
    BaseImage_Free(&m->FrameImage);
    return fail();
  }
  // Y and UV graphs are made whenever the device's shaders allow them.
  p->NoGraphs = 0;
  if (width != nullptr) *width = p->Width;
  if (height != nullptr) *height = p->Height;

  m->SoundHandle = -1;
  if (noSound == 0) {
    m->SoundHandle = LoadMediaFoundationSound(m->Path);
    if (m->SoundHandle >= 0) {
      m->SoundFrequency = GetSoundHandleFrequency(m->SoundHandle);
      m->SoundTotalTime = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(GetSoundHandleTotalTime(m->SoundHandle), 0, 0x7FFFFFFF));
    }
  }
  m->SoundOutlastsPicture = 0;
  p->WantedFrame = 0;
  p->Backend = kMovieBackendMediaFoundation;
  ConvertWanted(m);
  return 0;
}

// ---- DirectShow ----------------------------------------------------------------------------------

template <typename Interface>
Interface* QueryGraph(standin::IGraphBuilder* graph, const standin::GUID& iid) {
  void* found = nullptr;
  if (graph->QueryInterface(iid, &found) != standin::S_OK) return nullptr;
  return static_cast<Interface*>(found);
}

// Releases the graph and its interfaces, then the renderer: the graph drops
// its own reference on the renderer first, so ours is the last.
void FreeDirectShow(MoviePlatformData* p) {
  if (p->Control != nullptr) p->Control->Stop();
  ReleaseObject(&p->BasicAudio);
  ReleaseObject(&p->Seeking);
  ReleaseObject(&p->Control);
  ReleaseObject(&p->Graph);
  if (p->Renderer != nullptr) p->Renderer->Release();
  p->Renderer = nullptr;
}

// The file's extension (after the last '.' of its name), or none.
const char16_t* Extension(const char16_t* path) {
  const char16_t* dot = nullptr;
  for (const char16_t* c = path; *c != 0; ++c) {
    if (*c == u'.') dot = c;
    if (*c == u'\\' || *c == u'/') dot = nullptr;
  }
  return dot != nullptr && dot[1] != 0 ? dot + 1 : nullptr;
}

int Movie_OpenDirectShow(MovieHandleData* m, const char16_t* path, int* width, int* height, int keepAlpha) {
  MoviePlatformData* p = m->Platform;
  std::u16string failure;
  auto fail = [&](const std::u16string& text) {
    FreeDirectShow(p);
    if (p->TempFileFlag != 0) {
      WinAPI_DeleteFile(m->Path);
      p->TempFileFlag = 0;
    }
    AddLogTextUTF16(text.c_str());
    return -1;
  };

  void* made = nullptr;
  if (WinAPIData.CoCreateInstanceFunc == nullptr ||
      WinAPIData.CoCreateInstanceFunc(standin::CLSID_FilterGraph, nullptr, standin::CLSCTX_INPROC_SERVER,
                                      standin::IID_IGraphBuilder, &made) != standin::S_OK ||
      made == nullptr)
    return fail(u"CoCreateInstance Error : CLSID_FilterGraph\n");
  p->Graph = static_cast<standin::IGraphBuilder*>(made);
  standin::HRESULT result = standin::S_OK;
  p->Renderer = CreateMovieRenderFilter(nullptr, &result);
  if (p->Renderer == nullptr || result != standin::S_OK ||
      p->Graph->AddFilter(p->Renderer, u"MovieRenderer") != standin::S_OK)
    return fail(u"Could not add renderer filter to graph!\n");
  // Where the device's shaders allow, the renderer also splits each frame
  // into planes, which go out as Y and UV graphs. It still refreshes the
  // 32-bit image with every frame, so that whatever reads the image (a
  // software or split-alpha graph, the frame image query) sees the frame of
  // now rather than the first one.
  p->Renderer->AlwaysConvert = 1;
  p->NoGraphs = 0;
  if ((p->BasicAudio = QueryGraph<standin::IBasicAudio>(p->Graph, standin::IID_IBasicAudio)) == nullptr)
    return fail(u"QueryInterface Error : IID_IBasicAudio\n");
  if ((p->Control = QueryGraph<standin::IMediaControl>(p->Graph, standin::IID_IMediaControl)) == nullptr)
    return fail(u"QueryInterface Error : IID_IMediaControl\n");
  if ((p->Seeking = QueryGraph<standin::IMediaSeeking>(p->Graph, standin::IID_IMediaSeeking)) == nullptr)
    return fail(u"QueryInterface Error : IID_IMediaSeeking\n");

  StorePath(m, path);
  failure = u"Movie File Open Error : ";
  failure += m->Path;
  failure += u"\n";
  const FileStreamHandle file = FileStream_Open(path, 0, 1, 0);
  if (file == 0) return fail(failure);
  const bool archived = FileStream_IsInArchive(file) != 0;
  FileStream_Close(file);
  if (archived) {
    if (p->TempFileFlag != 0) return fail(failure);
    char16_t copy[kMoviePathUnits];
    if (Movie_CopyToTempFile(path, Extension(path), copy) != 0) return fail(failure);
    std::memcpy(m->Path, copy, sizeof(copy));
    p->TempFileFlag = 1;
  }
  if (p->Graph->RenderFile(reinterpret_cast<standin::LPCWSTR>(m->Path), nullptr) != standin::S_OK)
    return fail(failure);

  D_CMovieRender* r = p->Renderer;
  if (r->MediaTypeSet == 0) return fail(failure);
  m->FrameRange = r->Range;
  standin::LONGLONG stop = 0;
  standin::LONGLONG frames = 0;
  standin::LONGLONG duration = 0;
  p->Seeking->GetStopPosition(&stop);
  if (p->Seeking->SetTimeFormat(&standin::TIME_FORMAT_FRAME) == standin::S_OK) {
    p->Seeking->GetStopPosition(&frames);
    p->Seeking->SetTimeFormat(&standin::TIME_FORMAT_MEDIA_TIME);
  }
  p->Seeking->GetDuration(&duration);
  p->DsStopPosition = stop;
  p->DsTotalFrames = frames;
  p->DsFrameTime = duration == 0 || frames <= 0 ? kDefaultFrameTime : stop / frames;
  // The movie layer counts frames by a rate: one frame per frame time.
  p->TotalFrames = static_cast<std::int32_t>(std::clamp<standin::LONGLONG>(frames, 0, 0x7FFFFFFF));
  p->RateNumerator = static_cast<std::uint32_t>(kUnitsPerSecond);
  p->RateDenominator = static_cast<std::uint32_t>(std::max<std::int64_t>(p->DsFrameTime, 1));

  // The frame image is the movie's own copy of the renderer's frame, taken
  // under the renderer's lock; its pixels never belong to the renderer.
  // It keeps the renderer's pixel format: RGB as it came, YUV as 32-bit.
  ColorData described{};
  switch (r->FormatCode) {
    case MovieRenderFormat_RGB24: ColorData_SetRGB24(&described); break;
    case MovieRenderFormat_RGB32:
      if (keepAlpha != 0)
        ColorData_SetARGB8(&described);
      else
        ColorData_SetXRGB8(&described);
      break;
    case MovieRenderFormat_RGB565: ColorData_SetR5G6B5(&described); break;
    case MovieRenderFormat_RGB555: ColorData_SetX1R5G5B5(&described); break;
    case MovieRenderFormat_RGB8:
      ColorData_SetPalette8(&described);
      for (int i = 0; i < 256; ++i)
        described.Palette[i] =
            ColorPaletteEntry{r->Palette[i].rgbBlue, r->Palette[i].rgbGreen, r->Palette[i].rgbRed, 255};
      break;
    default: ColorData_SetXRGB8(&described); break;
  }
  if (BaseImage_CreateFromColorData(r->Width, r->Height, &m->FrameImage, &described) != 0) return fail(failure);
  std::memset(m->FrameImage.Pixels, 0, static_cast<std::size_t>(m->FrameImage.Pitch) * r->Height);
  m->FramePixelsBorrowed = 0;
  p->Width = r->Width;
  p->Height = r->Height;
  if (width != nullptr) *width = r->Width;
  if (height != nullptr) *height = r->Height;
  p->Backend = kMovieBackendDirectShow;
  // A movie handle opens paused. A graph only stopped after building would
  // not be: it renders nothing, so a seek made before the first play would
  // leave the picture black where the other back ends show the frame. The
  // paused graph delivers its first picture and the picture at each seek.
  p->Control->Pause();
  return 0;
}

// Pauses a movie that reached its end, or starts a looping one again.
void DirectShowCheckEnd(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  standin::LONGLONG position = 0;
  if (p->Seeking == nullptr || p->Control == nullptr || p->Seeking->GetCurrentPosition(&position) != standin::S_OK ||
      position < p->DsStopPosition)
    return;
  if (Loops(m)) {
    standin::LONGLONG start = 0;
    p->Seeking->SetPositions(&start, standin::AM_SEEKING_AbsolutePositioning, nullptr,
                             standin::AM_SEEKING_NoPositioning);
    p->Control->Run();
  } else {
    p->Control->Pause();
    m->PlayState = 0;
    m->Paused = 1;
  }
}

// Makes the movie's plane buffers at the renderer's plane sizes (anew when
// they change). False when the frames do not go out as Y and UV graphs or
// the buffers cannot be had.
bool PreparePlaneBuffers(MoviePlatformData* p) {
  MoviePlanes sizes{};
  if (!GraphsWanted(p) || !p->Renderer->GetPlaneSizes(&sizes)) return false;
  const std::size_t yBytes = static_cast<std::size_t>(sizes.YPitch) * sizes.YHeight;
  const std::size_t uvBytes = static_cast<std::size_t>(sizes.UVPitch) * sizes.UVHeight;
  if (p->YBuffer == nullptr || p->UVBuffer == nullptr || p->YPitch != sizes.YPitch || p->YHeight != sizes.YHeight ||
      p->UVPitch != sizes.UVPitch || p->UVHeight != sizes.UVHeight) {
    FreePlaneBuffers(p);
    p->YBuffer = static_cast<std::uint8_t*>(DXCALLOC(std::max<std::size_t>(yBytes, 1)));
    p->UVBuffer = static_cast<std::uint8_t*>(DXCALLOC(std::max<std::size_t>(uvBytes, 1)));
    if (p->YBuffer == nullptr || p->UVBuffer == nullptr) {
      FreePlaneBuffers(p);
      return false;
    }
    p->YPitch = sizes.YPitch;
    p->YHeight = sizes.YHeight;
    p->UVPitch = sizes.UVPitch;
    p->UVHeight = sizes.UVHeight;
  }
  p->YWidth = sizes.YWidth;
  p->UVWidth = sizes.UVWidth;
  return true;
}

// Takes the renderer's new frame, if one came, into the movie's image and,
// where the frames go out as graphs, its planes, which are then uploaded as
// the Y and UV graphs. Image and planes come out of one call: the frame is
// delivered on the graph's own thread, and one that arrived between a take
// of the planes and a take of the image would leave its planes behind (for
// a paused or one-frame movie, for good).
int UpdateDirectShow(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  const bool graphs = PreparePlaneBuffers(p);
  bool planes = false;
  if (p->Renderer->TakeNewFrame(m->FrameImage.Pixels, m->FrameImage.Pitch, graphs ? p->YBuffer : nullptr,
                                graphs ? p->UVBuffer : nullptr, &planes)) {
    if (planes) {
      p->PlanesHeld = 1;
      UploadHeldPlanes(m);
    }
    m->FrameUpdated = 1;
    m->LastFrameChange = MovieClock_Now();
  }
  if (m->Paused == 0) DirectShowCheckEnd(m);
  return 0;
}

bool IsDirectShow(const MovieHandleData* m) {
  return m->Platform != nullptr && m->Platform->Backend == kMovieBackendDirectShow;
}

}  // namespace

// ---- Shared -------------------------------------------------------------------------------------

bool Movie_FindPlaneLayout(int width, int height, std::uint64_t length, MoviePlaneLayout* layout) {
  struct Alignment {
    std::int32_t yStride, yRows, chromaStride, chromaRows;
  };
  static constexpr Alignment kTries[] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
  for (const Alignment& a : kTries) {
    MoviePlaneLayout made{RoundUp(width, a.yStride), RoundUp(height, a.yRows), RoundUp(width / 2, a.chromaStride),
                          RoundUp(height / 2, a.chromaRows)};
    const std::uint64_t size = static_cast<std::uint64_t>(made.YStride) * made.YRows +
                               2ull * static_cast<std::uint64_t>(made.ChromaStride) * made.ChromaRows;
    if (size <= length) {
      *layout = made;
      return true;
    }
  }
  return false;
}

int Movie_CopyToTempFile(const char16_t* path, const char16_t* extension, char16_t* copyPath) {
  FileStreamHandle source = FileStream_Open(path, 0, 1, 0);
  if (source == 0) return -1;
  FileStream_Seek(source, 0, kStreamSeekEnd);
  const std::int64_t size = FileStream_Tell(source);
  FileStream_Seek(source, 0, kStreamSeekSet);
  copyPath[0] = 0;
  standin::HANDLE file = CreateTempFile(copyPath, kMoviePathUnits * sizeof(char16_t), extension);
  if (size < 0 || file == nullptr || WinAPIData.WriteFileFunc == nullptr) {
    if (file != nullptr) {
      standin::CloseHandle(file);
      WinAPI_DeleteFile(copyPath);
    }
    FileStream_Close(source);
    return -1;
  }
  auto* chunk = static_cast<std::uint8_t*>(DXALLOC(kCopyChunk));
  bool complete = chunk != nullptr;
  for (std::int64_t left = size; complete && left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyChunk));
    standin::DWORD written = 0;
    complete = FileStream_Read(chunk, 1, want, source) == want &&
               WinAPIData.WriteFileFunc(file, chunk, static_cast<standin::DWORD>(want), &written, nullptr) != 0 &&
               written == want;
    left -= static_cast<std::int64_t>(want);
  }
  DXFREE(chunk);
  complete = standin::CloseHandle(file) != 0 && complete;
  FileStream_Close(source);
  // A copy cut short would play as a damaged movie, or fail in ways that
  // no longer point at the cause: it is removed and the open fails.
  if (!complete) {
    WinAPI_DeleteFile(copyPath);
    copyPath[0] = 0;
    return -1;
  }
  return 0;
}

int Movie_OpenPlatform(MovieHandleData* m, const MovieOpenSettings* settings, const char16_t* path, int* width,
                       int* height, int, int sizeOnly, int noSound, void*) {
  if (m == nullptr || path == nullptr) return -1;
  Movie_ClosePlatform(m);
  m->Platform = static_cast<MoviePlatformData*>(DXCALLOC(sizeof(MoviePlatformData)));
  if (m->Platform == nullptr) return -1;
  m->Platform->TempFileFlag = 0;
  m->FrameRange = YuvRange::Studio;
  if (Movie_OpenMediaFoundation(m, path, width, height, sizeOnly, noSound) == 0) return 0;
  FreeMediaFoundation(m->Platform);
  // DirectShow copies an archived file afresh (with its extension); a copy
  // the failed attempt made would be left in the temporary folder for good.
  if (m->Platform->TempFileFlag != 0) WinAPI_DeleteFile(m->Path);
  m->Platform->TempFileFlag = 0;
  if (Movie_OpenDirectShow(m, path, width, height, settings != nullptr ? settings->KeepAlpha : 0) == 0) return 0;
  Movie_ClosePlatform(m);
  return -1;
}

// ---- Media Foundation frames --------------------------------------------------------------------

int Movie_ConvertMediaFoundationFrame(MovieHandleData* m, int wantImage, int wantGraphs, void*) {
  MoviePlatformData* p = m->Platform;
  if (p == nullptr || p->Reader == nullptr) return -1;
  const bool image = wantImage != 0 && p->ImageCurrent == 0;
  const bool graphs = wantGraphs != 0 && GraphsWanted(p) && p->GraphsCurrent == 0;
  if (!image && !graphs) return 0;
  standin::IMFSample* sample = nullptr;
  while (p->DecodedFrame < p->WantedFrame) {
    ReleaseObject(&sample);
    standin::DWORD flags = 0;
    standin::LONGLONG time = 0;
    if (p->Reader->ReadSample(standin::MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample) !=
            standin::S_OK ||
        (flags & standin::MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
      // The frame stays as it was.
      ReleaseObject(&sample);
      return -1;
    }
    if ((flags & standin::MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      ReleaseObject(&sample);
      continue;
    }
    p->LastSampleTime = time;
    p->DecodedFrame = SampleFrame(p, time);
  }
  if (sample != nullptr) {
    const bool taken = TakeSample(p, sample);
    ReleaseObject(&sample);
    if (!taken) return -1;
  }
  if (graphs) UploadHeldPlanes(m);
  if (image) ConvertBuffersToImage(m);
  return 0;
}

int Movie_AdvanceMediaFoundationFrames(MovieHandleData* m, int count) {
  MoviePlatformData* p = m->Platform;
  if (count <= 0) return 0;
  p->WantedFrame += count;
  if (p->DecodedFrame < p->WantedFrame) {
    p->ImageCurrent = 0;
    p->GraphsCurrent = 0;
    return ConvertWanted(m);
  }
  return 0;
}

namespace {

// The reader put at `frame`, the clock at `microseconds` (a time within the
// frame) and the sound with it.
int SeekFrameAt(MovieHandleData* m, int frame, std::uint64_t microseconds) {
  MoviePlatformData* p = m->Platform;
  if (frame < 0 || frame >= p->TotalFrames) return -1;
  const std::int64_t position = static_cast<std::int64_t>(
      MulDivU64(static_cast<std::uint64_t>(frame), static_cast<std::uint64_t>(p->RateDenominator) * kUnitsPerSecond,
                p->RateNumerator));
  if (!SetReaderPosition(p, position)) return -1;
  p->WantedFrame = frame;
  p->ElapsedTime = microseconds;
  p->LastSampleTime = -1;
  p->DecodedFrame = -1;
  p->ImageCurrent = 0;
  p->GraphsCurrent = 0;
  Movie_SeekSoundTrack(m, static_cast<std::int64_t>(p->ElapsedTime / 1000), m->Paused == 0);
  return 0;
}

}  // namespace

int Movie_SeekMediaFoundationFrame(MovieHandleData* m, int frame) {
  return SeekFrameAt(m, frame, FrameStartMicroseconds(m->Platform, frame));
}

// ---- Operations ---------------------------------------------------------------------------------

namespace {
int UpdatePlatform(MovieHandleData* m, bool settle);
}  // namespace

// The movie layer brings a Media Foundation movie's clock up to now first;
// the picture then settles on the clock's frame.
int Movie_PausePlatform(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  if (p == nullptr) return -1;
  if (IsDirectShow(m)) return p->Control != nullptr && p->Control->Pause() == standin::S_OK ? 0 : -1;
  UpdatePlatform(m, true);
  Movie_StopSoundTrack(m);
  return 0;
}

int Movie_ResumePlatform(MovieHandleData* m, int) {
  MoviePlatformData* p = m->Platform;
  if (p == nullptr) return -1;
  if (IsDirectShow(m)) {
    p->DsSoughtPaused = 0;
    return p->Control != nullptr && p->Control->Run() == standin::S_OK ? 0 : -1;
  }
  ConvertWanted(m);
  Movie_ResumeSoundTrack(m, 1);
  p->ClockBase = MovieClock_Now();
  p->ElapsedTime = TimeInWantedFrame(m);
  return 0;
}

int Movie_SeekPlatform(MovieHandleData* m, int milliseconds) {
  MoviePlatformData* p = m->Platform;
  if (p == nullptr) return -1;
  milliseconds = std::max(milliseconds, 0);
  if (IsDirectShow(m)) {
    standin::LONGLONG position = static_cast<standin::LONGLONG>(milliseconds) * 10000;
    if (p->Seeking->SetPositions(&position, standin::AM_SEEKING_AbsolutePositioning, nullptr,
                                 standin::AM_SEEKING_NoPositioning) != standin::S_OK)
      return -1;
    // The graph has flushed what it held from before the seek, so the next
    // picture the renderer gets is the sought one (none after a seek to the
    // end); until then the position tells where the movie stands.
    if (p->Renderer != nullptr) p->Renderer->ForgetNewestFrameTime();
    p->DsSoughtPaused = m->Paused != 0 ? 1 : 0;
    return 0;
  }
  // The frame at the exact rate, as the tell gives its start: the clock's
  // 16.16 rate would put a told start in the frame before.
  const std::uint64_t frame =
      MovieFrameAt(static_cast<std::uint64_t>(milliseconds) * 1000, p->RateNumerator, p->RateDenominator);
  if (frame >= static_cast<std::uint64_t>(p->TotalFrames)) return -1;
  // Picture clock and sound both stand at the time asked for, within the
  // frame that holds it, as on every back end.
  const std::uint64_t time =
      MovieClock_HeldInFrame(static_cast<std::uint64_t>(milliseconds) * 1000, frame, FrameRate16(p));
  if (SeekFrameAt(m, static_cast<int>(frame), time) != 0) return -1;
  ConvertWanted(m);
  return 0;
}

int Movie_SetVolumePlatform(MovieHandleData* m, int volume) {
  if (m->Platform == nullptr) return -1;
  if (IsDirectShow(m)) return m->Platform->BasicAudio->put_Volume(volume - 10000) == standin::S_OK ? 0 : -1;
  if (m->SoundHandle >= 0) SetSoundHandleVolumeDb(volume, m->SoundHandle);
  return 0;
}

int Movie_SetRatePlatform(MovieHandleData* m, double rate) {
  if (m->Platform == nullptr) return -1;
  m->PlayRate = rate;
  if (IsDirectShow(m)) return m->Platform->Seeking->SetRate(rate) == standin::S_OK ? 0 : -1;
  if (m->SoundHandle >= 0 && m->SoundFrequency > 0) {
    // The output cannot play below 100 Hz.
    const double frequency = std::clamp(m->SoundFrequency * rate, 100.0, 1000000.0);
    SetSoundHandleFrequency(static_cast<int>(frequency), m->SoundHandle);
  }
  return 0;
}

int Movie_TellPlatform(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  if (p == nullptr) return -1;
  if (IsDirectShow(m)) {
    standin::LONGLONG position = 0;
    if (p->Seeking->GetCurrentPosition(&position) != standin::S_OK) return -1;
    // A movie paused after playing tells a time of the picture it stands
    // on. The graph's clock may have passed the next picture's start while
    // that picture was still on its way to the renderer (and the pause
    // holds it back), so the position can lie a frame or more ahead of the
    // picture shown: the frame is then the one that holds the picture's
    // middle, which lies inside its frame whatever the times' rounding. A
    // movie sought while paused stands where the seek put it, also before
    // the sought picture has come.
    standin::LONGLONG inFrame = position;
    standin::LONGLONG shownStart = 0;
    standin::LONGLONG shownEnd = 0;
    if (m->Paused != 0 && p->DsSoughtPaused == 0 && p->Renderer->NewestFrameTime(&shownStart, &shownEnd) &&
        shownStart >= 0 && shownEnd > shownStart && shownStart + (shownEnd - shownStart) / 2 < position)
      inFrame = shownStart + (shownEnd - shownStart) / 2;
    // The position in whole milliseconds held inside that frame, as the
    // other back ends tell their clock: a seek to it finds the same frame
    // and the same time within it. A graph that cannot say tells the
    // position itself, rounded up.
    const auto frameStart = [p](standin::LONGLONG frame, standin::LONGLONG* time) {
      return p->Seeking->ConvertTimeFormat(time, &standin::TIME_FORMAT_MEDIA_TIME, frame,
                                           &standin::TIME_FORMAT_FRAME) == standin::S_OK;
    };
    standin::LONGLONG frame = 0;
    standin::LONGLONG start = 0;
    standin::LONGLONG next = 0;
    const bool known = p->Seeking->ConvertTimeFormat(&frame, &standin::TIME_FORMAT_FRAME, inFrame,
                                                     &standin::TIME_FORMAT_MEDIA_TIME) == standin::S_OK;
    frame = std::clamp<standin::LONGLONG>(frame, 0, std::max<standin::LONGLONG>(p->DsTotalFrames - 1, 0));
    if (!known || !frameStart(frame, &start) || !frameStart(frame + 1, &next) || start > inFrame || next <= start)
      return static_cast<int>(std::clamp<standin::LONGLONG>((position + 9999) / 10000, 0, 0x7FFFFFFF));
    // Frame starts rounded up to whole milliseconds, as a seek takes them.
    // A position past the frame shown (the picture held back, or the end
    // reached) tells the frame's start, as the library's clock does.
    const standin::LONGLONG first = (start + 9999) / 10000;
    const standin::LONGLONG lastMs = std::max(first, (next + 9999) / 10000 - 1);
    if (position < start || position >= next) return static_cast<int>(std::min<standin::LONGLONG>(first, 0x7FFFFFFF));
    return static_cast<int>(std::clamp<standin::LONGLONG>(position / 10000, first, lastMs));
  }
  UpdatePlatform(m, true);
  return MovieClock_Tell(TimeInWantedFrame(m), static_cast<std::uint64_t>(std::max(p->WantedFrame, 0)),
                         p->RateNumerator, p->RateDenominator);
}

int Movie_GetStatePlatform(MovieHandleData* m) {
  if (IsDirectShow(m) && !Loops(m)) {
    MoviePlatformData* p = m->Platform;
    standin::OAFilterState state = standin::State_Running;
    standin::LONGLONG position = 0;
    if (p->Control->GetState(1000, &state) == standin::S_OK && state != standin::State_Running &&
        p->Seeking->GetCurrentPosition(&position) == standin::S_OK && position >= p->DsStopPosition) {
      m->PlayState = 0;
      m->Paused = 1;
    }
  }
  return m->PlayState;
}

int Movie_GetTotalFramesPlatform(MovieHandleData* m) {
  if (m->Platform == nullptr) return -1;
  if (IsDirectShow(m)) return static_cast<int>(std::clamp<std::int64_t>(m->Platform->DsTotalFrames, 0, 0x7FFFFFFF));
  return m->Platform->TotalFrames;
}

int Movie_GetFrameTimePlatform(MovieHandleData* m) {
  if (m->Platform == nullptr) return -1;
  return static_cast<int>((IsDirectShow(m) ? m->Platform->DsFrameTime : m->Platform->FrameTime) / 10);
}

namespace {

// Moves the movie on to the frame its clock has reached. While it plays, a
// picture two frames behind moves one frame an update; `settle` takes it
// all the way, for a pause or a tell, which stand on the frame of the
// clock's time.
int StepPlatform(MovieHandleData* m, bool settle) {
  MoviePlatformData* p = m->Platform;
  if (IsDirectShow(m)) return UpdateDirectShow(m);
  if (p == nullptr || p->Backend != kMovieBackendMediaFoundation) return -1;
  if (m->Paused != 0) {
    ConvertWanted(m);
    return 0;
  }
  const std::uint64_t now = MovieClock_Step(m->PlayRate, &p->ClockBase, &p->ElapsedTime);

  std::uint64_t wanted = MovieClock_Frame(p->ElapsedTime, FrameRate16(p));
  const auto count = static_cast<std::uint64_t>(p->TotalFrames);
  bool wrapped = false;
  if (wanted >= count) {
    wrapped = Loops(m);
    wanted = Loops(m) ? wanted % count : count - 1;
  }
  const auto current = static_cast<std::uint64_t>(p->WantedFrame);
  if (wanted != current) {
    m->FrameUpdated = 1;
    m->LastFrameChange = now;
    if (wanted < current) {
      // Earlier frames are only reached by a seek; a loop's wrap restarts
      // the sound with the picture.
      const std::uint64_t elapsed = p->ElapsedTime;
      Movie_SeekMediaFoundationFrame(m, static_cast<int>(wanted));
      if (!wrapped) p->ElapsedTime = elapsed;
      ConvertWanted(m);
    } else {
      const std::uint64_t ahead = wanted - current;
      Movie_AdvanceMediaFoundationFrames(m, ahead == 2 && !settle ? 1 : static_cast<int>(ahead));
    }
  } else if (wanted == count - 1 && !Loops(m)) {
    if (m->SoundHandle < 0 || CheckSoundHandlePlaying(m->SoundHandle) != 1) {
      m->PlayState = 0;
      m->Paused = 1;
      m->SoundTrackOver = 1;
    }
  }
  return 0;
}

}  // namespace

void Movie_InvalidateGraphsPlatform(MovieHandleData* m) {
  if (m->Platform != nullptr) m->Platform->GraphsCurrent = 0;
}

namespace {

int UpdatePlatform(MovieHandleData* m, bool settle) {
  const int result = StepPlatform(m, settle);
  // Graphs that the device emptied take the held planes again, also when
  // the movie stands still and brings no new frame.
  if (result == 0 && m->Platform->GraphsCurrent == 0 && HoldsCurrentPlanes(m->Platform)) UploadHeldPlanes(m);
  return result;
}

}  // namespace

int Movie_UpdatePlatform(MovieHandleData* m) { return UpdatePlatform(m, false); }

const BASEIMAGE* Movie_GetFrameImagePlatform(MovieHandleData* m) {
  if (m->Platform == nullptr) return nullptr;
  if (m->Platform->Backend == kMovieBackendMediaFoundation) Movie_ConvertMediaFoundationFrame(m, 1, 0, nullptr);
  if (IsDirectShow(m)) UpdateDirectShow(m);
  return &m->FrameImage;
}

void Movie_ClosePlatform(MovieHandleData* m) {
  MoviePlatformData* p = m->Platform;
  if (p == nullptr) return;
  if (m->SoundHandle >= 0) Handle_Delete(m->SoundHandle);
  m->SoundHandle = -1;
  FreeMediaFoundation(p);
  FreeDirectShow(p);
  if (p->TempFileFlag != 0) WinAPI_DeleteFile(m->Path);
  if (m->FramePixelsBorrowed == 0) BaseImage_Free(&m->FrameImage);
  m->FrameImage = BASEIMAGE{};
  DXFREE(p);
  m->Platform = nullptr;
}

int Movie_ShutdownPlatform() {
  if (g_mfStarted == 1 && WinAPIData.MFShutdownFunc != nullptr) WinAPIData.MFShutdownFunc();
  g_mfStarted = 0;
  return 0;
}

}  // namespace GameLib
