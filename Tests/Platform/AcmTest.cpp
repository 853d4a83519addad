// The audio compression library: ADPCM blocks decoded by hand-worked
// examples, and the stream protocol (formats, prepared headers, whole
// blocks, sizes, handles). Whole files against the reference tools are in
// the converter's tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "standin/msacm.h"

namespace {

using namespace standin;

// A format block with its extra bytes.
struct FormatBlock {
  // Holds the structure and whatever follows it in one run of memory, as the format calls expect.
  // Copies own their bytes, so a test can change one without touching the other.
  std::vector<std::uint8_t> bytes;
  // The pointer leads into the vector and is good only as long as this block lives and its bytes
  // are not resized.
  WAVEFORMATEX* Get() { return reinterpret_cast<WAVEFORMATEX*>(bytes.data()); }
};

// The sample count has to match the block size: each channel has 4 header bytes, which give one
// sample, and two samples for every further byte. A mono block of 8 bytes gives 1 + 4 * 2 = 9.
FormatBlock Ima(int channels, int blockAlign, int samplesPerBlock) {
  IMAADPCMWAVEFORMAT f{};
  f.wfx = {WAVE_FORMAT_IMA_ADPCM, static_cast<WORD>(channels), 8000, 4000, static_cast<WORD>(blockAlign), 4, 2};
  f.wSamplesPerBlock = static_cast<WORD>(samplesPerBlock);
  FormatBlock block{std::vector<std::uint8_t>(sizeof(f))};
  std::memcpy(block.bytes.data(), &f, sizeof(f));
  return block;
}

// The count of pairs changes only its own field; seven pairs are always stored and the extra size
// stays 32, that is 2 + 2 + 7 * 4. A mono block has 7 header bytes with two samples in them, so 9
// bytes give 2 + 2 * 2 = 6.
FormatBlock Ms(int channels, int blockAlign, int samplesPerBlock, int coefficientPairs = 7) {
  static const ADPCMCOEFSET kStandard[7] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  ADPCMWAVEFORMAT f{};
  f.wfx = {WAVE_FORMAT_ADPCM, static_cast<WORD>(channels), 8000, 4000, static_cast<WORD>(blockAlign), 4, 32};
  f.wSamplesPerBlock = static_cast<WORD>(samplesPerBlock);
  f.wNumCoef = static_cast<WORD>(coefficientPairs);
  FormatBlock block{std::vector<std::uint8_t>(sizeof(f) + sizeof(kStandard))};
  std::memcpy(block.bytes.data(), &f, sizeof(f));
  std::memcpy(block.bytes.data() + sizeof(f), kStandard, sizeof(kStandard));
  return block;
}

// The derived fields follow from 16-bit samples: two channels at 8000 give 4 bytes a frame and
// 32000 bytes a second.
WAVEFORMATEX Pcm(int channels, int rate = 8000) {
  return {WAVE_FORMAT_PCM, static_cast<WORD>(channels), static_cast<DWORD>(rate),
          static_cast<DWORD>(rate * channels * 2), static_cast<WORD>(channels * 2), 16, 0};
}

// Decodes `source` on a new stream; the 16-bit samples produced.
std::vector<std::int16_t> Decode(FormatBlock format, std::vector<std::uint8_t> source, DWORD room = 4096,
                                 DWORD* used = nullptr) {
  WAVEFORMATEX out = Pcm(format.Get()->nChannels);
  HACMSTREAM stream = nullptr;
  // A function that returns a value cannot use the ASSERT macros, so failures here are recorded
  // and the run goes on.
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, format.Get(), &out, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            MMSYSERR_NOERROR);
  std::vector<std::uint8_t> pcm(room);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = source.data();
  header.cbSrcLength = static_cast<DWORD>(source.size());
  header.pbDst = pcm.data();
  header.cbDstLength = room;
  // The order is fixed: prepare, convert, unprepare, close. The buffers are local and must outlive
  // all four calls.
  EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
  // With this flag only whole blocks are consumed; a remainder stays unread and shows in the used
  // source length.
  EXPECT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  EXPECT_NE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE, 0u);
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
  if (used != nullptr) *used = header.cbSrcLengthUsed;
  // The used length is in bytes, two for each sample, and covers all channels together.
  std::vector<std::int16_t> samples(header.cbDstLengthUsed / 2);
  if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

TEST(AcmAdpcmTest, ImaBlockWorkedByHand) {
  // Predictor 0, step index 0; codes 7 7 0 8 4 1 15 0, low nibble first.
  const std::vector<std::uint8_t> block = {0, 0, 0, 0, 0x77, 0x80, 0x14, 0x0F};
  // The first steps: at step 7, code 7 adds 7 + 3 + 1 = 11. The index rises by 8 to step 16, where
  // code 7 adds 16 + 8 + 4 + 2 = 30 and gives 41. The index rises again to step 34, and code 0
  // adds just 34 >> 3 = 4, giving 45.
  EXPECT_EQ(Decode(Ima(1, 8, 9), block), (std::vector<std::int16_t>{0, 11, 41, 45, 42, 73, 85, 29, 37}));
  // Samples clamp at both ends; the largest step stays the largest.
  const std::vector<std::uint8_t> high = {0xF8, 0x7F, 88, 0, 0x77, 0x77, 0x77, 0x77};
  EXPECT_EQ(Decode(Ima(1, 8, 9), high), (std::vector<std::int16_t>{32760, 32767, 32767, 32767, 32767, 32767, 32767,
                                                                     32767, 32767}));
  // Starts at -32760 with a step index of 200, past the table's last index 88, so the index must
  // be limited before it is used.
  const std::vector<std::uint8_t> low = {0x08, 0x80, 200, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Decode(Ima(1, 8, 9), low)[1], -32768);
  // Stereo: each channel has its own header and its own 4-byte groups.
  const std::vector<std::uint8_t> stereo = {0, 0, 0, 0, 100, 0, 0, 0, 0x07, 0, 0, 0, 0x09, 0, 0, 0};
  const auto s = Decode(Ima(2, 16, 9), stereo);
  // Nine samples for each of two channels, interleaved left first.
  ASSERT_EQ(s.size(), 18u);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 100);
  EXPECT_EQ(s[2], 11);  // left: code 7 from step 7
  EXPECT_EQ(s[3], 99);  // right: code 9, minus step 7 >> 2
}

TEST(AcmAdpcmTest, MsBlockWorkedByHand) {
  // Predictor pair 1 (512, -256), delta 16, newer sample 100, older 50;
  // codes 1, -1, 7, 0, high nibble first.
  const std::vector<std::uint8_t> block = {1, 16, 0, 100, 0, 50, 0, 0x1F, 0x70};
  // The older sample comes out first, then the newer. Next is 2 * 100 - 50 = 150 plus 1 * 16,
  // giving 166, then 2 * 166 - 100 - 16 = 216. The delta never falls below 16, so code 7 adds 112
  // to 266 and gives 378; code 0 leaves the bare prediction, 540.
  EXPECT_EQ(Decode(Ms(1, 9, 6), block), (std::vector<std::int16_t>{50, 100, 166, 216, 378, 540}));
  // A predictor beyond the pairs gives a silent block.
  const std::vector<std::uint8_t> bad = {9, 16, 0, 100, 0, 50, 0, 0x1F, 0x70};
  // The pairs are numbered 0 to 6, so 9 has none. The block still yields its full six samples,
  // which keeps later blocks at their place in time.
  EXPECT_EQ(Decode(Ms(1, 9, 6), bad), (std::vector<std::int16_t>(6, 0)));
}

TEST(AcmStreamTest, WholeBlocksOnlyAndTheSizesAgree) {
  const std::vector<std::uint8_t> twoAndABit(8 * 2 + 5, 0);
  DWORD used = 0;
  // Two blocks of nine samples; the five bytes left over are not consumed.
  EXPECT_EQ(Decode(Ima(1, 8, 9), twoAndABit, 4096, &used).size(), 18u);
  EXPECT_EQ(used, 16u);
  // Room for one block only.
  EXPECT_EQ(Decode(Ima(1, 8, 9), twoAndABit, 20, &used).size(), 9u);
  EXPECT_EQ(used, 8u);
  // A decoded block takes 18 bytes, so 17 hold none. The conversion still succeeds, with nothing
  // produced.
  EXPECT_TRUE(Decode(Ima(1, 8, 9), twoAndABit, 17, &used).empty());

  FormatBlock format = Ima(1, 8, 9);
  WAVEFORMATEX out = Pcm(1);
  HACMSTREAM stream = nullptr;
  ASSERT_EQ(acmStreamOpen(&stream, nullptr, format.Get(), &out, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  DWORD size = 0;
  // Both directions round down to whole blocks: 21 source bytes hold two blocks, which make 36
  // bytes, and 40 destination bytes have room for two, which need 16.
  EXPECT_EQ(acmStreamSize(stream, 21, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(size, 36u);
  EXPECT_EQ(acmStreamSize(stream, 40, &size, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_EQ(size, 16u);

  // The header protocol: prepared before a conversion, big enough.
  std::uint8_t in[8] = {};
  std::uint8_t pcm[64] = {};
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = in;
  header.cbSrcLength = sizeof(in);
  header.pbDst = pcm;
  header.cbDstLength = sizeof(pcm);
  EXPECT_EQ(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), ACMERR_UNPREPARED);
  ACMSTREAMHEADER small = header;
  // A structure size too small for the header is refused when preparing, before any conversion.
  small.cbStruct = 40;
  EXPECT_EQ(acmStreamPrepareHeader(stream, &small, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_NOERROR);
  // A closed handle is refused everywhere.
  EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamSize(stream, 8, &size, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamClose(stream, 0), MMSYSERR_INVALHANDLE);
}

TEST(AcmFormatTest, SuggestAndOpenCheckTheFormats) {
  DWORD largest = 0;
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), MMSYSERR_NOERROR);
  EXPECT_GE(largest, sizeof(MPEGLAYER3WAVEFORMAT));

  FormatBlock ima = Ima(2, 512, 505);
  WAVEFORMATEX out{};
  // The caller names the tag it wants and the flag says that this field is set; the call fills in
  // the rest from the source format.
  out.wFormatTag = WAVE_FORMAT_PCM;
  ASSERT_EQ(acmFormatSuggest(nullptr, ima.Get(), &out, sizeof(out), ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
  const WAVEFORMATEX expected = Pcm(2);
  // Compares all fields at once, so channels and rate must come from the source and the derived
  // sizes must agree.
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof(out)), 0);
  out.wFormatTag = WAVE_FORMAT_ADPCM;
  EXPECT_EQ(acmFormatSuggest(nullptr, ima.Get(), &out, sizeof(out), ACM_FORMATSUGGESTF_WFORMATTAG),
            ACMERR_NOTPOSSIBLE);

  struct Case {
    const char* what;
    FormatBlock format;
  };
  MPEGLAYER3WAVEFORMAT odd{};
  odd.wfx = {WAVE_FORMAT_MPEGLAYER3, 2, 44000, 16000, 1, 0, 12};
  FormatBlock oddRate{std::vector<std::uint8_t>(sizeof(odd))};
  std::memcpy(oddRate.bytes.data(), &odd, sizeof(odd));
  FormatBlock unknown = Ima(1, 8, 9);
  unknown.Get()->wFormatTag = 0x1234;
  FormatBlock shortCoefficients = Ms(1, 256, 500);
  // Seven pairs and the two counts before them need 32 extra bytes, so 20 cannot hold what the
  // pair count claims.
  shortCoefficients.Get()->cbSize = 20;
  // Taken by value because Get is not const, while the elements of a braced list are.
  for (Case c : {Case{"samples beyond the block", Ima(1, 8, 10)}, Case{"more pairs than extra bytes", shortCoefficients},
                 Case{"no pairs", Ms(1, 256, 500, 0)}, Case{"MPEG at a rate MPEG lacks", oddRate},
                 Case{"unknown tag", unknown}}) {
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(acmFormatSuggest(nullptr, c.format.Get(), &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG),
              ACMERR_NOTPOSSIBLE)
        << c.what;
  }
  // A stream decodes to the suggested PCM only.
  HACMSTREAM stream = nullptr;
  WAVEFORMATEX otherRate = Pcm(2, 11025);
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, ima.Get(), &otherRate, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  // A failed open leaves the handle as it was.
  EXPECT_EQ(stream, nullptr);
  WAVEFORMATEX pcm = Pcm(2);
  // A query only asks whether the conversion is possible, so no place for a handle is needed and
  // nothing has to be closed.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, ima.Get(), &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
}

}  // namespace
