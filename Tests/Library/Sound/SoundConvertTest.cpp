// The sound converter on WAVE files: formats, chunk walks, float samples,
// RF64, loop points, damaged sizes, the decoder order, pulls and seeks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DxFile.h"
#include "DxMemory.h"
#include "DxSoundConvert.h"
#include "Support/WaveFileWriter.h"
#include "SoundConvertTestUtil.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using soundtest::Converter;
using testsupport::BuildRf64Wave;
using testsupport::BuildRiffWave;
using testsupport::WaveBytes;
using testsupport::WaveChunk;
using testsupport::WaveFmtBody;
using testsupport::WavePcm16;
using testsupport::WaveSmplBody;

// The size is the length of the fmt body in bytes. Its chunk size field is left to the writer, so
// a case that needs a false size or a patched body builds the chunk itself instead of calling
// this.
WaveChunk Fmt(int tag, int channels, int rate, int bits, int size = 16) {
  return {"fmt ", WaveFmtBody(tag, channels, rate, bits, size)};
}
// Takes the body by value and moves it into the chunk. No claimed size is given here, unlike the
// damaged cases, which pass one as a third member.
WaveChunk Data(WaveBytes body) { return {"data", std::move(body)}; }

// Compares the writer's output with bytes worked out by hand. The reader tests below feed on this
// writer, so a mistake shared by writer and reader would otherwise go unnoticed.
TEST(WaveFileWriterTest, BytesPinnedByHand) {
  const WaveBytes file = BuildRiffWave({Fmt(1, 1, 44100, 16), {"odd ", {7, 8, 9}}, Data({0x34, 0x12})});
  // 4 ("WAVE") + 24 (fmt) + 12 (odd chunk with its pad) + 10 (data).
  ASSERT_EQ(file.size(), 58u);
  // The RIFF size is the file less its first 8 bytes: 58 − 8 = 50. The rate 44100 is 0xAC44 and
  // the byte rate 88200 is 0x00015888, both stored low byte first.
  const WaveBytes head = {'R', 'I', 'F', 'F', 50, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                          1,   0,   1,   0,   0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
  EXPECT_EQ(WaveBytes(file.begin(), file.begin() + 36), head);
  // The size field keeps the true length, 3, while a zero byte follows the body so that the next
  // header starts at an even offset. A reader has to step over 4 bytes here, not 3.
  const WaveBytes odd = {'o', 'd', 'd', ' ', 3, 0, 0, 0, 7, 8, 9, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 0x34, 0x12};
  EXPECT_EQ(WaveBytes(file.begin() + 36, file.end()), odd);

  // A body with one loop is 36 bytes of header plus a 24-byte loop record. The loop's start lies
  // at offset 44 and its end at 48, and the two values have distinct bytes so that a swapped order
  // shows.
  const WaveBytes smpl = WaveSmplBody(0x01020304, 0x0A0B0C0D);
  ASSERT_EQ(smpl.size(), 60u);
  EXPECT_EQ(smpl[28], 1);  // one loop
  EXPECT_EQ(smpl[44], 0x04);
  EXPECT_EQ(smpl[47], 0x01);
  EXPECT_EQ(smpl[48], 0x0D);

  const WaveBytes rf64 = BuildRf64Wave({Fmt(1, 1, 8000, 8), Data({1, 2, 3, 4})}, 4);
  const WaveBytes rf64Head = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                              'd', 's', '6', '4', 28, 0, 0, 0,
                              76, 0, 0, 0, 0, 0, 0, 0,   // 4 + 36 + 24 + 12
                              4, 0, 0, 0, 0, 0, 0, 0,    // data bytes
                              4, 0, 0, 0, 0, 0, 0, 0};   // samples
  EXPECT_EQ(WaveBytes(rf64.begin(), rf64.begin() + 44), rf64Head);
  // These four bytes are the size field of the data chunk, just before its 4 data bytes. All ones
  // there means that the real size is the 64-bit one in ds64.
  EXPECT_EQ(WaveBytes(rf64.end() - 8, rf64.end() - 4), (WaveBytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SoundConvertWaveTest, PcmFormatsComeOutAsStored) {
  const WaveBytes pcm8 = {0, 128, 255, 7};
  const WaveBytes pcm16 = WavePcm16({-32768, 32767, 1, -2});
  const WaveBytes pcm24 = testsupport::WavePcm24({-8388608, 8388607, 5, -6});
  // Offset 14 is the bits field. With a block align of 4 and 2 channels, a sample takes 2 bytes,
  // so the expected depth is 16 and not the 12 written here.
  WaveBytes bits12Fmt = WaveFmtBody(1, 2, 22050, 16);
  bits12Fmt[14] = 12;  // disagrees with block align / channels
  WaveBytes fmt14 = WaveFmtBody(1, 1, 11025, 16, 14);
  struct Case {
    const char* name;
    std::vector<WaveChunk> chunks;
    int channels, rate, bits, align;
    WaveBytes data;
  };
  const Case cases[] = {
      {"8-bit mono", {Fmt(1, 1, 8000, 8), Data(pcm8)}, 1, 8000, 8, 1, pcm8},
      {"16-bit stereo", {Fmt(1, 2, 44100, 16), Data(pcm16)}, 2, 44100, 16, 4, pcm16},
      {"24-bit mono, 18-byte fmt", {Fmt(1, 1, 48000, 24, 18), Data(pcm24)}, 1, 48000, 24, 3, pcm24},
      {"16-byte fmt: bits from the block align", {{"fmt ", bits12Fmt}, Data(pcm16)}, 2, 22050, 16, 4, pcm16},
      // Read as a zero-extended record: the "data" header after it is not
      // taken for the bits field.
      {"14-byte fmt", {{"fmt ", fmt14}, Data(pcm16)}, 1, 11025, 0, 2, pcm16},
      {"chunks of odd size around fmt",
       {{"JUNK", {1, 2, 3}}, Fmt(1, 2, 44100, 16), {"LIST", {1, 2, 3, 4, 5}}, Data(pcm16)}, 2, 44100, 16, 4, pcm16},
      {"odd data size: whole frames only", {Fmt(1, 2, 44100, 16), Data({1, 2, 3, 4, 5, 6, 7})}, 2, 44100, 16, 4,
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter conv(BuildRiffWave(c.chunks));
    ASSERT_EQ(conv.Result(), 0);
    const standin::WAVEFORMATEX& f = conv.State().OutFormat;
    EXPECT_EQ(conv.State().Method, SoundConvertMethod_Wave);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nBlockAlign, c.align);
    EXPECT_EQ(f.cbSize, 0);
    // Data that ends inside a frame is cut down: 7 bytes of 4-byte frames hold one whole frame, so
    // the total is 4.
    EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), static_cast<std::int64_t>(c.data.size()));
    // 100 bytes is more than any case holds, so this pull reaches the end. The whole conversion
    // after it must still return everything, which shows that it does not start from the current
    // position.
    EXPECT_EQ(conv.Pull(100), c.data);
    EXPECT_EQ(conv.All(), c.data);
    // Both start at 0 so that the −1 found afterwards must have been written by the failing call.
    std::int64_t start = 0;
    std::int64_t end = 0;
    EXPECT_EQ(SoundConvert_GetLoopArea(&conv.State(), &start, &end), -1);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
  }
}

TEST(SoundConvertWaveTest, FloatSamplesBecomeClampedSixteenBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> samples = {1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, 0.00001f, -0.00004f, nan, 0.25f};
  // The scale is 32768, so 1.0 would give 32768 and is clamped to 32767, while −1.0 fits exactly.
  // The small values give about 0.33 and −1.31, hence 0 and −1. A NaN becomes silence.
  const std::vector<std::int16_t> expected = {32767, -32768, 16384, -16384, 32767, -32768, 0, -1, 0, 8192};
  Converter conv(BuildRiffWave({Fmt(3, 2, 8000, 32), Data(testsupport::WaveFloat32(samples))}));
  ASSERT_EQ(conv.Result(), 0);
  const standin::WAVEFORMATEX& f = conv.State().OutFormat;
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 32000u);
  // Ten samples are five stereo frames, and each shrinks from 8 bytes to 4: 40 bytes of input give
  // 20 of output. Totals count output bytes.
  EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), 20);
  EXPECT_EQ(conv.All(), WavePcm16(expected));

  // A seek to frame 1 lands on the second frame (16 output bytes away from
  // the end, so it is carried out).
  SoundConvert_SeekSample(&conv.State(), 1);
  // Eight output bytes are two frames, the samples 0.5, −0.5, 2.0 and −3.0, so the clamping
  // applies after a seek as well.
  EXPECT_EQ(conv.Pull(8), WavePcm16({16384, -16384, 32767, -32768}));
}

TEST(SoundConvertWaveTest, LoopPointsFromSmplBeforeOrAfterTheData) {
  const WaveBytes pcm = WavePcm16(std::vector<std::int16_t>(100, 3));
  // One byte less than a header and one loop record need. The start and end fields are still
  // complete in it, so only a check of the chunk's size can turn it down.
  WaveBytes short59 = WaveSmplBody(10, 20);
  short59.resize(59);
  struct Case {
    const char* name;
    WaveBytes file;
    std::int64_t start, end;
  };
  const Case cases[] = {
      {"after the data", BuildRiffWave({Fmt(1, 1, 8000, 16), Data(pcm), {"smpl", WaveSmplBody(10, 90)}}), 10, 90},
      {"before fmt", BuildRiffWave({{"smpl", WaveSmplBody(4, 8)}, Fmt(1, 1, 8000, 16), Data(pcm)}), 4, 8},
      {"after beats before", BuildRiffWave({{"smpl", WaveSmplBody(1, 2)}, Fmt(1, 1, 8000, 16), Data(pcm),
                                            {"smpl", WaveSmplBody(5, 6)}}), 5, 6},
      {"59 bytes: none", BuildRiffWave({Fmt(1, 1, 8000, 16), Data(pcm), {"smpl", short59}}), -1, -1},
      {"RF64, after", BuildRf64Wave({Fmt(1, 1, 8000, 16), Data(pcm), {"smpl", WaveSmplBody(7, 77)}}, 100), 7, 77},
      {"RF64, before", BuildRf64Wave({{"smpl", WaveSmplBody(9, 99)}, Fmt(1, 1, 8000, 16), Data(pcm)}, 100), 9, 99},
      // Claims 60 bytes but the file ends after 52 of them.
      {"cut off", [&] {
         WaveBytes f = BuildRiffWave({Fmt(1, 1, 8000, 16), Data(pcm), {"smpl", WaveSmplBody(11, 22)}});
         f.resize(f.size() - 10);
         return f;
       }(), -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter conv(c.file);
    ASSERT_EQ(conv.Result(), 0);
    std::int64_t start = 0;
    std::int64_t end = 0;
    // A negative start in the table marks a file without a usable loop. The call must then fail
    // and set both points to −1, yet the sound itself still converts.
    EXPECT_EQ(SoundConvert_GetLoopArea(&conv.State(), &start, &end), c.start < 0 ? -1 : 0);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    // The search for smpl may go past the data, so this checks that reading still begins at the
    // first sample and that no chunk bytes end up in the sound.
    EXPECT_EQ(conv.All(), pcm);
  }
}

TEST(SoundConvertWaveTest, SizesAreCheckedAgainstTheFile) {
  const WaveBytes pcm = WavePcm16({1, 2, 3, 4, 5, 6});
  // A data chunk that claims 1,000,000 bytes yields the 12 it holds.
  {
    Converter conv(BuildRiffWave({Fmt(1, 1, 8000, 16), {"data", pcm, 1000000}}));
    ASSERT_EQ(conv.Result(), 0);
    EXPECT_EQ(SoundConvert_GetTotalBytes(&conv.State()), 12);
    EXPECT_EQ(conv.Pull(100), pcm);
    EXPECT_EQ(conv.All(), pcm);
  }
  // RF64 whose ds64 claims far more than the file holds.
  {
    // The ds64 body starts at byte 20 with the 8-byte file size, so the data size begins at byte
    // 28. Changing its first and fourth bytes turns 12 into 0x7F0000FF, over two thousand million
    // bytes.
    WaveBytes file = BuildRf64Wave({Fmt(1, 1, 8000, 16), Data(pcm)}, 6);
    file[28] = 0xFF;
    file[31] = 0x7F;  // data size 0x7F0000FF…
    Converter conv(file);
    ASSERT_EQ(conv.Result(), 0);
    EXPECT_EQ(conv.All(), pcm);
  }
  struct Case {
    const char* name;
    WaveBytes file;
  };
  // Offset 12 is the low byte of the block align. It was 2 for 16-bit mono and its high byte is
  // already 0, so clearing this one makes a frame of no bytes.
  WaveBytes zeroAlign = WaveFmtBody(1, 1, 8000, 16);
  zeroAlign[12] = 0;
  // Each entry breaks one thing. The float case has 4-byte frames where two 32-bit samples need 8.
  const Case refused[] = {
      {"fmt longer than the file", BuildRiffWave({{"fmt ", WaveFmtBody(1, 1, 8000, 16), 5000}})},
      {"no data chunk", BuildRiffWave({Fmt(1, 1, 8000, 16)})},
      {"no fmt chunk", BuildRiffWave({Data(pcm)})},
      {"block align 0", BuildRiffWave({{"fmt ", zeroAlign}, Data(pcm)})},
      {"float frames too small", BuildRiffWave({Fmt(3, 2, 8000, 16), Data(pcm)})},
      {"ADPCM", BuildRiffWave({Fmt(2, 1, 8000, 4), Data(pcm)})},
      {"RF64 without ds64", [&] {
         // Only the tag is changed. The first chunk is still fmt, so nothing supplies the 64-bit
         // sizes that the tag promises.
         WaveBytes f = BuildRiffWave({Fmt(1, 1, 8000, 16), Data(pcm)});
         std::memcpy(f.data(), "RF64", 4);
         return f;
       }()},
      {"truncated header", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}},
  };
  // The WAVE reader refuses them (Media Foundation, the last resort that
  // reads what it can of any file, is left out).
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Converter conv(c.file, kSoundConvertSkipMediaFoundation);
    EXPECT_EQ(conv.Result(), -1);
    // A refused setup must leave no trace. The helper's destructor terminates only when SetupDone
    // is set, so a buffer still held here would never be released.
    EXPECT_EQ(conv.State().SetupDone, 0);
    EXPECT_EQ(conv.State().OutBuffer, nullptr);
  }
}

TEST(SoundConvertWaveTest, DisableBitsSkipTheWaveReader) {
  const WaveBytes file = BuildRiffWave({Fmt(1, 1, 8000, 16), Data(WavePcm16({1, 2}))});
  EXPECT_EQ(Converter(file, kSoundConvertSkipWave | kSoundConvertSkipMediaFoundation).Result(), -1);
  EXPECT_EQ(Converter(file, kSoundConvertSkipOggVorbis | kSoundConvertSkipOpus).State().Method, SoundConvertMethod_Wave);
  // Of the platform decoders only Media Foundation reads plain PCM.
  EXPECT_EQ(Converter(file, kSoundConvertSkipWave).State().Method, SoundConvertMethod_MediaFoundation);
}

TEST(SoundConvertWaveTest, PullsSpanBlocksAndEndUntilASeek) {
  // 3.5 seconds of 8-bit mono at 100 Hz: blocks of 100 bytes.
  WaveBytes pcm(350);
  // The value wraps at 256, so the byte at 349 is 349 − 256 = 93, as the seek table below expects.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i);
  Converter conv(BuildRiffWave({Fmt(1, 1, 100, 8), Data(pcm)}));
  ASSERT_EQ(conv.Result(), 0);
  EXPECT_EQ(conv.State().OutBlockSize, 100);
  SoundConvertState& s = conv.State();

  EXPECT_EQ(conv.Pull(0).size(), 0u);
  EXPECT_EQ(conv.Pull(250), WaveBytes(pcm.begin(), pcm.begin() + 250));
  // The 250 bytes took three blocks of 100, which leaves 50 converted bytes waiting for the next
  // pull. The position counts samples, equal to bytes here because a frame is one byte.
  EXPECT_EQ(s.PcmPosition, 250);
  EXPECT_EQ(s.BytesLeft, 50);
  EXPECT_EQ(conv.Pull(150), WaveBytes(pcm.begin() + 250, pcm.end()));  // fewer than asked
  EXPECT_EQ(SoundConvert_IsEnd(&s), 1);
  EXPECT_EQ(conv.Pull(10).size(), 0u);

  // A seek closer than 16 bytes is not carried out: still at the end.
  SoundConvert_SeekSample(&s, 340);
  EXPECT_EQ(SoundConvert_IsEnd(&s), 1);
  EXPECT_EQ(conv.Pull(10).size(), 0u);

  struct Seek {
    std::int64_t sample;
    std::uint8_t first;
  };
  // Each target is at least 16 bytes from where the previous pull stopped, for example 124 to 349.
  // Keep that distance when adding entries, or the seek is skipped and the old position stays.
  for (const Seek& k : {Seek{0, 0}, Seek{123, 123}, Seek{349, 93}, Seek{20, 20}}) {
    SoundConvert_SeekSample(&s, k.sample);
    EXPECT_EQ(SoundConvert_IsEnd(&s), 0);
    EXPECT_EQ(s.PcmPosition, k.sample);
    const auto got = conv.Pull(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], k.first) << k.sample;
  }
  // Past the end there is nothing.
  SoundConvert_SeekSample(&s, 1000);
  EXPECT_EQ(conv.Pull(1).size(), 0u);

  EXPECT_EQ(SoundConvert_SetLoopStartSample(&s, 30), 0);
  EXPECT_EQ(s.LoopStartBytes, 30);
  // Terminating twice fails without harm, and a pull from a terminated converter returns 0 bytes.
  ASSERT_EQ(SoundConvert_Terminate(&s), 0);
  EXPECT_EQ(SoundConvert_Terminate(&s), -1);
  std::uint8_t byte = 0;
  EXPECT_EQ(SoundConvert_Run(&s, &byte, 1), 0u);
}

TEST(SoundConvertSystemTest, StartsOnlyWithTheCompressionManager) {
  // Starting a system that already runs also returns −1, so without this reset the first check
  // below could pass for the wrong reason.
  SoundConvert_ResetForTests();
  // Without the compression library the converter system does not start.
  standin::SetModuleHidden(u"msacm32.dll", true);
  EXPECT_EQ(StartupSoundConvertSystem(), -1);
  EXPECT_EQ(ShutdownSoundConvertSystem(), -1);
  standin::SetModuleHidden(u"msacm32.dll", false);
  SoundConvert_ResetForTests();
  // The stand-in offers it when built with its decoders.
  EXPECT_EQ(StartupSoundConvertSystem(), 0);
  // The refused second start must not disturb the running system, which the successful shutdown
  // after it confirms.
  EXPECT_EQ(StartupSoundConvertSystem(), -1);
  EXPECT_EQ(ShutdownSoundConvertSystem(), 0);
  SoundConvert_ResetForTests();
}

}  // namespace
