// Text conversion of the library beside ICU on the same data: UTF-16 from and
// back to UTF-8 and Shift-JIS, on a short text (under 64 bytes) and a long
// one, and the time to build one code page's tables.
//
// ICU appears as ucnv_convert (opens both converters on every call), as
// converters opened once, and for UTF-8 and UTF-16 as its direct functions
// (u_strFromUTF8, u_strToUTF8), the fair peer for those pairs.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "DxChar.h"

namespace {

using namespace GameLib;

// Mixed ASCII, kana and kanji, as game texts are; 59 bytes of UTF-8.
const std::string kShortUtf8 = "Hello \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
                               "\xE4\xB8\x96\xE7\x95\x8C! HP 100/100 \xE3\x83\x9D\xE3\x83\xBC\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3";

std::string LongUtf8() {
  std::string text;
  while (text.size() < 64 * 1024) text += kShortUtf8 + "\r\n";
  return text;
}

const std::string& Utf8Text(bool longText) {
  static const std::string shortText = kShortUtf8;
  static const std::string longOne = LongUtf8();
  return longText ? longOne : shortText;
}

// The same text in another format, terminator included, made by the library.
std::vector<char> Encoded(bool longText, CharCodeFormat format) {
  const std::string& utf8 = Utf8Text(longText);
  const int size = Char_ConvertString(utf8.c_str(), -1, CharFormat_Utf8, nullptr, 0, format);
  std::vector<char> out(static_cast<std::size_t>(size));
  Char_ConvertString(utf8.c_str(), -1, CharFormat_Utf8, out.data(), out.size(), format);
  return out;
}

const char* IcuName(CharCodeFormat format) {
  switch (format) {
    case CharFormat_Utf8: return "UTF-8";
    case CharFormat_Utf16LE: return "UTF-16LE";
    default: return "ibm-943_P15A-2003";
  }
}

// Source bytes of one case: the text in `from`, without the terminator
// (ICU takes lengths) but followed by one (the library takes terminated text).
struct Case {
  std::vector<char> source;
  std::size_t sourceBytes;
  std::vector<char> destination;
};

Case MakeCase(bool longText, CharCodeFormat from, CharCodeFormat to) {
  Case c;
  c.source = Encoded(longText, from);
  c.sourceBytes = c.source.size() - Char_GetUnitSize(from);
  c.destination.resize(c.source.size() * 4 + 16);
  return c;
}

void Library(benchmark::State& state, CharCodeFormat from, CharCodeFormat to) {
  Case c = MakeCase(state.range(0) != 0, from, to);
  for (auto _ : state) {
    const int n = Char_ConvertString(c.source.data(), -1, from, c.destination.data(), c.destination.size(), to);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.sourceBytes));
}

void IcuConvert(benchmark::State& state, CharCodeFormat from, CharCodeFormat to) {
  Case c = MakeCase(state.range(0) != 0, from, to);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_convert(IcuName(to), IcuName(from), c.destination.data(),
                                   static_cast<int32_t>(c.destination.size()), c.source.data(),
                                   static_cast<int32_t>(c.sourceBytes), &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.sourceBytes));
}

// ICU with converters opened once, through its pivot buffer.
void IcuOpened(benchmark::State& state, CharCodeFormat from, CharCodeFormat to) {
  Case c = MakeCase(state.range(0) != 0, from, to);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* source = ucnv_open(IcuName(from), &status);
  UConverter* target = ucnv_open(IcuName(to), &status);
  UChar pivot[1024];
  for (auto _ : state) {
    status = U_ZERO_ERROR;
    char* out = c.destination.data();
    const char* in = c.source.data();
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    ucnv_convertEx(target, source, &out, out + c.destination.size(), &in, in + c.sourceBytes, pivot,
                   &pivotSource, &pivotTarget, pivot + 1024, true, true, &status);
    benchmark::DoNotOptimize(out);
  }
  ucnv_close(source);
  ucnv_close(target);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.sourceBytes));
}

// ICU's direct UTF-8 <-> UTF-16 functions, without converters or pivots.
void IcuDirect(benchmark::State& state, CharCodeFormat from, CharCodeFormat) {
  Case c = MakeCase(state.range(0) != 0, from, from == CharFormat_Utf8 ? CharFormat_Utf16LE : CharFormat_Utf8);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    if (from == CharFormat_Utf8) {
      u_strFromUTF8(reinterpret_cast<UChar*>(c.destination.data()), static_cast<int32_t>(c.destination.size() / 2),
                    &n, c.source.data(), static_cast<int32_t>(c.sourceBytes), &status);
    } else {
      u_strToUTF8(c.destination.data(), static_cast<int32_t>(c.destination.size()), &n,
                  reinterpret_cast<const UChar*>(c.source.data()), static_cast<int32_t>(c.sourceBytes / 2), &status);
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.sourceBytes));
}

#define CONVERT_BENCH(name, from, to)                                              \
  BENCHMARK_CAPTURE(Library, name, from, to)->Arg(0)->Arg(1)->ArgName("long");     \
  BENCHMARK_CAPTURE(IcuConvert, name, from, to)->Arg(0)->Arg(1)->ArgName("long");  \
  BENCHMARK_CAPTURE(IcuOpened, name, from, to)->Arg(0)->Arg(1)->ArgName("long")

CONVERT_BENCH(Utf8ToUtf16, CharFormat_Utf8, CharFormat_Utf16LE);
CONVERT_BENCH(Utf16ToUtf8, CharFormat_Utf16LE, CharFormat_Utf8);
BENCHMARK_CAPTURE(IcuDirect, Utf8ToUtf16, CharFormat_Utf8, CharFormat_Utf16LE)->Arg(0)->Arg(1)->ArgName("long");
BENCHMARK_CAPTURE(IcuDirect, Utf16ToUtf8, CharFormat_Utf16LE, CharFormat_Utf8)->Arg(0)->Arg(1)->ArgName("long");
CONVERT_BENCH(ShiftJisToUtf16, CharFormat_ShiftJis, CharFormat_Utf16LE);
CONVERT_BENCH(Utf16ToShiftJis, CharFormat_Utf16LE, CharFormat_ShiftJis);

// Building one page's tables: 0-255 and every two-byte code of its first
// bytes, each decoded by the system's conversion.
void BuildTables(benchmark::State& state) {
  const CharCodeFormat format = static_cast<CharCodeFormat>(state.range(0));
  Char_BuildCodePageTable(format);  // the system side builds its own mapping once
  for (auto _ : state) {
    Char_ResetForTests();
    Char_BuildCodePageTable(format);
    benchmark::DoNotOptimize(Char_GetToUnicodeTable(format)[0x41]);
  }
}
BENCHMARK(BuildTables)->Arg(932)->Arg(936)->Arg(1252)->Unit(benchmark::kMillisecond);

}  // namespace
