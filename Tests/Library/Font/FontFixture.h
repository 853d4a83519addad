// Font tests start from a clean font layer over the graphics front end (on
// the software renderer or the recording device), with the fake font back
// end standing in for GDI unless a test asks for the real one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "DxChar.h"
#include "DxFont.h"
#include "Library/Graphics/GraphicsFixture.h"
#include "Support/FakeFontBackend.h"
#include "Windows/DxFontWin.h"

namespace fonttest {

class FontFixture : public graphicstest::GraphicsFrontEnd {
 protected:
  std::unique_ptr<testsupport::FakeFontBackend> gdi_;

  void SetUp() override {
    GraphicsFrontEnd::SetUp();
    GameLib::Font_ResetForTests();
    gdi_ = std::make_unique<testsupport::FakeFontBackend>();
    gdi_->faces = {{u"Fake", standin::ANSI_CHARSET}, {u"Fake", standin::SHIFTJIS_CHARSET, true}};
  }
  void TearDown() override {
    GameLib::Font_ResetForTests();
    GameLib::Char_ResetForTests();
    GraphicsFrontEnd::TearDown();
    gdi_.reset();
  }

  // The graphics front end and the font system, without or with a device.
  // The start makes the default font (one font handle and one GDI font when
  // the back end can make it); the journal is emptied after it, so tests
  // read the calls of their own fonts.
  void StartFonts() {
    StartSoftware();
    ASSERT_EQ(GameLib::InitializeFontHandleType(), 0);
    if (gdi_) gdi_->journal.clear();
  }
  void StartFontsOnDevice(int maxTextureSize = 4096) {
    StartDevice(maxTextureSize, 1);
    ASSERT_EQ(GameLib::InitializeFontHandleType(), 0);
    if (gdi_) gdi_->journal.clear();
  }

  // A font of the fake back end; -1 when it could not be made.
  int MakeFont(int type, int size = 16, int edgeSize = -1, const char16_t* face = u"Fake", int charSet = 1,
               int italic = 0) {
    GameLib::FontCreateSettingsRecord settings;
    GameLib::CaptureFontCreateSettings(&settings);
    return GameLib::CreateFontHandleCore(&settings, face, size, 6, type, charSet, edgeSize, italic, -1, 0);
  }
  GameLib::FontHandleData* Data(int handle) { return GameLib::GetFontHandleData(handle); }
};

}  // namespace fonttest
