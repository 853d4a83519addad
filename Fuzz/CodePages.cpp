// Character-code conversion of any bytes, in every code page the stand-in
// serves and in both directions. The first byte picks the code page and
// the flags; the rest is read as code-page text and, in pairs, as UTF-16
// text. A conversion counts the same units it writes, never writes past its
// buffer, and text that decodes without loss and encodes without a
// stand-in character comes back unchanged.
#include <cstring>
#include <iterator>
#include <vector>

#include "FuzzSupport.h"
#include "standin/kernel32.h"
#include "standin/winnls.h"

namespace {

using namespace standin;

constexpr UINT kCodePages[] = {932, 936, 949, 950, 1252, CP_UTF8};

// The units a conversion gives, written into a buffer of exactly that size
// with a guard unit after it.
std::vector<char16_t> Decode(UINT codePage, DWORD flags, const char* bytes, int length) {
  const int count = MultiByteToWideChar(codePage, flags, bytes, length, nullptr, 0);
  if (count <= 0) return {};
  std::vector<char16_t> out(static_cast<std::size_t>(count) + 1, 0xBEEF);
  fuzzsupport::Check(MultiByteToWideChar(codePage, flags, bytes, length, out.data(), count) == count,
                     "decoding writes the units it counted");
  fuzzsupport::Check(out[static_cast<std::size_t>(count)] == 0xBEEF, "decoding stays inside its buffer");
  if (count > 1) {
    fuzzsupport::Check(MultiByteToWideChar(codePage, flags, bytes, length, out.data(), count - 1) == 0,
                       "a short buffer fails the decoding");
  }
  out.pop_back();
  return out;
}

std::vector<char> Encode(UINT codePage, DWORD flags, const std::vector<char16_t>& units, bool* usedDefault) {
  if (units.empty()) return {};
  const auto length = static_cast<int>(units.size());
  // UTF-8 takes no default character and so reports none.
  BOOL flag = FALSE;
  BOOL* used = codePage == CP_UTF8 ? nullptr : &flag;
  const int count = WideCharToMultiByte(codePage, flags, units.data(), length, nullptr, 0, nullptr, used);
  if (count <= 0) return {};
  std::vector<char> out(static_cast<std::size_t>(count) + 1, '\x5A');
  fuzzsupport::Check(
      WideCharToMultiByte(codePage, flags, units.data(), length, out.data(), count, nullptr, used) == count,
      "encoding writes the bytes it counted");
  fuzzsupport::Check(out[static_cast<std::size_t>(count)] == '\x5A', "encoding stays inside its buffer");
  if (usedDefault != nullptr) *usedDefault = flag != FALSE;
  out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const UINT codePage = kCodePages[data[0] % std::size(kCodePages)];
  const bool strict = (data[0] & 0x80) != 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const int length = static_cast<int>(size - 1);

  // Code page to UTF-16 and back.
  const std::vector<char16_t> units = Decode(codePage, strict ? MB_ERR_INVALID_CHARS : 0, bytes, length);
  const DWORD encodeFlags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  bool usedDefault = false;
  const std::vector<char> back = Encode(codePage, encodeFlags, units, &usedDefault);
  if (strict && !units.empty() && !usedDefault) {
    fuzzsupport::Check(Decode(codePage, 0, back.data(), static_cast<int>(back.size())) == units,
                       "lossless text survives the round trip");
  }

  // UTF-16 to the code page, with and without best-fit characters, and a
  // string ended by its terminator.
  std::vector<char16_t> wide((size - 1) / 2);
  if (!wide.empty()) std::memcpy(wide.data(), data + 1, wide.size() * 2);
  for (const DWORD flags : {DWORD{0}, DWORD{WC_NO_BEST_FIT_CHARS}}) {
    if (codePage == CP_UTF8 && flags != 0) continue;
    const std::vector<char> encoded = Encode(codePage, flags, wide, nullptr);
    Decode(codePage, 0, encoded.data(), static_cast<int>(encoded.size()));
  }
  wide.push_back(0);
  WideCharToMultiByte(codePage, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  return 0;
}
