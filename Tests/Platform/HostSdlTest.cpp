// Smoke test of the SDL2 host on SDL's offscreen video driver: a window
// opens, shows a frame, its events are pumped, text goes through the
// clipboard, and it closes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "Host/Sdl2/SdlHost.h"

namespace {

TEST(HostSdl, OffscreenWindowPresentsPumpsAndCloses) {
  const char* old = getenv("SDL_VIDEODRIVER");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);

  std::string error;
  auto host = standin::host::CreateSdlHost(&error);
  ASSERT_TRUE(host) << error;
  EXPECT_STREQ(host->Name(), "sdl2");

  standin::host::WindowDesc desc;
  desc.title = u"スモーク";
  desc.clientWidth = 64;
  desc.clientHeight = 48;
  const auto id = host->CreateWindow(desc);
  ASSERT_NE(id, standin::host::kNoWindow);
  EXPECT_TRUE(host->SetWindowTitle(id, u"Smoke"));
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(host->GetClientSize(id, w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);

  std::vector<std::uint32_t> pixels(64 * 48, 0x00336699);
  EXPECT_TRUE(host->Present(id, standin::host::FrameView{pixels.data(), 64, 48, 64 * 4}));
  // A frame of another size replaces the texture.
  EXPECT_TRUE(host->Present(id, standin::host::FrameView{pixels.data(), 32, 24, 64 * 4}));
  EXPECT_EQ(host->PresentedFrameCount(), 2u);
  EXPECT_FALSE(host->Present(id + 1000, standin::host::FrameView{pixels.data(), 32, 24, 64 * 4}));

  standin::host::Event event;
  for (int i = 0; i < 1000 && host->PollEvent(event); ++i) {
  }
  EXPECT_FALSE(host->Displays().empty());
  EXPECT_TRUE(host->SetClipboardText(u"コピー \U0001F600"));
  EXPECT_EQ(host->GetClipboardText(), std::u16string(u"コピー \U0001F600"));
  EXPECT_TRUE(host->DestroyWindow(id));
  EXPECT_FALSE(host->DestroyWindow(id));
  host.reset();

  if (saved) {
    setenv("SDL_VIDEODRIVER", saved->c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
}

}  // namespace
