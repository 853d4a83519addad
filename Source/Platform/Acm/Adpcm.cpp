// IMA and Microsoft ADPCM block decoding, bit-exact with the common
// reference decoders: every step is integer arithmetic on 16-bit samples
// with clamping, so two decoders of one file agree to the sample.
#include "Acm/Adpcm.h"

#include <algorithm>

namespace standin::acm {

namespace {

constexpr std::int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMsStepScale[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

std::int16_t Le16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

struct ImaChannel {
  int sample;
  int index;
  std::int16_t Next(int code) {
    int step = kImaSteps[index];
    // The difference is built from the code's three magnitude bits with
    // shifts, never a multiply, so that rounding matches the reference.
    int diff = step >> 3;
    if ((code & 4) != 0) diff += step;
    if ((code & 2) != 0) diff += step >> 1;
    if ((code & 1) != 0) diff += step >> 2;
    sample = Clamp16((code & 8) != 0 ? sample - diff : sample + diff);
    index = std::clamp(index + kImaIndexShift[code & 7], 0, 88);
    return static_cast<std::int16_t>(sample);
  }
};

}  // namespace

int ImaMaxSamplesPerBlock(int channels, int blockAlign) {
  if (channels <= 0 || blockAlign < 4 * channels) return 0;
  // Data comes in groups of 4 bytes (8 codes) per channel after the headers.
  const int groups = (blockAlign - 4 * channels) / (4 * channels);
  return groups * 8 + 1;
}

int MsMaxSamplesPerBlock(int channels, int blockAlign) {
  if (channels <= 0 || blockAlign < 7 * channels) return 0;
  return (blockAlign - 7 * channels) * 2 / channels + 2;
}

void DecodeImaBlock(const std::uint8_t* block, int channels, int samplesPerBlock, std::int16_t* out) {
  for (int c = 0; c < channels; ++c) {
    const std::uint8_t* head = block + 4 * c;
    ImaChannel state{Le16(head), std::min<int>(head[2], 88)};
    out[c] = static_cast<std::int16_t>(state.sample);
    const std::uint8_t* data = block + 4 * channels + 4 * c;
    for (int i = 1; i < samplesPerBlock; ++i) {
      const int k = i - 1;
      const std::uint8_t byte = data[(k / 8) * 4 * channels + (k % 8) / 2];
      const int code = (k % 2) == 0 ? byte & 0x0F : byte >> 4;
      out[i * channels + c] = state.Next(code);
    }
  }
}

bool DecodeMsBlock(const std::uint8_t* block, int channels, int samplesPerBlock,
                   std::span<const ADPCMCOEFSET> coefficients, std::int16_t* out) {
  struct MsChannel {
    int coef1, coef2, delta, sample1, sample2;
  } state[2] = {};
  if (channels < 1 || channels > 2) return false;
  for (int c = 0; c < channels; ++c) {
    const unsigned predictor = block[c];
    if (predictor >= coefficients.size()) {
      std::fill(out, out + samplesPerBlock * channels, std::int16_t{0});
      return false;
    }
    state[c].coef1 = coefficients[predictor].iCoef1;
    state[c].coef2 = coefficients[predictor].iCoef2;
    state[c].delta = Le16(block + channels + 2 * c);
    state[c].sample1 = Le16(block + 3 * channels + 2 * c);
    state[c].sample2 = Le16(block + 5 * channels + 2 * c);
    // The block starts with the older of the two stored samples.
    if (samplesPerBlock > 0) out[c] = static_cast<std::int16_t>(state[c].sample2);
    if (samplesPerBlock > 1) out[channels + c] = static_cast<std::int16_t>(state[c].sample1);
  }
  const std::uint8_t* data = block + 7 * channels;
  // Codes run through the channels in turn, the high nibble first.
  for (int n = 0; n < (samplesPerBlock - 2) * channels; ++n) {
    const int c = n % channels;
    MsChannel& s = state[c];
    const std::uint8_t byte = data[n / 2];
    const int code = (n % 2) == 0 ? byte >> 4 : byte & 0x0F;
    const int signedCode = code >= 8 ? code - 16 : code;
    const int predicted = (s.sample1 * s.coef1 + s.sample2 * s.coef2) >> 8;
    const int sample = Clamp16(predicted + signedCode * s.delta);
    s.delta = std::max(16, (kMsStepScale[code] * s.delta) >> 8);
    s.sample2 = s.sample1;
    s.sample1 = sample;
    out[2 * channels + n] = static_cast<std::int16_t>(sample);
  }
  return true;
}

}  // namespace standin::acm
