// Smoke test of the SDL2 host on SDL's offscreen video driver: a window
// opens, shows a frame, its events are pumped, text goes through the
// clipboard, and it closes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include <SDL.h>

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

// The frame, full-screen and size switches on a real SDL window, and the
// pad calls with no pad connected.
TEST(HostSdl, OffscreenWindowChangesFrameSizeAndFullScreen) {
  const char* old = getenv("SDL_VIDEODRIVER");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  {
    std::string error;
    auto host = standin::host::CreateSdlHost(&error);
    ASSERT_TRUE(host) << error;
    standin::host::WindowDesc desc;
    desc.clientWidth = 321;
    desc.clientHeight = 241;
    const auto id = host->CreateWindow(desc);
    ASSERT_NE(id, standin::host::kNoWindow);
    std::int32_t w = 0, h = 0;
    // The SDL window behind the host window shows what the full-screen
    // switch did (the offscreen driver keeps no border or resize flags).
    auto flags = [&] { return SDL_GetWindowFlags(SDL_GetWindowFromID(id)); };
    EXPECT_TRUE(host->SetWindowFrame(id, false, true));
    EXPECT_TRUE(host->ResizeWindow(id, 643, 483));
    ASSERT_TRUE(host->GetClientSize(id, w, h));
    EXPECT_EQ(w, 643);
    EXPECT_EQ(h, 483);
    ASSERT_TRUE(host->SetWindowFullscreen(id, true));
    standin::host::Event event;
    for (int i = 0; i < 1000 && host->PollEvent(event); ++i) {}
    EXPECT_EQ(flags() & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    std::vector<std::uint32_t> pixels(321 * 241, 0x00123456);
    EXPECT_TRUE(host->Present(id, standin::host::FrameView{pixels.data(), 321, 241, 321 * 4}));
    ASSERT_TRUE(host->SetWindowFullscreen(id, false));
    EXPECT_EQ(flags() & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_TRUE(host->SetWindowFrame(id, true, false));
    ASSERT_TRUE(host->GetClientSize(id, w, h));
    EXPECT_EQ(w, 643);
    EXPECT_EQ(h, 483);
    EXPECT_FALSE(host->SetWindowFrame(id + 1000, true, true));
    EXPECT_FALSE(host->SetWindowFullscreen(id + 1000, true));

    for (const auto& pad : host->Pads()) EXPECT_NE(pad.axes, 0);  // none in a test run, as a rule
    standin::host::PadReading reading;
    EXPECT_FALSE(host->ReadPad(0x7FFFFFF0, reading));
    EXPECT_FALSE(host->RumblePad(0x7FFFFFF0, 1, 1, 10));
    EXPECT_TRUE(host->DestroyWindow(id));
  }
  if (saved) {
    setenv("SDL_VIDEODRIVER", saved->c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
}

}  // namespace
