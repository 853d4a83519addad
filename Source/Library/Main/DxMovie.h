// Movie handles (handle type 6). The graphics front end opens a movie for a
// graph and registers a per-frame callback; each draw of that graph calls
// UpdateMovieHandle, which moves the movie on by the real time elapsed (at
// the play rate) and lets the callback upload a changed frame. Ogg Theora
// movies are decoded by the library itself (DxMovieTheora.h) with their
// Vorbis sound track played as a stream sound; other files given by path go
// to the platform's media frameworks (Windows/DxMovieWin.h).
#pragma once

#include <cstdint>

#include "DxBaseImage.h"
#include "DxHandle.h"

namespace GameLib {

inline constexpr int kMovieHandleMax = 100;
inline constexpr int kMoviePathUnits = 1536;
// Play type bit: start again at the first frame after the last one.
inline constexpr std::int32_t kMoviePlayLoopBit = 2;
// Frames of the Theora decoder's stock.
inline constexpr int kMovieTheoraStock = 20;

// The Theora decoder (DxMovieTheora.h); its codec headers stay out of here.
struct TheoraDecoder;
struct MovieHandleData;
// The platform back ends' half of a movie (Windows/DxMovieWin.h).
struct MoviePlatformData;
using MovieFrameCallback = void (*)(MovieHandleData* movie, void* userData);

// The three settings a movie is opened with; the program never changes the
// process-wide values (all 0).
struct MovieOpenSettings {
  std::int32_t RightHalfAlpha;  // the right half of each frame is the alpha of the left half
  std::int32_t KeepAlpha;       // 32-bit frames of a platform back end keep their alpha
  std::int32_t NoYUVGraphs;     // the Theora decoder makes no Y and UV graphs
};

struct MovieHandleData {
  HandleHeader Header;
  std::int32_t TargetGraph;
  std::int32_t PlayType;          // 1, or with kMoviePlayLoopBit
  std::int32_t TheoraFlag;
  TheoraDecoder* Theora;          // owned
  std::uint64_t ClockBase;        // MovieClock_Now at the last clock step
  std::uint64_t ElapsedTime;      // microseconds of play
  std::int32_t TotalTime;         // milliseconds
  std::int32_t FrameCount;
  void* Source;  // owned stream: a file stream, or a memory stream over OwnedImage
  std::int32_t MemoryImageFlag;
  void* OwnedImage;  // the movie's own copy of a memory image, or null
  double FramesPerSecond;
  std::int32_t SoundOutlastsPicture;
  std::int32_t SoundHandle;       // -1 none
  std::int32_t SoundFrequency;    // Hz
  std::int32_t SoundTotalTime;    // ms
  std::int32_t SoundTrackOver;    // the track has ended: a resume leaves it silent
  double PlayRate;
  std::uint64_t LastFrameChange;  // microseconds
  std::int32_t Width, Height;
  MovieOpenSettings Settings;
  std::int32_t PlayState;         // 1 counted as playing (also while paused by the system)
  std::int32_t Paused;            // 1 while the clock stands still
  std::int32_t CallbackRan;
  BASEIMAGE FrameImage;           // the platform back ends' frame
  std::int32_t FramePixelsBorrowed;
  std::int32_t FrameUpdated;      // set whenever the current frame changes
  std::int32_t FirstFrameDelivered;  // the graph fed by the movie has had its first frame
  const BASEIMAGE* CurrentImage;  // the decoder's image or FrameImage
  std::int32_t YGraph, UVGraph;   // -1 when not made
  YuvRange FrameRange;            // the sample range the platform's YUV frames are coded in
  MovieFrameCallback Callback;
  void* CallbackData;
  char16_t Path[kMoviePathUnits];
  MoviePlatformData* Platform;    // owned; null for Theora movies
};

int StartupMovieSystem();
int ShutdownMovieSystem();
// 1 while the movie system is started.
int IsMovieSystemStarted();

// Opens a movie from a file (UTF-16 path) or, without a path, from a memory
// image, which the movie copies (the caller may free it at once). The Movie
// handle, or -1 (logged).
int OpenMovieForGraph(int targetGraph, const MovieOpenSettings* settings, const char16_t* path, const void* image,
                      std::uint64_t imageSize, int* width, int* height, int unused, int noSoundFlag,
                      void* asyncContext);
// OpenMovieForGraph for a caller with more to set up around the movie (the
// graph it feeds): the handle stays loading, so that the window's pause and
// resume pass it by and no other thread's lookup takes it half made, until
// Movie_EndHeldOpen. The opening thread reaches the record through
// Handle_GetData meanwhile.
int OpenMovieForGraphHeld(int targetGraph, const MovieOpenSettings* settings, const char16_t* path, const void* image,
                          std::uint64_t imageSize, int* width, int* height, int noSoundFlag, void* asyncContext);
// Ends a held open: with `keep` the movie takes the frame callback and
// counts as opened; without, it is deleted. 0 or -1.
int Movie_EndHeldOpen(int handle, bool keep, MovieFrameCallback callback, void* userData);
// The record of a live Movie handle, or null.
MovieHandleData* GetMovieHandleData(int handle);
// playType -1 keeps the stored one; with resumeOnly a movie its caller
// stopped stays stopped. 0, or -1 for a bad handle or when the platform
// cannot start or pause the movie, which then stays as it was.
int PlayMovieHandle(int handle, int playType, int resumeOnly);
int PauseMovieHandle(int handle, int keepPlayState);
// 0, or -1 for a bad handle or a time at or beyond the movie's end.
int SeekMovieHandle(int handle, int milliseconds);
// Milliseconds, or -1.
int TellMovieHandle(int handle);
// Volume as a level in 1/100 dB offset by 10,000: 0 mutes, 10,000 is full level.
int SetMovieHandleVolume(int volume, int handle);
int SetMovieHandlePlayRate(int handle, double rate);
int SetMovieFrameCallback(int handle, MovieFrameCallback callback, void* userData);
int GetMovieHandleState(int handle);
int GetMovieHandleTotalFrames(int handle);
// Microseconds per frame.
int GetMovieHandleFrameTime(int handle);
// What the movie clocks read as now, in microseconds: the system's
// counter (GetMicroSecondCount), unless a program installed a source of
// its own. A harness that steps its frames on a clock of its own drives
// every movie from it, so that a movie shows the same frame at the same
// game frame however fast the machine runs. `context` is handed to the
// source; a null source puts the counter back. Read on the thread that
// updates, plays and pauses movies.
using MovieTimeSource = std::uint64_t (*)(void* context);
void SetMovieTimeSource(MovieTimeSource source, void* context);
std::uint64_t MovieClock_Now();
// Adds the time since *clockBase (MovieClock_Now), scaled by the play rate
// (16.16 fixed point; rates within a hair of 1 count as 1), to *elapsed and
// moves *clockBase to now, which it returns. Both in microseconds.
std::uint64_t MovieClock_Step(double rate, std::uint64_t* clockBase, std::uint64_t* elapsed);
// The frame the clock shows after `elapsed` microseconds at `frameRate16`
// frames a second (16.16 fixed point, at least 1), and the first clock
// value that shows `frame`: a clock set to a frame's start by the second
// finds that frame by the first, not the one before it.
std::uint64_t MovieClock_Frame(std::uint64_t elapsed, std::uint64_t frameRate16);
std::uint64_t MovieClock_FrameStart(std::uint64_t frame, std::uint64_t frameRate16);
// `microseconds` held within `frame` as the clock counts frames.
std::uint64_t MovieClock_HeldInFrame(std::uint64_t microseconds, std::uint64_t frame, std::uint64_t frameRate16);
// The clock's time within `frame`, the frame shown: the elapsed time while
// the clock still shows that frame (a looping movie's later rounds counted
// back into the first), else the frame's start. Every back end that keeps
// its own clock carries this on over a pause and play, a seek and a tell;
// a clock started again at the frame's start would put the picture behind
// its own time by up to a frame at every such step.
std::uint64_t MovieClock_TimeInFrame(std::uint64_t elapsed, std::uint64_t frame, std::uint64_t frameCount, bool loops,
                                     std::uint64_t frameRate16);
// The position told for the clock's `timeInFrame` within `frame`: whole
// milliseconds, held inside the frame as a seek finds frames (at the exact
// rate), so that a seek to it comes back to the same frame and the same
// time within it.
int MovieClock_Tell(std::uint64_t timeInFrame, std::uint64_t frame, std::uint32_t numerator, std::uint32_t denominator);
// The play position a movie tells for `frame` at numerator / denominator
// frames a second: the first whole millisecond at or after the frame's
// start. A seek to it finds the frame again, where a start rounded down
// would lie in the frame before whenever it falls between milliseconds.
int MovieFramePosition(std::uint64_t frame, std::uint32_t numerator, std::uint32_t denominator);
// The frame that holds `microseconds` of play at numerator / denominator
// frames a second, worked in whole numbers at the exact rate: a position
// told by MovieFramePosition leads back to its own frame (a rate cut to
// 16.16 fixed point makes frames start late, and a told start then falls
// in the frame before).
std::uint64_t MovieFrameAt(std::uint64_t microseconds, std::uint32_t numerator, std::uint32_t denominator);
// The movie's sound track across pauses and seeks. A track shorter than the
// picture stays over once it has ended: starting it again at a resume
// would play it from its beginning under a later picture (a stream that
// played through starts over). A seek within the track, or a loop's wrap,
// brings it back.
void Movie_StopSoundTrack(MovieHandleData* m);
void Movie_ResumeSoundTrack(MovieHandleData* m, int playType);
// Moves the track to `milliseconds`; a time beyond its end leaves it over.
void Movie_SeekSoundTrack(MovieHandleData* m, std::int64_t milliseconds, bool playing);
// Moves the movie on; called before each draw of the graph it feeds.
int UpdateMovieHandle(int handle, int unused);
// The picture now showing, in 32-bit pixels; null for a bad handle.
const BASEIMAGE* GetMovieFrameImage(int handle);
// Pause every playing movie while the window is inactive, and restart them
// on activation; -1 while the movie system is not started.
int PauseMoviesForDeactivation();
int ResumeMoviesAfterActivation();
int InvalidateMovieFrameSurface(int handle);
// Copies the process-wide open settings.
int InitMovieOpenParams(MovieOpenSettings* settings);

// The last activation call seen, for the window layer's observers: 1 after
// a deactivation pause, 0 after the resume.
struct MoviePauseStateRecord {
  std::int32_t paused;
};
extern MoviePauseStateRecord MoviePauseState;

void MovieHandle_Init(HandleHeader* data);
int MovieHandle_Delete(HandleHeader* data);

// A decoded picture as a luma plane and a plane of interleaved U, V pairs.
struct MoviePlanes {
  const std::uint8_t* Y;
  std::int32_t YPitch, YWidth, YHeight;
  const std::uint8_t* UV;
  std::int32_t UVPitch, UVWidth, UVHeight;  // UVWidth counts pairs
};
// Uploads the planes into a Y graph of one 8-bit channel and a UV graph of
// two (U first), made on first use (a graph of another size is made anew)
// with their slots as lost flags. Sampled on a device, the luma and U come
// out in red and V in green, whether the device keeps the channels as they
// are or spreads them over a 32-bit texture; read back on the CPU, the luma
// and U are in blue and V in green. 0, or -1 when a graph cannot be made or
// filled.
int Movie_UploadYuvGraphs(const MoviePlanes& planes, int* yGraph, int* uvGraph);
// Whether movies go to the device as Y and UV graphs: the device's shader
// model must be 200 or more.
bool Movie_GraphsPossible();

// Ends the movie system and clears its state. For tests.
void Movie_ResetForTests();

}  // namespace GameLib
