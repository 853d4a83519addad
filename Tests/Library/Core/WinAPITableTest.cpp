// The run-time function table: loading by name through the stand-in's
// registry, missing modules, the DPI guard, release, and COM creation on
// behalf of loader threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DxChar.h"
#include "DxWinAPI.h"
#include "RuDSyncLoad.h"
#include "standin/module.h"
#include "Support/LoaderThreads.h"

namespace {

using namespace GameLib;
using namespace standin;

// The character layer decodes through the table too: its code-page tables
// are forgotten around each test, so that none is built from a missing
// kernel32 and kept for later tests.
class WinAPITableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinAPI_ReleaseFunctions();
    ResetModuleRegistry();
    Char_ResetForTests();
  }
  void TearDown() override {
    WinAPI_ReleaseFunctions();
    ResetModuleRegistry();
    Char_ResetForTests();
  }
};

// Counts the procedure pointers of the table that are set.
int CountLoadedProcedures() {
  int count = 0;
#define COUNT_PROC(name) count += WinAPIData.name##Func != nullptr ? 1 : 0;
#define COUNT_LIBRARY(id, file, procs, always) procs(COUNT_PROC)
  GAMELIB_WINAPI_LIBRARIES(COUNT_LIBRARY)
#undef COUNT_LIBRARY
#undef COUNT_PROC
  return count;
}

int CountProcedures() {
  int count = 0;
#define COUNT_PROC(name) ++count;
#define COUNT_LIBRARY(id, file, procs, always) procs(COUNT_PROC)
  GAMELIB_WINAPI_LIBRARIES(COUNT_LIBRARY)
#undef COUNT_LIBRARY
#undef COUNT_PROC
  return count;
}

TEST_F(WinAPITableTest, LoadsEveryRegisteredProcedureByNameAndLeavesTheOptionalLibrariesNull) {
  ASSERT_EQ(CountProcedures(), 365);
  EXPECT_EQ(WinAPI_LoadFunctions(), 0);
  EXPECT_EQ(WinAPIData.TableLoaded, 1);
  EXPECT_EQ(WinAPIData.WideUsable, 1);

  // The pointers are the stand-in's own procedures.
  EXPECT_EQ(WinAPIData.GetCurrentDirectoryWFunc, &standin::GetCurrentDirectoryW);
  EXPECT_EQ(WinAPIData.timeGetTimeFunc, &standin::timeGetTime);
  EXPECT_EQ(WinAPIData.MessageBoxWFunc, &standin::MessageBoxW);
  // "ole32.dll" and "Ole32.dll" are two loads of the same module.
  EXPECT_NE(WinAPIData.Ole32DLL, nullptr);
  EXPECT_EQ(WinAPIData.Ole32SecondDLL, WinAPIData.Ole32DLL);
  EXPECT_EQ(WinAPIData.PropVariantClearFunc, &standin::PropVariantClear);

  // Media Foundation (built with FFmpeg), Uniscribe and the DPI procedures
  // are offered; the other optional libraries are not registered: 1 + 2
  // procedures.
  EXPECT_NE(WinAPIData.MfplatDLL, nullptr);
  EXPECT_NE(WinAPIData.MfreadwriteDLL, nullptr);
  EXPECT_EQ(WinAPIData.PropsysDLL, nullptr);
  EXPECT_NE(WinAPIData.Usp10DLL, nullptr);
  EXPECT_NE(WinAPIData.ShcoreDLL, nullptr);
  EXPECT_EQ(WinAPIData.DwmapiDLL, nullptr);
  EXPECT_EQ(WinAPIData.SetProcessDpiAwarenessFunc, &standin::SetProcessDpiAwareness);
  EXPECT_EQ(CountLoadedProcedures(), 365 - 3);

  // A second load changes nothing.
  const HMODULE kernel = WinAPIData.Kernel32DLL;
  EXPECT_EQ(WinAPI_LoadFunctions(), 0);
  EXPECT_EQ(WinAPIData.Kernel32DLL, kernel);
}

TEST_F(WinAPITableTest, AMissingModuleLeavesItsPointersNullAndCallersSurvive) {
  SetModuleHidden(u"User32.dll", true);
  SetModuleHidden(u"gdi32.dll", true);
  WinAPI_LoadFunctions();
  EXPECT_EQ(WinAPIData.User32DLL, nullptr);
  EXPECT_EQ(WinAPIData.MessageBoxWFunc, nullptr);
  EXPECT_EQ(WinAPIData.CreateWindowExWFunc, nullptr);
  EXPECT_EQ(WinAPIData.Gdi32DLL, nullptr);
  EXPECT_EQ(WinAPIData.TextOutWFunc, nullptr);
  EXPECT_NE(WinAPIData.Kernel32DLL, nullptr);
  EXPECT_EQ(CountLoadedProcedures(), 365 - 3 - 139 - 39);

  // The wrappers report their failure results without calling anything.
  EXPECT_EQ(WinAPI_MessageBox(nullptr, u"text", u"caption", 0), 0);
  EXPECT_EQ(WinAPI_SetWindowText(nullptr, u"title"), FALSE);
  EXPECT_EQ(WinAPI_CreateWindowEx(0, u"class", u"title", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(WinAPI_TextOut(nullptr, 0, 0, u"abc", 3), FALSE);
  EXPECT_EQ(WinAPI_EnumFontFamiliesEx(nullptr, nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(WinAPI_CharLowerBuff(nullptr, 0), 0u);
  char16_t text[] = u"AbC";
  EXPECT_EQ(WinAPI_CharLowerBuff(text, 3), 3u);  // the library's own lower-casing
  EXPECT_EQ(std::u16string(text), u"abc");
}

TEST_F(WinAPITableTest, WithoutKernel32TheWideProbeFailsAndStringHelpersUseTheLibrary) {
  SetModuleHidden(u"kernel32.dll", true);
  WinAPI_LoadFunctions();
  EXPECT_EQ(WinAPIData.Kernel32DLL, nullptr);
  EXPECT_EQ(WinAPIData.GetCurrentDirectoryWFunc, nullptr);
  EXPECT_EQ(WinAPIData.WideUsable, 0);
  EXPECT_EQ(WinAPI_lstrlen(u"four"), 4);
  EXPECT_LT(WinAPI_lstrcmp(u"abc", u"abd"), 0);
  EXPECT_EQ(WinAPI_lstrcmp(u"abc", u"abc"), 0);
  char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(WinAPI_lstrcpyn(buffer, u"abcdef", 4), buffer);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(WinAPI_lstrcpy(buffer, u"xyz"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"xyz");
  EXPECT_EQ(WinAPI_CreateFile(u"Z:\\tmp\\a", 0, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(WinAPI_GetCurrentDirectory(0, nullptr), 0u);
}

// ---- The DPI guard ----------------------------------------------------------------------

int g_dpiCalls = 0;
PROCESS_DPI_AWARENESS g_dpiValue = PROCESS_DPI_UNAWARE;
HRESULT WINAPI FakeSetProcessDpiAwareness(PROCESS_DPI_AWARENESS value) {
  ++g_dpiCalls;
  g_dpiValue = value;
  return S_OK;
}
const ProcExport kShcoreExports[] = {
    {"SetProcessDpiAwareness", ToProc(&FakeSetProcessDpiAwareness), ProcTier::Emulated}};
const ModuleDefinition kShcore{u"shcore.dll", kShcoreExports, 1};

TEST_F(WinAPITableTest, TheGuardLoadsOnceAndAsksForSystemDpiAwarenessWhenTheProcedureExists) {
  g_dpiCalls = 0;
  RegisterModule(kShcore);
  WinAPI_EnsureLoaded();
  EXPECT_EQ(WinAPIData.TableLoaded, 1);
  EXPECT_NE(WinAPIData.ShcoreDLL, nullptr);
  EXPECT_EQ(WinAPIData.GetDpiForMonitorFunc, nullptr);  // not exported by the fake
  EXPECT_EQ(g_dpiCalls, 1);
  EXPECT_EQ(g_dpiValue, PROCESS_SYSTEM_DPI_AWARE);
  WinAPI_EnsureLoaded();
  EXPECT_EQ(g_dpiCalls, 1);

  // Loading without the guard does not touch DPI awareness.
  WinAPI_ReleaseFunctions();
  WinAPI_LoadFunctions();
  EXPECT_EQ(g_dpiCalls, 1);
}

TEST_F(WinAPITableTest, ReleaseFreesEveryLoadOnceAndASecondReleaseDoesNothing) {
  // The test holds its own reference to kernel32: a release that freed the
  // libraries twice would take it away.
  const HMODULE own = LoadLibraryW(u"kernel32.dll");
  ASSERT_NE(own, nullptr);
  WinAPI_LoadFunctions();
  ASSERT_NE(GetModuleHandleW(u"User32.dll"), nullptr);

  EXPECT_EQ(WinAPI_ReleaseFunctions(), 0);
  EXPECT_EQ(WinAPIData.TableLoaded, 0);
  EXPECT_EQ(WinAPIData.WideUsable, 0);
  EXPECT_EQ(WinAPIData.Kernel32DLL, nullptr);
  EXPECT_EQ(WinAPIData.Ole32SecondDLL, nullptr);
  EXPECT_EQ(CountLoadedProcedures(), 0);
  EXPECT_EQ(GetModuleHandleW(u"User32.dll"), nullptr);   // loaded only by the table
  EXPECT_EQ(GetModuleHandleW(u"ole32.dll"), nullptr);    // both of its loads freed
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), own);

  EXPECT_EQ(WinAPI_ReleaseFunctions(), 0);
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), own);
  EXPECT_TRUE(FreeLibrary(own));

  // The table loads again after a release.
  WinAPI_LoadFunctions();
  EXPECT_EQ(WinAPIData.TableLoaded, 1);
  EXPECT_NE(WinAPIData.CreateFileWFunc, nullptr);
}

// ---- COM creation for loader threads --------------------------------------------------------

struct CoCreateCall {
  int count = 0;
  CLSID classId{};
  IID iid{};
  IUnknown* outer = nullptr;
  DWORD context = 0;
  LPVOID* object = nullptr;
};
CoCreateCall g_coCreate;
HRESULT WINAPI FakeCoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
  ++g_coCreate.count;
  g_coCreate.classId = classId;
  g_coCreate.iid = iid;
  g_coCreate.outer = outer;
  g_coCreate.context = context;
  g_coCreate.object = object;
  *object = &g_coCreate;
  return S_FALSE;
}
const ProcExport kOleExports[] = {{"CoCreateInstance", ToProc(&FakeCoCreateInstance), ProcTier::Emulated}};
const ModuleDefinition kOle{u"ole32.dll", kOleExports, 1};

const CLSID kClassId{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID kInterfaceId{0x99AABBCC, 0xDDEE, 0xFF00, {8, 7, 6, 5, 4, 3, 2, 1}};
IUnknown* const kOuter = reinterpret_cast<IUnknown*>(0x1234);
void* g_loaderObject = nullptr;
std::atomic<HRESULT> g_loaderResult{E_FAIL};
std::atomic<int> g_loaderDone{0};
void CoCreateOnLoader(ASyncLoadData*) {
  g_loaderResult = WinAPI_CoCreateInstanceASync(kClassId, kOuter, 4, kInterfaceId, &g_loaderObject, 1);
  g_loaderDone = 1;
}

// A loader thread's creation is handed to the main thread and made there.
HRESULT CoCreateFromALoaderThread(void** object) {
  ASyncLoad_ResetForTests();
  EXPECT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  EXPECT_EQ(ASyncLoad_SetupThreads(2), 0);
  g_loaderObject = nullptr;
  g_loaderResult = E_FAIL;
  g_loaderDone = 0;
  ASyncLoadData* job = ASyncLoad_AllocData(0);
  job->Function = &CoCreateOnLoader;
  EXPECT_EQ(ASyncLoad_QueueData(job), 0);
  testsupport::ServeLoadersUntil([&] { return g_loaderDone != 0; });
  EXPECT_EQ(g_loaderDone, 1);
  ASyncLoad_ResetForTests();
  *object = g_loaderObject;
  return g_loaderResult;
}

TEST_F(WinAPITableTest, CoCreateInstanceASyncPassesTheIdsByValueOnBothPaths) {
  RegisterModule(kOle);
  const CLSID& classId = kClassId;
  const IID& iid = kInterfaceId;
  IUnknown* outer = kOuter;
  for (int onLoaderThread : {0, 1}) {
    SCOPED_TRACE(onLoaderThread);
    g_coCreate = {};
    void* object = nullptr;
    const HRESULT result = onLoaderThread != 0 ? CoCreateFromALoaderThread(&object)
                                               : WinAPI_CoCreateInstanceASync(classId, outer, 4, iid, &object, 0);
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(g_coCreate.count, 1);
    EXPECT_TRUE(g_coCreate.classId == classId);
    EXPECT_TRUE(g_coCreate.iid == iid);
    EXPECT_EQ(g_coCreate.outer, outer);
    EXPECT_EQ(g_coCreate.context, 4u);
    EXPECT_EQ(object, &g_coCreate);
  }
}

TEST_F(WinAPITableTest, CoCreateInstanceASyncWithoutOle32FailsWithoutCalling) {
  SetModuleHidden(u"ole32.dll", true);
  void* object = nullptr;
  const CLSID id{};
  EXPECT_TRUE(FAILED(WinAPI_CoCreateInstanceASync(id, nullptr, 1, id, &object, 0)));
  EXPECT_TRUE(FAILED(WinAPI_CoCreateInstanceASync(id, nullptr, 1, id, &object, 1)));
  EXPECT_EQ(object, nullptr);
}

}  // namespace
