// The W-or-A wrappers on a system whose wide calls do not work: a fake
// kernel32 whose GetCurrentDirectoryW does nothing, and a fake User32 with
// the A procedures only. The current char-string format is Shift-JIS, so
// every text the A procedures see must arrive converted. The code-page
// procedures that the character layer calls through the table are the
// stand-in's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxChar.h"
#include "DxMemory.h"
#include "DxWinAPI.h"
#include "standin/module.h"

namespace {

using namespace GameLib;
using namespace standin;

// Drives the WinAPI_ wrappers against fake system modules and checks both what reaches the A
// procedures and what comes back to the UTF-16 caller. The fixture registers the fakes, then loads
// the function table from them, so each wrapper call lands in a fake. The fakes note their input
// in the global g_rec and answer with fixed values that the tests look for. Since g_rec, the
// function table, the module registry and the character format are all global, they are reset
// around each test.
const char kNihonSjis[] = "\x93\xFA\x96\x7B";  // 日本 in Shift-JIS

struct Recorder {
  int wideCalls = 0;
  std::vector<std::string> texts;  // every text an A procedure received
  // Sampled inside the CreateFileA call, because a heap block used for the conversion is already
  // freed when the wrapper returns.
  int allocCountAtCall = 0;
  std::uint32_t allocTotalAtCall = 0;
  std::string directory;  // what GetCurrentDirectoryA reports
};
Recorder g_rec;

// Returns 0 and leaves the buffer untouched, which makes the load set WideUsable to 0.
DWORD WINAPI NoOpGetCurrentDirectoryW(DWORD, LPWSTR) { return 0; }
// Counts in bytes as the A procedure does: for Z:\日本 a buffer of 8 gets the text and the result 7,
// while 7 or less gives 8. The wide answers are 5 and 6, so a byte count passed through
// unconverted would show.
DWORD WINAPI FakeGetCurrentDirectoryA(DWORD length, LPSTR buffer) {
  const DWORD needed = static_cast<DWORD>(g_rec.directory.size());
  if (buffer == nullptr || length <= needed) return needed + 1;
  std::memcpy(buffer, g_rec.directory.c_str(), needed + 1);
  return needed;
}
// Present so that a wide call could happen; the counter staying at 0 then shows that the wrapper
// chose the A procedure by itself.
HANDLE WINAPI FakeCreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  ++g_rec.wideCalls;
  return INVALID_HANDLE_VALUE;
}
HANDLE WINAPI FakeCreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  g_rec.texts.emplace_back(name);
  g_rec.allocCountAtCall = GetMemAllocCount();
  g_rec.allocTotalAtCall = GetMemAllocTotalSize();
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x44));
}
HANDLE WINAPI FakeFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  g_rec.texts.emplace_back(pattern);
  // Fields not set below read as zero instead of whatever the wrapper's record held before.
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  data->nFileSizeLow = 1234;
  data->ftLastWriteTime = {5, 6};
  // Four bytes without a terminator; the next copy appends .dat together with its terminating
  // zero.
  std::memcpy(data->cFileName, kNihonSjis, 4);
  std::memcpy(data->cFileName + 4, ".dat", 5);
  std::memcpy(data->cAlternateFileName, "NIHON~1.DAT", 12);
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x88));
}
BOOL WINAPI FakeFindNextFileA(HANDLE, LPWIN32_FIND_DATAA) { return FALSE; }

// The names left out matter too: the DeleteFile check below relies on neither form being exported
// here.
const ProcExport kKernelExports[] = {
    {"GetCurrentDirectoryW", ToProc(&NoOpGetCurrentDirectoryW), ProcTier::Emulated},
    {"GetCurrentDirectoryA", ToProc(&FakeGetCurrentDirectoryA), ProcTier::Emulated},
    {"CreateFileW", ToProc(&FakeCreateFileW), ProcTier::Emulated},
    {"CreateFileA", ToProc(&FakeCreateFileA), ProcTier::Emulated},
    {"FindFirstFileA", ToProc(&FakeFindFirstFileA), ProcTier::Emulated},
    {"FindNextFileA", ToProc(&FakeFindNextFileA), ProcTier::Emulated},
    {"MultiByteToWideChar", ToProc(&standin::MultiByteToWideChar), ProcTier::Implemented},
    {"GetOEMCP", ToProc(&standin::GetOEMCP), ProcTier::Implemented},
};
const ModuleDefinition kFakeKernel{u"kernel32.dll", kKernelExports, std::size(kKernelExports)};

int WINAPI FakeMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  g_rec.texts.emplace_back(text);
  g_rec.texts.emplace_back(caption);
  // Adding 100 shows in one number that the type arrived and the result came back: 3 gives 103.
  return static_cast<int>(type) + 100;
}
BOOL WINAPI FakeEnumDisplaySettingsA(LPCSTR device, DWORD, DEVMODEA* mode) {
  // A std::string can't be built from a null pointer, so a null device is recorded as a marker
  // text.
  g_rec.texts.emplace_back(device != nullptr ? device : "<null>");
  // DEVMODEA is smaller than DEVMODEW because its names are held in bytes, so the call succeeds
  // only if the wrapper sets the A size and doesn't pass on the caller's.
  if (mode->dmSize != sizeof(DEVMODEA)) return FALSE;
  std::memcpy(mode->dmDeviceName, kNihonSjis, 5);
  mode->dmBitsPerPel = 32;
  mode->dmPelsWidth = 640;
  mode->dmPelsHeight = 480;
  mode->dmDisplayFrequency = 60;
  mode->dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  mode->dmLogPixels = 96;
  return TRUE;
}
// Three results tell the outcomes apart: 0 for a wrong cbSize, 1 for a changed menu name, 0x55
// when the menu value 7 came through.
ATOM WINAPI FakeRegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (windowClass->cbSize != sizeof(WNDCLASSEXA)) return 0;
  g_rec.texts.emplace_back(windowClass->lpszClassName);
  // An integer menu resource arrives unchanged.
  return reinterpret_cast<std::uintptr_t>(windowClass->lpszMenuName) == 7 ? 0x55 : 1;
}
const ProcExport kUserExports[] = {
    {"MessageBoxA", ToProc(&FakeMessageBoxA), ProcTier::Emulated},
    {"EnumDisplaySettingsA", ToProc(&FakeEnumDisplaySettingsA), ProcTier::Emulated},
    {"RegisterClassExA", ToProc(&FakeRegisterClassExA), ProcTier::Emulated},
};
const ModuleDefinition kFakeUser{u"User32.dll", kUserExports, std::size(kUserExports)};

class WinAPIWrapperTest : public ::testing::Test {
 protected:
  // The load comes last because it takes its procedures from the registered modules and tests
  // GetCurrentDirectoryW while it runs. Registering a fake after it would leave the table without
  // that fake's procedures.
  void SetUp() override {
    g_rec = {};
    WinAPI_ReleaseFunctions();
    ResetModuleRegistry();
    RegisterModule(kFakeKernel);
    RegisterModule(kFakeUser);
    Char_ResetForTests();
    SetCharCodeFormat(CharFormat_ShiftJis);
    WinAPI_EnsureLoaded();
  }
  void TearDown() override {
    WinAPI_ReleaseFunctions();
    ResetModuleRegistry();
    Char_ResetForTests();
  }
};

TEST_F(WinAPIWrapperTest, ANoOpGetCurrentDirectoryWTurnsWideCallsOff) {
  EXPECT_EQ(WinAPIData.TableLoaded, 1);
  EXPECT_EQ(WinAPIData.WideUsable, 0);
  // The wide pointer is still loaded, so it is the WideUsable flag, not a null pointer, that keeps
  // the wrappers away from it.
  EXPECT_EQ(WinAPIData.CreateFileWFunc, &FakeCreateFileW);
}

TEST_F(WinAPIWrapperTest, TextInIsConvertedToTheCurrentFormatForTheAProcedure) {
  const HANDLE file = WinAPI_CreateFile(u"Z:\\tmp\\日本.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(file, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x44)));
  EXPECT_EQ(g_rec.wideCalls, 0);
  ASSERT_EQ(g_rec.texts.size(), 1u);
  EXPECT_EQ(g_rec.texts[0], std::string("Z:\\tmp\\") + kNihonSjis + ".txt");

  g_rec.texts.clear();
  EXPECT_EQ(WinAPI_MessageBox(nullptr, u"本文", u"日本", 3), 103);
  ASSERT_EQ(g_rec.texts.size(), 2u);
  EXPECT_EQ(g_rec.texts[0], "\x96\x7B\x95\xB6");  // 本文
  EXPECT_EQ(g_rec.texts[1], kNihonSjis);
}

TEST_F(WinAPIWrapperTest, TheConversionBufferIsOnTheStackUpTo512BytesAndFromMemAllocAbove) {
  struct Case {
    int characters;
    std::uint32_t bytes;  // 6 per character + 16
    bool onHeap;
  };
  // The limit falls between 82 and 83 characters: 82 * 6 + 16 = 508 fits into 512, 83 * 6 + 16 =
  // 514 does not.
  for (const Case& c : {Case{80, 496, false}, Case{82, 508, false}, Case{83, 514, true}, Case{100, 616, true}}) {
    SCOPED_TRACE(c.characters);
    // The three characters of the drive prefix count towards the length, hence the - 3.
    const std::u16string path = u"Z:\\" + std::u16string(c.characters - 3, u'a');
    const int countBefore = GetMemAllocCount();
    const std::uint32_t totalBefore = GetMemAllocTotalSize();
    g_rec.texts.clear();
    WinAPI_CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(g_rec.texts.size(), 1u);
    EXPECT_EQ(g_rec.texts[0], "Z:\\" + std::string(c.characters - 3, 'a'));
    if (c.onHeap) {
      EXPECT_EQ(g_rec.allocCountAtCall, countBefore + 1);
      // The total must grow by exactly the buffer's size, so any rounding or extra allocation
      // during the call fails here.
      EXPECT_EQ(g_rec.allocTotalAtCall, totalBefore + c.bytes);
    } else {
      EXPECT_EQ(g_rec.allocCountAtCall, countBefore);
    }
    EXPECT_EQ(GetMemAllocCount(), countBefore);  // the block is freed afterwards

    // The same text converted directly shows the size and place of the buffer. It is built after
    // the count check above so that its own block can't disturb it.
    WinAPI_NarrowText text(path.c_str());
    EXPECT_EQ(text.BufferBytes(), c.bytes);
    EXPECT_EQ(text.OnHeap(), c.onHeap);
  }
}

TEST_F(WinAPIWrapperTest, PathsOutAreConvertedIntoTheCallersBufferWithTheWideRules) {
  // Seven bytes in Shift-JIS but five UTF-16 units, so byte and unit counts can't be confused.
  g_rec.directory = std::string("Z:\\") + kNihonSjis;
  char16_t buffer[16];
  // Z:\日本 is 5 units; the result counts them without the terminator.
  EXPECT_EQ(WinAPI_GetCurrentDirectory(16, buffer), 5u);
  EXPECT_EQ(std::u16string(buffer), u"Z:\\日本");
  // Too small a buffer (or none) gives the units needed with the terminator.
  EXPECT_EQ(WinAPI_GetCurrentDirectory(5, buffer), 6u);
  EXPECT_EQ(WinAPI_GetCurrentDirectory(0, nullptr), 6u);
  // Six units are the exact fit, five and the terminator.
  EXPECT_EQ(WinAPI_GetCurrentDirectory(6, buffer), 5u);
}

// g_rec.texts isn't cleared between the three calls, so the indices 0, 1 and 2 follow their order:
// search pattern, device name, class name.
TEST_F(WinAPIWrapperTest, RecordsAreCopiedFieldByFieldWithTheirTextsConverted) {
  WIN32_FIND_DATAW find{};
  const HANDLE handle = WinAPI_FindFirstFile(u"Z:\\日本\\*", &find);
  EXPECT_EQ(handle, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x88)));
  EXPECT_EQ(g_rec.texts.at(0), std::string("Z:\\") + kNihonSjis + "\\*");
  EXPECT_EQ(find.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(find.nFileSizeLow, 1234u);
  EXPECT_EQ(find.ftLastWriteTime.dwHighDateTime, 6u);
  EXPECT_EQ(std::u16string(find.cFileName), u"日本.dat");
  EXPECT_EQ(std::u16string(find.cAlternateFileName), u"NIHON~1.DAT");
  EXPECT_EQ(WinAPI_FindNextFile(handle, &find), FALSE);

  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  EXPECT_EQ(WinAPI_EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode), TRUE);
  EXPECT_EQ(g_rec.texts.at(1), "<null>");
  EXPECT_EQ(std::u16string(mode.dmDeviceName), u"日本");
  // The caller's record keeps its wide size although the A procedure was given the smaller one.
  EXPECT_EQ(mode.dmSize, sizeof(DEVMODEW));
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_EQ(mode.dmPelsWidth, 640u);
  EXPECT_EQ(mode.dmPelsHeight, 480u);
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  EXPECT_EQ(mode.dmFields, DM_PELSWIDTH | DM_PELSHEIGHT);
  EXPECT_EQ(mode.dmLogPixels, 96);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpszClassName = u"日本";
  // A small integer in place of a pointer names a resource; a wrapper that converted it as text
  // would read from address 7.
  windowClass.lpszMenuName = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(7));
  EXPECT_EQ(WinAPI_RegisterClassEx(&windowClass), 0x55);
  EXPECT_EQ(g_rec.texts.at(2), kNihonSjis);
}

TEST_F(WinAPIWrapperTest, WideOnlyWrappersReportTheirFailureWithoutWideCalls) {
  EXPECT_EQ(WinAPI_EnumFontFamiliesEx(nullptr, nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(WinAPI_GetCharacterPlacement(nullptr, u"a", 1, 0, nullptr, 0), 0u);
  // Procedures the fake modules lack fail without a call.
  EXPECT_EQ(WinAPI_DeleteFile(u"Z:\\tmp\\x"), FALSE);
  EXPECT_EQ(WinAPI_SetWindowText(nullptr, u"x"), FALSE);
  // A writable array, since the units are lowered in place. The fake User32 exports no
  // CharLowerBuff in either form, so the wrapper has to succeed without one.
  char16_t text[] = u"ABCD";
  EXPECT_EQ(WinAPI_CharLowerBuff(text, 2), 2u);  // only the counted units change
  EXPECT_EQ(std::u16string(text), u"abCD");
}

}  // namespace
