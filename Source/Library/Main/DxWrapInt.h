// Signed arithmetic that wraps at the width of its type on purpose: the
// random-number steps, the hashes and the fixed-point walks whose results are
// defined modulo 2^32 (or 2^64). Each is done on the unsigned type of the same
// width and converted back, which C++20 defines as two's complement, so the
// result is the same with or without -fwrapv. The build that stops at signed
// overflow (the `overflow` preset) then reports only wraps nobody meant:
// every meant one goes through these, the library's and the runtime's alike.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace GameLib {

// Types narrower than int are worked in unsigned int: their own unsigned type
// would be promoted to int, where a product can overflow again.
template <std::signed_integral T>
using WrapUnsigned = std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, std::make_unsigned_t<T>>;

template <std::signed_integral T>
constexpr T WrapAdd(T a, T b) {
  using U = WrapUnsigned<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}

template <std::signed_integral T>
constexpr T WrapSub(T a, T b) {
  using U = WrapUnsigned<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}

template <std::signed_integral T>
constexpr T WrapMul(T a, T b) {
  using U = WrapUnsigned<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
}

template <std::signed_integral T>
constexpr T WrapNeg(T a) {
  using U = WrapUnsigned<T>;
  return static_cast<T>(static_cast<U>(U{0} - static_cast<U>(a)));
}

// Left shift by 0 to width - 1 bits; the bits shifted out are dropped.
template <std::signed_integral T>
constexpr T WrapShl(T a, int bits) {
  using U = WrapUnsigned<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) << bits));
}

}  // namespace GameLib
