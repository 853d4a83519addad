#include "Runtime/Shell/Parallax.h"

#include <algorithm>
#include <vector>

#include "DxGraphics.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/IniSettings.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kImageType = 13;
constexpr std::int32_t kDivisorLimit = 999;

Game_ParallaxLayer* g_Panorama = nullptr;
Game_ParallaxLayer* g_Fog = nullptr;

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// A remainder in 0 .. divisor - 1 also for negative values: a map scrolled
// far enough through a small divisor moves the image by more than its size.
std::int32_t Wrap(std::int32_t value, std::int32_t divisor) {
  const std::int32_t rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

const char* Text(const char16_t* key) { return LocalizeMessage(key); }

}  // namespace

// A file text of several lines holds the image name, then the two speeds
// and the divisor (limited to 999): they go into their settings and the
// text keeps the name alone, so that a rebuilt scene loads the same image
// from it. The name is returned with its display codes turned back.
std::string Game_ParallaxLayer::TakeFileText(Settings& s) {
  std::string text = s.file;
  if (text.find('\n') == std::string::npos) return RevertDisplayCodes(text);
  std::erase(text, '\r');
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  const std::string name = RevertDisplayCodes(lines[0]);
  if (lines.size() > 1) s.speedX = DecimalValue(lines[1]);
  if (lines.size() > 2) s.speedY = DecimalValue(lines[2]);
  if (lines.size() > 3) s.divisor = std::clamp(DecimalValue(lines[3]), -kDivisorLimit, kDivisorLimit);
  s.file = name;
  return name;
}

Game_ParallaxLayer* PanoramaLayer() { return g_Panorama; }
Game_ParallaxLayer* FogLayer() { return g_Fog; }
void SetParallaxLayers(Game_ParallaxLayer* panorama, Game_ParallaxLayer* fog) {
  g_Panorama = panorama;
  g_Fog = fog;
}

Game_ParallaxLayer::Settings Game_ParallaxLayer::Live() const {
  Game_SystemState& state = LiveSystemState();
  if (kind == Kind::Panorama)
    return {state.values[66], state.values[67], state.values[68], state.panoramaExtra, state.panoramaFile,
            state.panoramaReload};
  return {state.values[61], state.values[62], state.values[63], state.fogExtra, state.fogFile, state.fogReload};
}

void Game_ParallaxLayer::ResetToStart() {
  shownNumber = image = -1;
  width = height = 0;
  accumulatorX = accumulatorY = offsetX = offsetY = 0;
}

std::int32_t Game_ParallaxLayer::Graph() const {
  const std::vector<std::int32_t>* handles = GraphicCacheEntryHandles(image);
  return handles != nullptr && !handles->empty() ? handles->front() : -1;
}

bool Game_ParallaxLayer::LoadImage(const std::string& name) {
  if (!LoadGraphic(name, 1, 1, 0)) return false;
  image = GraphicCacheEntryOf(name);
  int w = 0, h = 0;
  GameLib::GetGraphSize(Graph(), &w, &h);
  width = w;
  height = h;
  return image != -1;
}

void Game_ParallaxLayer::Select() {
  Settings s = Live();
  const std::int32_t n = s.number;
  offsetX = offsetY = accumulatorX = accumulatorY = 0;
  image = -1;
  width = height = 2;
  std::string name;
  if (n == -1) {
    s.file.clear();
  } else if (n == -2) {
    name = TakeFileText(s);
  } else if (n >= 0) {
    name = SystemDatabase.GetCellString(kImageType, n, 0);
    s.speedX = SystemDatabase.GetCellInt(kImageType, n, 1);
    s.speedY = SystemDatabase.GetCellInt(kImageType, n, 2);
    if (SystemDatabase.GetFieldCount(kImageType) >= 4) s.divisor = SystemDatabase.GetCellInt(kImageType, n, 3);
  }
  if (!name.empty()) {
    if (!LoadImage(name)) {
      image = -1;
      ShowErrorReport(true,
                      FormatMessageUtf8(kind == Kind::Panorama ? Text(u"遠景画像%d番に変更されましたが、画像がありません\uFF01")
                                                               : Text(u"フォグ画像%d番に変更されましたが、画像がありません\uFF01"),
                                        n),
                      name, "");
      s.file.clear();
      shownNumber = n;
      return;
    }
    s.file = name;
  }
  shownNumber = n;
  if (n != -1 && image != -1) Scroll();
}

void Game_ParallaxLayer::Load() {
  Settings s = Live();
  s.change = false;
  const std::string name = TakeFileText(s);
  if (name.empty()) {
    s.number = -1;
    return;
  }
  const bool panorama = kind == Kind::Panorama;
  if (!LoadImage(name)) {
    ShowErrorReport(true,
                    panorama ? Text(u"遠景画像が変更されましたが、以下の画像はありません\uFF01")
                             : Text(u"フォグ画像が変更されましたが、以下の画像はありません\uFF01"),
                    name, "");
    image = -1;
    return;
  }
  {
    const std::int32_t needWidth = g_Shell.windowWidth / Magnification();
    const std::int32_t needHeight = g_Shell.windowHeight / Magnification();
    if (needWidth > width || needHeight > height) {
      ShowErrorReport(
          true,
          FormatMessageUtf8(panorama ? Text(u"変更された遠景画像が、\uFF11画面以上のサイズになっていません\uFF01 > 横%d 縦%d (必須 %dx%d以上)")
                                     : Text(u"変更されたフォグ画像が、\uFF11画面以上のサイズになっていません\uFF01 > 横%d 縦%d (必須 %dx%d以上)"),
                            width, height, needWidth, needHeight),
          name, Text(u"このままでは正常に表示されません、画像のサイズを\uFF11画面分に増やしてください"));
    }
  }
  offsetX = offsetY = accumulatorX = accumulatorY = 0;
  s.number = -2;
  shownNumber = -2;
}

void Game_ParallaxLayer::Scroll() {
  Settings s = Live();
  if (s.number == -1 || image == -1 || width <= 0 || height <= 0) return;
  const Game_Map& map = CurrentMap();
  const std::int32_t w8 = width * 8;
  const std::int32_t h8 = height * 8;
  const std::int32_t frames = std::max(FrameTiming().framesPerUpdate, 1);
  // The fog's speed is spread over the frames of an update, the panorama's
  // multiplied by them.
  const bool fog = kind == Kind::Fog;
  accumulatorX += (fog ? s.speedX / frames : frames * s.speedX) + w8;
  accumulatorY += (fog ? s.speedY / frames : frames * s.speedY) + h8;
  // The layer follows the ground as it is drawn, by the whole pixels of the
  // scroll (the pixel at or before it) in eighths: with divisor 1 it keeps
  // its place on the ground while the view moves by parts of a pixel.
  const auto follow = [&s](std::int32_t scroll) {
    return static_cast<std::int32_t>(s.divisor != 0 ? std::int64_t{ScrollPixel(scroll)} * -8 / s.divisor : 0);
  };
  const std::int32_t px = follow(map.scrollX);
  const std::int32_t py = follow(map.scrollY);
  // The shake offsets are pixels and are added as they are.
  const std::int32_t ox = accumulatorX + px + map.shakeOffsetX;
  const std::int32_t oy = accumulatorY + py + h8 + map.shakeOffsetY;
  offsetX = Wrap(w8 + ox, w8);
  // Keeps the accumulators within about one image of their range.
  if (ox > 0) accumulatorX = accumulatorX - (ox + w8) + offsetX;
  offsetY = Wrap(oy, h8);
  if (oy > h8) accumulatorY += offsetY - oy;
}

void Game_ParallaxLayer::Draw() {
  Settings s = Live();
  // A pending file text replaces whatever the number names. Selecting the
  // number first would load that row's image and write its file name and
  // speeds over the text's, so the text would bring the old image back.
  // The number counts as shown, so a text that fails to load leaves the
  // layer empty instead of selecting the row at the next draw.
  if (s.change) {
    shownNumber = s.number;
    Load();
  } else if (shownNumber != s.number) {
    Select();
  }
  const std::int32_t graph = Graph();
  if (s.number == -1 || image == -1 || graph == -1) return;

  const std::int32_t soft = SoftModeInForce();
  const bool fog = kind == Kind::Fog;
  if (fog) {
    const std::int32_t blend = LiveSystemState().values[64];
    const int mode = blend < 1 ? 1 : blend == 1 ? 2 : blend == 2 ? 3 : 4;
    GameLib::SetBlendModeAndParam(mode, std::max(0, std::min(LiveSystemState().values[65], 255 - soft)));
  } else if (soft == 0) {
    GameLib::SetBlendModeAndParam(0, 255);
  } else {
    GameLib::SetBlendModeAndParam(1, 254);
  }
  const int trans = fog ? 1 : 0;
  const Game_Map& map = CurrentMap();
  const std::int32_t m = Magnification();
  const std::int32_t w = width;
  const std::int32_t h = height;

  if (map.zoom.percent * m == 100) {
    const std::int32_t dx = offsetX / 8;
    const std::int32_t dy = offsetY / 8;
    // The four quarters that put the image's corner at (dx, dy) and repeat
    // it once to the left and above.
    struct Part {
      std::int32_t x, y, srcX, srcY, width, height;
    };
    const Part parts[4] = {{dx, dy, 0, 0, w - dx, h - dy},
                           {0, 0, w - dx, h - dy, dx, dy},
                           {0, dy, w - dx, 0, dx, h - dy},
                           {dx, 0, 0, h - dy, w - dx, dy}};
    for (const Part& p : parts) {
      if (p.width > 0 && p.height > 0) GameLib::DrawGraphRect(p.x, p.y, p.srcX, p.srcY, p.width, p.height, graph, trans);
    }
    return;
  }

  // Zoomed: a half-pixel offset would land between two screen pixels, so
  // it is rounded up to a whole pixel first.
  if (offsetX >= 4 && offsetX <= 7) offsetX = 8;
  if (offsetY >= 4 && offsetY <= 7) offsetY = 8;
  const std::int32_t dx = offsetX / 8;
  const std::int32_t dy = offsetY / 8;
  const std::int32_t z = map.zoom.percent - 100;
  const std::int32_t cx = map.zoom.centerX;
  const std::int32_t cy = map.zoom.centerY;
  const std::int32_t a = -(z * cx * m) / 100;
  const std::int32_t x2 = ((dx - cx) * z * m) / 100 + (offsetX * m) / 8;
  const std::int32_t x3 = ((w - cx) * z * m) / 100 + w * m;
  const std::int32_t b = -(z * cy * m) / 100;
  const std::int32_t y2 = ((dy - cy) * z * m) / 100 + (offsetY * m) / 8;
  const std::int32_t y3 = ((h - cy) * z * m) / 100 + h * m;
  struct Part {
    std::int32_t srcX, srcY, width, height, x1, y1, x2, y2;
  };
  const Part parts[4] = {{0, 0, w - dx, h - dy, x2, y2, x3, y3},
                         {w - dx, h - dy, dx, dy, a, b, x2, y2},
                         {w - dx, 0, dx, h - dy, a, y2, x2, y3},
                         {0, h - dy, w - dx, dy, x2, b, x3, y2}};
  for (const Part& p : parts) {
    if (p.width <= 0 || p.height <= 0) continue;
    const int sub = GameLib::CreateSubGraph(p.srcX, p.srcY, p.width, p.height, graph);
    if (sub == -1) continue;
    GameLib::DrawGraphStretched(p.x1, p.y1, p.x2, p.y2, sub, trans);
    GameLib::DeleteGraphHandle(sub);
  }
}

}  // namespace GameRuntime
