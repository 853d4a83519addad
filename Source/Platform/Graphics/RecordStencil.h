// The stencil operation both record devices apply: Direct3D 9 and
// Direct3D 11 number the operations alike (1 keep, 2 zero, 3 replace, 4 and
// 5 saturating increment and decrement, 6 invert, 7 and 8 wrapping
// increment and decrement).
#pragma once

#include <cstdint>

namespace standin::recordstencil {

inline std::uint8_t Operate(std::uint32_t op, std::uint8_t value, std::uint8_t reference) {
  switch (op) {
    case 2: return 0;
    case 3: return reference;
    case 4: return value == 255 ? value : static_cast<std::uint8_t>(value + 1);
    case 5: return value == 0 ? value : static_cast<std::uint8_t>(value - 1);
    case 6: return static_cast<std::uint8_t>(~value);
    case 7: return static_cast<std::uint8_t>(value + 1);
    case 8: return static_cast<std::uint8_t>(value - 1);
    default: return value;
  }
}

}  // namespace standin::recordstencil
