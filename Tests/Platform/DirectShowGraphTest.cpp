// The stand-in's filter graph: seeks against what its sound renderer has
// queued. The graph decodes an MP3 that a test reader hands out through
// its pull pin; the reader can hold the decoder's thread in a read, so the
// test knows where that thread is without timing it. The headless sink
// pulls only when the test advances it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Host/Api/Audio.h"
#include "standin/dshow.h"

namespace {

using namespace standin;
namespace fs = std::filesystem;

constexpr int kRate = 44100;

// An output pin over bytes in memory that the decoder reads. Once closed,
// every read waits (telling the test it does) until the reader opens again.
class GatedReader final : public IPin, public IAsyncReader {
 public:
  explicit GatedReader(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
  ~GatedReader() {
    if (peer_ != nullptr) peer_->Release();
  }

  void Close() {
    std::lock_guard hold(lock_);
    closed_ = true;
  }
  void Open() {
    {
      std::lock_guard hold(lock_);
      closed_ = false;
    }
    changed_.notify_all();
  }
  // Waits until a read is held at the closed gate.
  void WaitUntilHeld() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return held_; });
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IPin)
      *object = static_cast<IPin*>(this);
    else if (iid == IID_IAsyncReader)
      *object = static_cast<IAsyncReader*>(this);
    else
      return *object = nullptr, E_NOINTERFACE;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE*) override {
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    type.subtype = MEDIASUBTYPE_MPEG1Audio;
    const HRESULT result = receivePin->ReceiveConnection(this, &type);
    if (result != S_OK) return result;
    receivePin->AddRef();
    peer_ = receivePin;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    *pin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }

  HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    {
      std::unique_lock hold(lock_);
      if (closed_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return !closed_; });
      }
    }
    if (position < 0 || length < 0 || position > static_cast<LONGLONG>(bytes_.size())) return E_INVALIDARG;
    const auto there = std::min<LONGLONG>(length, static_cast<LONGLONG>(bytes_.size()) - position);
    std::memcpy(buffer, bytes_.data() + position, static_cast<std::size_t>(there));
    return there == length ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override {
    *total = *available = static_cast<LONGLONG>(bytes_.size());
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
  IPin* peer_ = nullptr;  // one reference
  std::mutex lock_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool held_ = false;
};

float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}

// The most upward swings in any 20 ms stretch of `samples` that is loud
// (above a quarter of full scale), and how many such stretches there are:
// 500 Hz swings 10 times in one, 1000 Hz 20 times. A swing goes from below
// -0.1 to above 0, so that the decoder's near silence counts none.
struct Tone {
  int crossings = 0;
  int loud = 0;
};
Tone Crossings(const std::vector<float>& samples) {
  constexpr std::size_t kStretch = kRate / 50;
  Tone tone;
  for (std::size_t at = 0; at + kStretch <= samples.size(); at += kStretch) {
    float peak = 0;
    int crossings = 0;
    bool low = false;
    for (std::size_t i = at; i < at + kStretch; ++i) {
      peak = std::max(peak, std::abs(samples[i]));
      if (samples[i] < -0.1f) low = true;
      if (low && samples[i] > 0) {
        ++crossings;
        low = false;
      }
    }
    if (peak < 0.25f) continue;
    ++tone.loud;
    tone.crossings = std::max(tone.crossings, crossings);
  }
  return tone;
}

class DirectShowGraphTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("dshow_graph_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    host::ResetHeadlessAudioForTests();
    host::SetAudioBackend(host::AudioBackend::Headless);
    host::SetHeadlessAudioManualPacing(true);
  }
  void TearDown() override {
    if (reader_ != nullptr) reader_->Open();  // a held read would keep the graph's thread
    // Every reference on the graph goes before the reader it reads from.
    for (IUnknown* object : queried_) object->Release();
    for (IUnknown* object : {static_cast<IUnknown*>(grabber_), static_cast<IUnknown*>(graph_)})
      if (object != nullptr) object->Release();
    delete reader_;
    host::SetAudioBackend(host::AudioBackend::Automatic);
    host::ResetHeadlessAudioForTests();
  }

  // Ten seconds of MP3 at 64 kbit/s: 500 Hz for the first second, then
  // 1000 Hz. The decoder's reads take 32 KB (four seconds) at a time.
  static std::vector<BYTE> TwoToneMp3() {
    const fs::path out = dir_ / "tones.mp3";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i \"aevalsrc=0.5*sin(2*PI*if(lt(t\\,1)\\,500\\,1000)*t):s=44100:d=10\" "
        "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 " +
        out.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // An interface of the graph, released at the end of the test.
  template <class Interface>
  Interface* Query(REFIID iid) {
    void* got = nullptr;
    if (graph_->QueryInterface(iid, &got) != S_OK) return nullptr;
    queried_.push_back(static_cast<Interface*>(got));
    return static_cast<Interface*>(got);
  }

  static fs::path dir_;
  std::vector<IUnknown*> queried_;
  GatedReader* reader_ = nullptr;
  IGraphBuilder* graph_ = nullptr;
  IBaseFilter* grabber_ = nullptr;
};
fs::path DirectShowGraphTest::dir_;

// A seek drops the sound the renderer queued before it, before the seek
// returns: while the decoder's thread is still busy with the old position,
// a graph run again after the seek plays silence, not the old sound; then
// the sound from the new position follows. With a sample grabber between
// the decoder and the renderer, the grabber passes the flush on.
TEST_P(DirectShowGraphTest, ASeekDropsTheQueuedSoundBeforeItReturns) {
  reader_ = new GatedReader(TwoToneMp3());
  ASSERT_EQ(CreateFilterGraphObject(IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)), S_OK);
  if (GetParam()) {
    ASSERT_EQ(CreateSampleGrabberObject(IID_IBaseFilter, reinterpret_cast<void**>(&grabber_)), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabber_, u"Grabber"), S_OK);
  }
  ASSERT_EQ(graph_->Render(reader_), S_OK);
  IMediaControl* control = Query<IMediaControl>(IID_IMediaControl);
  IMediaSeeking* seeking = Query<IMediaSeeking>(IID_IMediaSeeking);
  IMediaEvent* events = Query<IMediaEvent>(IID_IMediaEvent);
  IMediaFilter* filter = Query<IMediaFilter>(IID_IMediaFilter);
  ASSERT_TRUE(control != nullptr && seeking != nullptr && events != nullptr && filter != nullptr);
  // Without a clock the decoder queues everything it has read at once.
  ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);

  // The decoder queues what its first read brought and then waits in the
  // next read; the first one and a half seconds play.
  reader_->Close();
  host::SetHeadlessAudioCapture(true);
  ASSERT_EQ(control->Run(), S_OK);
  reader_->WaitUntilHeld();
  host::AdvanceHeadlessAudio(kRate * 3 / 2);
  const Tone before = Crossings(host::TakeHeadlessAudioCapture());
  EXPECT_GE(before.loud, 60);
  EXPECT_GE(before.crossings, 19);  // the second tone was reached

  // Back to the start while the decoder is held: nothing of the queued
  // 1000 Hz may play any more.
  ASSERT_EQ(control->Pause(), S_OK);
  LONGLONG start = 0;
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  host::SetHeadlessAudioCapture(true);
  host::AdvanceHeadlessAudio(kRate / 10);
  const std::vector<float> held = host::TakeHeadlessAudioCapture();
  EXPECT_FALSE(held.empty());
  EXPECT_EQ(Peak(held), 0.0f);

  // Let go, the decoder starts again from the start: 500 Hz first.
  reader_->Open();
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(-1, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  host::SetHeadlessAudioCapture(true);
  host::AdvanceHeadlessAudio(kRate * 4 / 5);
  const Tone after = Crossings(host::TakeHeadlessAudioCapture());
  EXPECT_GE(after.loud, 30);
  EXPECT_LE(after.crossings, 11);
}
INSTANTIATE_TEST_SUITE_P(Renderers, DirectShowGraphTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughASampleGrabber" : "Direct"; });

}  // namespace
