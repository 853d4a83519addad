#include "Runtime/Picture/TextBox.h"

#include "Runtime/Map/SystemState.h"

namespace GameRuntime {

namespace {
constexpr std::int32_t kRubyFontSizeValue = 23;
}  // namespace

// Minimal: the library's font layer has no default-font settings yet, so
// construction does not set the default font's type (34) and thickness (5).
Game_TextBox::Game_TextBox() : rubyFontSize(LiveSystemState().values[kRubyFontSizeValue]) {}

}  // namespace GameRuntime
