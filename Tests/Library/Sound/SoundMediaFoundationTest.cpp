// The Media Foundation decoder of the converter: its byte stream over the
// converter's stream functions (interfaces, asynchronous reads on its own
// thread, the pending-read rules), and whole sounds read by the stand-in's
// source reader, compared with ffmpeg's decoding of the same files made at
// test time (a test whose tool is missing is skipped).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DxFile.h"
#include "Windows/DxUseCStrmBaseFilter.h"
#include "Windows/DxWinAPI.h"
#include "SoundConvertTestUtil.h"
#include "Support/WaveFileWriter.h"

namespace {

using namespace GameLib;
using soundtest::Converter;
using testsupport::WaveBytes;
namespace fs = std::filesystem;

constexpr int kOnlyMediaFoundation = 0x7F & ~kSoundConvertSkipMediaFoundation;

using soundtest::HasTool;

// Counts the completions it is told of and keeps the last result.
class Completion final : public standin::IMFAsyncCallback {
 public:
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID, void** object) override {
    *object = nullptr;
    return standin::E_NOINTERFACE;
  }
  standin::ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  standin::ULONG STDMETHODCALLTYPE Release() override { return 1; }
  standin::HRESULT STDMETHODCALLTYPE GetParameters(standin::DWORD*, standin::DWORD*) override {
    return standin::E_NOTIMPL;
  }
  standin::HRESULT STDMETHODCALLTYPE Invoke(standin::IMFAsyncResult* result) override {
    last = result;
    {
      std::lock_guard hold(lock);
      ++calls;
    }
    called.notify_all();
    return standin::S_OK;
  }
  // Waits for the `count`th call (two seconds at most, which only a hang
  // takes).
  bool WaitFor(int count) {
    std::unique_lock hold(lock);
    return called.wait_for(hold, std::chrono::seconds(2), [&] { return calls.load() >= count; });
  }
  std::mutex lock;
  std::condition_variable called;
  std::atomic<int> calls{0};
  std::atomic<standin::IMFAsyncResult*> last{nullptr};
};

class SoundMediaFoundationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("sound_mf_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    WinAPI_ReleaseFunctions();
    WinAPI_LoadFunctions();
    ASSERT_NE(WinAPIData.MFCreateSourceReaderFromByteStreamFunc, nullptr) << "Media Foundation is not built in";
    SoundConvert_ResetForTests();
  }
  // The function table is left unloaded, as the other suites expect it.
  void TearDown() override {
    SoundConvert_ResetForTests();
    WinAPI_ReleaseFunctions();
  }

  static fs::path Path(const std::string& name) { return dir_ / name; }
  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  static WaveBytes ReadAll(const fs::path& path) { return soundtest::ReadFileBytes(path); }
  static std::string Output(const std::string& command) { return soundtest::CommandOutput(command); }
  // A FLAC file (which only Media Foundation reads here) of a generated tone;
  // FLAC is lossless, so the decoded samples are the generated ones.
  static fs::path MakeFlac(const std::string& name, int channels, int rate, int frames, std::vector<std::int16_t>* pcm) {
    pcm->clear();
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        pcm->push_back(static_cast<std::int16_t>(8000 * std::sin(i * (300.0 + 150.0 * c) * 2 * M_PI / rate) +
                                                 (i * 7 + c * 13) % 301 - 150));
    const fs::path wave = Path(name + ".wav");
    const WaveBytes file = testsupport::BuildRiffWave(
        {{"fmt ", testsupport::WaveFmtBody(1, channels, rate, 16)}, {"data", testsupport::WavePcm16(*pcm)}});
    std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const fs::path flac = Path(name + ".flac");
    Run("ffmpeg -v error -y -i " + wave.string() + " -c:a flac " + flac.string());
    return flac;
  }
  // The first sample frame of every decoded frame that ffprobe lists.
  static std::vector<std::int64_t> FrameStarts(const fs::path& file) {
    std::istringstream lines(
        Output("ffprobe -v error -select_streams a -show_entries frame=pts -of csv=p=0 " + file.string()));
    std::vector<std::int64_t> starts;
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty()) starts.push_back(std::stoll(line));
    return starts;
  }

  static fs::path dir_;
};
fs::path SoundMediaFoundationTest::dir_;

WaveBytes Bytes(const std::vector<std::int16_t>& samples) { return testsupport::WavePcm16(samples); }

// ---- The byte stream ----------------------------------------------------------------------------------

TEST_F(SoundMediaFoundationTest, ByteStreamInterfacesAndPlainCalls) {
  std::vector<std::uint8_t> image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  MemStream* mem = MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
  StreamData source{*GetMemStreamFunctions(), mem};
  D_SoundConvertMFByteStream* stream = CreateSoundConvertMFByteStream(&source, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->Initialize(), standin::S_OK);

  void* object = nullptr;
  EXPECT_EQ(stream->QueryInterface(standin::IID_IMFByteStream, nullptr), standin::E_INVALIDARG);
  ASSERT_EQ(stream->QueryInterface(standin::IID_IMFByteStream, &object), standin::S_OK);
  EXPECT_EQ(object, static_cast<standin::IMFByteStream*>(stream));
  EXPECT_EQ(stream->Release(), 1u);
  // The attribute store made with the stream, the same each time.
  void* store = nullptr;
  ASSERT_EQ(stream->QueryInterface(standin::IID_IMFAttributes, &store), standin::S_OK);
  void* again = nullptr;
  ASSERT_EQ(stream->QueryInterface(standin::IID_IMFAttributes, &again), standin::S_OK);
  EXPECT_EQ(store, again);
  EXPECT_NE(store, object);
  static_cast<standin::IMFAttributes*>(store)->Release();
  static_cast<standin::IMFAttributes*>(again)->Release();
  EXPECT_EQ(stream->QueryInterface(standin::IID_IMFSourceReader, &object), standin::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  standin::DWORD capabilities = 0;
  EXPECT_EQ(stream->GetCapabilities(&capabilities), standin::S_OK);
  EXPECT_EQ(capabilities, 5u);
  standin::QWORD value = 0;
  EXPECT_EQ(stream->GetLength(&value), standin::S_OK);
  EXPECT_EQ(value, 1000u);
  EXPECT_EQ(stream->Seek(standin::msoBegin, 990, 0, &value), standin::S_OK);
  EXPECT_EQ(value, 990u);
  std::uint8_t buffer[64] = {};
  standin::ULONG read = 0;
  EXPECT_EQ(stream->Read(buffer, 64, &read), standin::S_OK);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(buffer[0], image[990]);
  standin::BOOL end = standin::FALSE;
  EXPECT_EQ(stream->IsEndOfStream(&end), standin::S_OK);
  EXPECT_EQ(end, standin::TRUE);
  EXPECT_EQ(stream->Seek(standin::msoCurrent, -500, 0, &value), standin::S_OK);
  EXPECT_EQ(value, 500u);
  EXPECT_EQ(stream->Seek(static_cast<standin::MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &value), standin::E_INVALIDARG);
  EXPECT_EQ(stream->SetLength(5), standin::E_NOTIMPL);
  EXPECT_EQ(stream->Write(buffer, 1, &read), standin::E_NOTIMPL);
  EXPECT_EQ(stream->Flush(), standin::E_NOTIMPL);

  // The last release ends the read thread and frees everything (the
  // sanitizers see leaks and hangs).
  EXPECT_EQ(stream->Release(), 0u);
  MemStream_Close(mem);
}

TEST_F(SoundMediaFoundationTest, AsynchronousReadsAndWhatAPendingReadRefuses) {
  std::vector<std::uint8_t> image(300);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(255 - i);
  MemStream* mem = MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
  StreamData source{*GetMemStreamFunctions(), mem};
  D_SoundConvertMFByteStream* stream = CreateSoundConvertMFByteStream(&source, 300);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->Initialize(), standin::S_OK);
  ASSERT_EQ(stream->SetCurrentPosition(100), standin::S_OK);

  Completion done;
  std::uint8_t buffer[50] = {};
  ASSERT_EQ(stream->BeginRead(buffer, 50, &done, nullptr), standin::S_OK);
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_TRUE(stream->ReadPending());
  // Until EndRead the read is pending: a second read, a plain read and a
  // seek are refused, and the position is where the read began.
  std::uint8_t other[10] = {};
  standin::ULONG read = 0;
  EXPECT_EQ(stream->BeginRead(other, 10, &done, nullptr), standin::E_FAIL);
  EXPECT_EQ(stream->Read(other, 10, &read), standin::E_FAIL);
  standin::QWORD position = 0;
  EXPECT_EQ(stream->Seek(standin::msoBegin, 0, 0, &position), standin::E_FAIL);
  EXPECT_EQ(stream->SetCurrentPosition(0), standin::E_FAIL);
  EXPECT_EQ(stream->GetCurrentPosition(&position), standin::S_OK);
  EXPECT_EQ(position, 100u);
  // Only the pending read's own result ends it.
  standin::IMFAsyncResult* stranger = nullptr;
  ASSERT_EQ(WinAPIData.MFCreateAsyncResultFunc(nullptr, &done, nullptr, &stranger), standin::S_OK);
  EXPECT_EQ(stream->EndRead(stranger, &read), standin::E_FAIL);
  stranger->Release();
  ASSERT_EQ(stream->EndRead(done.last.load(), &read), standin::S_OK);
  EXPECT_EQ(read, 50u);
  EXPECT_TRUE(std::equal(buffer, buffer + 50, image.begin() + 100));
  EXPECT_FALSE(stream->ReadPending());
  EXPECT_EQ(stream->EndRead(done.last.load(), &read), standin::E_FAIL);

  // The next read goes on from there; at the end a read delivers what is left.
  ASSERT_EQ(stream->Seek(standin::msoBegin, 280, 0, &position), standin::S_OK);
  ASSERT_EQ(stream->BeginRead(buffer, 50, &done, nullptr), standin::S_OK);
  ASSERT_TRUE(done.WaitFor(2));
  ASSERT_EQ(stream->EndRead(done.last.load(), &read), standin::S_OK);
  EXPECT_EQ(read, 20u);
  EXPECT_EQ(buffer[0], image[280]);

  // A release while a read is pending still ends the thread and the result.
  ASSERT_EQ(stream->BeginRead(buffer, 5, &done, nullptr), standin::S_OK);
  EXPECT_EQ(stream->Release(), 0u);
  MemStream_Close(mem);
}

// ---- Whole sounds ---------------------------------------------------------------------------------------

TEST_F(SoundMediaFoundationTest, DecodesWhatOnlyItReadsInWholeFrames) {
  if (!HasTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (Tools/install-deps installs it)";
  // Three channels make a frame of 6 bytes, which the 4,096-byte step does
  // not divide: every step must still hand out whole frames.
  for (const int channels : {2, 3}) {
    SCOPED_TRACE(channels);
    std::vector<std::int16_t> pcm;
    const fs::path flac = MakeFlac("whole" + std::to_string(channels), channels, 22050, 30011, &pcm);
    const WaveBytes expected = Bytes(pcm);
    // The other decoders do not read FLAC.
    EXPECT_EQ(Converter(ReadAll(flac), kSoundConvertSkipMediaFoundation).Result(), -1);

    Converter conv(ReadAll(flac), kOnlyMediaFoundation);
    ASSERT_EQ(conv.Result(), 0);
    SoundConvertState& s = conv.State();
    EXPECT_EQ(s.Method, SoundConvertMethod_MediaFoundation);
    EXPECT_EQ(s.OutFormat.nChannels, channels);
    EXPECT_EQ(s.OutFormat.nSamplesPerSec, 22050u);
    EXPECT_EQ(s.OutFormat.nBlockAlign, 2 * channels);
    EXPECT_EQ(s.OutBlockSize % s.OutFormat.nBlockAlign, 0);
    EXPECT_GE(s.OutBlockSize, 4096);
    EXPECT_NEAR(static_cast<double>(SoundConvert_GetTotalBytes(&s)), static_cast<double>(expected.size()),
                2.0 * s.OutFormat.nBlockAlign);
    WaveBytes all;
    for (;;) {
      const WaveBytes piece = conv.Pull(10000);
      all.insert(all.end(), piece.begin(), piece.end());
      ASSERT_EQ((s.BytesLeft + s.ReadOffset) % s.OutFormat.nBlockAlign, 0);
      if (piece.size() < 10000) break;
    }
    ASSERT_EQ(all.size(), expected.size());
    EXPECT_TRUE(all == expected);
    // A loop's return to the start gives the same sound again.
    ASSERT_EQ(SoundConvert_SeekSample(&conv.State(), 0), 0);
    const WaveBytes again = conv.Pull(static_cast<std::uint32_t>(expected.size()));
    EXPECT_TRUE(again == expected);
  }
}

TEST_F(SoundMediaFoundationTest, SeekResumesAtTheFirstSampleFromTheTarget) {
  if (!HasTool("ffmpeg") || !HasTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe are not installed";
  std::vector<std::int16_t> pcm;
  const fs::path flac = MakeFlac("seek", 1, 22050, 60000, &pcm);
  const WaveBytes expected = Bytes(pcm);
  const std::vector<std::int64_t> starts = FrameStarts(flac);
  ASSERT_GT(starts.size(), 4u);
  Converter conv(ReadAll(flac), kOnlyMediaFoundation);
  ASSERT_EQ(conv.Result(), 0);
  conv.Pull(50000);
  for (const std::int64_t target : {std::int64_t{20000}, starts[3], std::int64_t{5}, std::int64_t{41000}}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(SoundConvert_SeekSample(&conv.State(), target), 0);
    EXPECT_EQ(conv.State().PcmPosition, target * 2);
    // Samples that begin before the target are skipped whole: the sound
    // goes on from the next sample boundary.
    const std::int64_t resume = *std::lower_bound(starts.begin(), starts.end(), target);
    const WaveBytes piece = conv.Pull(3000);
    ASSERT_EQ(piece.size(), 3000u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + resume * 2));
  }
}

TEST_F(SoundMediaFoundationTest, Mp3WhoseRateChangesFallsThroughToMediaFoundation) {
  if (!HasTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // High-rate frames, then low-rate ones: the frame walk refuses the file,
  // DirectShow is left out, Media Foundation decodes it.
  auto mp3 = [&](const std::string& name, int rate) {
    std::vector<std::int16_t> pcm;
    const fs::path flac = MakeFlac(name, 1, rate, rate / 2, &pcm);
    const fs::path out = Path(name + ".mp3");
    Run("ffmpeg -v error -y -i " + flac.string() + " -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 " +
        out.string());
    return ReadAll(out);
  };
  WaveBytes file = mp3("mixed44", 44100);
  const WaveBytes low = mp3("mixed22", 22050);
  file.insert(file.end(), low.begin(), low.end());
  StartupSoundConvertSystem();
  Converter conv(file, kSoundConvertSkipDirectShow);
  ASSERT_EQ(conv.Result(), 0);
  EXPECT_EQ(conv.State().Method, SoundConvertMethod_MediaFoundation);
  // One second of sound in all (and the encoder's padding of each half, a
  // few hundredths), at whichever of the two rates the reader settled on.
  const std::uint32_t rate = conv.State().OutFormat.nSamplesPerSec;
  EXPECT_TRUE(rate == 44100 || rate == 22050) << rate;
  EXPECT_NEAR(static_cast<double>(conv.All().size()), 2.0 * rate, 0.3 * rate);
}

TEST_F(SoundMediaFoundationTest, WithoutMediaFoundationTheDecoderIsMissing) {
  std::vector<std::int16_t> pcm(100);
  const WaveBytes wave = testsupport::BuildRiffWave(
      {{"fmt ", testsupport::WaveFmtBody(1, 1, 8000, 16)}, {"data", testsupport::WavePcm16(pcm)}});
  WinAPI_ReleaseFunctions();
  standin::SetModuleHidden(u"Mfreadwrite.dll", true);
  WinAPI_LoadFunctions();
  EXPECT_EQ(Converter(wave, kOnlyMediaFoundation).Result(), -1);
  standin::SetModuleHidden(u"Mfreadwrite.dll", false);
  WinAPI_ReleaseFunctions();
  WinAPI_LoadFunctions();
  EXPECT_EQ(Converter(wave, kOnlyMediaFoundation).Result(), 0);
}


// The formats whose decoders trim or whose timestamps need care, through
// Media Foundation alone, against what the ffmpeg tool decodes of the same
// file: Ogg Vorbis from two encoders (its data starts pages after the
// headers end), Opus (a pre-skip, no timestamps after a byte seek) and an
// MP3 of the LAME encoder (its delay puts the first frame before the
// stream's start). The sound is whole from its first sample to its last,
// after the set-up's probe read and its rewind.
TEST_F(SoundMediaFoundationTest, EveryFormatDecodesWholeFromItsFirstSample) {
  if (!HasTool("ffmpeg") || !HasTool("oggenc") || !HasTool("opusenc") || !HasTool("lame"))
    GTEST_SKIP() << "ffmpeg, oggenc, opusenc or lame is not installed (Tools/install-deps installs them)";
  std::vector<std::int16_t> pcm;
  const fs::path flac = MakeFlac("formats", 2, 44100, 48547, &pcm);
  const std::string wav = Path("formats.wav").string();
  Run("ffmpeg -v error -y -i " + flac.string() + " " + wav);
  Run("oggenc -Q -o " + Path("formats.ogg").string() + " " + wav);
  Run("ffmpeg -v error -y -i " + wav + " -c:a libvorbis " + Path("formats-ffmpeg.ogg").string());
  Run("opusenc --quiet " + wav + " " + Path("formats.opus").string());
  Run("lame --quiet -b 128 " + wav + " " + Path("formats.mp3").string());
  for (const char* name : {"formats.ogg", "formats-ffmpeg.ogg", "formats.opus", "formats.mp3"}) {
    SCOPED_TRACE(name);
    const fs::path file = Path(name);
    const fs::path reference = Path(std::string(name) + ".pcm");
    Run("ffmpeg -v error -y -i " + file.string() + " -f s16le -ac 2 " + reference.string());
    const WaveBytes expected = ReadAll(reference);
    Converter conv(ReadAll(file), kOnlyMediaFoundation);
    ASSERT_EQ(conv.Result(), 0);
    WaveBytes all;
    for (;;) {
      const WaveBytes piece = conv.Pull(10000);
      all.insert(all.end(), piece.begin(), piece.end());
      if (piece.size() < 10000) break;
    }
    ASSERT_EQ(all.size(), expected.size());
    EXPECT_TRUE(all == expected);
    // The total is the container's duration: a decoder that trims (the
    // pre-skip, an encoder's delay and padding) hands out less, so a
    // stream tells a total a little past its end, while a sound decoded
    // whole counts what came. Never short of the sound, and past it by
    // less than two MP3 frames.
    const std::int64_t total = SoundConvert_GetTotalBytes(&conv.State());
    const std::int64_t got = static_cast<std::int64_t>(all.size());
    EXPECT_GE(total, got - conv.State().OutFormat.nBlockAlign);
    EXPECT_LT(total, got + 2 * 1152 * conv.State().OutFormat.nBlockAlign);
  }
}

}  // namespace
