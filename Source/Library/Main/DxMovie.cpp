// Movie handles: opening, the movie clock, play, pause, seek, rate, volume,
// looping, and the pause of every movie while the window is inactive.
//
// A Theora movie's clock is the elapsed play time in microseconds. It moves
// only when the movie is updated (before each draw of its graph); the rate
// and the frame rate enter it as 16.16 fixed-point factors over 128-bit
// products, so a long movie does not drift the way a floating-point clock
// would.
#include "DxMovie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DxFile.h"
#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxMovieTheora.h"
#include "DxSound.h"
#include "DxSoundConvert.h"
#include "DxSystem.h"
#include "Windows/DxMovieWin.h"

namespace GameLib {

MoviePauseStateRecord MoviePauseState{};

namespace {

std::int32_t g_started = 0;
// The process-wide open settings; nothing in the program changes them.
const MovieOpenSettings kDefaultOpenSettings{};

MovieHandleData* ValidMovie(int handle) {
  return reinterpret_cast<MovieHandleData*>(Handle_GetLoadedData(handle, HandleType_Movie, PendingLoad::Finish));
}

bool Loops(const MovieHandleData* m) { return (m->PlayType & kMoviePlayLoopBit) != 0; }

// The frame rate as the clock uses it: 16.16 fixed point.
std::uint64_t FrameRate16(const MovieHandleData* m) {
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(m->FramesPerSecond * 65536.0), 1);
}

// The Theora clock's time within the decoder's current frame.
std::uint64_t TimeInCurrentFrame(const MovieHandleData* m) {
  const auto current = static_cast<std::uint64_t>(std::max(Theora_GetCurrentFrame(m->Theora), 0));
  return MovieClock_TimeInFrame(m->ElapsedTime, current, static_cast<std::uint64_t>(std::max(m->FrameCount, 1)),
                                Loops(m), FrameRate16(m));
}

// Opens the sound track as a stream sound of Ogg Vorbis only; -1 when the
// movie has none (or it cannot be read).
int LoadSoundTrack(const char16_t* path, const void* image, std::uint64_t size) {
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  params.KeepFlag = 1;
  params.DecoderDisableBits = ~kSoundConvertSkipOggVorbis;
  params.DecoderVariant = 1;
  if (path != nullptr) {
    params.LoadKind = 3;
    return LoadSoundFile(&params, path, 1, -1, 0, nullptr);
  }
  params.LoadKind = 2;
  const int handle = CreateSoundHandle(0, 1, 0);
  if (handle < 0) return -1;
  if (LoadSoundMemByMemImageBase(&params, handle, image, size, 1, -1, 0) != 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

void CloseSource(MovieHandleData* m) {
  if (m->Source != nullptr) {
    if (m->MemoryImageFlag != 0) {
      MemStream_Close(m->Source);
    } else {
      FileStream_Close(m->Source);
    }
    m->Source = nullptr;
  }
  // The stream (and the sound track, deleted before) read from the copy.
  if (m->OwnedImage != nullptr) DXFREE(m->OwnedImage);
  m->OwnedImage = nullptr;
}

// The handle is still loading: it goes the way a failed load's handle goes.
int FailOpen(int handle, const char16_t* message) {
  AddLogTextUTF16(message);
  Handle_FinishASyncLoad(handle, -1, true);
  return -1;
}

}  // namespace

// ---- Handle type ------------------------------------------------------------------------------

void MovieHandle_Init(HandleHeader* data) {
  auto* m = reinterpret_cast<MovieHandleData*>(data);
  m->YGraph = -1;
  m->UVGraph = -1;
  m->SoundHandle = -1;
}

int MovieHandle_Delete(HandleHeader* data) {
  auto* m = reinterpret_cast<MovieHandleData*>(data);
  if (m->YGraph >= 0) Handle_Delete(m->YGraph);
  if (m->UVGraph >= 0) Handle_Delete(m->UVGraph);
  m->YGraph = m->UVGraph = -1;
  if (m->TheoraFlag != 0 || m->Theora != nullptr) {
    Theora_Close(m->Theora);
    m->Theora = nullptr;
    if (m->SoundHandle >= 0) Handle_Delete(m->SoundHandle);
    m->SoundHandle = -1;
  }
  Movie_ClosePlatform(m);
  CloseSource(m);
  if (m->FramePixelsBorrowed == 0) BaseImage_Free(&m->FrameImage);
  m->CurrentImage = nullptr;
  return 0;
}

int StartupMovieSystem() {
  // A handle reset that removed the type (as tests do) counts as an end.
  if (g_started != 0 && HandleManagerArray[HandleType_Movie].Initialized != 0) return -1;
  if (Handle_RegisterType(HandleType_Movie, sizeof(MovieHandleData), kMovieHandleMax, &MovieHandle_Init,
                          &MovieHandle_Delete, nullptr, "Movie") != 0)
    return -1;
  g_started = 1;
  return 0;
}

int ShutdownMovieSystem() {
  if (g_started == 0) return -1;
  Handle_TerminateType(HandleType_Movie);
  Movie_ShutdownPlatform();
  g_started = 0;
  return 0;
}

int IsMovieSystemStarted() { return g_started; }

void Movie_ResetForTests() {
  if (g_started != 0) ShutdownMovieSystem();
  MoviePauseState = MoviePauseStateRecord{};
}

int InitMovieOpenParams(MovieOpenSettings* settings) {
  if (settings == nullptr) return -1;
  *settings = kDefaultOpenSettings;
  return 0;
}

MovieHandleData* GetMovieHandleData(int handle) { return ValidMovie(handle); }

// ---- Open -------------------------------------------------------------------------------------

int OpenMovieForGraph(int targetGraph, const MovieOpenSettings* settings, const char16_t* path, const void* image,
                      std::uint64_t imageSize, int* width, int* height, int, int noSoundFlag, void* asyncContext) {
  const int handle =
      OpenMovieForGraphHeld(targetGraph, settings, path, image, imageSize, width, height, noSoundFlag, asyncContext);
  if (handle < 0) return -1;
  Handle_DecASyncLoadCount(handle);
  return handle;
}

int Movie_EndHeldOpen(int handle, bool keep, MovieFrameCallback callback, void* userData) {
  if (!keep) return Handle_FinishASyncLoad(handle, -1, true);
  auto* m = reinterpret_cast<MovieHandleData*>(Handle_GetData(handle));
  if (m == nullptr) return -1;
  m->Callback = callback;
  m->CallbackData = userData;
  // Published under the type's lock: a walker that sees the load over sees
  // the whole record.
  return Handle_DecASyncLoadCount(handle);
}

int OpenMovieForGraphHeld(int targetGraph, const MovieOpenSettings* settings, const char16_t* path, const void* image,
                          std::uint64_t imageSize, int* width, int* height, int noSoundFlag, void* asyncContext) {
  if (g_started == 0) return -1;
  if (path == nullptr && (image == nullptr || imageSize == 0 || imageSize > 0xFFFFFFFFull)) {
    AddLogTextUTF16(u"ムービーファイルオープン処理時に失敗しました");
    return -1;
  }
  // Added as loading: the open fills the record on the caller's thread,
  // which may be a loader's, while the window's thread walks the table.
  const int handle = Handle_Add(HandleType_Movie, 1, -1);
  if (handle < 0) return -1;
  auto* m = reinterpret_cast<MovieHandleData*>(Handle_GetData(handle));
  m->TargetGraph = targetGraph;
  m->Settings = settings != nullptr ? *settings : kDefaultOpenSettings;

  const StreamDataFunctions* functions = nullptr;
  if (path != nullptr) {
    std::size_t units = 0;
    while (path[units] != 0 && units + 1 < kMoviePathUnits) ++units;
    std::memcpy(m->Path, path, units * sizeof(char16_t));
    m->Path[units] = 0;
    m->Source = FileStream_Open(path, 0, 1, 0);
    functions = GetFileStreamFunctions();
  } else {
    // Played from a copy: the caller's bytes need not live as long as the
    // movie.
    m->OwnedImage = DXALLOC(imageSize);
    if (m->OwnedImage == nullptr) return FailOpen(handle, u"ムービーファイルオープン処理時に失敗しました");
    std::memcpy(m->OwnedImage, image, static_cast<std::size_t>(imageSize));
    image = m->OwnedImage;
    m->Source = MemStream_Open(image, static_cast<std::uint32_t>(imageSize));
    m->MemoryImageFlag = 1;
    functions = GetMemStreamFunctions();
  }
  if (m->Source != nullptr) {
    m->Theora = Theora_Open(functions, m->Source, kMovieTheoraStock, m->Settings.NoYUVGraphs,
                            m->Settings.NoYUVGraphs, asyncContext);
    if (m->Theora == nullptr) CloseSource(m);
  }
  if (m->Theora == nullptr && path != nullptr) {
    // Other formats belong to the platform's media frameworks.
    if (Movie_OpenPlatform(m, &m->Settings, path, width, height, 0, 0, noSoundFlag, asyncContext) != 0)
      return FailOpen(handle, u"ムービーファイルオープン処理時にエラーが発生しました");
    m->Width = m->Platform->Width;
    m->Height = m->Platform->Height;
    m->FrameCount = m->Platform->TotalFrames;
    m->FramesPerSecond = static_cast<double>(m->Platform->RateNumerator) / m->Platform->RateDenominator;
    m->TotalTime = static_cast<std::int32_t>(std::min(1000.0 / m->FramesPerSecond * m->FrameCount, 2147483647.0));
    m->PlayRate = 1.0;
    m->CurrentImage = &m->FrameImage;
    m->FrameUpdated = 0;
    m->Paused = 1;
    m->PlayState = 0;
    m->PlayType = 1;
    return handle;
  }
  if (m->Theora == nullptr) return FailOpen(handle, u"ムービーファイルオープン処理時に失敗しました");

  TheoraMovieInfo info{};
  Theora_GetInfo(m->Theora, &info);
  m->TheoraFlag = 1;
  m->Width = info.Width;
  m->Height = info.Height;
  m->FrameCount = info.FrameCount;
  m->FramesPerSecond = info.FramesPerSecond;
  m->TotalTime = static_cast<std::int32_t>(
      std::min(1000.0 / info.FramesPerSecond * info.FrameCount, static_cast<double>(0x7FFFFFFF)));
  m->SoundHandle = -1;
  if (noSoundFlag == 0) {
    m->SoundHandle = LoadSoundTrack(path, image, imageSize);
    if (m->SoundHandle >= 0) {
      m->SoundFrequency = GetSoundHandleFrequency(m->SoundHandle);
      m->SoundTotalTime = static_cast<std::int32_t>(std::clamp<std::int64_t>(
          GetSoundHandleTotalTime(m->SoundHandle), 0, 0x7FFFFFFF));
      m->SoundOutlastsPicture = m->SoundTotalTime > m->TotalTime ? 1 : 0;
    }
  }
  m->PlayRate = 1.0;
  m->CurrentImage = Theora_GetFrameImage(m->Theora);
  m->FrameUpdated = 0;
  m->Paused = 1;
  m->PlayState = 0;
  m->PlayType = 1;
  if (width != nullptr) *width = m->Width;
  if (height != nullptr) *height = m->Height;
  return handle;
}

// ---- Sound track -------------------------------------------------------------------------------

void Movie_StopSoundTrack(MovieHandleData* m) {
  if (m->SoundHandle < 0) return;
  if (CheckSoundHandlePlaying(m->SoundHandle) != 1) m->SoundTrackOver = 1;
  StopSoundHandle(m->SoundHandle, 0);
}

void Movie_ResumeSoundTrack(MovieHandleData* m, int playType) {
  if (m->SoundHandle >= 0 && m->SoundTrackOver == 0) PlaySoundHandle(m->SoundHandle, playType, 0);
}

void Movie_SeekSoundTrack(MovieHandleData* m, std::int64_t milliseconds, bool playing) {
  if (m->SoundHandle < 0) return;
  if (playing) StopSoundHandle(m->SoundHandle, 0);
  m->SoundTrackOver = SetSoundHandleCurrentTime(milliseconds, m->SoundHandle) != 0 ? 1 : 0;
  if (playing && m->SoundTrackOver == 0) PlaySoundHandle(m->SoundHandle, 1, 0);
}

// ---- Clock ------------------------------------------------------------------------------------

namespace {
MovieTimeSource g_timeSource = nullptr;
void* g_timeContext = nullptr;
}  // namespace

void SetMovieTimeSource(MovieTimeSource source, void* context) {
  g_timeSource = source;
  g_timeContext = source != nullptr ? context : nullptr;
}

std::uint64_t MovieClock_Now() { return g_timeSource != nullptr ? g_timeSource(g_timeContext) : GetMicroSecondCount(); }

std::uint64_t MovieClock_Step(double rate, std::uint64_t* clockBase, std::uint64_t* elapsed) {
  const std::uint64_t now = MovieClock_Now();
  const std::uint64_t delta = now - *clockBase;
  if (rate < 0.999999999 || rate > 1.0000000001) {
    // A negative rate holds the picture; the cap keeps the factor exact.
    const double factor = std::clamp(rate * 65536.0, 0.0, 1099511627776.0);
    *elapsed += MulDivU64(delta, static_cast<std::uint64_t>(factor), 65536);
  } else {
    *elapsed += delta;
  }
  *clockBase = now;
  return now;
}

std::uint64_t MovieClock_Frame(std::uint64_t elapsed, std::uint64_t frameRate16) {
  return MulDivU64(elapsed, frameRate16, 65536000000ull);
}

std::uint64_t MovieClock_FrameStart(std::uint64_t frame, std::uint64_t frameRate16) {
  return (frame * 65536000000ull + frameRate16 - 1) / frameRate16;
}

std::uint64_t MovieClock_HeldInFrame(std::uint64_t microseconds, std::uint64_t frame, std::uint64_t frameRate16) {
  const std::uint64_t start = MovieClock_FrameStart(frame, frameRate16);
  const std::uint64_t last = std::max(start, MovieClock_FrameStart(frame + 1, frameRate16) - 1);
  return std::clamp(microseconds, start, last);
}

std::uint64_t MovieClock_TimeInFrame(std::uint64_t elapsed, std::uint64_t frame, std::uint64_t frameCount, bool loops,
                                     std::uint64_t frameRate16) {
  const std::uint64_t shown = MovieClock_Frame(elapsed, frameRate16);
  if (shown == frame) return elapsed;
  const std::uint64_t count = std::max<std::uint64_t>(frameCount, 1);
  if (!loops || shown % count != frame) return MovieClock_FrameStart(frame, frameRate16);
  return MovieClock_HeldInFrame(
      MovieClock_FrameStart(frame, frameRate16) + (elapsed - MovieClock_FrameStart(shown, frameRate16)), frame,
      frameRate16);
}

int MovieClock_Tell(std::uint64_t timeInFrame, std::uint64_t frame, std::uint32_t numerator,
                    std::uint32_t denominator) {
  const int first = MovieFramePosition(frame, numerator, denominator);
  const int last = std::max(first, MovieFramePosition(frame + 1, numerator, denominator) - 1);
  return static_cast<int>(std::clamp<std::uint64_t>(timeInFrame / 1000, static_cast<std::uint64_t>(first),
                                                    static_cast<std::uint64_t>(last)));
}

int MovieFramePosition(std::uint64_t frame, std::uint32_t numerator, std::uint32_t denominator) {
  if (numerator == 0) return 0;
  const std::uint64_t scale = std::uint64_t{denominator} * 1000;
  std::uint64_t position = MulDivU64(frame, scale, numerator);
  // The product's remainder, from the factors' remainders (each below 2^32).
  if ((frame % numerator) * (scale % numerator) % numerator != 0) ++position;
  return static_cast<int>(std::min<std::uint64_t>(position, 0x7FFFFFFF));
}

std::uint64_t MovieFrameAt(std::uint64_t microseconds, std::uint32_t numerator, std::uint32_t denominator) {
  if (denominator == 0) return 0;
  return MulDivU64(microseconds, numerator, std::uint64_t{denominator} * 1000000u);
}

int UpdateMovieHandle(int handle, int) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  if (m->TheoraFlag != 0 && m->Paused == 0) {
    const std::uint64_t now = MovieClock_Step(m->PlayRate, &m->ClockBase, &m->ElapsedTime);

    std::uint64_t wanted = MovieClock_Frame(m->ElapsedTime, FrameRate16(m));
    const auto count = static_cast<std::uint64_t>(m->FrameCount);
    if (wanted >= count) wanted = Loops(m) ? wanted % count : count - 1;
    const auto current = static_cast<std::uint64_t>(Theora_GetCurrentFrame(m->Theora));
    if (wanted != current) {
      m->FrameUpdated = 1;
      std::uint64_t step = wanted - current;
      if (wanted < current) {
        step = wanted + count - current;
        // The movie wrapped: its sound starts again with it unless the sound
        // runs on past the picture by itself.
        if (m->SoundHandle >= 0 && m->SoundOutlastsPicture == 0) {
          PlaySoundHandle(m->SoundHandle, 1, 1);
          m->SoundTrackOver = 0;
        }
      }
      Theora_AdvanceFrames(m->Theora, static_cast<int>(step));
      m->CurrentImage = &m->Theora->FrameImage;
      m->LastFrameChange = now;
    } else if (wanted == count - 1 && !Loops(m)) {
      if (m->SoundHandle < 0 || CheckSoundHandlePlaying(m->SoundHandle) != 1) {
        m->PlayState = 0;
        m->Paused = 1;
        m->SoundTrackOver = 1;
      }
    }
  } else if (m->Platform != nullptr) {
    Movie_UpdatePlatform(m);
    m->CurrentImage = Movie_GetFrameImagePlatform(m);
  }
  if (m->Callback != nullptr) {
    m->Callback(m, m->CallbackData);
    m->CallbackRan = 1;
  }
  return 0;
}

const BASEIMAGE* GetMovieFrameImage(int handle) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return nullptr;
  if (m->TheoraFlag != 0) m->CurrentImage = Theora_GetFrameImage(m->Theora);
  else if (m->Platform != nullptr) m->CurrentImage = Movie_GetFrameImagePlatform(m);
  return m->CurrentImage;
}

// ---- Control ----------------------------------------------------------------------------------

int PlayMovieHandle(int handle, int playType, int resumeOnly) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  if (playType == -1) playType = m->PlayType;
  if (m->Paused == 0) return 0;
  if (resumeOnly == 1 && m->PlayState == 0) return 0;
  const int frameUpdated = m->FrameUpdated;
  const int storedPlayType = m->PlayType;
  const int playState = m->PlayState;
  m->FrameUpdated = 0;
  m->Paused = 0;
  m->PlayType = playType == 0 ? 1 : playType;
  m->PlayState = 1;
  if (m->TheoraFlag != 0) {
    m->ClockBase = MovieClock_Now();
    m->ElapsedTime = TimeInCurrentFrame(m);
    Movie_ResumeSoundTrack(m, m->SoundOutlastsPicture != 0 ? m->PlayType : 1);
  } else if (m->Platform != nullptr && Movie_ResumePlatform(m, m->PlayType) != 0) {
    // The platform did not start it: the movie stays paused as it was.
    m->FrameUpdated = frameUpdated;
    m->Paused = 1;
    m->PlayType = storedPlayType;
    m->PlayState = playState;
    return -1;
  }
  return 0;
}

int PauseMovieHandle(int handle, int keepPlayState) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  if (m->Paused != 0) return 0;
  // The clock is brought up to now before the sound stops: an update that
  // crosses a loop's wrap starts the sound again with the picture, and a
  // stop made before it would leave that sound playing under a paused
  // movie. DirectShow's graph keeps its own clock and only pauses.
  if (m->TheoraFlag != 0) {
    UpdateMovieHandle(handle, 0);
    Movie_StopSoundTrack(m);
  } else if (m->Platform != nullptr) {
    if (m->Platform->Backend != kMovieBackendDirectShow) UpdateMovieHandle(handle, 0);
    // A pause the platform refused leaves the movie playing as it was.
    if (Movie_PausePlatform(m) != 0) return -1;
  }
  m->Paused = 1;
  if (keepPlayState == 0) m->PlayState = 0;
  return 0;
}

int SeekMovieHandle(int handle, int milliseconds) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  m->FrameUpdated = 0;
  if (m->TheoraFlag == 0) return m->Platform != nullptr ? Movie_SeekPlatform(m, milliseconds) : -1;
  milliseconds = std::max(milliseconds, 0);
  // Refused from the movie's exact end on, by the frame that holds the
  // time, as the platform movies refuse it: the total time is rounded down,
  // and the last frame runs on into the millisecond after it.
  if (MovieFrameAt(static_cast<std::uint64_t>(milliseconds) * 1000, m->Theora->Info.fps_numerator,
                   m->Theora->Info.fps_denominator) >= static_cast<std::uint64_t>(m->FrameCount))
    return -1;
  Theora_SeekToTime(m->Theora, static_cast<std::int64_t>(milliseconds) * 1000);
  // The clock stands at the time sought, within the frame found; a playing
  // movie plays on from it from now, not from its last update, which may
  // lie long before when its graph was not drawn.
  m->ElapsedTime = MovieClock_HeldInFrame(static_cast<std::uint64_t>(milliseconds) * 1000,
                                          static_cast<std::uint64_t>(std::max(Theora_GetCurrentFrame(m->Theora), 0)),
                                          FrameRate16(m));
  if (m->Paused == 0) m->ClockBase = MovieClock_Now();
  Movie_SeekSoundTrack(m, milliseconds, m->Paused == 0);
  return 0;
}

int TellMovieHandle(int handle) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  if (m->TheoraFlag == 0) return m->Platform != nullptr ? Movie_TellPlatform(m) : -1;
  UpdateMovieHandle(handle, 0);
  const auto current = static_cast<std::uint64_t>(std::max(Theora_GetCurrentFrame(m->Theora), 0));
  return MovieClock_Tell(TimeInCurrentFrame(m), current, m->Theora->Info.fps_numerator,
                         m->Theora->Info.fps_denominator);
}

int SetMovieHandleVolume(int volume, int handle) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  // From silence to full on every back end: the platforms' own volumes
  // stop at full, so a louder Theora sound would set it apart.
  volume = std::clamp(volume, 0, 10000);
  if (m->TheoraFlag != 0 && m->SoundHandle >= 0) SetSoundHandleVolumeDb(volume, m->SoundHandle);
  if (m->TheoraFlag == 0 && m->Platform != nullptr) Movie_SetVolumePlatform(m, volume);
  return 0;
}

int SetMovieHandlePlayRate(int handle, double rate) {
  MovieHandleData* m = ValidMovie(handle);
  // A rate that is not a finite number would stop the clock for good.
  if (m == nullptr || !std::isfinite(rate)) return -1;
  if (m->TheoraFlag != 0) {
    m->PlayRate = rate;
    if (m->SoundHandle >= 0 && m->SoundFrequency > 0) {
      // The output cannot play below 100 Hz; a stopped or reversed clock
      // leaves the sound at that floor.
      const double frequency = std::clamp(m->SoundFrequency * rate, 100.0, 1000000.0);
      SetSoundHandleFrequency(static_cast<int>(frequency), m->SoundHandle);
    }
  } else if (m->Platform != nullptr) {
    Movie_SetRatePlatform(m, rate);
  }
  return 0;
}

int SetMovieFrameCallback(int handle, MovieFrameCallback callback, void* userData) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  m->Callback = callback;
  m->CallbackData = userData;
  return 0;
}

int GetMovieHandleState(int handle) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  // A platform movie's graph may have reached its end since the last update.
  if (m->TheoraFlag == 0 && m->Platform != nullptr) return Movie_GetStatePlatform(m);
  return m->PlayState;
}

int GetMovieHandleTotalFrames(int handle) {
  MovieHandleData* m = ValidMovie(handle);
  return m == nullptr ? -1 : m->FrameCount;
}

int GetMovieHandleFrameTime(int handle) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  if (m->TheoraFlag == 0) return m->Platform != nullptr ? Movie_GetFrameTimePlatform(m) : -1;
  return static_cast<int>(1000000.0 / m->FramesPerSecond);
}

int InvalidateMovieFrameSurface(int handle) {
  MovieHandleData* m = ValidMovie(handle);
  if (m == nullptr) return -1;
  if (m->Theora != nullptr) Theora_InvalidateSurface(m->Theora);
  if (m->Platform != nullptr) Movie_InvalidateGraphsPlatform(m);
  // The graph fed by the movie lost its pixels with the device: a movie
  // that stands still brings no new frame, so the next update hands over
  // the one it holds.
  m->FirstFrameDelivered = 0;
  return 0;
}

// ---- Y and UV graphs ----------------------------------------------------------------------------

namespace {

// Uploads one plane of 8-bit samples (`channels` a pixel, rows `pitch`
// bytes apart) into `*graph`, a texture graph of as many 8-bit channels,
// made on first use and anew when the plane's size changed. The slot is
// the graph's lost flag, so a graph deleted with the device (or by anyone)
// leaves -1 there and the next frame makes it again.
int UploadPlane(const std::uint8_t* samples, int pitch, int width, int height, int channels, int* graph) {
  int graphWidth = 0;
  int graphHeight = 0;
  if (*graph >= 0 &&
      (GetGraphSize(*graph, &graphWidth, &graphHeight) != 0 || graphWidth != width || graphHeight != height)) {
    DeleteGraphHandle(*graph);
    *graph = -1;
  }
  if (*graph < 0) {
    GraphSetupParams params;
    Graphics_InitTextureSetupParams(&params, 32, 0, 0);
    params.channelCount = channels;
    params.channelBits = 8;
    const int made = Graphics_CreateGraphFromSetupParams(params, width, height, 1, 0, 0);
    if (made < 0) return -1;
    *graph = made;
    Handle_SetLostFlagPointer(made, graph);
  }
  // The image is a view of the plane: no copy is made on the way.
  BASEIMAGE view{};
  ColorData_SetFromMasks(&view.ColorData, 8 * channels, 0, 0, 0, 0, channels, 8, 0);
  view.Width = width;
  view.Height = height;
  view.Pitch = pitch;
  view.Pixels = const_cast<std::uint8_t*>(samples);
  const standin::RECT whole{0, 0, width, height};
  return Graphics_TransferBaseImage(whole, 0, 0, *graph, &view, nullptr, 0, 1) < 0 ? -1 : 0;
}

}  // namespace

bool Movie_GraphsPossible() { return GetShaderModelVersion() >= 200; }

int Movie_UploadYuvGraphs(const MoviePlanes& planes, int* yGraph, int* uvGraph) {
  if (planes.YWidth <= 0 || planes.YHeight <= 0 || planes.UVWidth <= 0 || planes.UVHeight <= 0) return -1;
  if (UploadPlane(planes.Y, planes.YPitch, planes.YWidth, planes.YHeight, 1, yGraph) != 0) return -1;
  return UploadPlane(planes.UV, planes.UVPitch, planes.UVWidth, planes.UVHeight, 2, uvGraph);
}

// ---- Activation -------------------------------------------------------------------------------

namespace {

// Calls `step` with each opened movie, lowest table index first. The
// table is read under the type's lock, where a movie a loader is still
// opening shows as loading and is passed by (a movie that has not opened
// has not played either). The steps run outside the lock and look each
// handle up again: a step may wait on a sound or the decoder, and a loader
// that fails to set up a movie's graph deletes the movie meanwhile.
template <typename Step>
void ForEachOpenedMovie(Step step) {
  HandleManager& manager = HandleManagerArray[HandleType_Movie];
  if (manager.Initialized == 0) return;
  int handles[kMovieHandleMax];
  int count = 0;
  CRITSECT_LOCK(&manager.Lock);
  for (int i = manager.AreaMin; manager.Num > 0 && i <= manager.AreaMax && count < kMovieHandleMax; ++i) {
    const HandleHeader* header = manager.Table[i];
    if (header != nullptr && header->ASyncLoadCount == 0) handles[count++] = header->Handle;
  }
  CritSect_Unlock(&manager.Lock);
  for (int i = 0; i < count; ++i) step(handles[i]);
}

}  // namespace

int PauseMoviesForDeactivation() {
  MoviePauseState.paused = 1;
  if (g_started == 0) return -1;
  // A movie paused already stays as it is.
  ForEachOpenedMovie([](int handle) { PauseMovieHandle(handle, 1); });
  return 0;
}

int ResumeMoviesAfterActivation() {
  MoviePauseState.paused = 0;
  if (g_started == 0) return -1;
  // Only a movie whose play state survived its pause starts again.
  ForEachOpenedMovie([](int handle) { PlayMovieHandle(handle, -1, 1); });
  return 0;
}

}  // namespace GameLib
