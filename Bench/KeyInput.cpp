// Typing into a key-input handle that already holds a long text: one
// character and a Backspace fed through the input character buffer as the
// message pump feeds them, so the text keeps its length. Beside it, the
// least any editor with a limit in bytes pays for the same key: the unit put
// in and taken out of a std::u16string and the text's UTF-8 length counted
// once. Rates are keys per second at texts of 1,000 and 5,000 units; both
// sides fall about five times from the one length to the other when the
// handle's work per key grows with the text and no faster.
#include <benchmark/benchmark.h>

#include <string>

#include "DxInputString.h"

namespace {

using namespace GameLib;

// Latin letters with a kana every seventh unit: three UTF-8 bytes each.
std::u16string LongText(int units) {
  std::u16string text;
  for (int i = 0; i < units; ++i) text += i % 7 == 6 ? u'\u3042' : static_cast<char16_t>(u'a' + i % 26);
  return text;
}

void BM_KeyInputTypeAndErase(benchmark::State& state) {
  TextInput_ResetForTests();
  const int units = static_cast<int>(state.range(0));
  // Room for the whole text in bytes, so that no key makes it give way.
  const int handle = CreateKeyInput(3 * units + 8, 0, 0, 0, 0, 0);
  if (handle == -1 || ActivateKeyInput(handle) != 0) {
    state.SkipWithError("no key-input handle");
    return;
  }
  const std::u16string text = LongText(units);
  SetKeyInputTextWide(text.c_str(), handle);
  for (auto _ : state) {
    StockInputChar(u'x');
    StockInputChar(kCodeBackspace);
    ProcessKeyInputChars();
  }
  ReleaseKeyInput(handle);
  TextInput_ResetForTests();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyInputTypeAndErase)->Arg(1000)->Arg(5000);

void BM_StringTypeAndErase(benchmark::State& state) {
  std::u16string text = LongText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    text.push_back(u'x');
    std::size_t bytes = 0;
    for (char16_t unit : text) bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    benchmark::DoNotOptimize(bytes);
    text.pop_back();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringTypeAndErase)->Arg(1000)->Arg(5000);

}  // namespace
