// The stand-in's built-in modules as the library's run-time function table
// loads them: every library by its exact name, every procedure by name; the
// tiers of the export maps; and the failure results of refusing procedures,
// called through the pointers that GetProcAddress hands out.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Core/BuiltinModules.h"
#include "standin/advapi32.h"
#include "standin/gdi32.h"
#include "standin/imm32.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/ntdll.h"
#include "standin/ole32.h"
#include "standin/optional.h"
#include "standin/shell32.h"
#include "standin/user32.h"
#include "standin/winsock.h"

namespace standin {
namespace {

// Checks the built-in modules against a table of library loads, and then by calling chosen
// procedures through looked-up pointers. The table feeds the resolution test, while the fixture's
// Proc and TierOf turn a library and a procedure name into a typed pointer or a tier for the other
// tests. The module registry and the user32 state live outside the fixture, so it resets both
// before and after each test. Where a call must clear an output or set an error code, the test
// usually first plants a value that differs from the expected one.
struct LibraryLoad {
  // The spelling is kept exactly as it is passed to LoadLibraryA, so the same module may appear
  // under two spellings.
  const char* name;
  // False means that the load itself must fail with ERROR_MOD_NOT_FOUND; the row's procedures are
  // then counted but not looked up.
  bool registered;
  std::vector<const char*> procedures;
};

// The function table's 19 loads in loading order, with their procedures.
const std::vector<LibraryLoad>& FunctionTableLoads() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls share the same rows. A row added or removed here, or a procedure in one, also
  // changes the totals at the end of EveryLoadOfTheFunctionTableResolvesAsRegistered.
  static const std::vector<LibraryLoad> loads = {
    {"ws2_32.dll", true,
     {"WSAGetLastError", "WSAStartup", "WSACleanup", "WSAAsyncSelect", "getaddrinfo",
      "freeaddrinfo", "gethostbyaddr", "gethostbyname", "gethostname", "ntohs", "htons", "connect",
      "socket", "send", "sendto", "recvfrom", "accept", "closesocket", "shutdown", "listen", "bind",
      "inet_addr", "recv", "setsockopt"}},
    {"Imm32.dll", true,
     {"ImmAssociateContext", "ImmGetContext", "ImmReleaseContext", "ImmGetOpenStatus",
      "ImmGetConversionStatus", "ImmNotifyIME", "ImmSetOpenStatus", "ImmGetCandidateListW",
      "ImmGetCandidateListCountW", "ImmGetCompositionStringW", "ImmSetCompositionStringW"}},
    {"winmm.dll", true,
     {"timeSetEvent", "timeKillEvent", "timeBeginPeriod", "timeEndPeriod", "timeGetTime",
      "timeGetDevCaps", "joyGetPosEx", "joyGetDevCapsW", "mciSendCommandW", "waveOutOpen",
      "waveOutClose", "waveOutPrepareHeader", "waveOutUnprepareHeader", "waveOutWrite",
      "waveOutReset"}},
    {"kernel32.dll", true,
     {"GetModuleHandleA", "GetModuleHandleW", "VerifyVersionInfoA", "VerifyVersionInfoW",
      "VerSetConditionMask", "CreateEventA", "SetEvent", "ResetEvent", "CreateThread",
      "SetThreadPriority", "GetThreadPriority", "ExitThread", "GetExitCodeThread",
      "GetCurrentThread", "GetCurrentThreadId", "SuspendThread", "ResumeThread",
      "WaitForSingleObject", "WaitForMultipleObjects", "GetProcessHeap", "HeapAlloc", "HeapFree",
      "VirtualAlloc", "VirtualFree", "VirtualQuery", "GlobalAlloc", "GlobalFree", "GlobalLock",
      "GlobalUnlock", "GlobalSize", "CreateSemaphoreA", "ReleaseSemaphore", "GetVersionExA",
      "GetVersionExW", "GetSystemInfo", "lstrlenA", "lstrlenW", "lstrcmpA", "lstrcmpW", "lstrcpyA",
      "lstrcpyW", "lstrcpynA", "lstrcpynW", "GetTickCount", "QueryPerformanceCounter",
      "QueryPerformanceFrequency", "CloseHandle", "GetTempPathA", "GetTempPathW",
      "GetTempFileNameA", "GetTempFileNameW", "CreateFileA", "CreateFileW", "DeleteFileA",
      "DeleteFileW", "GetFileSize", "WriteFile", "ReadFile", "SetFilePointer", "FindFirstFileA",
      "FindFirstFileW", "FindNextFileA", "FindNextFileW", "FindClose", "SetCurrentDirectoryA",
      "SetCurrentDirectoryW", "GetCurrentDirectoryA", "GetCurrentDirectoryW", "Sleep",
      "InitializeCriticalSection", "DeleteCriticalSection", "EnterCriticalSection",
      "LeaveCriticalSection", "ExitProcess", "LoadResource", "FindResourceA", "FindResourceW",
      "LockResource", "SizeofResource", "GetOEMCP", "OutputDebugStringA", "OutputDebugStringW",
      "GlobalMemoryStatus", "MulDiv", "GetLocalTime", "GetSystemPowerStatus",
      "FileTimeToLocalFileTime", "FileTimeToSystemTime", "GetLastError", "MultiByteToWideChar"}},
    {"ole32.dll", true,
     {"CoCreateInstance", "CoTaskMemAlloc", "CoTaskMemFree", "CoInitializeEx",
      "CoFreeUnusedLibraries", "CoUninitialize", "CLSIDFromString"}},
    {"oleaut32.dll", true,
     {"SysAllocString", "SysFreeString", "VariantClear", "VariantInit"}},
    {"comctl32.dll", true,
     {"InitCommonControls"}},
    {"Ole32.dll", true,
     {"CoSetProxyBlanket", "PropVariantClear"}},
    {"User32.dll", true,
     {"WINNLSEnableIME", "UpdateLayeredWindow", "CreateWindowExA", "CreateWindowExW",
      "DestroyWindow", "IsWindow", "ShowWindow", "UpdateWindow", "BringWindowToTop",
      "SetForegroundWindow", "GetWindowThreadProcessId", "SetActiveWindow", "GetForegroundWindow",
      "GetDesktopWindow", "FindWindowA", "FindWindowW", "MoveWindow", "SetWindowPos",
      "GetClientRect", "AdjustWindowRectEx", "GetWindowRect", "SetWindowLongA", "SetWindowLongW",
      "SetWindowLongPtrA", "SetWindowLongPtrW", "GetWindowLongA", "GetWindowLongW",
      "GetWindowLongPtrA", "GetWindowLongPtrW", "SetWindowTextA", "SetWindowTextW",
      "ClientToScreen", "EnumDisplayDevicesA", "EnumDisplayDevicesW", "ShutdownBlockReasonCreate",
      "ShutdownBlockReasonDestroy", "SetTimer", "PostThreadMessageA", "PostThreadMessageW",
      "PeekMessageA", "PeekMessageW", "GetMessageA", "GetMessageW", "SendMessageA", "SendMessageW",
      "PostMessageA", "PostMessageW", "PostQuitMessage", "DefWindowProcA", "DefWindowProcW",
      "TranslateAcceleratorA", "TranslateAcceleratorW", "TranslateMessage", "DispatchMessageA",
      "DispatchMessageW", "MsgWaitForMultipleObjects", "GetQueueStatus", "RegisterWindowMessageA",
      "RegisterWindowMessageW", "RegisterClassA", "RegisterClassW", "RegisterClassExA",
      "RegisterClassExW", "UnregisterClassA", "UnregisterClassW", "SetClassLongA", "SetClassLongW",
      "SetClassLongPtrA", "SetClassLongPtrW", "GetDC", "ReleaseDC", "BeginPaint", "EndPaint",
      "MessageBoxA", "MessageBoxW", "GetSystemMetrics", "ChangeDisplaySettingsA",
      "ChangeDisplaySettingsW", "ChangeDisplaySettingsExW", "ShowCursor", "SetCursorPos", "GetCursorPos", "SetCursor",
      "LoadCursorA", "LoadCursorW", "LoadIconA", "LoadIconW", "ClipCursor", "LoadMenuA",
      "LoadMenuW", "CreateMenu", "DeleteMenu", "DestroyMenu", "EnableMenuItem", "GetSubMenu",
      "SetMenuItemInfoA", "SetMenuItemInfoW", "GetMenuItemInfoA", "GetMenuItemInfoW", "SetMenu",
      "DrawMenuBar", "GetMenuItemCount", "InsertMenuItemA", "InsertMenuItemW", "SetWindowRgn",
      "FillRect", "SystemParametersInfoA", "SystemParametersInfoW", "AttachThreadInput",
      "UnhookWindowsHookEx", "GetKeyboardState", "KillTimer", "EnumDisplaySettingsA",
      "EnumDisplaySettingsW", "EnumDisplayMonitors", "IsDialogMessageA", "IsDialogMessageW",
      "OpenClipboard", "CloseClipboard", "EmptyClipboard", "SetClipboardData", "GetClipboardData",
      "IsClipboardFormatAvailable", "CreateAcceleratorTableA", "CreateAcceleratorTableW",
      "DestroyAcceleratorTable", "CopyAcceleratorTableA", "CopyAcceleratorTableW",
      "GetMonitorInfoA", "GetMonitorInfoW", "CharLowerBuffA", "CharLowerBuffW",
      "GetRawInputDeviceList", "GetRawInputDeviceInfoA", "CloseTouchInputHandle",
      "GetTouchInputInfo", "IsTouchWindow", "RegisterTouchWindow", "UnregisterTouchWindow"}},
    {"gdi32.dll", true,
     {"AddFontMemResourceEx", "RemoveFontMemResourceEx", "GetFontUnicodeRanges", "GetDeviceCaps",
      "EnumFontFamiliesExA", "EnumFontFamiliesExW", "CreateFontA", "CreateFontW", "GetTextMetricsA",
      "GetTextMetricsW", "GetTextExtentPoint32A", "GetTextExtentPoint32W", "GetCharacterPlacementA",
      "GetCharacterPlacementW", "GetGlyphOutlineA", "GetGlyphOutlineW", "TextOutA", "TextOutW",
      "SetTextColor", "SetBkColor", "SetBkMode", "CreateCompatibleDC", "CreateDCA", "CreateDCW",
      "GetObjectA", "GetObjectW", "GetStockObject", "SelectObject", "DeleteObject", "DeleteDC",
      "CreateSolidBrush", "Rectangle", "BitBlt", "CreateDIBSection", "StretchDIBits",
      "SetDIBitsToDevice", "CreateRectRgn", "CombineRgn", "GetKerningPairsW"}},
    {"advapi32.dll", true,
     {"RegOpenKeyA", "RegOpenKeyW", "RegEnumKeyA", "RegEnumKeyW", "RegOpenKeyExA", "RegOpenKeyExW",
      "RegQueryValueExA", "RegQueryValueExW"}},
    {"shell32.dll", true,
     {"DragQueryFileA", "DragQueryFileW", "DragFinish", "DragAcceptFiles"}},
    {"ntdll.dll", true,
     {"RtlGetVersion"}},
    {"Mfplat.dll", true,
     {"MFStartup", "MFShutdown", "MFCreateMediaType", "MFCreateWaveFormatExFromMFMediaType",
      "MFCreateAttributes", "MFCreateAsyncResult", "MFInvokeCallback"}},
    {"Mfreadwrite.dll", true,
     {"MFCreateSourceReaderFromURL", "MFCreateSourceReaderFromByteStream"}},
    {"Propsys.dll", false,
     {"PropVariantToInt64"}},
    {"usp10.dll", true,
     {"ScriptItemize", "ScriptShape"}},
    {"shcore.dll", true,
     {"SetProcessDpiAwareness", "GetProcessDpiAwareness", "GetDpiForMonitor"}},
    {"dwmapi.dll", false,
     {"DwmEnableComposition", "DwmGetWindowAttribute"}},
  };
  return loads;
}

// Gives each test a fresh module registry and user32 state, and holds the two lookup helpers. The
// helpers are static because they depend only on their arguments and on the registry, not on the
// fixture object.
class BuiltinModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModuleRegistry();
    // The cursor test depends on this: it expects the first ShowCursor(TRUE) to return 1, which
    // holds only if the display count starts at 0.
    ResetUser32State();
  }
  // The same resets again, so that nothing a test loaded or changed reaches a test outside this
  // fixture that runs later in the same process.
  void TearDown() override {
    ResetModuleRegistry();
    ResetUser32State();
  }

  // The procedure as the function table would get it, cast to its type.
  template <typename Function>
  static Function* Proc(const char* library, const char* name) {
    // A library that does not load gives a null pointer here, and so does an unknown procedure
    // below. Callers must therefore assert the pointer before calling through it, as the tests do
    // with ASSERT_TRUE or ASSERT_NE.
    HMODULE module = LoadLibraryA(library);
    if (module == nullptr) return nullptr;
    // The step through void (*)() keeps compilers from warning about a cast between unlike
    // function types. Nothing checks that Function matches the export: callers pass decltype of
    // the declared function, so that signature and calling convention come from the header.
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }

  // Reads the tier from the export entry itself, since the address from GetProcAddress does not
  // carry it.
  static ProcTier TierOf(const char* library, const char* name) {
    const ProcExport* entry = FindProcExport(LoadLibraryA(library), name);
    // An EXPECT and not an ASSERT, because the fatal form returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_NE(entry, nullptr) << library << "!" << name;
    // The fallback only gives the function something to return. A missing entry has already failed
    // the test above, so a row that expects Refusing cannot pass by way of it.
    return entry != nullptr ? entry->tier : ProcTier::Refusing;
  }
};

TEST_F(BuiltinModulesTest, EveryLoadOfTheFunctionTableResolvesAsRegistered) {
  // Counts names over all rows, including those of unregistered libraries, so it measures the
  // table and not the number of successful lookups.
  std::size_t total = 0;
  for (const LibraryLoad& load : FunctionTableLoads()) {
    SCOPED_TRACE(load.name);
    // Added before the registered check on purpose: the rows for Propsys.dll and dwmapi.dll
    // contribute 1 and 2 names to the 362 although they are never resolved. Moving this below the
    // continue would make the total 359.
    total += load.procedures.size();
    // Clears any code left by an earlier row, so that ERROR_MOD_NOT_FOUND below must come from
    // this very load.
    SetLastError(ERROR_SUCCESS);
    HMODULE module = LoadLibraryA(load.name);
    if (!load.registered) {
      EXPECT_EQ(module, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
      continue;
    }
    // Fatal, because looking up procedures in a null module would only bury the real cause under
    // one failure for each name. The lookups themselves use EXPECT, so one run lists every missing
    // procedure of a library.
    ASSERT_NE(module, nullptr);
    for (const char* procedure : load.procedures) EXPECT_NE(GetProcAddress(module, procedure), nullptr) << procedure;
  }
  // These two totals guard the table itself: a row or name dropped by accident would otherwise
  // just mean less is tested, with no failure to show it.
  EXPECT_EQ(FunctionTableLoads().size(), 19u);
  EXPECT_EQ(total, 362u);
}

// The table lists seven procedures under one spelling and two under the other. Each lookup here
// takes a name from one list through the handle of the other spelling, which works only if both
// lead to the same export map.
TEST_F(BuiltinModulesTest, BothSpellingsOfOle32AreOneModuleWithAllNineProcedures) {
  HMODULE lower = LoadLibraryA("ole32.dll");
  HMODULE upper = LoadLibraryA("Ole32.dll");
  // Needed before the comparison: if both loads failed, two null handles would count as equal.
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower, upper);
  EXPECT_NE(GetProcAddress(upper, "CoCreateInstance"), nullptr);
  EXPECT_NE(GetProcAddress(lower, "PropVariantClear"), nullptr);
}

TEST_F(BuiltinModulesTest, ExportMapsHoldEachNameOnceWithAnAddress) {
  // Goes through the module definitions directly, without the registry or LoadLibraryA, so it also
  // sees exports that the function table never asks for.
  for (const ModuleDefinition* module :
       {&Ws2_32Module(), &Imm32Module(), &WinmmModule(), &Kernel32Module(), &Ole32Module(),
        &OleAut32Module(), &Comctl32Module(), &User32Module(), &Gdi32Module(), &Advapi32Module(),
        &Shell32Module(), &NtdllModule(), &ShcoreModule()}) {
    // A new set for each module, since a name must be unique only within its own export map.
    std::set<std::string> names;
    for (std::size_t i = 0; i < module->exportCount; ++i) {
      const ProcExport& entry = module->exports[i];
      // Fatal because the next line builds a std::string from the name, which is undefined for a
      // null pointer.
      ASSERT_NE(entry.name, nullptr);
      // The second member of insert's result is false when the name was already present. Two
      // entries with one name would leave it to the search order which address and tier a caller
      // gets.
      EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
      EXPECT_NE(entry.address, nullptr) << entry.name;
    }
  }
}

TEST_F(BuiltinModulesTest, TiersOfSelectedProcedures) {
  // One expected tier, found by library and procedure name. Changing how a procedure is
  // implemented may need a change to its row here.
  struct Case {
    const char* library;
    const char* name;
    ProcTier tier;
  };
  // The A and W forms of one function are separate exports and may differ in tier: CharLowerBuffW
  // is Implemented while CharLowerBuffA is Refusing. A tier must therefore be checked for the
  // exact name.
  const Case cases[] = {
      {"User32.dll", "MessageBoxW", ProcTier::Implemented},
      {"User32.dll", "MessageBoxA", ProcTier::Implemented},
      {"User32.dll", "CharLowerBuffW", ProcTier::Implemented},
      {"User32.dll", "ShowCursor", ProcTier::Implemented},
      {"User32.dll", "CreateWindowExW", ProcTier::Implemented},
      {"User32.dll", "SetTimer", ProcTier::Implemented},
      {"User32.dll", "ChangeDisplaySettingsW", ProcTier::Emulated},
      {"User32.dll", "UpdateLayeredWindow", ProcTier::Emulated},
      {"User32.dll", "CharLowerBuffA", ProcTier::Refusing},
      {"ws2_32.dll", "WSAGetLastError", ProcTier::Implemented},
      {"ws2_32.dll", "htons", ProcTier::Implemented},
      {"ws2_32.dll", "WSAStartup", ProcTier::Refusing},
      {"oleaut32.dll", "VariantInit", ProcTier::Implemented},
      {"Ole32.dll", "CoCreateInstance", ProcTier::Implemented},
      {"gdi32.dll", "GetGlyphOutlineW", ProcTier::Implemented},
      {"gdi32.dll", "TextOutW", ProcTier::Implemented},
      {"gdi32.dll", "AddFontMemResourceEx", ProcTier::Refusing},
      {"advapi32.dll", "RegOpenKeyExW", ProcTier::Refusing},
      {"ntdll.dll", "RtlGetVersion", ProcTier::Implemented},
      {"kernel32.dll", "VerifyVersionInfoW", ProcTier::Implemented},
      {"shcore.dll", "GetDpiForMonitor", ProcTier::Implemented},
      {"Ole32.dll", "CoInitializeEx", ProcTier::Emulated},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(TierOf(c.library, c.name), c.tier) << c.library << "!" << c.name;
}

TEST_F(BuiltinModulesTest, WinsockRefusesStartUpAndReportsNotInitialisedAfterwards) {
  auto* startup = Proc<decltype(WSAStartup)>("ws2_32.dll", "WSAStartup");
  auto* lastError = Proc<decltype(WSAGetLastError)>("ws2_32.dll", "WSAGetLastError");
  auto* openSocket = Proc<decltype(socket)>("ws2_32.dll", "socket");
  auto* resolve = Proc<decltype(getaddrinfo)>("ws2_32.dll", "getaddrinfo");
  ASSERT_TRUE(startup && lastError && openSocket && resolve);

  WSADATA data{};
  // WSAStartup gives its error as the return value; the check below adds that the same code is
  // also kept for WSAGetLastError.
  EXPECT_EQ(startup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
  EXPECT_EQ(lastError(), WSASYSNOTREADY);

  // After the refused start-up, opening a socket must fail as it would in a program that never
  // started Winsock. The last error changes from WSASYSNOTREADY to WSANOTINITIALISED, which shows
  // that this call set it.
  EXPECT_EQ(openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
  EXPECT_EQ(lastError(), WSANOTINITIALISED);

  addrinfo sentinel{};
  // Starts at a real object, so that the null check after the call proves that the procedure wrote
  // to the pointer.
  PADDRINFOA result = &sentinel;
  // Like WSAStartup, getaddrinfo returns its error code directly, so the code is compared with the
  // result and not with the last error.
  EXPECT_EQ(resolve("localhost", "80", nullptr, &result), WSANOTINITIALISED);
  EXPECT_EQ(result, nullptr);  // never left pointing at the caller's old value
}

TEST_F(BuiltinModulesTest, ByteOrderHelpersPutTheHighByteFirst) {
  auto* toNetwork = Proc<decltype(htons)>("ws2_32.dll", "htons");
  auto* toHost = Proc<decltype(ntohs)>("ws2_32.dll", "ntohs");
  ASSERT_TRUE(toNetwork && toHost);
  const u_short network = toNetwork(0x1234);
  unsigned char bytes[2];
  // Looks at the bytes as they lie in memory, so the check holds for either host byte order. On a
  // little-endian host htons(0x1234) is the number 0x3412, stored as 0x12 and then 0x34.
  std::memcpy(bytes, &network, 2);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  // Converting back must restore the number, whatever the host's order.
  EXPECT_EQ(toHost(network), 0x1234);
}

TEST_F(BuiltinModulesTest, ComCreationFindsNoClassAndClearsTheOutPointer) {
  auto* create = Proc<decltype(CoCreateInstance)>("ole32.dll", "CoCreateInstance");
  auto* initialise = Proc<decltype(CoInitializeEx)>("ole32.dll", "CoInitializeEx");
  auto* variantInit = Proc<decltype(VariantInit)>("oleaut32.dll", "VariantInit");
  ASSERT_TRUE(create && initialise && variantInit);

  auto* uninitialise = Proc<decltype(CoUninitialize)>("ole32.dll", "CoUninitialize");
  ASSERT_NE(uninitialise, nullptr);
  // Initialisation is counted per thread: a second call with another model is refused.
  EXPECT_EQ(initialise(nullptr, COINIT_MULTITHREADED), S_OK);
  // Asking again for the same model succeeds with S_FALSE and still counts, so it needs its own
  // CoUninitialize.
  EXPECT_EQ(initialise(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // The refused call adds nothing to the count. Three calls were made but only two counted, hence
  // the two calls to uninitialise that follow.
  EXPECT_EQ(initialise(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  uninitialise();
  uninitialise();
  // S_OK, and neither S_FALSE nor a refusal, proves that the count was back at zero and that the
  // thread may now choose the other model.
  EXPECT_EQ(initialise(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // Balances the last success, so the thread is left uninitialised for whichever test runs next on
  // it.
  uninitialise();
  int dummy = 0;
  // A non-null start value, so that the null check after the failed creation shows that the out
  // pointer was cleared.
  void* object = &dummy;
  // An interface identifier stands in the place of the class identifier, and no class is
  // registered under it.
  EXPECT_EQ(create(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);

  VARIANT value;
  // Fills the variant with a pattern that is not VT_EMPTY: vt reads 0xCDCD until VariantInit sets
  // it. Zeroed memory would pass even if the call did nothing.
  std::memset(&value, 0xCD, sizeof value);
  variantInit(&value);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(BuiltinModulesTest, RegistryReadsAsEmptyWithoutTouchingTheLastError) {
  auto* openKey = Proc<decltype(RegOpenKeyExW)>("advapi32.dll", "RegOpenKeyExW");
  auto* openKeyA = Proc<decltype(RegOpenKeyA)>("advapi32.dll", "RegOpenKeyA");
  auto* enumKey = Proc<decltype(RegEnumKeyW)>("advapi32.dll", "RegEnumKeyW");
  auto* queryValue = Proc<decltype(RegQueryValueExW)>("advapi32.dll", "RegQueryValueExW");
  ASSERT_TRUE(openKey && openKeyA && enumKey && queryValue);

  // An arbitrary marker. The registry functions hand back their error as the return value, and the
  // marker must survive all the calls up to the end of the test.
  SetLastError(1234);
  // Preset to a valid root key, so a caller that ignores the error could not go on with a stale
  // handle unnoticed: the failed open must replace it with null.
  HKEY key = HKEY_CURRENT_USER;
  EXPECT_EQ(openKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Game", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  // Set again because the call above cleared it; otherwise the check after RegOpenKeyA would pass
  // without that call writing anything.
  key = HKEY_CURRENT_USER;
  EXPECT_EQ(openKeyA(HKEY_CURRENT_USER, "Software", &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  char16_t name[64] = u"unchanged";
  EXPECT_EQ(enumKey(HKEY_LOCAL_MACHINE, 0, name, 64), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  DWORD size = 4;
  EXPECT_EQ(queryValue(HKEY_CURRENT_USER, u"Value", nullptr, nullptr, nullptr, &size),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(BuiltinModulesTest, WindowAndDrawingProceduresRefuseWithTheirFailureResults) {
  auto* createWindow = Proc<decltype(CreateWindowExW)>("User32.dll", "CreateWindowExW");
  auto* getMessage = Proc<decltype(GetMessageW)>("User32.dll", "GetMessageW");
  auto* createDib = Proc<decltype(CreateDIBSection)>("gdi32.dll", "CreateDIBSection");
  auto* glyphOutline = Proc<decltype(GetGlyphOutlineW)>("gdi32.dll", "GetGlyphOutlineW");
  auto* imeContext = Proc<decltype(ImmGetContext)>("Imm32.dll", "ImmGetContext");
  auto* dropQuery = Proc<decltype(DragQueryFileW)>("shell32.dll", "DragQueryFileW");
  ASSERT_TRUE(createWindow && getMessage && createDib && glyphOutline && imeContext && dropQuery);

  // Reset before each call whose error code is checked, so a code left by an earlier call cannot
  // satisfy the check.
  SetLastError(ERROR_SUCCESS);
  // The class name was never registered and the fixture has reset the user32 state, so creation
  // must stop at the class lookup.
  EXPECT_EQ(createWindow(0, u"Unregistered", u"Title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                         nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  // The null message pointer makes this call fail. The result matters to message loops: 0 would
  // mean WM_QUIT, and a positive value would claim that a message was written.
  EXPECT_EQ(getMessage(nullptr, nullptr, 0, 0), -1);  // an error, never a WM_QUIT or a message

  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 0, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // no width
  int dummy = 0;
  // Points at a local, so that the check below can tell a cleared pointer from one the failed call
  // left alone.
  void* bits = &dummy;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(createDib(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  GLYPHMETRICS metrics{};
  // Each pair is a fixed-point number with the fraction first, so {0, 1} is 1.0 and the matrix
  // leaves the glyph unchanged. A valid matrix keeps the null device context as the argument under
  // test.
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  EXPECT_EQ(glyphOutline(nullptr, u'A', GGO_GRAY8_BITMAP, &metrics, 0, nullptr, &identity), GDI_ERROR);

  EXPECT_EQ(imeContext(nullptr), nullptr);

  // Holds old text, so that the empty string checked below must have been written by the refused
  // query. A caller that ignores the 0 result then reads no file name left from before.
  char16_t file[8] = u"stale";
  EXPECT_EQ(dropQuery(nullptr, 0, file, 8), 0u);
  EXPECT_EQ(file[0], u'\0');
}

// The cursor code hides with "ShowCursor(FALSE) until the count is below 0"
// and shows with "ShowCursor(TRUE) until it is 0 or more"; both loops must end.
TEST_F(BuiltinModulesTest, CursorDisplayCounterEndsTheHideAndShowLoops) {
  auto* showCursor = Proc<decltype(ShowCursor)>("User32.dll", "ShowCursor");
  ASSERT_NE(showCursor, nullptr);
  EXPECT_EQ(showCursor(TRUE), 1);
  EXPECT_EQ(showCursor(TRUE), 2);
  int count = 0;
  int calls = 0;
  // Starting from 2, the calls return 1, 0 and -1, and the loop ends on the third. The limit of
  // 100 turns a counter that never falls below 0 into a failed check instead of an endless loop.
  while ((count = showCursor(FALSE)) >= 0 && ++calls < 100) {
  }
  EXPECT_EQ(count, -1);
  // The count must go on below -1 and not stop there, because each hide needs its own show to
  // cancel it.
  EXPECT_EQ(showCursor(FALSE), -2);
  calls = 0;
  // Starting from -2, the calls return -1 and then 0, where the loop ends. One show is not enough
  // after two hides.
  while ((count = showCursor(TRUE)) < 0 && ++calls < 100) {
  }
  EXPECT_EQ(count, 0);
}

TEST_F(BuiltinModulesTest, CharLowerBuffWLowerCasesTheGivenUnitsOnly) {
  auto* lower = Proc<decltype(CharLowerBuffW)>("User32.dll", "CharLowerBuffW");
  ASSERT_NE(lower, nullptr);
  struct Case {
    std::u16string text;
    // Counted in UTF-16 units and not in characters, so the surrogate pair followed by Z has
    // length 3.
    DWORD length;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"ABC xyz 123", 11, u"abc xyz 123"},
      {u"\u00C0\u00C9\u0391\u03A3\u0416", 5, u"\u00E0\u00E9\u03B1\u03C3\u0436"},  // Latin-1, Greek, Cyrillic
      {u"\uFF21\uFF22", 2, u"\uFF41\uFF42"},                                        // full-width letters
      {u"\u30A2\u3042\u6F22", 3, u"\u30A2\u3042\u6F22"},                            // kana and kanji have no case
      {u"\U00010400Z", 3, u"\U00010400z"},  // a surrogate pair is left as it is
      {u"ABCD", 2, u"abCD"},                // only the given length
      {u"ABC", 0, u"ABC"},
  };
  for (const Case& c : cases) {
    // The procedure changes the buffer in place, so each case works on a copy and the table stays
    // as written.
    std::u16string text = c.text;
    // The result is the number of units processed, which equals the given length even when no
    // letter changed or the length is 0.
    EXPECT_EQ(lower(text.data(), c.length), c.length);
    EXPECT_EQ(text, c.expected);
  }
  // With length 0 there is nothing to read, so a null buffer must be accepted and not touched.
  EXPECT_EQ(lower(nullptr, 0), 0u);
}

}  // namespace
}  // namespace standin
