// Block decoders of the two ADPCM formats that WAVE files carry: IMA
// (format tag 0x11) and Microsoft (format tag 2). Each block stands alone:
// it starts with the decoder state of every channel, so any block can be
// decoded without the ones before it.
#pragma once

#include <cstdint>
#include <span>

#include "standin/msacm.h"

namespace standin::acm {

// The most sample frames one block of `blockAlign` bytes can hold.
int ImaMaxSamplesPerBlock(int channels, int blockAlign);
int MsMaxSamplesPerBlock(int channels, int blockAlign);

// Decodes one block into `samplesPerBlock` interleaved 16-bit frames at
// `out`. `samplesPerBlock` must lie within the block's maximum. An IMA step
// index beyond the table is taken as the last entry. A Microsoft block that
// names a predictor beyond `coefficients` gives silence (false).
void DecodeImaBlock(const std::uint8_t* block, int channels, int samplesPerBlock, std::int16_t* out);
bool DecodeMsBlock(const std::uint8_t* block, int channels, int samplesPerBlock,
                   std::span<const ADPCMCOEFSET> coefficients, std::int16_t* out);

}  // namespace standin::acm
