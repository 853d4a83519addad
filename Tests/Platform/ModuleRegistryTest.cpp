#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/PathResolver.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/winnls.h"

namespace {

using namespace standin;

int WINAPI Twice(int value) { return value * 2; }
int WINAPI Thrice(int value) { return value * 3; }

const ProcExport kFakeExports[] = {
    {"Twice", ToProc(&Twice), ProcTier::Implemented},
    {"Absent", nullptr, ProcTier::Refusing},
};
const ModuleDefinition kFakeModule{u"FakeLib.dll", kFakeExports, 2};
const ProcExport kOtherExports[] = {{"Twice", ToProc(&Thrice), ProcTier::Emulated}};
const ModuleDefinition kReplacement{u"fakelib.DLL", kOtherExports, 1};
const ModuleDefinition kLowerOle{u"ole32.dll", kFakeExports, 1};

class ModuleRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModule(kFakeModule); }
  void TearDown() override { ResetModuleRegistry(); }
};

TEST_F(ModuleRegistryTest, MissingModulesAndProceduresGiveNullAndTheLastError) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleHandleA("NoSuchLibrary"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE module = LoadLibraryW(u"FakeLib.dll");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"Missing", "twice", "Absent"}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  // Procedure names are exact; an ordinal finds nothing.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(std::uintptr_t{1})), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  auto twice = FromProc<int(WINAPI*)(int)>(GetProcAddress(module, "Twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(FindProcExport(module, "Twice")->tier, ProcTier::Implemented);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleRegistryTest, NamesMatchWithoutCaseOrExtensionAndLoadsAreCounted) {
  HMODULE first = LoadLibraryW(u"FakeLib.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLibraryA("FAKELIB"), first);
  EXPECT_EQ(LoadLibraryW(u"Z:\\windows\\system32\\fakelib.DLL"), first);
  EXPECT_EQ(GetModuleHandleW(u"fakelib.dll"), first);
  EXPECT_EQ(LoadLibraryW(u"fakelib."), nullptr);  // a trailing dot: no ".dll" added

  // Three loads: the module stays until the third free.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"FakeLib.dll"), first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"FakeLib.dll"), nullptr);
  EXPECT_EQ(GetProcAddress(first, "Twice"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(first));
  // Loading again gives the same handle.
  EXPECT_EQ(LoadLibraryW(u"fakelib"), first);

  // "ole32.dll" and "Ole32.dll" are one module.
  RegisterModule(kLowerOle);
  HMODULE ole = LoadLibraryW(u"Ole32.dll");
  ASSERT_NE(ole, nullptr);
  EXPECT_EQ(LoadLibraryW(u"ole32.dll"), ole);
  EXPECT_NE(ole, first);
}

// Loads, look-ups and frees from several threads keep one reference count:
// after as many frees as loads the module is no longer loaded.
TEST_F(ModuleRegistryTest, LoadsAndFreesFromSeveralThreadsBalance) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        HMODULE module = LoadLibraryW(u"fakelib");
        auto twice = FromProc<int(WINAPI*)(int)>(GetProcAddress(module, "Twice"));
        if (module == nullptr || twice == nullptr || twice(i) != 2 * i || GetModuleHandleW(u"FAKELIB.DLL") != module)
          ++failures;
        if (!FreeLibrary(module)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(GetModuleHandleW(u"FakeLib.dll"), nullptr);
}

TEST_F(ModuleRegistryTest, HiddenReplacedAndRemovedModules) {
  SetModuleHidden(u"fakelib", true);
  EXPECT_EQ(LoadLibraryW(u"FakeLib.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetModuleHidden(u"FAKELIB.DLL", false);
  HMODULE module = LoadLibraryW(u"FakeLib.dll");
  ASSERT_NE(module, nullptr);

  // A second registration under the same name replaces the exports.
  RegisterModule(kReplacement);
  auto proc = FromProc<int(WINAPI*)(int)>(GetProcAddress(module, "Twice"));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc(5), 15);

  EXPECT_TRUE(UnregisterModule(u"FakeLib.dll"));
  EXPECT_FALSE(UnregisterModule(u"FakeLib.dll"));
  EXPECT_EQ(GetProcAddress(module, "Twice"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"FakeLib.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleRegistryTest, ExecutableModuleAndItsFileName) {
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), self);

  char host[4096];
  const ssize_t n = readlink("/proc/self/exe", host, sizeof host);
  ASSERT_GT(n, 0);
  std::u16string expected = u"Z:" + core::Utf8ToWide(std::string_view(host, static_cast<std::size_t>(n)));
  for (char16_t& c : expected)
    if (c == u'/') c = u'\\';

  char16_t buffer[4096];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4096), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  char narrow[4096];
  EXPECT_EQ(GetModuleFileNameA(self, narrow, 4096), expected.size());
  EXPECT_EQ(core::Utf8ToWide(narrow), expected);

  // Too small: cut to size - 1 units and terminated, the size returned.
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), expected.substr(0, 4));
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The A form is cut in the same way.
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(narrow), core::WideToUtf8(expected.substr(0, 4)));
  // The executable exports nothing.
  EXPECT_EQ(GetProcAddress(self, "main"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

// A stand-in module's file name is in the system folder; in the ANSI form a
// name that does not fit is cut before a whole character, never inside a
// double-byte one, and a name that just fits is returned whole.
TEST_F(ModuleRegistryTest, AnsiModuleFileNameIsCutAtWholeCharacters) {
  SetSystemLanguageForTests(SystemLanguage::Japanese);
  ASSERT_EQ(GetACP(), 932u);
  static const ModuleDefinition kJapanese{u"\u30bb\u30fc\u30d6.dll", kFakeExports, 1};
  RegisterModule(kJapanese);
  HMODULE module = LoadLibraryW(u"\u30bb\u30fc\u30d6");
  ASSERT_NE(module, nullptr);
  // "Z:\windows\system32\" (20 bytes), three double-byte characters, ".dll".
  const std::string full = std::string("Z:\\windows\\system32\\") + "\x83\x5A\x81\x5B\x83\x75" + ".dll";
  ASSERT_EQ(full.size(), 30u);
  struct Case {
    DWORD size;
    DWORD result;
    std::size_t kept;  // bytes written before the terminator
    DWORD error;
  };
  const Case cases[] = {
      {31, 30, 30, ERROR_SUCCESS},
      {30, 30, 29, ERROR_INSUFFICIENT_BUFFER},
      {24, 24, 22, ERROR_INSUFFICIENT_BUFFER},  // the second character would need bytes 23 and 24
      {23, 23, 22, ERROR_INSUFFICIENT_BUFFER},
      {22, 22, 20, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameA(module, buffer, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(std::string(buffer), full.substr(0, c.kept));
    EXPECT_EQ(buffer[c.size], 'x');  // nothing past the caller's size
  }
  EXPECT_TRUE(FreeLibrary(module));
  SetSystemLanguageForTests(SystemLanguage::FromEnvironment);
}

}  // namespace
