#include "Runtime/Picture/TextBox.h"

#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/TextGraphics.h"

namespace GameRuntime {

namespace {
constexpr std::int32_t kRubyFontSizeValue = 23;
}  // namespace

// Text boxes draw with antialiased fonts of thickness 5; the library's
// default font follows, so that text drawn without a font of the cache
// looks the same.
Game_TextBox::Game_TextBox() : rubyFontSize(LiveSystemState().values[kRubyFontSizeValue]) {
  CurrentTextGraphics().SetDefaultFontType(34);
  CurrentTextGraphics().SetDefaultFontThickness(5);
}

}  // namespace GameRuntime
