#include "Runtime/Shell/Screenshot.h"

#include "DxBaseImage.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxSoftImage.h"
#include "DxWindow.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

constexpr int kPngLevel = 6;

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

std::u16string Wide(const std::string& utf8) {
  const char16_t* wide = Utf8ToWide(utf8.c_str());
  return wide != nullptr ? std::u16string(wide) : std::u16string();
}

// False when the program is to end: two message passes, the second counts.
bool PumpTwice(Game_FrameClock& clock) {
  clock.PumpMessages();
  return clock.PumpMessages() == 0;
}

void ShowNotice(const std::string& fileName) {
  const std::int32_t m = Magnification();
  const std::int32_t ws = g_Shell.windowWidth / m;
  const std::int32_t hs = g_Shell.windowHeight / m;
  const int font = GameLib::CreateFontHandleByName(nullptr, 12, -1, -1, -1, -1, 0);
  const std::string first = LocalizeMessage(u"スクリーンショットを撮影しました");
  GameLib::SetBlendModeAndParam(1, 180);
  GameLib::SetDrawTintRGB(255, 255, 255);
  GameLib::DrawRect(0, TruncateTo<int>(hs * 0.4 * m), ws * m, TruncateTo<int>(hs * 0.6 * m),
                    static_cast<int>(GameLib::MakeScreenColor(0, 90, 0)), 1);
  GameLib::SetBlendModeAndParam(0, 255);
  // Small screens of 16-pixel chips lift the two lines a little.
  const std::int32_t lift = MapChipSize() == 16 && m <= 2 ? -10 * m : 0;
  const unsigned white = GameLib::MakeScreenColor(255, 255, 255);
  const struct {
    const std::string& text;
    std::int32_t y;
  } lines[] = {{first, lift + TruncateTo<std::int32_t>(hs / 2.1) * m},
               {fileName, lift + TruncateTo<std::int32_t>(hs / 1.9) * m}};
  for (const auto& line : lines) {
    const int width = GameLib::MeasureTextWidth(line.text.c_str(), static_cast<int>(line.text.size()), font);
    GameLib::DrawTextWithFont(ws / 2 * m - width / 2, line.y, line.text.c_str(), white, font);
  }
  if (font != -1) GameLib::Handle_Delete(font);
  GameLib::PresentFrame();
}

// The information-display value that has the next frame write the title
// anew over the one the screenshot put up.
std::int32_t TitleAgain() { return g_Shell.testPlay != 0 ? -11 : -10; }

// Waits until the notice is dismissed.
void WaitForDismissal(Game_FrameClock& clock) {
  for (;;) {
    if (!PumpTwice(clock)) {
      InterpreterStepCount = kInterpreterStepLimit;
      RunState().mode = kGameModeQuit;
      return;
    }
    Game_InputState::Update();
    const Game_InputState& input = InputState();
    // However the notice ends, the title comes back.
    const std::int32_t titleAgain = TitleAgain();
    if (input.functionKeys[fkey::kF11Held] != 0 || input.functionKeys[fkey::kF12Held] != 0) {
      RunState().infoDisplay = titleAgain;
      HandleFunctionKeys(clock);
      return;
    }
    if (input.confirmPressed != 0 || input.escPressed != 0 || input.mousePressed[0] != 0 ||
        input.mousePressed[1] != 0) {
      RunState().infoDisplay = titleAgain;
      return;
    }
    clock.WaitMilliseconds(16);
  }
}

}  // namespace

std::string ScreenshotFileName(const standin::SYSTEMTIME& time) {
  return FormatMessageUtf8("ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", time.wYear, time.wMonth, time.wDay, time.wHour,
                           time.wMinute, time.wSecond);
}

bool SaveScreenshot(const std::string& fileName) {
  if (fileName.empty() || !IsPathInsideGameFolder(fileName)) return false;
  int width = 0, height = 0;
  GameLib::GetMainScreenSize(&width, &height);
  const int image = GameLib::CreateSoftImageXRGB8(width, height);
  if (image == -1) return false;
  bool ok = GameLib::CaptureScreenToSoftImage(0, 0, width, height, image) == 0;
  GameLib::BASEIMAGE* pixels = ok ? GameLib::SoftImage_GetBaseImage(image) : nullptr;
  // The library's saver writes a temporary file beside the target and
  // replaces the target only once it is whole.
  const std::u16string target = Wide(GameFolderPath() + fileName);
  ok = pixels != nullptr && GameLib::BaseImage_SavePng(target.c_str(), pixels, kPngLevel) == 0;
  GameLib::DeleteSoftImageHandle(image);
  return ok;
}

std::string TakeScreenshot(Game_FrameClock& clock) {
  GameLib::SetWindowCaption(LocalizeMessage(u"スクリーンショット撮影中です、しばらくお待ち下さい"));
  standin::SYSTEMTIME now{};
  standin::GetLocalTime(&now);
  const std::string fileName = ScreenshotFileName(now);
  // A file that cannot be written is passed over without a report; no
  // notice claims it was taken, and the game's title comes back.
  if (!SaveScreenshot(fileName)) {
    RunState().infoDisplay = TitleAgain();
    return {};
  }
  ShowNotice(fileName);
  WaitForDismissal(clock);
  return fileName;
}

}  // namespace GameRuntime
