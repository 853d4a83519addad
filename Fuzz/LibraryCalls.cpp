// The library's public calls against arguments a game maker may get wrong.
// The library starts once, as the program starts it (windowed, on the
// software renderer, or on the Direct3D 11 record device when built with
// LIBRARY_CALLS_DEVICE); each input is then a short program: every few bytes
// choose one call from every family (graphs, draws, shapes, text and fonts,
// sound handles loaded from memory and by path with their loop points, soft
// sounds and their players, soft images, files, masks, key input, movies,
// filters and blends) and its arguments, drawn from the kinds of values that
// go wrong: handles made earlier in the program, deleted ones and ones of
// another kind, 0, -1, the ends of the int and 64-bit ranges, huge sizes,
// times and counts, not-a-number, infinities and huge reals. A call must neither crash nor break the
// sanitizers' rules, and no call may run longer than a second of processor
// time (a watchdog stops the run and names the call). After each input the
// program's handles are deleted and the draw state is put back.
//
// Between the calls an input marked so (first byte 0xA5) may also change
// what lies around them: turn asynchronous loading on with one to eight
// loader threads (divided loads, batches of large loads that keep the
// loader threads busy, batches of movies taken as graphs and of fonts by
// name and from font data that outnumber the threads, deleting one piece or
// all graphs while they load, using the rest; deleting all graphs or making
// the fonts again while loads of every kind run, which must leave nothing
// loading and the fonts whole; minimising the window and bringing it back
// by each road, which must leave it active and in its earlier state; the
// window deactivated and activated, minimised or by the focus, while movies
// load, which must pause and resume only the movies that have opened), change the screen
// mode and the window mode, lose and restore the device (the record
// devices' loss, the library's restore road on every renderer), and end and
// start the library again with loads still pending. A call that waits must
// still return: a second watchdog, on the wall clock, names a call that has
// not returned after eight seconds (twenty on a record device;
// LIBRARY_CALLS_HANG_SECONDS sets another limit) as a hang, unless it has
// been working on the processor meanwhile. Loading at once, the start's screen and window mode and
// the device are put back after the input.
//
// Left out, because the caller answers for them: arrays and buffers the
// caller hands in are sized for the count it states (vertex lists, handle
// arrays, text buffers), so counts never exceed what this program holds;
// the variable parameters of a filter are passed with the types its kind
// reads; format strings are the program's own; texts end with a zero; a
// sound is never played to its end in the call (a looping one never ends);
// pitch and speed rates ask for at most a few times the sound.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "DxInputString.h"
#include "DxLog.h"
#include "DxMask.h"
#include "DxSoftImage.h"
#include "DxSound.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxSystem.h"
#include "FuzzSupport.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Host/Api/Audio.h"
#include "Host/Api/Host.h"
#include "Host/Headless/HeadlessHost.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "RuDSyncLoad.h"
#include "Support/FontDataWriter.h"
#include "Support/ImageFileWriter.h"
#include "Support/TheoraFileWriter.h"
#include "Support/WaveFileWriter.h"
#include "Window/WindowManager.h"
#include "Windows/DxWindow.h"

namespace fs = std::filesystem;
using namespace GameLib;

namespace {

// ---- The watchdog ------------------------------------------------------------------------------

constexpr long kCallLimitSeconds = 1;
// Calls that end or start the library or the screen take longer. A record
// device draws every pixel in software, about a microsecond each in this
// instrumented build, and a switch to full screen presents eight frames of
// the display's size at once.
#ifdef LIBRARY_CALLS_DEVICE
constexpr long kLibraryCallLimitSeconds = 10;
long g_HangLimitSeconds = 20;
// A neighbourhood filter samples up to 31 texels a pixel in each of its two
// passes, on the processor: a 32-pixel Gauss over a 256 x 192 graph takes
// about 1.4 s here.
constexpr long kFilterCallLimitSeconds = 5;
#else
constexpr long kLibraryCallLimitSeconds = 5;
long g_HangLimitSeconds = 8;
constexpr long kFilterCallLimitSeconds = 1;
#endif
timer_t g_Watchdog;
timer_t g_HangWatchdog;
const char* volatile g_CallName = "";
// The calling thread's processor-time clock, and its reading when the call
// started or the hang watchdog last found it working.
clockid_t g_CallerClock;
std::atomic<std::int64_t> g_CallerWorkMark{0};

std::int64_t CallerProcessorNanoseconds() {
  timespec now{};
  clock_gettime(g_CallerClock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Report(const char* head, std::size_t headSize) {
  const char* name = g_CallName;
  ssize_t ignored = write(2, head, headSize);
  ignored = write(2, name, std::strlen(name));
  ignored = write(2, "\n", 1);
  (void)ignored;
  std::abort();
}

void OnWatchdog(int) {
  const char head[] = "invariant broken: a library call ran longer than its limit of processor time: ";
  Report(head, sizeof head - 1);
}

// Each time the wall-clock limit passes: a call that waits uses no
// processor time, while one that works on a loaded machine (a record device
// drawing full-screen frames on a core shared with other programs) may take
// several times its processor time on the wall and is still working. A call
// that used at least a twentieth of the period since the last look is
// working, and its processor-time watchdog bounds it; one that used less
// hangs.
void OnHang(int) {
  const std::int64_t now = CallerProcessorNanoseconds();
  const std::int64_t used = now - g_CallerWorkMark.load();
  if (used >= g_HangLimitSeconds * (1000000000 / 20)) {
    g_CallerWorkMark.store(now);
    return;
  }
  const char head[] = "invariant broken: a library call did not return (it hangs): ";
  Report(head, sizeof head - 1);
}

// A signal of its own for each clock; the stand-in suspends threads with
// SIGRTMIN + 4.
int HangSignal() { return SIGRTMIN + 9; }

void StartTimer(int signal, void (*handler)(int), clockid_t clock, timer_t* timer) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigaction(signal, &action, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal;
  if (timer_create(clock, &event, timer) != 0) fuzzsupport::Fail("no watchdog timer");
}

void StartWatchdog() {
  // The processor time of this thread: a busy machine does not make a call
  // look slow. A call that waits (for a load, a loader thread, a lock) uses
  // none, so the wall clock watches for hangs, with a limit far above any
  // call's own time.
  StartTimer(SIGVTALRM, OnWatchdog, CLOCK_THREAD_CPUTIME_ID, &g_Watchdog);
  StartTimer(HangSignal(), OnHang, CLOCK_MONOTONIC, &g_HangWatchdog);
  // The hang signal may land on any thread; it reads this thread's clock.
  if (pthread_getcpuclockid(pthread_self(), &g_CallerClock) != 0) fuzzsupport::Fail("no processor-time clock");
  if (const char* limit = std::getenv("LIBRARY_CALLS_HANG_SECONDS"); limit != nullptr && std::atol(limit) > 0)
    g_HangLimitSeconds = std::atol(limit);
}

// Runs one call under the watchdogs.
template <class Call>
void Timed(const char* name, Call call, long limitSeconds = kCallLimitSeconds) {
  g_CallName = name;
  itimerspec limit{};
  limit.it_value.tv_sec = limitSeconds;
  timer_settime(g_Watchdog, 0, &limit, nullptr);
  g_CallerWorkMark.store(CallerProcessorNanoseconds());
  itimerspec hangLimit{};
  hangLimit.it_value.tv_sec = g_HangLimitSeconds;
  hangLimit.it_interval.tv_sec = g_HangLimitSeconds;
  timer_settime(g_HangWatchdog, 0, &hangLimit, nullptr);
  call();
  const itimerspec off{};
  timer_settime(g_Watchdog, 0, &off, nullptr);
  timer_settime(g_HangWatchdog, 0, &off, nullptr);
}

// ---- Values ------------------------------------------------------------------------------------

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // An int: mostly from the table of values that go wrong, else raw.
  int Int() {
    static const int kTable[] = {0,       1,       -1,      2,         3,       4,          7,        8,
                                 15,      16,      17,      31,        32,      100,        255,      256,
                                 319,     320,     479,     480,       639,     640,        -640,     10000,
                                 65535,   65536,   1 << 20, 1 << 30,   INT_MAX, INT_MIN,    INT_MAX - 1, INT_MIN + 1,
                                 -(1 << 30), -(1 << 20), 0xFFFFFF, 0x7FFF, -32768, 1 << 16 | 1, 12, 10300};
    const std::uint8_t pick = Byte();
    if (pick < 224) return kTable[pick % (sizeof kTable / sizeof kTable[0])];
    return static_cast<int>(Word());
  }
  // A small int for sizes that must be made, 0..limit.
  int Small(int limit) { return Byte() % (limit + 1); }
  double Real() {
    static const double kTable[] = {0.0,  1.0,  -1.0,  0.5,   2.0,   kNaN, kInf, -kInf, 1e30, -1e30,
                                    1e-30, 3.14159, 1e-2, 100.0, -0.25, 1.5,  0.1,  1e10, -1e10, 4.0};
    return kTable[Byte() % (sizeof kTable / sizeof kTable[0])];
  }
  float Float() { return static_cast<float>(Real()); }
  // A 64-bit position or count: mostly from the table, else raw.
  std::int64_t Wide() {
    static const std::int64_t kTable[] = {0,
                                          1,
                                          -1,
                                          -2,
                                          100,
                                          1000,
                                          2204,
                                          2205,
                                          44100,
                                          0xFFFFFFFF,
                                          std::int64_t{1} << 32,
                                          INT_MAX,
                                          std::int64_t{1000000000000000000},
                                          std::int64_t{104573379102662358},
                                          (std::int64_t{1} << 62) + 16,
                                          std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min()};
    const std::uint8_t pick = Byte();
    if (pick < 224) return kTable[pick % (sizeof kTable / sizeof kTable[0])];
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(Word()) << 32 | Word());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// ---- The program's handles -----------------------------------------------------------------------

struct Pool {
  std::vector<int> live;
  std::vector<int> dead;
  void Add(int handle) {
    if (handle != -1 && handle != 0) live.push_back(handle);
  }
  // Removes and returns one live handle chosen by the byte (0 when none).
  int Take(std::uint8_t pick) {
    if (live.empty()) return 0;
    const std::size_t i = pick % live.size();
    const int handle = live[i];
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    dead.push_back(handle);
    return handle;
  }
};

struct Program {
  Pool graphs, fonts, sounds, softSounds, softImages, keyInputs, masks, shaders;
  int movieGraph = -1;  // made at start-up; the program never deletes it
  // Every live handle is gone (the library ended, or all graphs were
  // deleted): the values stay as deleted ones.
  void Forget(Pool& pool) {
    pool.dead.insert(pool.dead.end(), pool.live.begin(), pool.live.end());
    pool.live.clear();
  }
  void ForgetAll() {
    for (Pool* pool : {&graphs, &fonts, &sounds, &softSounds, &softImages, &keyInputs, &masks, &shaders})
      Forget(*pool);
  }
};

Program* g_Program = nullptr;
std::vector<std::uint8_t> g_Png;
std::vector<std::uint8_t> g_BigPng;  // slow enough to decode that loads pile up
std::vector<std::uint8_t> g_Wave;       // 16-bit mono
std::vector<std::uint8_t> g_WaveLoop;   // 8-bit stereo with a sample loop
std::vector<std::uint8_t> g_WaveFloat;  // float stereo
std::vector<std::uint8_t> g_Movie;      // the movie file's bytes
std::vector<std::uint8_t> g_FontData;   // a font-data image of two glyphs
std::vector<std::uint8_t> g_ShaderCode; // a pixel shader the device in use takes
// Sound files by path: a wave with a loop side file, one with a sample
// loop, the same bytes under another extension, and one that is missing.
const char16_t* const kSoundPaths[] = {u"sound.wav", u"loop.WAV", u"loop.ogg", u"missing.wav"};
std::string g_MaskFile;
std::string g_TextFile;
const char* const kMovieFile = "movie.ogv";
const char* const kBigImageFile = "big.png";

// A handle of the wanted kind, or one made before and deleted, or one of
// another kind, or a plain value.
int Handle(Reader& in, const Pool& wanted) {
  const Program& p = *g_Program;
  const std::uint8_t pick = in.Byte();
  const std::uint8_t which = in.Byte();
  auto from = [&](const std::vector<int>& list) { return list.empty() ? -1 : list[which % list.size()]; };
  switch (pick % 12) {
    case 0: case 1: case 2: case 3: case 4: return from(wanted.live);
    case 5: case 6: return from(wanted.dead);
    case 7: return p.movieGraph;
    case 8: {
      const Pool* others[] = {&p.graphs, &p.fonts, &p.sounds, &p.softSounds, &p.softImages, &p.keyInputs, &p.masks};
      return from(others[which % 7]->live);
    }
    case 9: return from(wanted.live) + 1;  // a value next to a live one, never made
    default: return in.Int();
  }
}
int Graph(Reader& in) { return Handle(in, g_Program->graphs); }

const char* Text(Reader& in) {
  static const char* kTexts[] = {"", "A", "Abc def",
                                 ("Long line of text that runs past the right edge of the screen and then some more"),
                                 "\n\n\nx", "\xe3\x81\x82\xe3\x81\x84", "\xff\xfe\x80",
                                 "\t \t"};
  return kTexts[in.Byte() % (sizeof kTexts / sizeof kTexts[0])];
}

// ---- The calls ------------------------------------------------------------------------------------

void GraphCall(Reader& in) {
  Program& p = *g_Program;
  switch (in.Byte() % 15) {
    case 0: Timed("CreateEmptyGraph", [&] { p.graphs.Add(CreateEmptyGraph(in.Small(64), in.Small(64))); }); break;
    case 1: Timed("CreateDrawableGraph", [&] { p.graphs.Add(CreateDrawableGraph(in.Small(64), in.Small(64), in.Byte() & 1)); }); break;
    case 2: {
      const int x = in.Int(), y = in.Int(), w = in.Int(), h = in.Int(), parent = Graph(in);
      Timed("CreateSubGraph", [&] { p.graphs.Add(CreateSubGraph(x, y, w, h, parent)); });
      break;
    }
    case 3: {
      const int graph = p.graphs.Take(in.Byte());
      if (graph != 0) Timed("DeleteGraphHandle", [&] { DeleteGraphHandle(graph); });
      break;
    }
    case 14: {
      const int floatForm = in.Byte() & 1, x = in.Int(), y = in.Int(), w = in.Int(), h = in.Int();
      const float xF = in.Float(), yF = in.Float(), wF = in.Float(), hF = in.Float();
      const int parent = Graph(in);
      Timed("CreateSubGraphF", [&] { p.graphs.Add(CreateSubGraphF(floatForm, x, xF, y, yF, w, wF, h, hF, parent)); });
      break;
    }
    case 4: {
      const int graph = Graph(in);
      Timed("GetGraphSize", [&] {
        int w = 0, h = 0;
        GetGraphSize(graph, &w, &h);
      });
      break;
    }
    case 5: Timed("CreateGraphFromMemoryImage", [&] { p.graphs.Add(CreateGraphFromMemoryImage(g_Png.data(), static_cast<int>(g_Png.size()))); }); break;
    case 6: {
      const int graph = Graph(in), x = in.Int(), y = in.Int(), w = in.Int(), h = in.Int(), r = in.Int(), a = in.Int();
      Timed("FillGraphRect", [&] { FillGraphRect(graph, x, y, w, h, r, 0, 255, a); });
      break;
    }
    case 7: {
      const int graph = Graph(in), r = in.Int(), a = in.Int();
      Timed("FillGraphColor", [&] { FillGraphColor(graph, r, 128, 0, a); });
      break;
    }
    case 8: {
      const int target = (in.Byte() & 1) != 0 ? DX_SCREEN_BACK : Graph(in);
      Timed("SelectDrawTarget", [&] { SelectDrawTarget(target); });
      break;
    }
    case 9: {
      const int l = in.Int(), t = in.Int(), r = in.Int(), b = in.Int();
      Timed("SetDrawRegion", [&] { SetDrawRegion(l, t, r, b); });
      break;
    }
    case 10: {
      const int x = in.Int(), y = in.Int();
      Timed("GetDrawTargetPixel", [&] { GetDrawTargetPixel(x, y); });
      break;
    }
    case 11: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int(), dx = in.Int(), dy = in.Int();
      Timed("CopyDrawTargetToBaseImage", [&] {
        BASEIMAGE image{};
        if (BaseImage_CreateXRGB8(8, 8, &image) == 0) {
          CopyDrawTargetToBaseImage(x1, y1, x2, y2, &image, dx, dy);
          BaseImage_Free(&image);
        }
      });
      break;
    }
    case 12: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int(), graph = Graph(in);
      Timed("CaptureDrawTargetToGraph", [&] { CaptureDrawTargetToGraph(x1, y1, x2, y2, graph); });
      break;
    }
    default: {
      const standin::RECT rect{in.Int(), in.Int(), in.Int(), in.Int()};
      Timed("ClearDrawTargetRect", [&] { ClearDrawTargetRect((in.Byte() & 1) != 0 ? &rect : nullptr); });
      break;
    }
  }
}

void DrawCall(Reader& in) {
  const int graph = Graph(in);
  const int trans = in.Byte() & 1;
  switch (in.Byte() % 17) {
    case 0: {
      const int x = in.Int(), y = in.Int();
      Timed("DrawGraphAt", [&] { DrawGraphAt(x, y, graph, trans); });
      break;
    }
    case 1: {
      const float x = in.Float(), y = in.Float();
      Timed("DrawGraphAtF", [&] { DrawGraphAtF(x, y, graph, trans); });
      break;
    }
    case 2: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int();
      Timed("DrawGraphStretched", [&] { DrawGraphStretched(x1, y1, x2, y2, graph, trans); });
      break;
    }
    case 3: {
      const float x1 = in.Float(), y1 = in.Float(), x2 = in.Float(), y2 = in.Float();
      Timed("DrawGraphStretchedF", [&] { DrawGraphStretchedF(x1, y1, x2, y2, graph, trans); });
      break;
    }
    case 4: {
      float c[8];
      for (float& v : c) v = (in.Byte() & 1) != 0 ? in.Float() : static_cast<float>(in.Int());
      Timed("DrawGraphOnQuadF", [&] { DrawGraphOnQuadF(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, trans); });
      break;
    }
    case 5: {
      const float x = in.Float(), y = in.Float();
      const double s = in.Real(), a = in.Real();
      const int tx = in.Byte() & 1;
      Timed("DrawGraphRotatedF", [&] { DrawGraphRotatedF(x, y, s, a, graph, trans, tx, 0); });
      break;
    }
    case 6: {
      const float x = static_cast<float>(in.Int()), y = in.Float(), s = in.Float(), a = in.Float();
      Timed("DrawGraphRotatedFastF", [&] { DrawGraphRotatedFastF(x, y, s, a, graph, trans, 0, 1); });
      break;
    }
    case 7: {
      const int x = in.Int(), y = in.Int(), cx = in.Int(), cy = in.Int();
      const double sx = in.Real(), sy = in.Real(), a = in.Real();
      Timed("DrawGraphRotatedXY", [&] { DrawGraphRotatedXY(x, y, cx, cy, sx, sy, a, graph, trans); });
      break;
    }
    case 8: {
      const int x = in.Int(), y = in.Int(), cx = in.Int(), cy = in.Int();
      const float sx = in.Float(), sy = in.Float(), a = in.Float();
      Timed("DrawGraphRotatedXYFast", [&] { DrawGraphRotatedXYFast(x, y, cx, cy, sx, sy, a, graph, trans); });
      break;
    }
    case 9: {
      const int x = in.Int(), y = in.Int(), fx = in.Byte() & 1, fy = in.Byte() & 1;
      Timed("DrawGraphFlipped", [&] { DrawGraphFlipped(x, y, graph, trans, fx, fy); });
      break;
    }
    case 10: {
      const int x = in.Int(), y = in.Int(), sx = in.Int(), sy = in.Int(), w = in.Int(), h = in.Int();
      Timed("DrawGraphRect", [&] { DrawGraphRect(x, y, sx, sy, w, h, graph, trans, in.Byte() & 1, 0); });
      break;
    }
    case 11: {
      const float x = in.Float(), y = in.Float();
      const int sx = in.Int(), sy = in.Int(), w = in.Int(), h = in.Int();
      Timed("DrawGraphRectF", [&] { DrawGraphRectF(x, y, sx, sy, w, h, graph, trans, 0, in.Byte() & 1); });
      break;
    }
    case 12: {
      const float x1 = in.Float(), y1 = in.Float(), x2 = in.Float(), y2 = in.Float();
      const int sx = in.Int(), sy = in.Int(), w = in.Int(), h = in.Int();
      Timed("DrawGraphRectStretchedF", [&] { DrawGraphRectStretchedF(x1, y1, x2, y2, sx, sy, w, h, graph, trans); });
      break;
    }
    case 13: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int(), sx = in.Int(), sy = in.Int();
      const double s = in.Real(), a = in.Real();
      Timed("DrawGraphTiled", [&] { DrawGraphTiled(x1, y1, x2, y2, sx, sy, s, a, graph, trans); });
      break;
    }
    case 14: {
      const int x = in.Int(), y = in.Int(), blend = Graph(in), param = in.Int(), range = in.Int();
      Timed("DrawGraphWithBlendGraph", [&] { DrawGraphWithBlendGraph(x, y, graph, trans, blend, param, range); });
      break;
    }
    case 15: {
      // The caller's list holds the count it states.
      Vertex2D list[6]{};
      for (Vertex2D& v : list) {
        v.x = in.Float();
        v.y = static_cast<float>(in.Int());
        v.rhw = 1.0f;
        v.alpha = in.Byte();
        v.red = 255;
        v.u = in.Float();
        v.v = 0.5f;
      }
      const int count = in.Small(6), type = in.Int();
      const int which = (in.Byte() & 1) != 0 ? DX_NONE_GRAPH : graph;
      Timed("DrawVertexList2D", [&] { DrawVertexList2D(list, count, type, which, trans); });
      break;
    }
    default: {
      const int mode = in.Int(), param = in.Int(), r = in.Int();
      Timed("SetBlendModeAndParam", [&] {
        SetBlendModeAndParam(mode, param);
        SetDrawTintRGB(r, 200, 255);
      });
      break;
    }
  }
}

void ShapeCall(Reader& in) {
  const int color = in.Int();
  switch (in.Byte() % 5) {
    case 0: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int(), fill = in.Byte() & 1;
      Timed("DrawRect", [&] { DrawRect(x1, y1, x2, y2, color, fill); });
      break;
    }
    case 1: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int(), t = in.Int();
      Timed("DrawLineSegment", [&] { DrawLineSegment(x1, y1, x2, y2, color, t); });
      break;
    }
    case 2: {
      const int x = in.Int(), y = in.Int(), r = in.Int(), fill = in.Byte() & 1, t = in.Int();
      Timed("DrawCircleShape", [&] { DrawCircleShape(x, y, r, color, fill, t); });
      break;
    }
    case 3: {
      const int x = in.Int(), y = in.Int(), rx = in.Int(), ry = in.Int(), fill = in.Byte() & 1, t = in.Int();
      Timed("DrawEllipseShape", [&] { DrawEllipseShape(x, y, rx, ry, color, fill, t); });
      break;
    }
    default: {
      int c[6];
      for (int& v : c) v = in.Int();
      const int fill = in.Byte() & 1;
      Timed("DrawTriangleShape", [&] { DrawTriangleShape(c[0], c[1], c[2], c[3], c[4], c[5], color, fill); });
      break;
    }
  }
}

void TextCall(Reader& in) {
  Program& p = *g_Program;
  const int font = Handle(in, p.fonts);
  const char* text = Text(in);
  const int vertical = in.Byte() & 1;
  switch (in.Byte() % 9) {
    case 0: {
      static const int kSizes[] = {-1, 0, 1, 8, 16, 40, 200};
      const int size = kSizes[in.Byte() % 7], thick = in.Int(), type = in.Small(4), edge = in.Int() % 8;
      Timed("CreateFontHandleByName", [&] { p.fonts.Add(CreateFontHandleByName(nullptr, size, thick, type, -1, edge, in.Byte() & 1)); });
      break;
    }
    case 1: {
      const int gone = p.fonts.Take(in.Byte());
      if (gone != 0) Timed("DeleteFont", [&] { Handle_Delete(gone); });
      break;
    }
    case 2: {
      const int x = in.Int(), y = in.Int();
      Timed("DrawTextWithFont", [&] { DrawTextWithFont(x, y, text, 0xFFFFFF, font, 0xFF0000, vertical); });
      break;
    }
    case 3: {
      const float x = in.Float(), y = in.Float();
      const double sx = in.Real(), sy = in.Real();
      Timed("DrawTextScaledWithFont", [&] { DrawTextScaledWithFont(x, y, sx, sy, text, 0xFFFFFF, font, 0, vertical); });
      break;
    }
    case 4: {
      const int x = in.Int(), y = in.Int();
      const double sx = in.Real(), sy = in.Real(), cx = in.Real(), cy = in.Real(), a = in.Real();
      Timed("DrawTextRotatedWithFont", [&] { DrawTextRotatedWithFont(x, y, sx, sy, cx, cy, a, 0xFFFFFF, font, 0, vertical, text); });
      break;
    }
    case 5: {
      const int length = in.Int();
      Timed("MeasureTextWidth", [&] { MeasureTextWidth(text, std::min(length, static_cast<int>(std::strlen(text))), font, vertical); });
      break;
    }
    case 6: {
      const int spacing = in.Int();
      Timed("SetFontHandleSpacing", [&] { SetFontHandleSpacing(spacing, font); });
      break;
    }
    case 7: {
      const int spacing = in.Int();
      Timed("SetFontHandleLineSpacing", [&] { SetFontHandleLineSpacing(spacing, font); });
      break;
    }
    default: {
      const int spacing = in.Int(), x = in.Int();
      Timed("SetDefaultFontSpacing", [&] {
        SetDefaultFontSpacing(spacing);
        DrawTextDefaultFont(x, 10, text, 0x00FF00);
      });
      break;
    }
  }
}

// A sound image of the program, chosen by the byte.
const std::vector<std::uint8_t>& SoundImage(Reader& in) {
  const std::vector<std::uint8_t>* images[] = {&g_Wave, &g_WaveLoop, &g_WaveFloat, &g_Png};
  return *images[in.Byte() % 4];
}

// A pitch or speed rate: ones that make a few times the sound, and ones no
// sound can be stretched by. Between them, a rate of 100 would make 100
// times the sound, work in proportion that the caller asks for.
float StretchRate(Reader& in) {
  static const double kRates[] = {2.0,  0.5,   1.0,  1.5,  4.0,  0.1,   3.14159, 0.0,
                                  -1.0, 1e-30, 1e10, 1e30, kInf, -kInf, kNaN};
  return static_cast<float>(kRates[in.Byte() % (sizeof kRates / sizeof kRates[0])]);
}

// Load settings as a caller fills them: the kind, the loop points ignored
// or not, a pitch or speed change, and a loop range in times or samples.
LoadSoundParams SoundParams(Reader& in) {
  LoadSoundParams params{};
  InitLoadSoundParams(&params);
  const std::uint8_t flags = in.Byte();
  params.LoadKind = flags % 4;
  params.IgnoreLoopPoints = (flags >> 2) & 1;
  if ((flags & 0x08) != 0) {
    params.PitchChange = 1;
    params.PitchRate = StretchRate(in);
  }
  if ((flags & 0x10) != 0) {
    params.SpeedChange = 1;
    params.SpeedRate = StretchRate(in);
  }
  if ((flags & 0x20) != 0) {
    params.LoopStartTime = in.Wide();
    params.LoopEndTime = in.Wide();
  } else if ((flags & 0x40) != 0) {
    params.LoopStartSample = in.Wide();
    params.LoopEndSample = in.Wide();
  }
  return params;
}

int BufferCount(Reader& in) {
  static const int kCounts[] = {1, 2, 3, 10, 11, 0, -1};
  return kCounts[in.Byte() % 7];
}

void SoundCall(Reader& in) {
  Program& p = *g_Program;
  const int sound = Handle(in, p.sounds);
  switch (in.Byte() % 12) {
    case 0: {
      const std::vector<std::uint8_t>& image = SoundImage(in);
      const int count = BufferCount(in), link = (in.Byte() & 3) == 0 ? sound : -1, kind = in.Small(3),
                ignore = in.Byte() & 1;
      Timed("LoadSoundFromMemoryImage", [&] {
        SetSoundLoadMode(kind);
        SetSoundLoadIgnoreLoopPoints(ignore);
        p.sounds.Add(LoadSoundFromMemoryImage(image.data(), image.size(), count, link));
        SetSoundLoadMode(0);
        SetSoundLoadIgnoreLoopPoints(0);
      });
      break;
    }
    case 1: {
      LoadSoundParams params = SoundParams(in);
      const char16_t* path = kSoundPaths[in.Byte() % (sizeof kSoundPaths / sizeof kSoundPaths[0])];
      const int count = BufferCount(in), link = (in.Byte() & 3) == 0 ? sound : -1;
      Timed("LoadSoundFile", [&] { p.sounds.Add(LoadSoundFile(&params, path, count, link, 0, nullptr)); });
      break;
    }
    case 2: {
      const int gone = p.sounds.Take(in.Byte());
      if (gone != 0) Timed("DeleteSound", [&] { Handle_Delete(gone); });
      break;
    }
    case 3: {
      const int v = in.Int(), slot = in.Int();
      Timed("SetSoundHandleVolume", [&] {
        if ((slot & 1) != 0) {
          SetSoundHandleVolumeDb(v, sound);
        } else {
          SetSoundHandleVolume(v, sound);
        }
        GetSoundHandleVolumeDb(slot, sound);
      });
      break;
    }
    case 4: {
      const int pan = in.Int(), frequency = in.Int();
      Timed("SetSoundHandlePanAndFrequency", [&] {
        SetSoundHandlePan(pan, sound);
        SetSoundHandleFrequency(frequency, sound);
        GetSoundHandlePan(sound);
        GetSoundHandleFrequency(sound);
      });
      break;
    }
    case 5: {
      // Type 0 waits until the sound ends, which a looping stream never does.
      const int type = in.Int(), top = in.Byte() & 1;
      Timed("PlaySoundHandle", [&] { PlaySoundHandle(sound, type == kSoundPlayNormal ? kSoundPlayLoop : type, top); });
      break;
    }
    case 6: {
      const int mode = in.Int();
      Timed("StopSoundHandle", [&] {
        StopSoundHandle(sound, mode);
        CheckSoundHandlePlaying(sound);
      });
      break;
    }
    case 7: {
      const std::int64_t at = in.Wide();
      const int bytes = in.Byte() & 1;
      Timed("SetSoundHandleCurrentTime", [&] {
        if (bytes != 0) {
          SetSoundHandleCurrentPosition(at, sound);
        } else {
          SetSoundHandleCurrentTime(at, sound);
        }
        GetSoundHandleCurrentPosition(sound);
        GetSoundHandleCurrentTime(sound);
        GetSoundHandleTotalSamples(sound);
        GetSoundHandleTotalTime(sound);
      });
      break;
    }
    case 8: {
      const std::int64_t at = in.Wide();
      const std::uint8_t which = in.Byte();
      Timed("SetSoundHandleLoopPoint", [&] {
        switch (which % 4) {
          case 0: SetSoundHandleLoopPointSample(at, sound); break;
          case 1: SetSoundHandleLoopPointTime(at, sound); break;
          case 2: SetSoundHandleLoopStartSample(at, sound); break;
          default: SetSoundHandleLoopStartTime(at, sound); break;
        }
      });
      break;
    }
    case 9: Timed("ConvertSoundHandleToStream", [&] { ConvertSoundHandleToStream(sound); }); break;
    case 10: {
      const int flag = in.Byte() & 1;
      Timed("SetAllSoundHandlesPaused", [&] { SetAllSoundHandlesPaused(flag); });
      break;
    }
    default: {
      const int count = in.Small(3);
      Timed("DuplicateSoundHandle", [&] {
        StopSoundHandle(sound, 0);
        p.sounds.Add(DuplicateSoundHandle(sound, count));
      });
      break;
    }
  }
}

// The pool holds plain soft sounds and players alike.
void DeleteAnySoftSound(int handle) {
  if (DeleteSoftSound(handle) != 0) DeleteSoftSoundPlayer(handle);
}

// Soft sounds and their players. Sample counts are small or beyond what can
// be held: counts in between would only ask for gigabytes.
void SoftSoundCall(Reader& in) {
  Program& p = *g_Program;
  // 65,536 channels make a frame too wide for its 16-bit size; counts that
  // fit one frame this wide would only ask for hundreds of megabytes.
  static const int kChannels[] = {1, 2, 3, 8, 0, -1, 65536, 70000};
  static const int kBits[] = {16, 8, 24, 32, 0, 12, -16, 64};
  static const int kPlayerRates[] = {44100, 8000, 22050, 192000, 1, 0, -1, 3};
  static const std::int64_t kCounts[] = {64,
                                         0,
                                         1,
                                         4096,
                                         -1,
                                         (std::int64_t{1} << 62) + 16,
                                         (std::int64_t{1} << 61) + 1,
                                         std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int64_t>::min(),
                                         (std::int64_t{1} << 32) + 1,
                                         0x7FFFFFF9};
  const int soft = Handle(in, p.softSounds);
  switch (in.Byte() % 8) {
    case 0: {
      const int channels = kChannels[in.Byte() % 8], bits = kBits[in.Byte() % 8], rate = in.Int(),
                isFloat = in.Byte() & 1;
      const std::int64_t count = kCounts[in.Byte() % 11];
      const int model = (in.Byte() & 3) == 0 ? soft : -1;
      Timed("MakeSoftSound",
            [&] { p.softSounds.Add(MakeSoftSoundBase(0, channels, bits, rate, count, isFloat, model, 0)); });
      break;
    }
    case 1: {
      const int channels = kChannels[in.Byte() % 8], bits = kBits[in.Byte() % 8], rate = kPlayerRates[in.Byte() % 8],
                isFloat = in.Byte() & 1;
      Timed("MakeSoftSoundPlayer", [&] { p.softSounds.Add(MakeSoftSoundPlayer(channels, bits, rate, isFloat)); });
      break;
    }
    case 2: {
      const std::vector<std::uint8_t>& image = SoundImage(in);
      Timed("LoadSoftSoundFromMemoryImage",
            [&] { p.softSounds.Add(LoadSoftSoundFromMemoryImage(image.data(), image.size())); });
      break;
    }
    case 3: {
      const int gone = p.softSounds.Take(in.Byte());
      if (gone != 0) Timed("DeleteSoftSound", [&] { DeleteAnySoftSound(gone); });
      break;
    }
    case 4: {
      const int other = Handle(in, p.softSounds);
      const std::uint8_t which = in.Byte();
      Timed("ConvertSoftSound", [&] {
        switch (which % 5) {
          case 0: ConvertSoftSoundPcmToFloat(soft, other); break;
          case 1: ConvertSoftSoundFloatToPcm(soft, other); break;
          case 2: CopySoftSoundData(soft, other); break;
          case 3: TimeStretchPcm(soft, other); break;
          default: ResampleSoftSound(soft, other); break;
        }
      });
      break;
    }
    case 5:
      Timed("GetSoftSoundFormat", [&] {
        int channels = 0, bits = 0, rate = 0, isFloat = 0;
        GetSoftSoundFormat(soft, &channels, &bits, &rate, &isFloat);
        GetSoftSoundSampleCount(soft);
      });
      break;
    case 6: {
      // The caller's samples hold the frames it states: 16 frames of the
      // widest frame there is.
      static const std::vector<std::uint8_t> samples(16 * 0xFFFF, 0x40);
      const int frames = in.Small(16);
      Timed("AddSoftSoundPlayerData", [&] {
        AddSoftSoundPlayerData(soft, samples.data(), frames);
        ProcessSoftSoundPlayers();
      });
      break;
    }
    default: {
      const int start = in.Byte() & 1;
      Timed("StartSoftSoundPlayer", [&] {
        if (start != 0) {
          StartSoftSoundPlayer(soft);
        } else {
          StopSoftSoundPlayer(soft);
        }
        ProcessSoftSoundPlayers();
      });
      break;
    }
  }
}

void SoftImageCall(Reader& in) {
  Program& p = *g_Program;
  const int image = Handle(in, p.softImages);
  switch (in.Byte() % 4) {
    case 0: {
      const int w = in.Small(64), h = in.Small(64);
      Timed("CreateSoftImageXRGB8", [&] { p.softImages.Add(CreateSoftImageXRGB8(w, h)); });
      break;
    }
    case 1: {
      const int x1 = in.Int(), y1 = in.Int(), x2 = in.Int(), y2 = in.Int();
      Timed("CaptureScreenToSoftImage", [&] { CaptureScreenToSoftImage(x1, y1, x2, y2, image); });
      break;
    }
    case 2: Timed("CreateGraphFromSoftImage", [&] { p.graphs.Add(CreateGraphFromSoftImage(image)); }); break;
    default: {
      const int gone = p.softImages.Take(in.Byte());
      if (gone != 0) Timed("DeleteSoftImageHandle", [&] { DeleteSoftImageHandle(gone); });
      break;
    }
  }
}

void FileCall(Reader& in) {
  static const char* kPaths[] = {"", "missing.txt", "../../../../etc/passwd", "\\\\?\\", "*", nullptr};
  const std::uint8_t pick = in.Byte() % 7;
  const char* path = pick == 6 ? g_TextFile.c_str() : kPaths[pick % 6];
  if (path == nullptr) path = g_TextFile.c_str();
  const std::int64_t size = in.Small(40) - 4;
  Timed("FileReadHandle", [&] {
    const int file = OpenFileReadHandle(path, 0);
    // The buffer holds the size asked for.
    char buffer[40];
    ReadFileHandle(buffer, std::max<std::int64_t>(size, 0), file != 0 ? file : in.Int());
    CloseFileReadHandle(file != 0 ? file : in.Int());
    GetFileSizeByPath(path);
  });
}

void MaskCall(Reader& in) {
  Program& p = *g_Program;
  switch (in.Byte() % 5) {
    case 0: Timed("LoadMaskImageFile", [&] { p.masks.Add(LoadMaskImageFile(g_MaskFile.c_str())); }); break;
    case 1: {
      const int x = in.Int(), y = in.Int(), mask = Handle(in, p.masks), type = in.Int();
      Timed("DrawMaskImage", [&] { DrawMaskImage(x, y, mask, type); });
      break;
    }
    case 2: {
      const int flag = in.Int();
      Timed("MaskScreen", [&] {
        SetupMaskScreen();
        EnableMaskScreen(flag & 1);
        ClearMaskScreen(flag);
      });
      break;
    }
    case 3: {
      const int mask = Handle(in, p.masks);
      Timed("GetMaskImageSize", [&] {
        int w = 0, h = 0;
        GetMaskImageSize(&w, &h, mask);
      });
      break;
    }
    default: {
      const int gone = p.masks.Take(in.Byte());
      if (gone != 0) Timed("DeleteMaskHandle", [&] { DeleteMaskHandle(gone); });
      break;
    }
  }
}

void KeyInputCall(Reader& in) {
  Program& p = *g_Program;
  const int input = Handle(in, p.keyInputs);
  switch (in.Byte() % 5) {
    case 0: {
      const int length = in.Small(40), cancel = in.Byte() & 1, numbers = in.Byte() & 1;
      Timed("CreateKeyInput", [&] { p.keyInputs.Add(CreateKeyInput(length, cancel, 0, numbers, 0, in.Byte() & 1)); });
      break;
    }
    case 1: {
      const char* text = Text(in);
      Timed("SetKeyInputText", [&] {
        SetKeyInputText(input, text);
        ActivateKeyInput(input);
      });
      break;
    }
    case 2: {
      const int x = in.Int(), y = in.Int();
      const double sx = in.Real(), sy = in.Real();
      const int scaled = in.Byte() & 1;
      Timed("DrawKeyInputTextEx", [&] { DrawKeyInputTextEx(x, y, scaled, sx, sy, input, in.Byte() & 1); });
      break;
    }
    case 3: Timed("GetKeyInputStatus", [&] { GetKeyInputStatus(input); }); break;
    default: {
      const int gone = p.keyInputs.Take(in.Byte());
      if (gone != 0) Timed("ReleaseKeyInput", [&] { ReleaseKeyInput(gone); });
      break;
    }
  }
}

void MovieCall(Reader& in) {
  const int graph = (in.Byte() & 3) != 0 ? g_Program->movieGraph : Graph(in);
  switch (in.Byte() % 6) {
    case 0: {
      const int type = in.Int(), restart = in.Byte() & 1;
      Timed("PlayGraphMovie", [&] { PlayGraphMovie(graph, type, restart); });
      break;
    }
    case 1: {
      const int flag = in.Int();
      Timed("PauseGraphMovie", [&] { PauseGraphMovie(graph, flag); });
      break;
    }
    case 2: {
      const int ms = in.Int();
      Timed("SeekGraphMovie", [&] { SeekGraphMovie(graph, ms); });
      break;
    }
    case 3: {
      const double rate = in.Real();
      Timed("SetGraphMoviePlayRate", [&] { SetGraphMoviePlayRate(graph, rate); });
      break;
    }
    case 4: {
      const int volume = in.Int();
      Timed("SetGraphMovieVolume", [&] {
        SetGraphMovieVolume(volume, graph);
        TellGraphMovieTime(graph);
        GetGraphMovieState(graph);
      });
      break;
    }
    default: {
      const int x = in.Int(), y = in.Int();
      Timed("DrawGraphAt (movie)", [&] { DrawGraphAt(x, y, graph, 0); });
      break;
    }
  }
}

// The variable parameters of each filter kind, with the types it reads.
void FilterCall(Reader& in) {
  const int source = Graph(in);
  const int dest = (in.Byte() & 3) == 0 ? DX_SCREEN_BACK : Graph(in);
  const int kind = (in.Byte() & 7) == 0 ? in.Int() : in.Small(kGraphFilterKindCount - 1);
  const int form = in.Byte() % 3;
  const int rect[6] = {in.Int(), in.Int(), in.Int(), in.Int(), in.Int(), in.Int()};
  int v[8];
  for (int& x : v) x = in.Int();
  double d[8];
  for (double& x : d) x = in.Real();
  auto run = [&](auto... args) {
    if (form == 0) {
      ApplyGraphFilter(source, kind, args...);
    } else if (form == 1) {
      ApplyGraphFilterBlt(source, dest, kind, args...);
    } else {
      ApplyGraphFilterRectBlt(source, dest, rect[0], rect[1], rect[2], rect[3], rect[4], rect[5], kind, args...);
    }
  };
  Timed("ApplyGraphFilter", [&] {
    switch (kind) {
      case static_cast<int>(GraphFilterType::SSAO):
        run(v[0], d[0], d[1], d[2], d[3], v[1], d[4]);
        break;
      case static_cast<int>(GraphFilterType::FloatColorScale):
        run(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
        break;
      case static_cast<int>(GraphFilterType::GradientMap):
      case static_cast<int>(GraphFilterType::GradientMap_PMA):
        run(Graph(in), v[1]);
        break;
      case static_cast<int>(GraphFilterType::YuvToRgbUV):
      case static_cast<int>(GraphFilterType::YuvToRgbUVRightAlpha):
        run(Graph(in));
        break;
      default:
        run(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        break;
    }
  }, kFilterCallLimitSeconds);
  // A blend of two graphs: the blend flag of the core with a blend kind
  // (the channel mix reads four selectors).
  const int blend = Graph(in), ratio = in.Int(), blendKind = (in.Byte() & 7) == 0 ? in.Int() : in.Small(33);
  Timed("ApplyGraphFilterCore (blend)", [&] {
    ApplyGraphFilterCore(1, source, blend, dest == DX_SCREEN_BACK ? source : dest, ratio, blendKind, rect[0], rect[1],
                         rect[2], rect[3], rect[4], rect[5], 0, 0, 0, 0, 0, 0, v[0], v[1], v[2], v[3]);
  });
}

// ---- Around the calls ----------------------------------------------------------------------------

#ifdef LIBRARY_CALLS_DEVICE
// The record device shades every pixel on the processor, instrumented for
// coverage: a whole 640 x 480 screen takes most of a second. On screens of
// 320 x 240 and less a draw over all of it stays well within the limit,
// which is meant for the library's own loops.
constexpr int kStartWidth = 160, kStartHeight = 120;
constexpr int kScreenSizes[][2] = {{160, 120}, {240, 180}, {320, 240}};
#else
constexpr int kStartWidth = 640, kStartHeight = 480;
constexpr int kScreenSizes[][2] = {{320, 240}, {640, 480}, {800, 600}};
#endif

struct Surroundings {
  bool screenChanged = false;  // the screen mode or the window mode
  bool deviceLost = false;     // the record Direct3D 9 device is lost
};
Surroundings g_Around;
int g_StartThreadCount = 1;  // loader threads allowed to run at the start

bool OnDirect3D9() { return GraphicsSetupState.apiSelector == kGraphicsApiD3D9 && Graphics_IsDeviceDrawing() != 0; }

// The movie graph, made with asynchronous loading off.
void OpenMovie() {
  const int async = GetUseASyncLoad();
  SetUseASyncLoad(0);
  g_Program->movieGraph = LoadGraphFromFile(kMovieFile);
  SetUseASyncLoad(async);
  if (g_Program->movieGraph < 0) fuzzsupport::Fail("the movie does not open");
}

// Starts the library windowed at the start size, as the program does.
void StartLibrary() {
  SetUseHardwareRenderer(
#ifdef LIBRARY_CALLS_DEVICE
      1
#else
      0
#endif
  );
  ConfigureScreenMode(kStartWidth, kStartHeight, 32, 0);
  SetLogOutput(0);
  WindowState.windowMode = 1;
  if (InitializeLibrary() != 0) fuzzsupport::Fail("the library does not start");
}

void RestoreDevice() {
  standin::d3d9record::RestoreDevices();
  // What the window procedure does once the window is back.
  Graphics_CheckDeviceLost();
  g_Around.deviceLost = false;
}

void Check(bool condition, const char* what) {
  if (!condition) fuzzsupport::Fail(what);
}

// A load of every kind that makes graphs: a large image, a movie taken as a
// graph and fonts (antialiased with an edge by name, and from font data),
// each loading on the loader threads while asynchronous loading is on.
void StartLoadsOfEveryKind(Reader& in) {
  Program& p = *g_Program;
  const int fonts = 1 + in.Small(3);
  Timed("loads of every kind", [&] {
    p.graphs.Add(CreateGraphFromMemoryImage(g_BigPng.data(), static_cast<int>(g_BigPng.size())));
    p.graphs.Add(LoadGraphFromFile(kMovieFile));
    for (int i = 0; i < fonts; ++i) {
      FontCreateSettingsRecord settings;
      CaptureFontCreateSettings(&settings);
      p.fonts.Add(CreateFontHandleFromData(&settings, g_FontData.data(), static_cast<int>(g_FontData.size()), 0, -1,
                                           GetUseASyncLoad()));
      p.fonts.Add(CreateFontHandleByName(nullptr, 9 + i, -1, DX_FONTTYPE_ANTIALIASING_EDGE, -1, 1, 0));
    }
  });
}

// The window minimised and brought back by one of the roads a program or
// the user takes, while loads run; a window that was maximised comes back
// maximised. The library must hold the window neither minimised nor
// inactive afterwards, or its next wait for an active window (a pump, a
// graph made from a soft image) never ends.
void MinimiseAndRestore(Reader& in) {
  const standin::HWND window = GetMainWindowHandle();
  if (window == nullptr) return;
  // Maximising belongs to a window; in full screen the window is brought
  // back by the other roads.
  const bool windowed = IsWindowedMode() != 0;
  const int road = in.Byte() % (windowed ? 4 : 3);
  const bool maximiseFirst = (in.Byte() & 1) != 0 && windowed;
  Timed("ShowWindow (minimise)", [&] {
    if (maximiseFirst) {
      SetWindowResizable(1, 1);
      standin::ShowWindow(window, standin::SW_SHOWMAXIMIZED);
      ProcessWindowMessages();
    }
    standin::ShowWindow(window, standin::SW_MINIMIZE);
  });
  Check(WindowState.minimized == 1, "a minimised window is not minimised for the library");
  Timed("ShowWindow (restore)", [&] {
    switch (road) {
      case 0: standin::ShowWindow(window, standin::SW_RESTORE); break;
      case 1: standin::SendMessageW(window, standin::WM_SYSCOMMAND, standin::SC_RESTORE, 0); break;
      case 2: standin::ShowWindow(window, standin::SW_SHOWNORMAL); break;
      default: standin::ShowWindow(window, standin::SW_SHOWMAXIMIZED); break;
    }
  });
  Check(WindowState.minimized == 0, "a restored window stays minimised for the library");
  Timed("ProcessWindowMessages (restored)", [] { ProcessWindowMessages(); }, kLibraryCallLimitSeconds);
  Check(WindowState.active == 1, "a restored window stays inactive for the library");
  Check(maximiseFirst || road == 3 ? WindowState.maximized == 1 : WindowState.maximized == 0,
        "a restored window is not in the state it was minimised from");
  if (WindowState.maximized != 0) {
    Timed("ShowWindow (unmaximise)", [&] { standin::ShowWindow(window, standin::SW_RESTORE); });
    Timed("ProcessWindowMessages", [] { ProcessWindowMessages(); }, kLibraryCallLimitSeconds);
  }
  if (maximiseFirst) Timed("SetWindowResizable", [] { SetWindowResizable(0, 1); });
  const int soft = CreateSoftImageXRGB8(4, 4);
  Timed("CreateGraphFromSoftImage (restored)", [&] { g_Program->graphs.Add(CreateGraphFromSoftImage(soft)); });
  DeleteSoftImageHandle(soft);
}

standin::host::HeadlessHost* g_Host = nullptr;

// The window deactivated and activated again, by minimising and restoring
// it or by the focus going and coming back, while movies taken as graphs
// load on the loader threads and the program's own movie plays. The
// deactivation pauses, and the activation resumes, only the movies that
// have opened: the one playing plays again afterwards, and those that
// loaded meanwhile stay paused until played.
void DeactivateWhileMoviesLoad(Reader& in) {
  Program& p = *g_Program;
  const int count = 1 + in.Small(7);
  const int fromMemory = in.Byte();
  const bool byFocus = (in.Byte() & 1) != 0;
  // Paused first: a play call leaves a movie that plays as it is, and one
  // left playing once only by an earlier call may reach its end meanwhile.
  // (A screen restart of an earlier call may have taken the program's
  // movie graph with the others: then nothing plays.)
  bool playing = false;
  Timed("PlayGraphMovie (looping)", [&] {
    PauseGraphMovie(p.movieGraph, 0);
    PlayGraphMovie(p.movieGraph, 1 | 2, 0);
    playing = GetGraphMovieState(p.movieGraph) == 1;
  });
  std::vector<int> made;
  Timed("LoadGraphFromFile (movies)", [&] {
    for (int i = 0; i < count; ++i)
      made.push_back((fromMemory >> i & 1) != 0
                         ? CreateGraphFromMemoryImage(g_Movie.data(), static_cast<int>(g_Movie.size()))
                         : LoadGraphFromFile(kMovieFile));
  });
  for (const int graph : made) p.graphs.Add(graph);
  const standin::HWND window = GetMainWindowHandle();
  if (window == nullptr) return;
  if (byFocus) {
    const auto info = standin::window::GetWindowInfo(window);
    if (!info.has_value()) return;
    standin::host::Event event;
    event.window = info->hostWindow;
    // Both at once: a pump between them would wait for the focus.
    event.type = standin::host::EventType::FocusLost;
    g_Host->InjectEvent(event);
    event.type = standin::host::EventType::FocusGained;
    g_Host->InjectEvent(event);
    Timed(
        "ProcessWindowMessages (focus)", [] { ProcessWindowMessages(); }, kLibraryCallLimitSeconds);
  } else {
    MinimiseAndRestore(in);
  }
  if (WindowState.active == 0) return;  // full screen may have left the focus elsewhere
  Timed("GetGraphMovieState", [&] {
    Check(!playing || GetGraphMovieState(p.movieGraph) == 1,
          "a movie playing before a deactivation does not play after it");
    for (const int graph : made)
      Check(GetGraphMovieState(graph) <= 0, "a movie loading during a deactivation plays after it");
  });
  Timed("PauseGraphMovie", [&] { PauseGraphMovie(p.movieGraph, 0); });
}

// The calls that walk or delete every handle of a kind other loads make
// (the graphs fonts and movies make, the fonts), while those loads run:
// each finishes every load first, so that nothing is loading when it
// returns and what it keeps is whole.
void DeleteWhileLoading(Reader& in) {
  Program& p = *g_Program;
  StartLoadsOfEveryKind(in);
  if ((in.Byte() & 1) == 0) {
    // The sizes of the fonts made before, as made (a font asked for at
    // size 0 keeps size 0), read without finishing a load that runs. A font
    // still loading gets its size in its job: it must come out of the
    // delete with a size of its own, whatever it is (-2 below).
    std::vector<int> sizes;
    for (const int font : p.fonts.live) {
      const auto* data = reinterpret_cast<const FontHandleData*>(
          Handle_GetLoadedData(font, HandleType_Font, PendingLoad::Ignore));
      sizes.push_back(data == nullptr ? -1 : Handle_GetASyncLoadState(font) != 0 ? -2 : data->base.size);
    }
    Timed("DeleteAllGraphs (loads running)", [] { DeleteAllGraphs(); });
    p.Forget(p.graphs);
    Check(ASyncLoad_GetQueuedCount() == 0, "DeleteAllGraphs left loads running");
    // The fonts keep their glyph caches through it and draw.
    for (std::size_t i = 0; i < p.fonts.live.size(); ++i)
      Timed("DrawTextWithFont (after DeleteAllGraphs)", [&] {
        const int font = p.fonts.live[i];
        const int size = GetFontHandleSize(font);
        Check(sizes[i] != -1 && size >= 0 && (sizes[i] == -2 || size == sizes[i]),
              "a font is not whole after DeleteAllGraphs");
        Check(DrawTextWithFont(0, 0, "A", 0xFFFFFF, font) == 0,
              "a font does not draw after DeleteAllGraphs");
      });
    Timed("LoadGraphFromFile (movie)", OpenMovie);
  } else {
    Timed("InitFontToHandle (loads running)", [] { ReinitFontSystem(); });
    p.Forget(p.fonts);
    Check(GetFontHandleSize(GetDefaultFontHandle()) > 0, "no default font after InitFontToHandle");
  }
}

// Asynchronous loading and what may meet a load still pending.
void LoadingCall(Reader& in) {
  Program& p = *g_Program;
  const std::uint8_t kind = in.Byte();
  // The top values, rare in the inputs kept from before, take the calls
  // added since, so that those inputs keep their meaning.
  if (kind >= 251) {
    if (kind >= 254)
      MinimiseAndRestore(in);
    else if (kind >= 252)
      DeleteWhileLoading(in);
    else
      DeactivateWhileMoviesLoad(in);
    return;
  }
  switch (kind % 10) {
    case 0: {
      const int flag = in.Byte() & 1;
      Timed("SetUseASyncLoad", [&] { SetUseASyncLoad(flag); });
      break;
    }
    case 1: {
      // Pieces of the small or the big image, by memory or by file; counts,
      // columns and rows within the handle array, sizes drawn freely.
      int pieces[16];
      const int count = 1 + in.Small(15), columns = in.Small(8), rows = in.Small(8);
      const int width = (in.Byte() & 1) != 0 ? in.Int() : 1 + in.Small(63);
      const int height = (in.Byte() & 1) != 0 ? in.Int() : 1 + in.Small(63);
      const int source = in.Byte() % 3;
      Timed("CreateDividedGraphs", [&] {
        int result = -1;
        if (source == 0) {
          result = CreateDividedGraphsFromMemoryImage(g_Png.data(), static_cast<int>(g_Png.size()), count, columns,
                                                      rows, width, height, pieces);
        } else if (source == 1) {
          result = CreateDividedGraphsFromMemoryImage(g_BigPng.data(), static_cast<int>(g_BigPng.size()), count,
                                                      columns, rows, width, height, pieces);
        } else {
          result = LoadDividedGraphsFromFile(kBigImageFile, count, columns, rows, width, height, pieces);
        }
        if (result == 0)
          for (int i = 0; i < count; ++i) p.graphs.Add(pieces[i]);
      });
      break;
    }
    case 2: {
      // Loads that keep the loader threads busy for a while.
      const int count = 1 + in.Small(5);
      Timed("CreateGraphFromMemoryImage (large)", [&] {
        for (int i = 0; i < count; ++i)
          p.graphs.Add(CreateGraphFromMemoryImage(g_BigPng.data(), static_cast<int>(g_BigPng.size())));
      });
      break;
    }
    case 3: {
      Timed("DeleteAllGraphs", [&] { DeleteAllGraphs(); });
      p.Forget(p.graphs);
      Timed("LoadGraphFromFile (movie)", OpenMovie);
      break;
    }
    case 4: {
      const int graph = Graph(in);
      Timed("Handle_GetASyncLoadState", [&] {
        Handle_GetASyncLoadState(graph);
        ProcessWindowMessages();
      });
      break;
    }
    case 5: {
      // Pixel shaders from memory, some deleted at once while their loads
      // may still run; the first kept is selected at once. The software
      // renderer refuses them.
      const int count = 1 + in.Small(7);
      const std::uint8_t dropped = in.Byte();
      std::vector<int> kept;
      Timed("CreatePixelShaderFromMemory (batch)", [&] {
        for (int i = 0; i < count; ++i) {
          const int shader = CreatePixelShaderFromMemory(g_ShaderCode.data(), static_cast<int>(g_ShaderCode.size()));
          if (shader <= 0) continue;
          if ((dropped >> i & 1) != 0)
            Handle_Delete(shader);
          else
            kept.push_back(shader);
        }
      });
      for (const int shader : kept) p.shaders.Add(shader);
      if (!kept.empty()) Timed("SelectPixelShader", [&] {
        SelectPixelShader(kept.front());
        SelectPixelShader(0);
      });
      break;
    }
    case 6: {
      // One to eight loader threads at once: with few of them the loads
      // below outnumber the threads.
      const int threads = 1 + in.Small(7);
      Timed("ASyncLoad_SetThreadCount", [&] { ASyncLoad_SetThreadCount(threads); });
      break;
    }
    case 7: {
      // Movies taken as graphs, from the file and from memory; the first is
      // used at once, so a load that waits for itself is caught here.
      const int count = 1 + in.Small(3);
      const int fromMemory = in.Byte() & 1;
      std::vector<int> made;
      Timed("LoadGraphFromFile (movies)", [&] {
        for (int i = 0; i < count; ++i)
          made.push_back(fromMemory != 0
                             ? CreateGraphFromMemoryImage(g_Movie.data(), static_cast<int>(g_Movie.size()))
                             : LoadGraphFromFile(kMovieFile));
      });
      for (const int graph : made) p.graphs.Add(graph);
      Timed("GetGraphSize (movie)", [&] {
        int w = 0, h = 0;
        GetGraphSize(made.front(), &w, &h);
      });
      break;
    }
    case 8: {
      // Fonts by name (with and without an edge, antialiased or not) and
      // from font data, up to twelve at once; the first is used at once.
      const int count = 1 + in.Small(11);
      const std::uint8_t kinds = in.Byte();
      std::vector<int> made;
      Timed("CreateFontHandle (batch)", [&] {
        static const int kTypes[] = {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING,
                                     DX_FONTTYPE_ANTIALIASING_EDGE_4X4};
        for (int i = 0; i < count; ++i) {
          if ((kinds >> (i % 8) & 1) != 0) {
            FontCreateSettingsRecord settings;
            CaptureFontCreateSettings(&settings);
            made.push_back(CreateFontHandleFromData(&settings, g_FontData.data(), static_cast<int>(g_FontData.size()),
                                                    0, -1, GetUseASyncLoad()));
          } else {
            made.push_back(CreateFontHandleByName(nullptr, 8 + i, -1, kTypes[i % 4], -1, 1 + i % 3, 0));
          }
        }
      });
      for (const int font : made) p.fonts.Add(font);
      Timed("GetFontHandleSize", [&] { GetFontHandleSize(made.front()); });
      break;
    }
    default: {
      // The library ends with whatever is still loading, and starts again.
      if (g_Around.deviceLost) Timed("RestoreDevices", RestoreDevice);
      Timed("TerminateLibrary", [] { TerminateLibrary(); }, kLibraryCallLimitSeconds);
      p.ForgetAll();
      g_Around.screenChanged = false;
      Timed("InitializeLibrary", [] {
        StartLibrary();
        OpenMovie();
      }, kLibraryCallLimitSeconds);
      break;
    }
  }
}

// The program's fonts that exist (loaded or still loading), looked up
// without finishing a load.
std::vector<int> ExistingFonts() {
  std::vector<int> fonts;
  for (const int font : g_Program->fonts.live)
    if (Handle_GetLoadedData(font, HandleType_Font, PendingLoad::Ignore) != nullptr) fonts.push_back(font);
  return fonts;
}

// Rebuilding the device or restarting the graphics for a new screen drops
// all font handles (the default font is made anew); a change the back end
// applies in place keeps them. Either way no font is lost alone. The
// fonts it deleted leave the program's live ones, so that the checks which
// need a whole font (after DeleteAllGraphs) meet only fonts that exist.
void ScreenChange(const char* name, int (*change)(int, int, int), int a, int b, int c) {
  const std::vector<int> before = ExistingFonts();
  Timed(name, [&] { change(a, b, c); }, kLibraryCallLimitSeconds);
  const std::vector<int> after = ExistingFonts();
  Check(after.empty() || after == before, "a screen change deleted some fonts and kept others");
  if (after.empty()) g_Program->Forget(g_Program->fonts);
}

// The screen mode, the window mode and the device.
void ScreenCall(Reader& in) {
  switch (in.Byte() % 4) {
    case 0: {
      const auto& size = kScreenSizes[in.Byte() % (sizeof kScreenSizes / sizeof kScreenSizes[0])];
      const int bits = (in.Byte() & 3) == 0 ? 16 : 32;
      g_Around.screenChanged = true;
      ScreenChange("ConfigureScreenMode", [](int w, int h, int b) { return ConfigureScreenMode(w, h, b, 0); },
                   size[0], size[1], bits);
      break;
    }
    case 1: {
      const int flag = in.Byte() & 1;
      g_Around.screenChanged = true;
      ScreenChange("ChangeWindowMode", [](int f, int, int) { return ChangeWindowMode(f); }, flag, 0, 0);
      break;
    }
    case 2: {
      // A record Direct3D 9 device is lost until a later call brings it
      // back; the library meets the loss in its presents and draws.
      if (!OnDirect3D9()) {
        Timed("Graphics_RestoreAfterDeviceLoss", [] { Graphics_RestoreAfterDeviceLoss(); }, kLibraryCallLimitSeconds);
      } else if (!g_Around.deviceLost) {
        standin::d3d9record::LoseDevices();
        g_Around.deviceLost = true;
      } else {
        Timed("RestoreDevices", RestoreDevice, kLibraryCallLimitSeconds);
      }
      break;
    }
    default: Timed("PresentFrame", [] { PresentFrame(); }); break;
  }
}

// ---- Between inputs -----------------------------------------------------------------------------

void EndProgram() {
  Program& p = *g_Program;
  Timed("cleaning up", [&] {
    SelectDrawTarget(DX_SCREEN_BACK);
    SetDrawRegion(0, 0, 640, 480);
    SetBlendModeAndParam(0, 255);
    SetDrawTintRGB(255, 255, 255);
    SetDefaultFontSpacing(0);
    EnableMaskScreen(0);
    ReleaseMaskScreen();
    PauseGraphMovie(p.movieGraph, 0);
    for (const int h : p.graphs.live) DeleteGraphHandle(h);
    for (const int h : p.fonts.live) Handle_Delete(h);
    for (const int h : p.sounds.live) Handle_Delete(h);
    for (const int h : p.softSounds.live) DeleteAnySoftSound(h);
    for (const int h : p.softImages.live) DeleteSoftImageHandle(h);
    for (const int h : p.keyInputs.live) ReleaseKeyInput(h);
    for (const int h : p.masks.live) DeleteMaskHandle(h);
    for (const int h : p.shaders.live) Handle_Delete(h);
    ClearDrawTarget();
  });
  const int movie = p.movieGraph;
  *g_Program = Program{};
  g_Program->movieGraph = movie;
  // The next input starts where the first did: loading at once, on the
  // device, in the start mode.
  Timed("SetUseASyncLoad", [] {
    SetUseASyncLoad(0);
    ASyncLoad_SetThreadCount(g_StartThreadCount);
  });
  if (g_Around.deviceLost) Timed("RestoreDevices", RestoreDevice, kLibraryCallLimitSeconds);
  if (g_Around.screenChanged) {
    Timed("ChangeWindowMode", [] { ChangeWindowMode(1); }, kLibraryCallLimitSeconds);
    Timed("ConfigureScreenMode", [] { ConfigureScreenMode(kStartWidth, kStartHeight, 32, 0); },
          kLibraryCallLimitSeconds);
    g_Around.screenChanged = false;
  }
}

}  // namespace

// fontconfig keeps a few bytes of its configuration for the life of the
// process; the text draws reach it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = fs::path(fuzzsupport::ScratchHostFolder()) / "library";
  fs::create_directories(root / "locks");
  standin::window::SetLockFolderForTesting((root / "locks").string());
  auto* host = new standin::host::HeadlessHost();
  host->SetAttended(false);
  host->SetMessageBoxScript([](const standin::host::HeadlessHost::MessageBoxRecord&) { return std::optional<int>(); });
#ifdef LIBRARY_CALLS_DEVICE
  // The headless host's 1920x1080 display would make every full-screen
  // frame of a record device cost seconds here; a small one takes the same
  // paths (some screen sizes drawn here fit its modes whole times, others
  // do not).
  standin::host::DisplayInfo display;
  display.width = 640;
  display.height = 480;
  display.dpiX = 96;
  display.dpiY = 96;
  display.name = u"Headless";
  display.modes = {{640, 480, 32, 60}, {320, 240, 32, 60}};
  host->SetDisplays({display});
#endif
  standin::host::SetHostForTesting(host);
  g_Host = host;
  standin::host::SetAudioBackend(standin::host::AudioBackend::Headless);
  fs::current_path(root);

  g_Png = testsupport::BuildRgbPng(16, 12, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 16) << 16 | (y * 20) << 8 | ((x + y) % 2 != 0 ? 0xFF : 0));
  });
  g_BigPng = testsupport::BuildRgbPng(256, 192, [](int x, int y) {
    return static_cast<std::uint32_t>((x ^ y) << 16 | (x * 3) << 8 | (y * 5 & 0xFF));
  });
  fuzzsupport::WriteHostFile((root / kBigImageFile).string(), g_BigPng.data(), g_BigPng.size());
  std::vector<std::int16_t> samples(2205);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 50) * 600 - 15000);
  g_Wave = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(1, 1, 22050, 16)}, {"data", testsupport::WavePcm16(samples)}});
  std::vector<std::uint8_t> bytes(4410);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  g_WaveLoop = testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 2, 22050, 8)},
                                           {"data", testsupport::WavePcm8(bytes)},
                                           {"smpl", testsupport::WaveSmplBody(100, 1500)}});
  std::vector<float> reals(4410);
  for (std::size_t i = 0; i < reals.size(); ++i) reals[i] = static_cast<float>(i % 100) / 50.0f - 1.0f;
  g_WaveFloat = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(3, 2, 44100, 32)}, {"data", testsupport::WaveFloat32(reals)}});
  fuzzsupport::WriteHostFile((root / "sound.wav").string(), g_Wave.data(), g_Wave.size());
  const std::string loopText = "LOOPSTART=200\r\nLOOPLENGTH=1000\r\n";
  fuzzsupport::WriteHostFile((root / "sound_loop.txt").string(), reinterpret_cast<const std::uint8_t*>(loopText.data()),
                             loopText.size());
  fuzzsupport::WriteHostFile((root / "loop.WAV").string(), g_WaveLoop.data(), g_WaveLoop.size());
  fuzzsupport::WriteHostFile((root / "loop.ogg").string(), g_WaveLoop.data(), g_WaveLoop.size());
  g_MaskFile = "mask.png";
  const std::vector<std::uint8_t> mask =
      testsupport::BuildRgbPng(8, 8, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFFFFFFu : 0u; });
  fuzzsupport::WriteHostFile((root / g_MaskFile).string(), mask.data(), mask.size());
  g_TextFile = "text.txt";
  const std::string text = "line one\r\nline two\r\n";
  fuzzsupport::WriteHostFile((root / g_TextFile).string(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  testsupport::TheoraMovieSpec layout;
  layout.Width = 32;
  layout.Height = 16;
  layout.Frames = 6;
  layout.SoundSeconds = 0.2;
  g_Movie = testsupport::BuildTheoraMovie(layout);
  fuzzsupport::WriteHostFile((root / kMovieFile).string(), g_Movie.data(), g_Movie.size());
  testsupport::FontDataSpec font;
  font.size = 12;
  font.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#.", "#.#"}, 1, 1, 2, 5),
                 testsupport::FontDataGlyphFromRows(u'b', {"#..", "##.", "#.#"}, 1, 1, 2, 5)};
  g_FontData = testsupport::MakeFontDataFile(font);
  // Direct3D 9 code is a version word and the end word; Direct3D 11 code is
  // the record device's token.
  const std::uint32_t words[2] = {0xFFFF0200u, 0x0000FFFFu};
  g_ShaderCode.assign(reinterpret_cast<const std::uint8_t*>(words), reinterpret_cast<const std::uint8_t*>(words + 2));
#ifdef LIBRARY_CALLS_DEVICE
  if (std::string(LIBRARY_CALLS_DEVICE) == "record-d3d11")
    g_ShaderCode = standin::d3d11record::MakeShaderToken(1, 900, 1);
#endif

#ifdef LIBRARY_CALLS_DEVICE
  setenv("STANDIN_GRAPHICS_DEVICE", LIBRARY_CALLS_DEVICE, 1);
  standin::ApplyRecordGraphicsDeviceSetting();
  unsetenv("STANDIN_GRAPHICS_DEVICE");
#endif
  StartLibrary();
  // The library's threads (sound output, loading) end before the process's
  // own objects go.
  std::atexit([] { TerminateLibrary(); });
  g_Program = new Program();
  g_StartThreadCount = ASyncLoad_GetAllowedThreadCount();
  OpenMovie();
  StartWatchdog();
  return 0;
}

// An input whose first byte is this one may change the surroundings between
// its calls; the others (and the regression inputs kept from before) only
// make calls.
constexpr std::uint8_t kSurroundingsMark = 0xA5;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const int families = size > 0 && data[0] == kSurroundingsMark ? 14 : 12;
  if (families == 14) in.Byte();
  for (int call = 0; call < 24 && !in.Done(); ++call) {
    switch (in.Byte() % families) {
      case 0: GraphCall(in); break;
      case 1: DrawCall(in); break;
      case 2: ShapeCall(in); break;
      case 3: TextCall(in); break;
      case 4: SoundCall(in); break;
      case 5: SoftImageCall(in); break;
      case 6: FileCall(in); break;
      case 7: MaskCall(in); break;
      case 8: KeyInputCall(in); break;
      case 9: MovieCall(in); break;
      case 10: FilterCall(in); break;
      case 11: SoftSoundCall(in); break;
      case 12: LoadingCall(in); break;
      default: ScreenCall(in); break;
    }
  }
  EndProgram();
  return 0;
}
