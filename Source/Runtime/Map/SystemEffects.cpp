// The screen effects of the system state: the colour tone, the flash's
// fade, the two filter sets drawn through a work screen, and the per-update
// step that moves them all on.
//
// The tone splits in two because the draw tint can only darken: channels at
// or below 0 darken through the tint while the map is drawn, and channels
// above 0 are added afterwards as one box over the whole screen.
#include <algorithm>

#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "Runtime/Map/CharacterSprite.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

namespace {

std::int32_t ClampChannel(std::int32_t value) { return std::max(0, std::min(value, 255)); }

void ScreenSize(int& width, int& height) {
  width = 0;
  height = 0;
  GameLib::GetMainScreenSize(&width, &height);
}

// Hue mode 0 keeps the hue within -180..180, mode 1 within 0..360; both
// ends belong to the range, so 180 and 360 stay as they are. A hue from
// below lands on the low end of a whole turn (-540 gives -180), one from
// above on the high end (540 gives 180). The fold takes one remainder, so
// a hue a game sets near the ends of the 32-bit range costs no more than
// any other.
std::int32_t WrapHue(std::int32_t hue, std::int32_t mode) {
  std::int64_t low = 0;
  if (mode == 0) {
    low = -180;
  } else if (mode != 1) {
    return hue;
  }
  const std::int64_t value = hue;
  const std::int64_t high = low + 360;
  if (value < low) return static_cast<std::int32_t>(low + ((value - low) % 360 + 360) % 360);
  if (value > high) {
    const std::int64_t above = (value - low) % 360;
    return static_cast<std::int32_t>(above == 0 ? high : low + above);
  }
  return hue;
}

// The value between start and final for a counter running down from
// `total` to 0, worked in 64 bits so that far apart ends do not overflow.
std::int32_t Between(std::int32_t final, std::int32_t start, std::int32_t count, std::int32_t total) {
  const std::int64_t step = (static_cast<std::int64_t>(start) - final) * count / std::max(total, 1);
  return static_cast<std::int32_t>(final + step);
}

}  // namespace

void Game_SystemState::ApplyScreenTone(bool additivePass, bool restore, std::int32_t* tintOut) {
  if (restore) {
    GameLib::SetDrawTintRGB(255, 255, 255);
    return;
  }
  const std::int16_t* tone = toneCurrent;
  if (!additivePass) {
    std::int32_t tint[3];
    if (!ScreenToneTint(*this, tint)) return;
    GameLib::SetDrawTintRGB(tint[0], tint[1], tint[2]);
    if (tintOut != nullptr) std::copy(tint, tint + 3, tintOut);
    return;
  }
  GameLib::SetBlendModeAndParam(2, 255);
  GameLib::SetDrawTintRGB(255, 255, 255);
  if (tone[0] <= 0 && tone[1] <= 0 && tone[2] <= 0) return;
  int width = 0, height = 0;
  ScreenSize(width, height);
  const unsigned colour = GameLib::MakeScreenColor(ClampChannel(tone[0]), ClampChannel(tone[1]), ClampChannel(tone[2]));
  GameLib::DrawRect(0, 0, width, height, static_cast<int>(colour), 1);
}

void Game_SystemState::UpdateEffects() {
  const std::int32_t frames = FrameTiming().framesPerUpdate;
  if (toneRemaining >= 0) {
    // The remaining frames reach 0 before they reach -1, so the last step
    // lands on the target exactly whatever the frames per update.
    const std::int32_t total = toneTotal;
    for (int k = 0; k < 3; ++k) {
      const std::int32_t target = toneTarget[k];
      toneCurrent[k] = static_cast<std::int16_t>(target + toneRemaining * (toneStart[k] - target) / std::max(total, 1));
    }
    toneRemaining = toneRemaining == 0 ? static_cast<std::int16_t>(-1)
                                       : static_cast<std::int16_t>(std::max(0, toneRemaining - frames));
  }
  if (flashCount > 0) flashCount = static_cast<std::int16_t>(flashCount - frames);
  if (filterOn == 1) {
    // The filters step once per update whatever the frames per update.
    for (ScreenFilterValues& set : filterTarget) {
      set.change = std::max(0, set.change - 1);
      set.blurChange = std::max(0, set.blurChange - 1);
    }
  }
  capturedThisUpdate[0] = capturedThisUpdate[1] = 0;
}

void Game_SystemState::MakeFilterScreen() {
  if (filterScreen != -1) return;
  int width = 0, height = 0;
  ScreenSize(width, height);
  filterScreen = GameLib::CreateDrawableGraph(width, height, 0);
}

ScreenFilterStep PlanScreenFilter(const Game_SystemState& state, std::int32_t set) {
  ScreenFilterStep step;
  const ScreenFilterValues& final = state.filterTarget[set];
  const ScreenFilterValues& start = state.filterStart[set];
  const std::int32_t mode = state.hueMode[set];

  const std::int32_t count = final.change;
  const std::int32_t total = start.change;
  if (count != total) {
    step.colour = true;
    step.hue = Between(final.hue, start.hue, count, total);
    step.saturation = Between(final.saturation, start.saturation, count, total);
    step.brightness = Between(final.brightness, start.brightness, count, total);
  } else if (mode == 1 || (count <= 0 && (final.hue != 0 || final.saturation != 0 || final.brightness != 0))) {
    step.colour = true;
    step.hue = final.hue;
    step.saturation = final.saturation;
    step.brightness = final.brightness;
  }
  if (step.colour) step.hue = WrapHue(step.hue, mode);

  const std::int32_t blurCount = final.blurChange;
  const std::int32_t blurTotal = start.blurChange;
  if (blurCount != blurTotal) {
    step.blur = true;
    step.strength = std::min(final.blur * 100 + (start.blur - final.blur) * blurCount * 100 / std::max(blurTotal, 1), 1600);
    step.kernel = step.strength > 800 ? 16 : 8;
  } else if (blurCount <= 0 && final.blur != 0) {
    // A blur that stands still is not capped.
    step.blur = true;
    step.strength = final.blur * 100;
    step.kernel = final.blur > 8 ? 16 : 8;
  }
  return step;
}

void Game_SystemState::ApplyScreenFilter(std::int32_t stage) {
  if (stage == 0) {
    // A loaded save may turn the filters on: the work screen is made when a
    // frame first needs it.
    if (filterOn != 0) MakeFilterScreen();
    GameLib::SelectDrawTarget(filterOn != 0 && filterScreen != -1 ? filterScreen : GameLib::DX_SCREEN_BACK);
    return;
  }
  if ((stage != 1 && stage != 2) || filterOn == 0 || filterScreen == -1) return;
  // Only a flag of 1 filters. Any other non-zero flag (a save holds the
  // whole int32) still drew the frame into the work screen, which the last
  // stage must put on the back screen, or the game would show nothing.
  if (filterOn == 1) {
    const ScreenFilterStep step = PlanScreenFilter(*this, stage - 1);
    if (step.colour) {
      GameLib::ApplyGraphFilter(filterScreen, static_cast<int>(GameLib::GraphFilterType::Hsb), hueMode[stage - 1],
                                step.hue, step.saturation, step.brightness);
    }
    if (step.blur) {
      GameLib::ApplyGraphFilter(filterScreen, static_cast<int>(GameLib::GraphFilterType::Gauss), step.kernel,
                                step.strength);
    }
  }
  if (stage == 2) {
    GameLib::SelectDrawTarget(GameLib::DX_SCREEN_BACK);
    GameLib::DrawGraphAt(0, 0, filterScreen, 0);
  }
}

}  // namespace GameRuntime
