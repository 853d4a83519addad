// The message text renderer laying out and drawing a long message full of
// control sequences (colours, sizes, edges, ruby, icons, alignment), beside
// its peer: a plain loop over the same visible characters that only asks
// each one's width and "draws" it. Both run over the same fixed-metric
// text calls, which do no drawing work, so the ratio is the renderer's own
// cost per character.
#include <benchmark/benchmark.h>

#include <string>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/MessageRenderer.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextGraphics.h"

namespace {

using namespace GameRuntime;

// Fixed metrics and no drawing: a byte character is half the size wide.
class NullTextGraphics final : public TextGraphics {
 public:
  int CreateFont(const std::string&, int size, int, int, int, int) override {
    sizes_.push_back(size);
    return static_cast<int>(sizes_.size());
  }
  bool FontFaceExists(const std::string&, int) override { return true; }
  void ReinitFonts() override { sizes_.clear(); }
  void SetDefaultFontFace(const std::string&, int) override {}
  void SetDefaultFontSize(int) override {}
  void SetDefaultFontThickness(int) override {}
  void SetDefaultFontType(int) override {}
  void SetGlyphCacheCellCount(int) override {}
  bool FontHasTextureCache(int) override { return true; }
  int MeasureText(const std::string& text, int font) override {
    const int size = font >= 1 && static_cast<std::size_t>(font) <= sizes_.size() ? sizes_[font - 1] : 0;
    return static_cast<unsigned char>(text[0]) < 0x80 ? size / 2 : size;
  }
  int DrawText(int x, int y, const std::string& text, std::uint32_t, int, std::uint32_t) override {
    sink_ += x + y + static_cast<int>(text.size());
    return 0;
  }
  int DrawGraphStretched(int x1, int y1, int, int, int) override {
    sink_ += x1 + y1;
    return 0;
  }
  void SetDrawFilterMode(int) override {}
  std::uint32_t MakeColor(int red, int green, int blue) override {
    return static_cast<std::uint32_t>((red << 16) | (green << 8) | blue);
  }
  int sink_ = 0;

 private:
  std::vector<int> sizes_;
};

std::string LongMessage() {
  std::string line = MakeControlSequence(kCodeColor, 2) + "こんにちは" + MakeControlSequence(kCodeColor, 0) + "、" +
                     MakeControlSequence(kCodeFontSize, 24) + "Hello " + MakeControlSequence(kCodeFontSize, 20) +
                     MakeControlSequence(kCodeEdgeOn) + "world" + MakeControlSequence(kCodeEdgeOff) +
                     MakeControlSequence(kCodeRuby) + "漢字,かんじ]" + MakeControlSequence(kCodeIcon, 1) +
                     MakeControlSequence(kCodeLetterSpacing, 2) + "の文です。" +
                     MakeControlSequence(kCodeLetterSpacing, 0) + "\n";
  std::string text = MakeControlSequence(kCodeAlignCenter);
  for (int i = 0; i < 12; ++i) text += line;
  return text;
}

struct Setup {
  NullTextGraphics graphics;
  Setup() {
    SetTextGraphicsForTests(&graphics);
    GameBasicSettings().int16s[BasicSettings::kScreenWidth] = 640;
    GameBasicSettings().int16s[BasicSettings::kScreenHeight] = 480;
    LiveSystemState().values[8] = 20;
    LiveSystemState().values[23] = 10;
    SelectLanguageFonts();
    Game_FontCache& cache = FontCache();
    cache.iconHandles.assign(2, 0);
    cache.iconHandles[1] = 7;
    cache.iconWidths.assign(kIconNumberLimit, 0);
    cache.iconHeights.assign(kIconNumberLimit, 0);
    cache.iconWidths[1] = cache.iconHeights[1] = 24;
  }
  ~Setup() { SetTextGraphicsForTests(nullptr); }
};

void BM_RenderMessage(benchmark::State& state) {
  Setup setup;
  Game_TextBox box;
  box.instant = 1;
  box.colorTableDirty = 0;
  box.colorTable.assign(16, 0xFFFFFF);
  box.sourceText = LongMessage();
  for (auto _ : state) {
    RenderMessageText(box, 0, 0.0, 1.0, 1.0);
    RenderMessageText(box, 1, 0.0, 1.0, 1.0);
  }
  benchmark::DoNotOptimize(setup.graphics.sink_);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(box.sourceText.size()));
}
BENCHMARK(BM_RenderMessage);

// The peer: the same visible characters, one width query and one draw each,
// twice per frame like the renderer's two passes.
void BM_PlainCharacterLoop(benchmark::State& state) {
  Setup setup;
  const std::string message = LongMessage();
  const std::string plain = StripControlRuns(message);
  TextGraphics& calls = CurrentTextGraphics();
  FontCache().GetFont(0, 20, 5, 0, -1);
  const int font = FontCache().Handle(0, 20, 0, -1);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      int x = 0, y = 0;
      for (std::size_t at = 0; at < plain.size();) {
        const unsigned char lead = static_cast<unsigned char>(plain[at]);
        const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string character = plain.substr(at, n);
        at += n;
        if (character == "\n") {
          x = 0;
          y += 26;
          continue;
        }
        if (pass == 1) calls.DrawText(x, y, character, 0xFFFFFF, font, 0);
        x += calls.MeasureText(character, font);
      }
    }
  }
  benchmark::DoNotOptimize(setup.graphics.sink_);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}
BENCHMARK(BM_PlainCharacterLoop);

}  // namespace
