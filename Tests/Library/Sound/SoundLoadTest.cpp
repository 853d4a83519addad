// Sound loading: the loop-point side file in each of its encodings and its
// path, the load settings, the choice between a normal and a stream sound,
// loop points from setters, "smpl" chunks and side files (each heard to
// loop on the exact frame), background music by extension, the conversion
// of a playing normal sound, streams from inside an archive, asynchronous
// loads, and that a deleted sound gives back all it allocated.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DxArchive_Stream.h"
#include "DxMemory.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"
#include "SoundStreamTestUtil.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameFolderFixture.h"

namespace {

using namespace GameLib;
using soundtest::RampWave;
using testsupport::WaveBytes;
using Bytes = std::vector<std::uint8_t>;

// Side-file encodings, written from the Unicode and byte-order-mark rules.
Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Meant for ASCII input: a character becomes one 16-bit unit whose high byte is zero. That zero
// goes before the character in big-endian order and after it in little-endian, so "L" is 00 4C or
// 4C 00, behind the matching byte-order mark.
Bytes Utf16(const std::string& ascii, bool bigEndian) {
  Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (const char c : ascii) {
    const auto unit = static_cast<std::uint8_t>(c);
    if (bigEndian) out.push_back(0);
    out.push_back(unit);
    if (!bigEndian) out.push_back(0);
  }
  return out;
}
Bytes Utf8Bom(const std::string& text) {
  Bytes out{0xEF, 0xBB, 0xBF};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Borrows the bytes without copying them, so the vector must outlive the view. A temporary such as
// `View(RampWave(50000))` lasts until the end of the full expression, long enough for the
// `WriteFile` call it is passed to.
std::string_view View(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

class SoundLoadTest : public soundtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    ArchiveTable_ResetForTests();
  }
  void TearDown() override {
    ArchiveTable_ResetForTests();
    StreamTest::TearDown();
  }

  // The load kind and the ignore flag are global settings read by the load, not arguments. Both go
  // back to 0 afterwards, whatever they were before, so a test that needs another kind for its
  // later loads must set it again.
  int LoadPath(const std::string& relative, int kind, int ignoreLoops = 0) {
    SetSoundLoadMode(kind);
    SetSoundLoadIgnoreLoopPoints(ignoreLoops);
    LoadSoundParams params{};
    InitLoadSoundParams(&params);
    const int handle = LoadSoundFile(&params, folder_.WindowsPath(relative).c_str(), 3, -1, 0, nullptr);
    SetSoundLoadMode(0);
    SetSoundLoadIgnoreLoopPoints(0);
    return handle;
  }
  // An image has no path and so no side file beside it: loop points found here come from the
  // file's own contents. The 3 is the buffer count a normal sound gets.
  static int LoadImage(const Bytes& file, int kind, int ignoreLoops = 0) {
    SetSoundLoadMode(kind);
    SetSoundLoadIgnoreLoopPoints(ignoreLoops);
    const int handle = LoadSoundFromMemoryImage(file.data(), file.size(), 3, -1);
    SetSoundLoadMode(0);
    SetSoundLoadIgnoreLoopPoints(0);
    return handle;
  }
  // Plays a handle looping for 3 s, checks every frame against a loop from
  // `point` to `start`, and deletes the handle.
  static void ExpectLoop(int handle, int point, int start, const char* what) {
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0) << what;
    // 300 passes of 10 ms at 44,100 Hz are 132,300 frames. A loop from 50000 back to 1000 jumps
    // twice in that time, at frames 50,000 and 99,000, so a drift that builds up from one jump to
    // the next shows too.
    const std::vector<int> heard = Play(300);
    // Deleted before the frames are compared, because a failing ASSERT in the loop below returns
    // from this helper at once and would leave the sound behind.
    Handle_Delete(handle);
    for (std::size_t n = 0; n < heard.size(); ++n) {
      // The ramp's value is its frame number. With `point` 1000 and `start` 50000, frame 49,999 is
      // heard as itself, frame 50,000 as 1000 and frame 99,000 as 1000 again: the frame at `start`
      // is not played. The test for `n < start` also keeps the unsigned subtraction from wrapping.
      const std::size_t want = n < static_cast<std::size_t>(start) ? n : point + (n - start) % (start - point);
      ASSERT_EQ(heard[n], static_cast<int>(want)) << what << " frame " << n;
    }
  }

  testsupport::GameFolderFixture folder_;
};

// Pins the encoders to bytes written by hand, so that a mistake in them cannot cancel out a
// matching mistake in the reader under test.
TEST_F(SoundLoadTest, SideFileEncodingsAreWrittenAsTheirRulesSay) {
  EXPECT_EQ(Utf16("LO", false), (Bytes{0xFF, 0xFE, 0x4C, 0x00, 0x4F, 0x00}));
  EXPECT_EQ(Utf16("LO", true), (Bytes{0xFE, 0xFF, 0x00, 0x4C, 0x00, 0x4F}));
  EXPECT_EQ(Utf8Bom("L"), (Bytes{0xEF, 0xBB, 0xBF, 0x4C}));
}

TEST_F(SoundLoadTest, SideFilesGiveLoopPointsInEveryEncoding) {
  // "キ" in code page 932 is 83 4C: its second byte is an "L" that only a
  // byte-wise reading would find.
  const Bytes katakanaKi{0x83, 0x4C};
  // LOOPEND is taken as it stands, while LOOPLENGTH is added to the start: 44100 + 88200 = 132300.
  // The values beyond 32 bits are 2^32 + 1 and 2^32 + 3, which would pass as the valid pair 1 and
  // 3 if they were cut down. The 480-byte limit counts two bytes a character: 200 spaces and 21
  // characters take 442 bytes, 230 and 21 take 502.
  struct Case {
    const char* what;
    Bytes file;
    std::int64_t start;  // -1: no loop points
    std::int64_t end;
  } const cases[] = {
      {"UTF-16LE", Utf16("LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n", false), 44100, 132300},
      {"UTF-16BE", Utf16("LOOPSTART=44100\r\nLOOPEND=88200", true), 44100, 88200},
      {"UTF-8 with BOM", Utf8Bom("LOOPSTART=7\nLOOPEND=9\n"), 7, 9},
      {"code page 932", Join(katakanaKi, Ascii("\r\nLOOPSTART=100 LOOPEND=200")), 100, 200},
      {"plain text", Ascii("LOOPSTART=1\nLOOPEND=2"), 1, 2},
      {"blank line first", Ascii("\r\nLOOPSTART=1 LOOPLENGTH=9"), 1, 10},
      {"a minus is skipped", Ascii("LOOPSTART=-5\nLOOPEND=9"), 5, 9},
      {"start not below end", Ascii("LOOPSTART=100\nLOOPEND=100"), -1, -1},
      {"nothing after the start", Ascii("LOOPSTART=5000"), -1, -1},
      {"another word's L first", Ascii("Loop points:\nLOOPSTART=1\nLOOPEND=9"), -1, -1},
      {"number runs into the keyword", Ascii("LOOPSTART=5LOOPEND=9"), -1, -1},
      {"lower case", Ascii("loopstart=1\nloopend=9"), -1, -1},
      {"other keyword", Ascii("LOOPSTART=1\nLOOPSIZE=9"), -1, -1},
      {"no digits", Ascii("LOOPSTART=\nLOOPEND="), -1, -1},
      {"beyond 32 bits", Ascii("LOOPSTART=4294967297\nLOOPEND=4294967299"), -1, -1},
      {"two bytes", Ascii("LO"), -1, -1},
      {"keywords within 480 bytes", Join(Ascii(std::string(200, ' ')), Ascii("LOOPSTART=1 LOOPEND=9")), 1, 9},
      {"keywords beyond 480 bytes", Join(Ascii(std::string(230, ' ')), Ascii("LOOPSTART=1 LOOPEND=9")), -1, -1},
  };
  for (const Case& c : cases) {
    // The same file is written anew for each case, so the cases differ in nothing but its bytes.
    folder_.WriteFile("Data/Song_loop.txt", View(c.file));
    // -7 is neither an expected value nor the -1 that stands for no loop, so a call that reports
    // success without filling in both results is caught.
    std::int64_t start = -7;
    std::int64_t end = -7;
    const int result = ReadLoopTextFile(folder_.WindowsPath("Data/Song_loop.txt").c_str(), &start, &end);
    EXPECT_EQ(result, c.start == -1 ? -1 : 0) << c.what;
    if (c.start != -1) {
      EXPECT_EQ(start, c.start) << c.what;
      EXPECT_EQ(end, c.end) << c.what;
    }
  }
  // With null for both results, a missing file has to be refused before anything is written
  // through them.
  EXPECT_EQ(ReadLoopTextFile(folder_.WindowsPath("Data/Missing_loop.txt").c_str(), nullptr, nullptr), -1);
}

TEST_F(SoundLoadTest, TheSideFilePathReplacesTheLastDotOfTheWholePath) {
  struct Case {
    std::u16string path;
    std::size_t bytes;
    std::u16string out;
  } const cases[] = {
      {u"Z:\\a\\bgm.ogg", 64, u"Z:\\a\\bgm_loop.txt"},
      {u"Z:\\a\\x.y.wav", 64, u"Z:\\a\\x.y_loop.txt"},
      {u"Z:\\a.dir\\bgm", 64, u"Z:\\a_loop.txt"},  // the folder's dot counts
      {u"music", 64, u"music_loop.txt"},
      {u"ab.ogg", 8, u"ab_"},  // three units and the terminator
  };
  for (const Case& c : cases) {
    // The largest size passed is 64 bytes, which is 32 units. With 40 units the one just past the
    // stated size, index 32 or 4, still lies inside the array and can be checked.
    char16_t out[40];
    std::fill(std::begin(out), std::end(out), u'#');
    ASSERT_EQ(MakeLoopTextPath(c.path.c_str(), out, c.bytes), 0);
    EXPECT_EQ(std::u16string(out), c.out);
    EXPECT_EQ(out[c.bytes / 2], u'#');  // nothing written past the size
  }
}

TEST_F(SoundLoadTest, TheLoadModeTakesZeroToThreeAndStoresOneAsZero) {
  // The cases depend on their order. 4 and -1 are refused and must leave the 2 stored by the case
  // before them, and the last case puts the setting back to 0.
  struct Case {
    int kind;
    int result;
    int stored;
  } const cases[] = {{3, 0, 3}, {1, 0, 0}, {2, 0, 2}, {4, -1, 2}, {-1, -1, 2}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetSoundLoadMode(c.kind), c.result) << c.kind;
    EXPECT_EQ(SoundSystemData.LoadSettings.LoadKind, c.stored) << c.kind;
  }
}

TEST_F(SoundLoadTest, SoundsOverThreeMinutesOrWithLoopPointsBecomeStreams) {
  // At 8,000 Hz, mono and 8 bits, one byte is one frame, so the byte count divided by 8,000 is the
  // length: 1,447,200 bytes are 180.9 s and 1,448,000 are 181 s. 0x80 is silence in unsigned 8-bit
  // samples.
  auto eightBit = [](int bytes, const std::vector<testsupport::WaveChunk>& extra = {}) {
    std::vector<testsupport::WaveChunk> chunks = {
        {"fmt ", testsupport::WaveFmtBody(1, 1, 8000, 8)},
        {"data", testsupport::WavePcm8(std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0x80))}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return testsupport::BuildRiffWave(chunks);
  };
  // 180.9 s is already over three minutes and still gives a normal sound, while 181 s gives a
  // stream: the length counts in whole seconds, and 180 is not over 180.
  struct Case {
    const char* what;
    WaveBytes file;
    int ignoreLoops;
    int stream;
  } const cases[] = {
      {"180.9 s", eightBit(1447200), 0, 0},
      {"181 s", eightBit(1448000), 0, 1},
      {"smpl loop", eightBit(8000, {{"smpl", testsupport::WaveSmplBody(100, 4000)}}), 0, 1},
      {"smpl loop ignored", eightBit(8000, {{"smpl", testsupport::WaveSmplBody(100, 4000)}}), 1, 0},
  };
  for (const Case& c : cases) {
    const int handle = LoadImage(c.file, 0, c.ignoreLoops);
    ASSERT_GE(handle, 0) << c.what;
    EXPECT_EQ(Data(handle)->IsStream, c.stream) << c.what;
    // Only a normal sound gets the three buffers that `LoadImage` asks for; a stream has one,
    // whatever count is requested.
    if (c.stream == 0) {
      EXPECT_EQ(Data(handle)->BufferCount, 3) << c.what;
    }
    Handle_Delete(handle);
  }
}

TEST_F(SoundLoadTest, LoopPointsFromEverySourceLandOnTheExactFrame) {
  const WaveBytes plain = RampWave(60000);
  const WaveBytes smpl = RampWave(60000, 0, 44100, {{"smpl", testsupport::WaveSmplBody(1000, 50000)}});
  // Its loop differs from the one in the side file written next to it, so the frames heard tell
  // which of the two sources won.
  const WaveBytes otherSmpl = RampWave(60000, 0, 44100, {{"smpl", testsupport::WaveSmplBody(2000, 40000)}});
  folder_.WriteFile("Data/Plain.wav", View(plain));
  folder_.WriteFile("Data/Plain_loop.txt", "LOOPSTART=1000\r\nLOOPEND=50000\r\n");
  folder_.WriteFile("Data/Both.wav", View(otherSmpl));
  folder_.WriteFile("Data/Both_loop.txt", "LOOPSTART=1000\r\nLOOPLENGTH=49000\r\n");

  int handle = LoadImage(plain, 0);
  ASSERT_EQ(Data(handle)->IsStream, 0);
  // The loop point is where playback jumps back to, and the loop start is where it jumps from.
  // That is why the "start" is the larger number.
  ASSERT_EQ(SetSoundHandleLoopPointSample(1000, handle), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(50000, handle), 0);
  ExpectLoop(handle, 1000, 50000, "setters on a normal sound");

  handle = LoadImage(plain, 2);
  // Each time lands on the first sample of its millisecond (44,144.1 and
  // 55,169.1 round up), which tells that millisecond back.
  ASSERT_EQ(SetSoundHandleLoopPointTime(1001, handle), 0);  // 44,145
  ASSERT_EQ(SetSoundHandleLoopStartTime(1251, handle), 0);  // 55,170
  // Times whose sample is beyond any sound, or below zero other than -1,
  // are refused and leave the loop as it was: 10^18 ms is past 2^64
  // samples, and -2 ms at 500 Hz would come out as the sample -1.
  for (const std::int64_t ms : {std::int64_t{1000000000000000000}, std::numeric_limits<std::int64_t>::max(),
                                std::int64_t{-2}, std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(SetSoundHandleLoopPointTime(ms, handle), -1) << ms;
    EXPECT_EQ(SetSoundHandleLoopStartTime(ms, handle), -1) << ms;
  }
  // The loop is 11,025 frames long, a quarter of a second, so three seconds hold seven jumps, the
  // first at frame 55,170 and the last at 121,320. They also show that the refused times above
  // changed nothing.
  ExpectLoop(handle, 44145, 55170, "millisecond setters");
  // The rate is 500 Hz because there -2 ms is exactly the sample -1, which the setters take as "no
  // loop". Accepting it would remove the loop set here without any error, so the stored values are
  // checked afterwards. At 44,100 Hz the same time is about -88 and would not show this.
  handle = LoadImage(RampWave(2000, 0, 500), 2);
  ASSERT_EQ(SetSoundHandleLoopPointSample(100, handle), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(1000, handle), 0);
  EXPECT_EQ(SetSoundHandleLoopPointTime(-2, handle), -1);
  EXPECT_EQ(SetSoundHandleLoopStartTime(-2, handle), -1);
  const StreamSoundSource& source = Data(handle)->StreamSources[0];
  EXPECT_EQ(source.LoopPoint, 100);
  EXPECT_EQ(source.LoopCount, kStreamLoopEndless);
  EXPECT_EQ(source.LoopStartPosition, 1000);
  Handle_Delete(handle);

  ExpectLoop(LoadImage(smpl, 0), 1000, 50000, "smpl chunk, kind 0");
  ExpectLoop(LoadImage(smpl, 3), 1000, 50000, "smpl chunk, kind 3 from an image");
  ExpectLoop(LoadPath("Data/Plain.wav", 0), 1000, 50000, "side file");
  ExpectLoop(LoadPath("Data/Both.wav", 3), 1000, 50000, "side file before the smpl chunk");

  // Removing the loop point: the stream plays through once.
  handle = LoadImage(smpl, 0);
  // -1 is the one negative value the setters accept, and it is given to both so that neither end
  // of the chunk's loop remains.
  ASSERT_EQ(SetSoundHandleLoopPointSample(-1, handle), 0);
  ASSERT_EQ(SetSoundHandleLoopStartSample(-1, handle), 0);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  // 150 passes are 66,150 frames: the 60,000 of the ramp and then 6,150 of silence, which a
  // remaining loop would fill with sound.
  const std::vector<int> heard = Play(150);
  for (std::size_t n = 0; n < heard.size(); ++n) ASSERT_EQ(heard[n], n < 60000 ? static_cast<int>(n) : 0) << n;
  EXPECT_EQ(CheckSoundHandlePlaying(handle), 0);
}

TEST_F(SoundLoadTest, BackgroundMusicStreamsWaveFilesFromTheFileAndOthersFromMemory) {
  const WaveBytes wave = RampWave(4410);
  folder_.WriteFile("Data/Field.WAV", View(wave));
  folder_.WriteFile("Data/Town.ogg", View(wave));  // read by its content
  for (const int kind : {0, 3}) {
    SetSoundLoadMode(kind);
    struct Case {
      // Both files hold the same wave data, so the name alone decides where the stream reads from.
      // The capital letters of ".WAV" must count as the wave extension too.
      const char* name;
      int fileFlag;
    } const cases[] = {{"Data/Field.WAV", 1}, {"Data/Town.ogg", 0}};
    for (const Case& c : cases) {
      std::string path;
      // The narrow version of the call takes a byte string. Cutting a unit down to its low byte
      // keeps the character as long as the path is ASCII.
      for (const char16_t u : folder_.WindowsPath(c.name)) path.push_back(static_cast<char>(u));
      const int handle = LoadBackgroundMusic(path.c_str());
      ASSERT_GE(handle, 0) << c.name;
      EXPECT_EQ(Data(handle)->IsStream, 1);
      EXPECT_EQ(Data(handle)->StreamFileFlag, c.fileFlag) << c.name;
      // Loading music streams the sound whatever the load kind is, and must leave the caller's
      // setting as it found it.
      EXPECT_EQ(SoundSystemData.LoadSettings.LoadKind, kind);
      Handle_Delete(handle);
    }
  }
  EXPECT_EQ(LoadBackgroundMusicW(u"wa"), -1);  // too short to end in "wav", and missing
}

TEST_F(SoundLoadTest, ALoopPointOnAPlayingNormalSoundMakesItAStreamUnderTheSameHandle) {
  const int handle = LoadImage(RampWave(60000), 0);
  ASSERT_EQ(SetSoundHandleVolumeDb(10000 - 600, handle), 0);
  ASSERT_EQ(SetSoundHandlePan(-2500, handle), 0);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  Mix(2000);
  // Frames run from 0 to 59,999, so the total itself is out of range. The refusal must come before
  // any conversion, and the sound stays a normal one.
  EXPECT_EQ(SetSoundHandleLoopPointSample(60000, handle), -1);  // the total: no such sample
  EXPECT_EQ(Data(handle)->IsStream, 0);

  ASSERT_EQ(SetSoundHandleLoopPointSample(59999, handle), 0);
  // Looked up through the handle after the conversion instead of being kept from before it: the
  // handle is what stays the same, and nothing here relies on the old data still being in place.
  SoundHandleData* sound = Data(handle);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->IsStream, 1);
  // The conversion leaves the sound stopped. Volume, pan and position carry over, so playing can
  // go on from frame 2,000, which is byte 8,000 at four bytes a frame.
  EXPECT_EQ(CheckSoundHandlePlaying(handle), 0);
  EXPECT_EQ(GetSoundHandleVolumeDb(0, handle), 10000 - 600);
  EXPECT_EQ(GetSoundHandlePan(handle), -2500);
  EXPECT_EQ(GetSoundHandleCurrentPosition(handle), 2000 * 4);
  EXPECT_EQ(GetSoundHandleTotalSamples(handle), 60000);
}

TEST_F(SoundLoadTest, StreamsReadFilesInsideAnArchiveWithTheirSideFiles) {
  const WaveBytes ramp = RampWave(60000);
  testsupport::ArchiveBuilder builder;
  builder.keyString = "SoundKey";
  builder.AddFile("BGM/Stored.wav", View(ramp));
  builder.AddFile("BGM/Stored_loop.txt", "LOOPSTART=1000\r\nLOOPEND=50000\r\n");
  builder.AddFile("BGM/Packed.wav", View(ramp), {true, false});
  builder.AddFile("BGM/Packed_loop.txt", "LOOPSTART=1000\r\nLOOPLENGTH=49000\r\n", {true, false});
  const Bytes archive = builder.Build().bytes;
  // The archive stands in for the folder "Data": a path below that folder is looked up in
  // Data.velk. The extension and the key string must be set before the first load, and the key
  // must equal the builder's.
  folder_.WriteFile("Data.velk", View(archive));
  SetArchiveExtension("velk");
  SetArchiveKeyString("SoundKey");
  // Without a loose file of that name, a load that succeeds must have read the archive.
  ASSERT_FALSE(folder_.Exists("Data/BGM/Stored.wav"));

  for (const int kind : {3, 2, 0}) {
    for (const char* name : {"Data/BGM/Stored.wav", "Data/BGM/Packed.wav"}) {
      const int handle = LoadPath(name, kind);
      ASSERT_GE(handle, 0) << name;
      ExpectLoop(handle, 1000, 50000, name);
    }
  }
}

TEST_F(SoundLoadTest, FailedLoadsAndDeletedSoundsLeaveNothingAllocated) {
  folder_.WriteFile("Data/Song.wav", View(RampWave(50000)));
  folder_.WriteFile("Data/Song_loop.txt", "LOOPSTART=10 LOOPEND=20");
  // Both signatures are in place, but neither a format nor any samples follow, so the load fails
  // with the file already open and has to clean up after itself.
  folder_.WriteFile("Data/Broken.wav", "RIFF....WAVEjunk");
  const int before = GetMemAllocCount();
  for (const int kind : {0, 2, 3}) {
    const int handle = LoadPath("Data/Song.wav", kind);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    // Three passes are 30 ms of a sound of more than a second, so the delete meets a stream in the
    // middle of playing.
    Play(3);
    Handle_Delete(handle);
    EXPECT_EQ(LoadPath("Data/Broken.wav", kind), -1) << kind;
    EXPECT_EQ(LoadPath("Data/Missing.wav", kind), -1) << kind;
    // Compared once per kind, so that a count that does not return to its start names the way of
    // loading that caused it.
    EXPECT_EQ(GetMemAllocCount(), before) << kind;
  }
}

// With asynchronous loading on, loads of sounds and soft sounds from an
// image and from a file (held whole or streamed) return their handle at
// once, marked as loading, and are finished by the first use; one that
// fails is gone by then. The images are freed as soon as the calls return.
// Without loader threads the first use runs the job itself; with them a
// loader runs it.
TEST_F(SoundLoadTest, AsynchronousLoadsReturnAtOnceAndFinishBeforeFirstUse) {
  folder_.WriteFile("Data/Song.wav", View(RampWave(50000)));
  const Bytes image = RampWave(40000);
  const Bytes broken = Ascii("RIFF....WAVEjunk");
  // Loads from a copy of `file` that is freed right after the call.
  const auto fromFreedCopy = [](const Bytes& file, const std::function<int(const void*, std::uint64_t)>& load) {
    auto* copy = new std::uint8_t[file.size()];
    std::memcpy(copy, file.data(), file.size());
    const int handle = load(copy, file.size());
    delete[] copy;
    return handle;
  };
  const auto soundLoad = [](const void* data, std::uint64_t size) {
    return LoadSoundFromMemoryImage(data, size, 3, -1);
  };
  for (const int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    ASyncLoad_ResetForTests();
    ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
    if (threads > 0) ASSERT_EQ(ASyncLoad_SetupThreads(threads), 0);
    SetUseASyncLoad(1);
    const int fromImage = fromFreedCopy(image, soundLoad);
    const int fromFile = LoadPath("Data/Song.wav", 0);
    const int streamed = LoadPath("Data/Song.wav", 3);
    const int failed = fromFreedCopy(broken, soundLoad);
    const int softFromImage = fromFreedCopy(image, LoadSoftSoundFromMemoryImage);
    const int softFromFile = LoadSoftSound(folder_.WindowsPath("Data/Song.wav").c_str());
    const int softFailed = fromFreedCopy(broken, LoadSoftSoundFromMemoryImage);
    // Turned off before the handles are used. The loads already begun stay pending, and the checks
    // below are what finishes them.
    SetUseASyncLoad(0);
    for (const int handle : {fromImage, fromFile, streamed, failed, softFromImage, softFromFile, softFailed}) {
      // The broken images get a valid handle as well, because at this point nobody has waited for
      // their contents to be read.
      ASSERT_GT(handle, 0);
      // Checked only without loader threads, where nothing can have run the jobs yet. With threads
      // a load may already be finished, and a failed one may already have lost its handle.
      if (threads == 0) EXPECT_EQ(Handle_GetData(handle)->ASyncLoadCount, 1);
    }
    EXPECT_EQ(GetSoundHandleTotalSamples(fromImage), 40000);
    EXPECT_EQ(GetSoundHandleTotalSamples(fromFile), 50000);
    EXPECT_EQ(GetSoundHandleTotalSamples(streamed), 50000);
    EXPECT_EQ(Data(streamed)->IsStream, 1);
    EXPECT_EQ(Handle_GetData(fromImage)->ASyncResult, 0);
    // This first use waits for the job, finds that it failed and reports -1; after that the handle
    // no longer exists.
    EXPECT_EQ(CheckSoundHandlePlaying(failed), -1);
    EXPECT_EQ(Handle_GetData(failed), nullptr);
    EXPECT_EQ(GetSoftSoundSampleCount(softFromImage), 40000);
    EXPECT_EQ(GetSoftSoundSampleCount(softFromFile), 50000);
    EXPECT_EQ(GetSoftSoundSampleCount(softFailed), -1);
    EXPECT_EQ(Handle_GetData(softFailed), nullptr);
    ASSERT_EQ(PlaySoundHandle(fromImage, kSoundPlayBackground, 1), 0);
    EXPECT_EQ(Play(10)[5], 5);
    // The two failed handles are missing from these deletions since they are already gone, and the
    // counts of zero below confirm it.
    for (const int handle : {fromImage, fromFile, streamed}) Handle_Delete(handle);
    EXPECT_EQ(DeleteSoftSound(softFromImage), 0);
    EXPECT_EQ(DeleteSoftSound(softFromFile), 0);
    EXPECT_EQ(HandleManagerArray[HandleType_Sound].Num, 0);
    EXPECT_EQ(HandleManagerArray[HandleType_SoftSound].Num, 0);
    ASyncLoad_ResetForTests();
  }
}

TEST_F(SoundLoadTest, OggLoopCommentsLoopTheStreamAndMoveItsPositionAtTheJump) {
  // Encoded from a ramp with oggenc (Tools/install-deps installs it); the
  // decoded samples are not the ramp's, but the position is exact.
  folder_.WriteFile("Data/In.wav", View(RampWave(30000)));
  const std::string command = "oggenc -Q -c LOOPSTART=1000 -c LOOPLENGTH=20000 -o " +
                              folder_.Path("Data/Loop.ogg").string() + " " + folder_.Path("Data/In.wav").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const int kind : {0, 2, 3}) {
    const int handle = LoadPath("Data/Loop.ogg", kind);
    ASSERT_GE(handle, 0);
    const StreamSoundSource& source = Data(handle)->StreamSources[0];
    EXPECT_EQ(source.LoopPoint, 1000);
    EXPECT_EQ(source.LoopStartPosition, 21000);
    EXPECT_EQ(source.LoopCount, kStreamLoopEndless);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    std::int64_t heard = 0;
    for (int pass = 0; pass < 200; ++pass) {
      heard += static_cast<std::int64_t>(Play(1).size());
      // The loop ends at 1000 + 20000 = 21,000. A pass is 441 frames, so after 48 passes 21,168
      // have been heard and the position must be 1000 + 168 = 1,168, or 4,672 in bytes. Checking
      // after every pass catches a position that moves too early or too late.
      const std::int64_t want = heard < 21000 ? heard : 1000 + (heard - 21000) % 20000;
      ASSERT_EQ(GetSoundHandleCurrentPosition(handle), want * 4) << kind << " pass " << pass;
    }
    Handle_Delete(handle);
  }
}

TEST_F(SoundLoadTest, AnOpusStreamPlaysAt48000HzThroughTheMixerAndEnds) {
  folder_.WriteFile("Data/In.wav", View(RampWave(44100)));
  const std::string command =
      "opusenc --quiet " + folder_.Path("Data/In.wav").string() + " " + folder_.Path("Data/Voice.opus").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const int handle = LoadPath("Data/Voice.opus", 2);
  ASSERT_GE(handle, 0);
  SoundHandleData* sound = Data(handle);
  EXPECT_EQ(sound->Format.nSamplesPerSec, 48000u);
  // One second of sound: 48,000 frames of four bytes.
  EXPECT_EQ(sound->StreamBufferSize, 192000u);
  const std::int64_t total = GetSoundHandleTotalSamples(handle);
  // The input lasts exactly one second, 44,100 frames at 44,100 Hz, and so comes out as 48,000
  // frames at the decoder's rate.
  EXPECT_EQ(total, 48000);
  ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBackground, 1), 0);
  // 480 frames of the stream go by in each 10 ms pass.
  int passes = 0;
  // The limit of 300 passes, three times the length of the sound, makes a stream that does not
  // stop fail the last check instead of hanging the test.
  while (CheckSoundHandlePlaying(handle) == 1 && passes < 300) {
    Play(1);
    ++passes;
    if (passes == 50) {
      EXPECT_EQ(GetSoundHandleCurrentPosition(handle), 50 * 480 * 4);
    }
  }
  // 48,000 / 480 = 100 passes carry the sound. It still counts as playing after the hundredth, and
  // one more pass finds nothing left and stops it.
  EXPECT_EQ(passes, static_cast<int>(total / 480) + 1);
}

}  // namespace
