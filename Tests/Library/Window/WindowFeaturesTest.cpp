// The main window's optional features on the headless host: the off-switches
// the window end uses, the menu bar with its items and the commands chosen
// from it, the toolbar, the window region cut from an image and the layered
// presentation.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxChar.h"
#include "Graphics/GdiObjects.h"
#include "Library/Window/WindowTestFixture.h"
#include "Support/ImageFileWriter.h"
#include "Window/User32Features.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindowFeatures.h"
#include "standin/gdi32.h"

namespace {

using namespace GameLib;
using namespace standin;

std::vector<int> g_byId;
std::vector<std::string> g_byName;

class WindowFeaturesTest : public windowtest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    g_byId.clear();
    g_byName.clear();
    WindowState.windowMode = 1;
  }
  void TearDown() override {
    EndMainWindow();
    WindowFixture::TearDown();
  }

  static void Dispatch() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE)) DispatchMessageW(&msg);
  }

  static void AddItem(HMENU menu, UINT id, const char16_t* text, HMENU sub = nullptr, UINT type = MFT_STRING) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_TYPE | (sub != nullptr ? MIIM_SUBMENU : 0);
    info.fType = type;
    info.wID = id;
    info.hSubMenu = sub;
    info.dwTypeData = const_cast<char16_t*>(text);
    ASSERT_TRUE(InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info));
  }

  std::string WriteBmp(const char* name, const testsupport::BmpSpec& layout) {
    const std::string path = log_.Folder() + "/" + name;
    const testsupport::Bytes bytes = testsupport::BuildBmp(layout);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A toolbar's button strip: `buttons` grey images of 16 x 16 side by side.
  std::string WriteToolbarStrip(int buttons) {
    testsupport::BmpSpec strip;
    strip.width = 16 * buttons;
    strip.height = 16;
    strip.rows.assign(16, testsupport::Bytes(static_cast<std::size_t>(strip.width) * 3, 0x80));
    return WriteBmp("strip.bmp", strip);
  }
};

TEST_F(WindowFeaturesTest, TheOffSwitchesChangeNothingWhileTheFeaturesAreOff) {
  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(SetUseMenu(0), 0);
  EXPECT_EQ(SetupToolbar(nullptr, 0, -1), 0);
  EXPECT_EQ(SetWindowRegionImage(nullptr), 0);
  EXPECT_EQ(GetMenu(WindowState.mainWindow), nullptr);
  EXPECT_EQ(WindowState.toolbarWindow, nullptr);
  EXPECT_EQ(window::HeldWindowRegion(WindowState.mainWindow), nullptr);
  EXPECT_EQ(IsMenuShown(), 0);
  EXPECT_EQ(MeasureToolbarHeight(), 0);
  EXPECT_EQ(DeleteAllToolbarButtons(), -1);
  EXPECT_EQ(FindToolbarButton(1), -1);
  EXPECT_EQ(DrawInactiveWindowImage(), -1);
}

TEST_F(WindowFeaturesTest, MenuCommandsReachTheCallbacksAndTheSelectedList) {
  ASSERT_EQ(InitMainWindow(), 0);
  const int clientBefore = window::GetWindowInfo(WindowState.mainWindow)->clientRect.bottom -
                           window::GetWindowInfo(WindowState.mainWindow)->clientRect.top;
  ASSERT_EQ(SetUseMenu(1), 0);
  ASSERT_NE(WindowState.menu, nullptr);
  EXPECT_EQ(GetMenu(WindowState.mainWindow), WindowState.menu);
  EXPECT_EQ(IsMenuShown(), 1);
  EXPECT_EQ(WindowState.menuShown, 1);
  // The window keeps its client size: the style code makes room for the bar.
  EXPECT_EQ(window::GetWindowInfo(WindowState.mainWindow)->clientRect.bottom -
                window::GetWindowInfo(WindowState.mainWindow)->clientRect.top,
            clientBefore);

  const HMENU game = CreatePopupMenu();
  AddItem(game, 11, u"Start");
  AddItem(game, 0, nullptr, nullptr, MFT_SEPARATOR);
  AddItem(game, 12, u"Stop");
  AddItem(WindowState.menu, 10, u"Game", game);
  AddItem(WindowState.menu, 20, u"About");
  ASSERT_EQ(CollectMenuItems(WindowState.menu), 0);
  const MenuFeatureState& menu = GetMenuFeatureState();
  ASSERT_EQ(menu.items.size(), 4u);  // the separator is skipped
  EXPECT_EQ(std::u16string(menu.items[1].name), u"Start");
  EXPECT_EQ(menu.items[1].position, 0);
  EXPECT_EQ(menu.items[2].position, 2);

  SetMenuItemSelectCallbacks([](int id) { g_byId.push_back(id); },
                             [](const char* name, int id) { g_byName.push_back(std::string(name) + "#" + std::to_string(id)); });
  struct Case {
    UINT id;
    bool delivered;
    const char* name;
  };
  for (const Case& c : {Case{11, true, "Start#11"}, Case{20, true, "About#20"}, Case{11, true, "Start#11"},
                        Case{10, false, ""}}) {
    SCOPED_TRACE(c.id);
    const std::size_t before = g_byId.size();
    EXPECT_EQ(window::ChooseMenuItem(WindowState.mainWindow, c.id), c.delivered);
    Dispatch();
    if (!c.delivered) {
      EXPECT_EQ(g_byId.size(), before);
      continue;
    }
    ASSERT_EQ(g_byId.size(), before + 1);
    EXPECT_EQ(g_byId.back(), static_cast<int>(c.id));
    EXPECT_EQ(g_byName.back(), c.name);
  }
  // Each ID is listed once.
  EXPECT_EQ(menu.selected, (std::vector<int>{11, 20}));
  char name[64] = {};
  EXPECT_EQ(GetMenuItemNameById(12, name), 0);
  EXPECT_STREQ(name, "Stop");
  EXPECT_EQ(GetMenuItemNameById(99, name), -1);

  // Hidden, the bar leaves the window; switched off, the menu is destroyed.
  EXPECT_EQ(SetMenuVisible(0), 0);
  EXPECT_EQ(GetMenu(WindowState.mainWindow), nullptr);
  EXPECT_EQ(IsMenuShown(), 0);
  EXPECT_EQ(SetMenuVisible(1), 0);
  EXPECT_EQ(GetMenu(WindowState.mainWindow), WindowState.menu);
  const std::size_t menusAlive = window::MenuCount();
  EXPECT_EQ(SetUseMenu(0), 0);
  EXPECT_EQ(window::MenuCount(), menusAlive - 2);
  EXPECT_EQ(WindowState.menu, nullptr);
  EXPECT_TRUE(GetMenuFeatureState().items.empty());
  EXPECT_TRUE(GetMenuFeatureState().selected.empty());
  EXPECT_EQ(GetMenu(WindowState.mainWindow), nullptr);
}

TEST_F(WindowFeaturesTest, TheStartUpCollectsTheMenuItemsAfresh) {
  // A menu set up before the start, its items listed, then a new first item.
  ASSERT_EQ(SetUseMenu(1), 0);
  AddItem(WindowState.menu, 1, u"Alpha");
  ASSERT_EQ(CollectMenuItems(WindowState.menu), 0);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_TYPE;
  info.fType = MFT_STRING;
  info.wID = 2;
  info.dwTypeData = const_cast<char16_t*>(u"Beta");
  ASSERT_TRUE(InsertMenuItemW(WindowState.menu, 0, TRUE, &info));

  ASSERT_EQ(InitMainWindow(), 0);
  EXPECT_EQ(GetMenuFeatureState().items.size(), 2u);
  char name[32] = {};
  ASSERT_EQ(GetMenuItemNameById(1, name), 0);
  EXPECT_STREQ(name, "Alpha");  // not the item now at Alpha's old place
}

TEST_F(WindowFeaturesTest, AnItemNameFillsOnlyItsOwnBytesOfTheCallersBuffer) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetUseMenu(1), 0);
  AddItem(WindowState.menu, 30, u"Options");
  ASSERT_EQ(CollectMenuItems(WindowState.menu), 0);
  // Room for the name and its terminator, and a guard after them.
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(GetMenuItemNameById(30, buffer), 0);
  EXPECT_STREQ(buffer, "Options");
  for (std::size_t i = 8; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
}

TEST_F(WindowFeaturesTest, TheSelectedListHoldsAtMostSixtyFourIds) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetUseMenu(1), 0);
  for (int id = 1; id <= 70; ++id) HandleWindowCommand(static_cast<WPARAM>(id));
  ASSERT_EQ(GetMenuFeatureState().selected.size(), 64u);
  EXPECT_EQ(GetMenuFeatureState().selected.back(), 64);
}

TEST_F(WindowFeaturesTest, AToolbarTakesItsRowsAndItsButtonsAreMarkedClicked) {
  ASSERT_EQ(InitMainWindow(), 0);
  const std::string path = WriteToolbarStrip(3);
  ASSERT_EQ(SetupToolbar(path.c_str(), 3, -1), 0);
  ASSERT_NE(WindowState.toolbarWindow, nullptr);
  const auto info = window::GetToolbarInfo(WindowState.toolbarWindow);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bitmapWidth, 16);
  EXPECT_EQ(info->bitmapHeight, 16);
  EXPECT_EQ(info->imageCount, 3);
  EXPECT_EQ(MeasureToolbarHeight(), 16 + 7 + 4);
  EXPECT_EQ(WindowState.styleKind, 6);

  // Button records: a button of ID 2 and a separator of ID 3.
  ToolbarFeatureState& bar = GetToolbarFeatureState();
  bar.buttons = {{2, 0, 0, 0, 0}, {3, 0, 3, 0, 0}};
  HandleWindowCommand(kToolbarCommandBase + 2);
  HandleWindowCommand(kToolbarCommandBase + 3);
  EXPECT_EQ(bar.buttons[0].clicked, 1);
  EXPECT_EQ(bar.buttons[1].clicked, 0);

  EXPECT_EQ(SetupToolbar((log_.Folder() + "/missing.bmp").c_str(), 3, -1), -1);
  EXPECT_TRUE(log_.Contains("ツールバーのボタン用のビットマップファイルの読み込みに失敗しました"));
  EXPECT_EQ(SetupToolbar(nullptr, 0, -1), 0);
  EXPECT_EQ(WindowState.toolbarWindow, nullptr);
  EXPECT_EQ(MeasureToolbarHeight(), 0);
}

// An image named in characters the narrow text format cannot hold (kanji
// under the Western code page): the wide entries load it for the region
// and the toolbar alike, as they do an image named in plain letters.
TEST_F(WindowFeaturesTest, WideEntriesLoadImagesNamedOutsideTheNarrowCodePage) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(GetCharCodeFormat(), 1252);
  testsupport::BmpSpec layout;
  layout.width = 2;
  layout.height = 1;
  layout.rows = {{0, 0, 0, 255, 255, 255}};
  std::u16string folder;
  for (const char c : log_.Folder() + "/") folder += static_cast<char16_t>(c);
  for (const auto& [narrowName, wideName] : {std::pair<const char*, std::u16string>{"shape.bmp", u"shape.bmp"},
                                             {"\xE5\xBD\xA2.bmp", u"\u5F62.bmp"}}) {
    SCOPED_TRACE(narrowName);
    WriteBmp(narrowName, layout);
    ASSERT_EQ(SetWindowRegionImageWide((folder + wideName).c_str()), 0);
    const std::vector<RECT> rects = gdi::RegionRects(window::HeldWindowRegion(WindowState.mainWindow));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(rects[0].left == 1 && rects[0].right == 2);
    EXPECT_EQ(SetWindowRegionImage(nullptr), 0);
    EXPECT_EQ(SetupToolbarWide((folder + wideName).c_str(), 1, -1), 0);
    EXPECT_NE(WindowState.toolbarWindow, nullptr);
    EXPECT_EQ(SetupToolbar(nullptr, 0, -1), 0);
  }
}

// The size messages the toolbar gets, taken before its own procedure.
WNDPROC g_toolbarProc = nullptr;
std::vector<LPARAM> g_toolbarSizes;
LRESULT CALLBACK RecordingToolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) g_toolbarSizes.push_back(lParam);
  return g_toolbarProc(window, message, wParam, lParam);
}

TEST_F(WindowFeaturesTest, TheToolbarHearsEachNewClientSizeAndLaysItselfOutOverIt) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetupToolbar(WriteToolbarStrip(2).c_str(), 2, -1), 0);
  const HWND bar = WindowState.toolbarWindow;
  ASSERT_NE(bar, nullptr);
  g_toolbarProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(bar, GWLP_WNDPROC));
  SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingToolbarProc));
  auto client = [] { return window::GetWindowInfo(WindowState.mainWindow)->clientRect; };
  auto barRect = [bar] {
    RECT r{};
    EXPECT_TRUE(GetWindowRect(bar, &r));
    return r;
  };

  // A zoom change resizes the window: every size message the bar hears
  // carries the new client width, and the bar spans it.
  g_toolbarSizes.clear();
  ASSERT_EQ(SetWindowZoomRate(2.0, 2.0), 0);
  const RECT zoomed = client();
  ASSERT_FALSE(g_toolbarSizes.empty());
  for (const LPARAM size : g_toolbarSizes) {
    EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(size)), zoomed.right - zoomed.left);
    EXPECT_NE(HIWORD(static_cast<DWORD_PTR>(size)), 0);
  }
  EXPECT_EQ(barRect().left, zoomed.left);
  EXPECT_EQ(barRect().top, zoomed.top);
  EXPECT_EQ(barRect().right, zoomed.right);
  EXPECT_EQ(barRect().bottom - barRect().top, MeasureToolbarHeight());

  // A move keeps the size, and the owner gets no size message; the size
  // application still tells the bar, which follows the client area.
  g_toolbarSizes.clear();
  ASSERT_EQ(SetWindowPosition(50, 60), 0);
  const RECT moved = client();
  ASSERT_NE(moved.left, zoomed.left);
  ASSERT_EQ(g_toolbarSizes.size(), 1u);
  EXPECT_EQ(g_toolbarSizes[0], MAKELPARAM(moved.right - moved.left, moved.bottom - moved.top - MeasureToolbarHeight()));
  EXPECT_EQ(barRect().left, moved.left);
  EXPECT_EQ(barRect().top, moved.top);
  SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_toolbarProc));
}

TEST_F(WindowFeaturesTest, TheRegionImageCutsTheWindowAlongItsNonZeroPixels) {
  ASSERT_EQ(InitMainWindow(), 0);
  testsupport::BmpSpec layout;
  layout.width = 4;
  layout.height = 2;
  const testsupport::Bytes on = {255, 255, 255}, off = {0, 0, 0};
  auto row = [](std::initializer_list<testsupport::Bytes> pixels) {
    testsupport::Bytes out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  layout.rows = {row({on, off, on, on}), row({off, off, off, on})};
  const std::string path = WriteBmp("shape.bmp", layout);
  ASSERT_EQ(SetWindowRegionImage(path.c_str()), 0);
  const HRGN region = window::HeldWindowRegion(WindowState.mainWindow);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region, WindowState.windowRegion);
  const std::vector<RECT> rects = gdi::RegionRects(region);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_TRUE(rects[0].left == 0 && rects[0].top == 0 && rects[0].right == 1 && rects[0].bottom == 1);
  EXPECT_TRUE(rects[1].left == 2 && rects[1].top == 0 && rects[1].right == 4 && rects[1].bottom == 1);
  EXPECT_TRUE(rects[2].left == 3 && rects[2].top == 1 && rects[2].right == 4 && rects[2].bottom == 2);

  // A missing image leaves the region; none lets the window drop it.
  EXPECT_EQ(SetWindowRegionImage((log_.Folder() + "/missing.bmp").c_str()), -1);
  EXPECT_EQ(window::HeldWindowRegion(WindowState.mainWindow), region);
  EXPECT_EQ(SetWindowRegionImage(nullptr), 0);
  EXPECT_EQ(window::HeldWindowRegion(WindowState.mainWindow), nullptr);
  EXPECT_FALSE(gdi::IsRegion(region));
}

TEST_F(WindowFeaturesTest, RegionsAreBuiltForEveryPixelWidth) {
  ASSERT_EQ(InitMainWindow(), 0);
  struct Case {
    int bytes;
    std::vector<std::uint8_t> row;  // 3 pixels
    std::vector<RECT> rects;
  };
  const std::vector<Case> cases = {
      {1, {0, 7, 7, 0}, {{1, 0, 3, 1}}},
      {2, {0, 1, 0, 0, 1, 0, 0, 0}, {{0, 1, 1, 2}, {2, 1, 3, 2}}},  // the first row is empty
      {3, {0, 0, 0, 0, 0, 1, 9, 0, 0, 0, 0, 0}, {{1, 1, 3, 2}}},
      {4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Two rows; the row data above is the second row (the first is zero)
    // except for one byte per pixel, where it is the only row.
    const int pitch = (3 * c.bytes + 3) / 4 * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * 2, 0);
    const int height = c.bytes == 1 ? 1 : 2;
    std::memcpy(pixels.data() + (c.bytes == 1 ? 0 : pitch), c.row.data(), std::min<std::size_t>(c.row.size(), pitch));
    const HRGN region = BuildWindowRegion(3, height, pixels.data(), pitch, c.bytes);
    ASSERT_NE(region, nullptr);
    const std::vector<RECT> rects = gdi::RegionRects(region);
    ASSERT_EQ(rects.size(), c.rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].left, c.rects[i].left);
      EXPECT_EQ(rects[i].top, c.rects[i].top);
      EXPECT_EQ(rects[i].right, c.rects[i].right);
      EXPECT_EQ(rects[i].bottom, c.rects[i].bottom);
    }
    DeleteObject(region);
  }
}

TEST_F(WindowFeaturesTest, TheLayeredImageIsPremultipliedAndKeyed) {
  ASSERT_EQ(InitMainWindow(), 0);
  SetWindowLongW(WindowState.mainWindow, GWL_EXSTYLE,
                 static_cast<LONG>(window::GetWindowInfo(WindowState.mainWindow)->exStyle | WS_EX_LAYERED));
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateARGB8(3, 1, &image), 0);
  const std::uint32_t pixels[3] = {0x80FF0000u, 0xFF00FF00u, 0x00FFFFFFu};
  std::memcpy(image.Pixels, pixels, sizeof pixels);
  LayeredFeatureState& layered = GetLayeredFeatureState();
  layered.useColorKey = 1;
  layered.transColor = 0x00FF00;
  ASSERT_EQ(UpdateLayeredWindowImage(&image, nullptr, nullptr, 1, 0), 0);
  const auto record = window::GetLayeredRecord(WindowState.mainWindow);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->updateFlags, ULW_ALPHA);
  // Red at alpha 0x80 premultiplies to 0xFF * 0x80 >> 8 = 0x7F; the key
  // colour and the transparent white become 0.
  const int rows = record->height;
  ASSERT_GE(rows, 1);
  const std::size_t last = static_cast<std::size_t>(rows - 1) * 3;
  EXPECT_EQ(record->pixels[last + 0], 0x7F0000u);
  EXPECT_EQ(record->pixels[last + 1], 0u);
  EXPECT_EQ(record->pixels[last + 2], 0u);
  BaseImage_Free(&image);
}

// A 16-bit screen in a layered window: each 5-6-5 pixel is widened as the
// plain window shows it (31 of 31 reads 255), so full magenta is the
// transparent colour 0xFF00FF and is keyed out, with per-pixel alpha and
// with the colour key alike.
TEST_F(WindowFeaturesTest, AFiveSixFiveLayeredImageWidensAsTheWindowAndKeys) {
  ASSERT_EQ(InitMainWindow(), 0);
  SetWindowLongW(WindowState.mainWindow, GWL_EXSTYLE,
                 static_cast<LONG>(window::GetWindowInfo(WindowState.mainWindow)->exStyle | WS_EX_LAYERED));
  ColorData rgb565{};
  ColorData_SetR5G6B5(&rgb565);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateFromColorData(2, 1, &image, &rgb565), 0);
  const std::uint16_t pixels[2] = {0xF81F, 0x6039};  // magenta; 12, 1, 25
  std::memcpy(image.Pixels, pixels, sizeof pixels);
  LayeredFeatureState& layered = GetLayeredFeatureState();
  layered.useColorKey = 1;
  layered.transColor = 0xFF00FF;
  const int savedVersion = WindowState.windowsVersion;
  for (const int version : {264, 263}) {
    SCOPED_TRACE(version);
    WindowState.windowsVersion = version;
    ASSERT_EQ(UpdateLayeredWindowImage(&image, nullptr, nullptr, 0, 0), 0);
    const auto record = window::GetLayeredRecord(WindowState.mainWindow);
    ASSERT_TRUE(record.has_value());
    ASSERT_GE(record->height, 1);
    const std::size_t last = static_cast<std::size_t>(record->height - 1) * 2;
    EXPECT_EQ(record->pixels[last + 0], 0u);
    EXPECT_EQ(record->pixels[last + 1], 0x6204CDu);
  }
  WindowState.windowsVersion = savedVersion;
  BaseImage_Free(&image);
}

// The layered image takes caption rows above the picture only for a style
// kind with a caption; a resizable frame without one adds none. A restart
// of the window makes the image anew: a draw of the same size after it
// writes into an image of its own (the sanitizers see a freed one).
TEST_F(WindowFeaturesTest, TheLayeredImageTakesCaptionRowsOnlyUnderACaption) {
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_CreateXRGB8(3, 2, &image), 0);
  std::memset(image.Pixels, 0x40, static_cast<std::size_t>(image.Pitch) * 2);
  const auto draw = [&] {
    SetWindowLongW(WindowState.mainWindow, GWL_EXSTYLE,
                   static_cast<LONG>(window::GetWindowInfo(WindowState.mainWindow)->exStyle | WS_EX_LAYERED));
    EXPECT_EQ(UpdateLayeredWindowImage(&image, nullptr, nullptr, 0, 0), 0);
    const auto record = window::GetLayeredRecord(WindowState.mainWindow);
    return record.has_value() ? record->height : -1;
  };
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SelectWindowStyle(0), 0);
  ASSERT_GT(WindowState.captionHeight, 0);
  EXPECT_EQ(draw(), 2 + WindowState.captionHeight);
  // The last draw before the end has the size of the first after the
  // restart.
  ASSERT_EQ(SelectWindowStyle(2), 0);
  ASSERT_EQ(SetWindowResizable(1, 1), 0);
  ASSERT_GT(WindowState.captionHeight, 0);  // the frame's top edge
  EXPECT_EQ(draw(), 2);
  EndMainWindow();
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SelectWindowStyle(2), 0);
  ASSERT_EQ(SetWindowResizable(1, 1), 0);
  EXPECT_EQ(draw(), 2);
  EndMainWindow();
  BaseImage_Free(&image);
}

}  // namespace

namespace {

// Over an exclusive full screen the bar shows while the pointer rests on
// the caption or the bar, at most five times over, until it moves elsewhere.
TEST_F(WindowFeaturesTest, PointingAtTheBarOverAnExclusiveFullScreenShowsIt) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetUseMenu(1), 0);
  WindowState.windowMode = 0;
  ScreenModeSettings.scalingModeInEffect = 1;
  EXPECT_EQ(IsMenuShown(), 0);
  struct Step {
    int hitTest;
    int count;
  };
  for (const Step& s : {Step{kHitTestMenu, 1}, Step{static_cast<int>(HTCAPTION), 2}, Step{0, 2}, Step{kHitTestMenu, 3},
                        Step{kHitTestMenu, 4}, Step{kHitTestMenu, 5}, Step{kHitTestMenu, 5}, Step{1, 0}}) {
    SCOPED_TRACE(s.hitTest);
    HandleMenuSetCursor(s.hitTest);
    EXPECT_EQ(WindowState.menuAutoShowCount, s.count);
    EXPECT_EQ(IsMenuShown(), s.count > 0 ? 1 : 0);
  }
  ScreenModeSettings.scalingModeInEffect = 0;
  WindowState.windowMode = 1;
}

}  // namespace

namespace {

// Over an exclusive full screen drawn by the software renderer, each pump
// pass shows the bar while the pointer is near the top edge and takes it
// off again when the pointer moves down; with a device the menu stays on
// the window (the device shows it in its dialog-box mode).
TEST_F(WindowFeaturesTest, OverAnExclusiveFullScreenThePumpShowsTheBarNearTheTop) {
  ASSERT_EQ(InitMainWindow(), 0);
  ASSERT_EQ(SetUseMenu(1), 0);
  const HMENU menu = GetMenu(WindowState.mainWindow);
  ASSERT_NE(menu, nullptr);
  // A full-screen window covers the display.
  WindowState.windowMode = 0;
  WindowState.clientRect = RECT{0, 0, 1920, 1080};
  ScreenModeSettings.scalingModeInEffect = 1;
  struct Step {
    int y;
    bool shown;
  };
  // Screen points; the drawing point is what counts (60 rows from the top).
  for (const Step& s : {Step{400, false}, Step{0, true}, Step{300, false}, Step{5, true}}) {
    SCOPED_TRACE(s.y);
    ASSERT_TRUE(SetCursorPos(5, s.y));
    int x = 0;
    int y = 0;
    GetMouseClientPosition(&x, &y);
    ASSERT_EQ(y < 60, s.shown);
    ProcessWindowMessagesCore();
    EXPECT_EQ(GetMenu(WindowState.mainWindow), s.shown ? menu : nullptr);
  }
  // A bar the game hid stays off even near the top.
  SetMenuVisible(0);
  ProcessWindowMessagesCore();
  EXPECT_EQ(GetMenu(WindowState.mainWindow), nullptr);
  // A device puts the menu back on the window wherever the pointer is.
  ASSERT_TRUE(SetCursorPos(5, 400));
  const GraphicsSystemFlagsRecord flags = GraphicsSystemFlags;
  GraphicsSystemFlags.deviceInUse = 1;
  GraphicsSystemFlags.softwareDrawing = 0;
  RefreshFullScreenCursor();
  GraphicsSystemFlags = flags;
  EXPECT_EQ(GetMenu(WindowState.mainWindow), menu);
  ScreenModeSettings.scalingModeInEffect = 0;
  WindowState.windowMode = 1;
}

}  // namespace
