// The Direct3D 11 back end started on the record device with a main
// window in window mode and a 64 x 48 screen. Each test starts from program
// start and must leave no record object alive.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "Window/WindowManager.h"
#include "Windows/DxGraphicsD3D11.h"
#include "Windows/DxGraphicsD3D11Calls.h"
#include "Windows/DxGraphicsD3D11Device.h"
#include "Windows/DxGraphicsD3D11SwapChain.h"
#include "Windows/DxDisplayWin.h"
#include "Windows/DxGraphicsFormatTables.h"
#include "Windows/DxWindow.h"
#include "standin/d3d11record.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace d3d11start {

using namespace GameLib;
using namespace standin;
namespace rec = standin::d3d11record;

inline constexpr RECT kWindow{100, 100, 740, 580};

// A dxgi.dll that exports only the plain factory creator, taken from the
// record module registered before it.
inline FARPROC g_plainCreator = nullptr;
inline HRESULT WINAPI PlainCreateFactory(REFIID iid, void** factory) {
  return FromProc<PFN_CREATE_DXGI_FACTORY>(g_plainCreator)(iid, factory);
}
inline const ProcExport kPlainExports[] = {{"CreateDXGIFactory", ToProc(&PlainCreateFactory), ProcTier::Emulated}};
inline const ModuleDefinition kPlainDxgi{u"dxgi.dll", kPlainExports, 1};

inline void RegisterPlainFactoryOnly() {
  HMODULE record = LoadLibraryW(u"dxgi.dll");
  g_plainCreator = GetProcAddress(record, "CreateDXGIFactory");
  FreeLibrary(record);
  RegisterModule(kPlainDxgi);
}

inline rec::AdapterLayout Adapter(const char16_t* name, std::size_t videoMegabytes, std::vector<RECT> outputs) {
  rec::AdapterLayout a;
  a.description = name;
  a.videoMemory = videoMegabytes << 20;
  a.outputs = std::move(outputs);
  return a;
}

class D3D11StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    live_ = rec::LiveObjects();
  }

  void TearDown() override {
    Graphics_D3D11_ResetForTests();
    Graphics_ReleaseDisplayInfo();
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    rec::Unregister();
    ResetModuleRegistry();
    window::ResetWindowState();
    EXPECT_EQ(rec::LiveObjects(), live_) << "a record object outlived the test";
  }

  void Reset() {
    Graphics_D3D11_ResetForTests();
    Graphics_ResetSystemStateForTests();
    Graphics_ReleaseDisplayInfo();
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    rec::Unregister();
    ResetModuleRegistry();
    window::ResetWindowState();
  }

  // Registers the record device and a main window at `rect` (window mode,
  // a 64 x 48 screen).
  void Prepare(const rec::Options& options, RECT rect = kWindow) {
    rec::Register(options);
    window_ = MakeWindow(rect);
    WindowState.mainWindow = window_;
    WindowState.windowMode = 1;
    WindowState.windowRect = rect;
    ScreenModeSettings.screenWidth = 64;
    ScreenModeSettings.screenHeight = 48;
  }

  static HWND MakeWindow(RECT rect) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"D3D11StartTest";
    RegisterClassExW(&cls);
    return CreateWindowExW(0, u"D3D11StartTest", u"", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
  }

  // Every counter back at zero and every record object gone.
  void ExpectNothingAlive() {
    for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind) EXPECT_EQ(D3D11LiveObjectCounts.count[kind], 0) << kind;
    EXPECT_EQ(rec::LiveObjects(), live_);
    EXPECT_EQ(D3D11Device.module, nullptr);
    EXPECT_EQ(DXGIObjects.module, nullptr);
    EXPECT_EQ(DXGIObjects.factory, nullptr);
  }

  static const D3D11OutputWindow& Main() { return D3D11OutputWindows.entries[0]; }

  HWND window_ = nullptr;
  long live_ = 0;
};

}  // namespace d3d11start
