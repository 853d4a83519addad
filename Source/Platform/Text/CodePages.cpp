// The code-page conversions of the stand-in, backed by ICU's Windows
// converters. Each page's mapping is read from ICU once into tables; a few
// single bytes on which ICU and the Windows code pages disagree are pinned
// to the Windows mapping. UTF-8 is converted here directly.
#include <unicode/ucnv.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "standin/kernel32.h"
#include "standin/winnls.h"

namespace standin {

namespace {

// A single byte pinned to its Windows mapping, in both directions.
struct PinnedByte {
  UINT codePage;
  std::uint8_t byte;
  char16_t unicode;
};

// 932: Windows decodes the bytes that are neither one-byte characters nor
// first bytes to U+0080 and to private-use characters; ICU rejects them.
// 936, 949, 950: the single bytes 0x80 and 0xFF. 1252: the five bytes that
// have no character of their own map to the C1 controls of the same value.
constexpr PinnedByte kPinnedBytes[] = {
    {932, 0x80, 0x0080},  {932, 0xA0, 0xF8F0},  {932, 0xFD, 0xF8F1},  {932, 0xFE, 0xF8F2},
    {932, 0xFF, 0xF8F3},  {936, 0x80, 0x20AC},  {936, 0xFF, 0xF8F5},  {949, 0x80, 0x0080},
    {949, 0xFF, 0xF8F7},  {950, 0x80, 0x0080},  {950, 0xFF, 0xF8F8},  {1252, 0x81, 0x0081},
    {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F}, {1252, 0x90, 0x0090}, {1252, 0x9D, 0x009D},
};

struct PageInfo {
  UINT codePage;
  const char* icuName;
  bool doubleByte;
  char16_t defaultWide;  // what an undecodable byte becomes without MB_ERR_INVALID_CHARS
};

constexpr PageInfo kPages[] = {
    {932, "ibm-943_P15A-2003", true, 0x30FB},
    {936, "windows-936-2000", true, u'?'},
    {949, "windows-949-2000", true, u'?'},
    {950, "windows-950-2000", true, u'?'},
    {1252, "ibm-5348_P100-1997", false, u'?'},
};
constexpr int kPageCount = sizeof kPages / sizeof kPages[0];

bool IsLeadByte(UINT codePage, unsigned b) {
  if (codePage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (codePage == 936 || codePage == 949 || codePage == 950) return b >= 0x81 && b <= 0xFE;
  return false;
}

// One page's mapping. Unicode 0 stands for "no character" in the two-byte
// table and in the reverse tables (no other code maps to or from U+0000).
struct PageTables {
  bool singleValid[256] = {};
  char16_t single[256] = {};
  bool lead[256] = {};
  // Made when the page is first used: most programs touch one or two pages.
  std::unique_ptr<char16_t[]> pairs;          // (lead << 8 | trail) -> unit
  std::unique_ptr<std::uint16_t[]> exact;     // unit -> code, round trip only
  std::unique_ptr<std::uint16_t[]> bestFit;   // unit -> code, with best fit
};

PageTables g_tables[kPageCount];
std::once_flag g_built[kPageCount];

void BuildTables(const PageInfo& page, PageTables& t) {
  t.pairs.reset(new char16_t[65536]());
  t.exact.reset(new std::uint16_t[65536]());
  t.bestFit.reset(new std::uint16_t[65536]());
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(page.icuName, &status);
  if (U_SUCCESS(status)) {
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  auto decode = [&](const char* bytes, int length, char16_t& unit) {
    if (converter == nullptr) return false;
    UChar out[4];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter, out, 4, bytes, length, &error);
    if (U_FAILURE(error) || n != 1) return false;
    unit = out[0];
    return true;
  };
  auto encode = [&](char16_t unit, std::uint16_t& code) {
    if (converter == nullptr) return false;
    char out[8];
    UErrorCode error = U_ZERO_ERROR;
    const UChar in = unit;
    const int32_t n = ucnv_fromUChars(converter, out, sizeof out, &in, 1, &error);
    if (U_FAILURE(error) || n < 1 || n > 2) return false;
    code = n == 1 ? static_cast<std::uint8_t>(out[0])
                  : static_cast<std::uint16_t>((static_cast<std::uint8_t>(out[0]) << 8) | static_cast<std::uint8_t>(out[1]));
    return true;
  };

  for (unsigned b = 0; b < 256; ++b) {
    t.lead[b] = IsLeadByte(page.codePage, b);
    if (t.lead[b]) continue;
    const char byte = static_cast<char>(b);
    t.singleValid[b] = decode(&byte, 1, t.single[b]);
  }
  if (page.doubleByte) {
    for (unsigned lead = 0x81; lead < 256; ++lead) {
      if (!t.lead[lead]) continue;
      for (unsigned trail = 1; trail < 256; ++trail) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char16_t unit = 0;
        if (decode(bytes, 2, unit) && unit != 0) t.pairs[(lead << 8) | trail] = unit;
      }
    }
  }
  // Exact mappings are those that decode back to the same character; ICU's
  // one-way mappings (such as a private-use character to a standard one)
  // count as best fit only.
  auto decodesTo = [&](std::uint16_t code, std::uint32_t u) {
    if (code < 0x100) return t.singleValid[code] && t.single[code] == u;
    return t.pairs[code] == u;
  };
  for (std::uint32_t u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::uint16_t code = 0;
    if (encode(static_cast<char16_t>(u), code)) {
      t.bestFit[u] = code;
      if (decodesTo(code, u)) t.exact[u] = code;
    }
  }
  if (converter != nullptr) ucnv_setFallback(converter, true);
  for (std::uint32_t u = 1; u < 0x10000; ++u) {
    if ((u >= 0xD800 && u <= 0xDFFF) || t.bestFit[u] != 0) continue;
    std::uint16_t code = 0;
    if (encode(static_cast<char16_t>(u), code)) t.bestFit[u] = code;
  }
  if (converter != nullptr) ucnv_close(converter);

  for (const PinnedByte& pin : kPinnedBytes) {
    if (pin.codePage != page.codePage) continue;
    t.singleValid[pin.byte] = true;
    t.single[pin.byte] = pin.unicode;
    t.exact[pin.unicode] = pin.byte;
    t.bestFit[pin.unicode] = pin.byte;
  }
}

const PageTables* TablesFor(UINT codePage) {
  for (int i = 0; i < kPageCount; ++i) {
    if (kPages[i].codePage == codePage) {
      std::call_once(g_built[i], [i] { BuildTables(kPages[i], g_tables[i]); });
      return &g_tables[i];
    }
  }
  return nullptr;
}

const PageInfo* PageFor(UINT codePage) {
  for (const PageInfo& page : kPages) {
    if (page.codePage == codePage) return &page;
  }
  return nullptr;
}

UINT ResolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

// Collects output units: counts them all, and writes them while they fit.
template <typename Unit>
struct Sink {
  Unit* destination;
  int capacity;
  int count = 0;
  void Put(Unit unit) {
    if (destination != nullptr && count < capacity) destination[count] = unit;
    ++count;
  }
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// An invalid sequence becomes one U+FFFD per maximal invalid part, or fails.
bool DecodeUtf8(const std::uint8_t* s, int length, bool failOnInvalid, Sink<char16_t>& out) {
  int i = 0;
  while (i < length) {
    const std::uint32_t b = s[i];
    if (b < 0x80) {
      out.Put(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    int need = 0;
    std::uint32_t code = 0;
    std::uint32_t low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) { need = 1; code = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2; code = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3; code = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    int taken = 1;
    bool valid = need > 0;
    for (int k = 0; valid && k < need; ++k) {
      if (i + taken >= length) { valid = false; break; }
      const std::uint32_t c = s[i + taken];
      const std::uint32_t lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
      if (c < lo || c > hi) { valid = false; break; }
      code = (code << 6) | (c & 0x3F);
      ++taken;
    }
    if (!valid) {
      if (failOnInvalid) return false;
      out.Put(0xFFFD);
      i += taken;
      continue;
    }
    if (code >= 0x10000) {
      out.Put(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.Put(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.Put(static_cast<char16_t>(code));
    }
    i += taken;
  }
  return true;
}

bool DecodePage(const PageInfo& page, const PageTables& t, const std::uint8_t* s, int length, bool failOnInvalid,
                Sink<char16_t>& out) {
  int i = 0;
  while (i < length) {
    const unsigned b = s[i];
    if (t.lead[b]) {
      const bool hasTrail = i + 1 < length;
      const unsigned trail = hasTrail ? s[i + 1] : 0;
      const char16_t unit = hasTrail ? t.pairs[(b << 8) | trail] : 0;
      if (unit != 0) {
        out.Put(unit);
        i += 2;
        continue;
      }
      if (failOnInvalid) return false;
      out.Put(page.defaultWide);
      // A trail byte of the page's range belongs to the unknown character;
      // anything below it is read again as a character of its own.
      i += hasTrail && trail >= 0x40 ? 2 : 1;
      continue;
    }
    if (!t.singleValid[b]) {
      if (failOnInvalid) return false;
      out.Put(page.defaultWide);
    } else {
      out.Put(t.single[b]);
    }
    ++i;
  }
  return true;
}

int Finish(int count, int capacity) {
  if (capacity == 0) return count;
  if (count > capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return count;
}

}  // namespace

UINT WINAPI GetACP() { return IsSystemLanguageJapanese() ? 932u : 1252u; }

UINT WINAPI GetOEMCP() { return IsSystemLanguageJapanese() ? 932u : 1252u; }

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteLength,
                               LPWSTR wideCharStr, int wideCharLength) {
  if (multiByteStr == nullptr || multiByteLength == 0 || multiByteLength < -1 || wideCharLength < 0 ||
      (wideCharStr == nullptr && wideCharLength != 0) ||
      (wideCharStr != nullptr && static_cast<const void*>(wideCharStr) == static_cast<const void*>(multiByteStr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  codePage = ResolveCodePage(codePage);
  const int length =
      multiByteLength == -1 ? static_cast<int>(std::strlen(multiByteStr)) + 1 : multiByteLength;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(multiByteStr);
  const bool failOnInvalid = (flags & MB_ERR_INVALID_CHARS) != 0;
  Sink<char16_t> out{wideCharStr, wideCharLength};
  bool ok;
  if (codePage == CP_UTF8) {
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    ok = DecodeUtf8(bytes, length, failOnInvalid, out);
  } else {
    const PageInfo* page = PageFor(codePage);
    if (page == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    ok = DecodePage(*page, *TablesFor(codePage), bytes, length, failOnInvalid, out);
  }
  if (!ok) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Finish(out.count, wideCharLength);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharLength,
                               LPSTR multiByteStr, int multiByteLength, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar) {
  if (wideCharStr == nullptr || wideCharLength == 0 || wideCharLength < -1 || multiByteLength < 0 ||
      (multiByteStr == nullptr && multiByteLength != 0) ||
      (multiByteStr != nullptr && static_cast<const void*>(wideCharStr) == static_cast<const void*>(multiByteStr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  codePage = ResolveCodePage(codePage);
  int length = wideCharLength;
  if (length == -1) {
    length = 0;
    while (wideCharStr[length] != 0) ++length;
    ++length;
  }
  Sink<char> out{multiByteStr, multiByteLength};
  if (codePage == CP_UTF8) {
    if (defaultChar != nullptr || usedDefaultChar != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const bool failOnInvalid = (flags & WC_ERR_INVALID_CHARS) != 0;
    for (int i = 0; i < length; ++i) {
      std::uint32_t code = wideCharStr[i];
      if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && wideCharStr[i + 1] >= 0xDC00 &&
          wideCharStr[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (wideCharStr[i + 1] - 0xDC00);
        ++i;
      } else if (code >= 0xD800 && code <= 0xDFFF) {
        if (failOnInvalid) {
          SetLastError(ERROR_NO_UNICODE_TRANSLATION);
          return 0;
        }
        code = 0xFFFD;
      }
      if (code < 0x80) {
        out.Put(static_cast<char>(code));
      } else if (code < 0x800) {
        out.Put(static_cast<char>(0xC0 | (code >> 6)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
      } else if (code < 0x10000) {
        out.Put(static_cast<char>(0xE0 | (code >> 12)));
        out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
      } else {
        out.Put(static_cast<char>(0xF0 | (code >> 18)));
        out.Put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
      }
    }
    return Finish(out.count, multiByteLength);
  }
  const PageInfo* page = PageFor(codePage);
  if (page == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const PageTables& t = *TablesFor(codePage);
  const std::uint16_t* table = (flags & WC_NO_BEST_FIT_CHARS) != 0 ? t.exact.get() : t.bestFit.get();
  const char fallback = defaultChar != nullptr ? defaultChar[0] : '?';
  bool usedDefault = false;
  for (int i = 0; i < length; ++i) {
    const char16_t unit = wideCharStr[i];
    const std::uint16_t code = unit == 0 ? 0 : table[unit];
    if (unit != 0 && code == 0) {
      // A surrogate pair stands for one character and gets one default.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && wideCharStr[i + 1] >= 0xDC00 &&
          wideCharStr[i + 1] <= 0xDFFF) {
        ++i;
      }
      out.Put(fallback);
      usedDefault = true;
    } else if (code >= 0x100) {
      out.Put(static_cast<char>(code >> 8));
      out.Put(static_cast<char>(code & 0xFF));
    } else {
      out.Put(static_cast<char>(code));
    }
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return Finish(out.count, multiByteLength);
}

}  // namespace standin
