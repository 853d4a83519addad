// The headless host: window records, presented frames read back, injected
// events, the in-memory clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Host/Headless/HeadlessHost.h"
#include "Support/HeadlessHost.h"

namespace {

using standin::host::Event;
using standin::host::EventType;
using standin::host::FrameView;
using standin::host::HeadlessHost;
using standin::host::kNoWindow;
using standin::host::WindowDesc;

WindowDesc Desc(std::int32_t w, std::int32_t h, std::u16string title = u"Game") {
  WindowDesc desc;
  desc.title = std::move(title);
  desc.clientWidth = w;
  desc.clientHeight = h;
  return desc;
}

TEST(HeadlessHost, WindowRecordFollowsEveryChange) {
  HeadlessHost host;
  const auto first = host.CreateWindow(Desc(640, 480, u"ゲーム"));
  const auto second = host.CreateWindow(Desc(320, 240));
  ASSERT_NE(first, kNoWindow);
  ASSERT_NE(second, kNoWindow);
  EXPECT_NE(first, second);
  EXPECT_EQ(host.Windows(), (std::vector{first, second}));

  auto record = host.Window(first);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, u"ゲーム");
  EXPECT_FALSE(record->visible);

  EXPECT_TRUE(host.SetWindowTitle(first, u"New title"));
  EXPECT_TRUE(host.ShowWindow(first, true));
  EXPECT_TRUE(host.ResizeWindow(first, 800, 600));
  record = host.Window(first);
  EXPECT_EQ(record->title, u"New title");
  EXPECT_TRUE(record->visible);
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(host.GetClientSize(first, w, h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  EXPECT_TRUE(host.DestroyWindow(first));
  EXPECT_FALSE(host.Window(first));
  EXPECT_EQ(host.Windows(), (std::vector{second}));
  // Every operation on a window that is gone fails.
  EXPECT_FALSE(host.DestroyWindow(first));
  EXPECT_FALSE(host.SetWindowTitle(first, u"x"));
  EXPECT_FALSE(host.ShowWindow(first, true));
  EXPECT_FALSE(host.ResizeWindow(first, 10, 10));
  EXPECT_FALSE(host.GetClientSize(first, w, h));
}

TEST(HeadlessHost, RefusesSizesOutOfRange) {
  HeadlessHost host;
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {40000, 10}, {10, 40000}}) {
    EXPECT_EQ(host.CreateWindow(Desc(w, h)), kNoWindow) << w << "x" << h;
  }
  const auto id = host.CreateWindow(Desc(16, 16));
  EXPECT_FALSE(host.ResizeWindow(id, 0, 16));
  EXPECT_FALSE(host.ResizeWindow(id, 16, 1 << 20));
  EXPECT_TRUE(host.Windows().size() == 1);
}

TEST(HeadlessHost, PresentedFrameIsKeptPackedFromAPaddedSource) {
  testsupport::ScopedHeadlessHost scoped;
  auto& host = scoped.host();
  const auto id = host.CreateWindow(Desc(3, 2));
  // Rows of 3 pixels with one pixel of padding each; the padding must not show.
  const std::uint32_t source[8] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xDEADBEEF,
                                   0x00123456, 0xFF010203, 0x00FFFFFF, 0xDEADBEEF};
  ASSERT_TRUE(host.Present(id, FrameView{source, 3, 2, 16}));
  const auto frame = scoped.LastFrame(id);
  ASSERT_EQ(frame.width, 3);
  ASSERT_EQ(frame.height, 2);
  EXPECT_EQ(frame.pixels, (std::vector<std::uint32_t>{0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456,
                                                      0xFF010203, 0x00FFFFFF}));
  EXPECT_EQ(frame.Pixel(2, 1), 0x00FFFFFFu);

  // A second frame replaces the first; the counts follow.
  const std::uint32_t black[4] = {};
  ASSERT_TRUE(host.Present(id, FrameView{black, 2, 2, 8}));
  EXPECT_EQ(scoped.LastFrame(id).pixels, std::vector<std::uint32_t>(4, 0));
  EXPECT_EQ(scoped.Window(id)->presentedFrames, 2u);
  EXPECT_EQ(scoped.PresentedFrames(), 2u);
}

TEST(HeadlessHost, UnusableFramesAreRefusedAndNotCounted) {
  HeadlessHost host;
  const auto id = host.CreateWindow(Desc(4, 4));
  const std::uint32_t pixels[16] = {};
  const std::pair<const char*, FrameView> cases[] = {
      {"no pixels", FrameView{nullptr, 4, 4, 16}},
      {"zero width", FrameView{pixels, 0, 4, 16}},
      {"negative height", FrameView{pixels, 4, -1, 16}},
      {"pitch below a row", FrameView{pixels, 4, 4, 15}},
      {"negative pitch", FrameView{pixels, 4, 4, -16}},
      {"too wide", FrameView{pixels, 40000, 1, 160000}},
  };
  for (const auto& [what, frame] : cases) EXPECT_FALSE(host.Present(id, frame)) << what;
  EXPECT_FALSE(host.Present(id + 100, FrameView{pixels, 4, 4, 16})) << "unknown window";
  EXPECT_EQ(host.PresentedFrameCount(), 0u);
  EXPECT_EQ(host.Window(id)->presentedFrames, 0u);
}

TEST(HeadlessHost, InjectedEventsComeOutInOrder) {
  HeadlessHost host;
  const auto id = host.CreateWindow(Desc(64, 64));
  Event event;
  EXPECT_FALSE(host.PollEvent(event));

  Event key;
  key.type = EventType::KeyDown;
  key.window = id;
  key.key = standin::host::key::Escape;
  Event text;
  text.type = EventType::TextInput;
  text.text = u"あ";
  Event resize;
  resize.type = EventType::Resized;
  resize.window = id;
  resize.x = 128;
  resize.y = 96;
  host.InjectEvent(key);
  host.InjectEvent(text);
  host.InjectEvent(resize);

  ASSERT_TRUE(host.PollEvent(event));
  EXPECT_EQ(event.type, EventType::KeyDown);
  EXPECT_EQ(event.key, standin::host::key::Escape);
  ASSERT_TRUE(host.PollEvent(event));
  EXPECT_EQ(event.text, u"あ");
  ASSERT_TRUE(host.PollEvent(event));
  EXPECT_EQ(event.type, EventType::Resized);
  EXPECT_FALSE(host.PollEvent(event));
  // The user's resizing changed the record.
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(host.GetClientSize(id, w, h));
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 96);
}

TEST(HeadlessHost, ClipboardHoldsTextInMemory) {
  HeadlessHost host;
  EXPECT_FALSE(host.GetClipboardText());
  EXPECT_TRUE(host.SetClipboardText(u"コピー\r\n2"));
  EXPECT_EQ(host.GetClipboardText(), std::u16string(u"コピー\r\n2"));
  EXPECT_TRUE(host.SetClipboardText(u""));
  EXPECT_EQ(host.GetClipboardText(), std::u16string());
}

TEST(HeadlessHost, ScopedHostsNestAndRestore) {
  HeadlessHost base;
  standin::host::ScopedHostForTesting installed(base);
  {
    testsupport::ScopedHeadlessHost outer;
    EXPECT_EQ(&standin::host::CurrentHost(), &outer.host());
    {
      testsupport::ScopedHeadlessHost inner;
      EXPECT_EQ(&standin::host::CurrentHost(), &inner.host());
    }
    EXPECT_EQ(&standin::host::CurrentHost(), &outer.host());
  }
  EXPECT_EQ(&standin::host::CurrentHost(), &base);
}

}  // namespace
