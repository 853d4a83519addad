// The texels of block-compressed textures as the record devices sample
// them: BC1 (DXT1), BC2 (DXT2 and DXT3) and BC3 (DXT4 and DXT5), each a
// 4 x 4 block of 8 or 16 bytes. Both devices keep such textures as their
// blocks and decode the one texel a sample reads.
#pragma once

#include <cstdint>

namespace standin::blocktexel {

enum class Kind { kBc1, kBc2, kBc3 };

// Texel (x, y), each 0-3, of the block at `block`, as 0xAARRGGBB.
std::uint32_t Decode(Kind kind, const std::uint8_t* block, int x, int y);

}  // namespace standin::blocktexel
