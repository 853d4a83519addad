// The font layer's reader of font-data images over untrusted bytes: an
// image is either refused or makes a font whose every glyph can be cached
// and laid out, all reads staying inside the image.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxMemImg.h"
#include "FuzzSupport.h"

namespace {

using namespace GameLib;

// The graphics front end on the software renderer and the font system.
void StartOnce() {
  ScreenModeSettings.screenWidth = 64;
  ScreenModeSettings.screenHeight = 64;
  ScreenModeSettings.colorBits = 32;
  Graphics_RegisterHandleTypes();
  GraphicsSetupState.setUp = 1;
  Graphics_ResetDrawState();
  MemImg_BuildTables();
  Graphics_CreateSoftwareScreens();
  InitializeFontHandleType();
}

}  // namespace

// The font system's start makes the default font through fontconfig, which
// keeps a few bytes of its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Started before the first input, so that what the start keeps for the
// whole run (the default font) is not taken for a leak of that input; the
// font system ends with the process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartOnce();
  std::atexit([] { TerminateFontSystem(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetGlyphCacheCellCount(8);
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  // A copy of exactly the input's size, so that any read past it is caught.
  std::vector<std::uint8_t> image(data, data + size);
  const int handle = CreateFontHandleFromData(&settings, image.data(), static_cast<int>(size), size % 3, -1, 0);
  if (handle == -1) return 0;
  FontHandleData* font = GetFontHandleData(handle);
  fuzzsupport::Check(font != nullptr && font->fromFontData == 1, "a made font is a font-data font");
  std::u16string text;
  for (int i = 0; i < font->fontDataGlyphCount && text.size() < 64; ++i) {
    const std::uint32_t code = font->fontDataGlyphs[i].code;
    if (code < 0x10000) {
      text += static_cast<char16_t>(code == 0 ? 1 : code);
    } else if (code < 0x110000) {
      text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  MeasureTextWidthCore(text.c_str(), 0, -1, handle, 0);
  DrawTextWithFontCore(0, 0, text.c_str(), -1, 0xFFFFFF, handle, 0, 0);
  Handle_Delete(handle);
  return 0;
}
