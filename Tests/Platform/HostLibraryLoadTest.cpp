// LoadLibrary of a host shared library by an absolute path: loaded with the
// host loader, its procedures found by name, counted and freed; bare names,
// relative paths, missing files and files that are no library are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/PathResolver.h"
#include "standin/kernel32.h"
#include "standin/module.h"

namespace {

using namespace standin;
namespace fs = std::filesystem;

// A fixture copies a stub shared library into a fresh temporary folder under a .dll name, and the
// tests pass paths to it through LoadLibraryW, checking handles, procedures and last errors.
// Handles live in a module registry that outlasts a single test, so teardown resets it before
// deleting the folder. Seven and its one-entry export table make a built-in module that competes
// with a file of the same name.
int WINAPI Seven() { return 7; }
const ProcExport kFakeExports[] = {{"Seven", ToProc(&Seven), ProcTier::Implemented}};
const ModuleDefinition kFakeModule{u"HostLoadFake.dll", kFakeExports, 1};

class HostLibraryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/host-library-XXXXXX";
    // mkdtemp writes the final name over the six X characters, so the pattern has to be a writable
    // array rather than a string literal.
    folder_ = mkdtemp(pattern);
    library_ = folder_ + "/Core.dll";
    fs::copy_file(std::string(PLAYER_LIVE2D_STUB_DIR) + "/Live2DCoreStub_full.so", library_);
  }
  void TearDown() override {
    ResetModuleRegistry();
    fs::remove_all(folder_);
  }
  std::string folder_;
  std::string library_;
};

TEST_F(HostLibraryLoadTest, AnAbsolutePathLoadsTheHostLibrary) {
  const std::u16string path = core::HostPathToWindows(library_);
  HMODULE module = LoadLibraryW(path.c_str());
  ASSERT_NE(module, nullptr);
  FARPROC version = GetProcAddress(module, "csmGetVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(FromProc<int (*)()>(version)(), 1);
  EXPECT_EQ(FromProc<int (*)()>(GetProcAddress(module, "csmResetDrawableDynamicFlags"))(), 36);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "csmMissing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // By Win32 convention a name pointer this small is an ordinal, not a string; ordinal 1 must find
  // nothing here.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(1))), nullptr);

  char16_t name[512] = {};
  ASSERT_GT(GetModuleFileNameW(module, name, 512), 0u);
  EXPECT_EQ(std::u16string(name), path);

  // Other spellings of the same file: the host form, forward slashes, any
  // letter case. Each load is counted; the last free unloads.
  std::u16string upper = path;
  // Folder names change case too, so on a case-sensitive file system this spelling loads only if
  // the path is matched without regard to case.
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  for (const std::u16string& other : {std::u16string(library_.begin(), library_.end()), upper}) {
    HMODULE again = LoadLibraryW(other.c_str());
    EXPECT_EQ(again, module);
  }
  // The first load and the two in the loop make three references, so three frees succeed and the
  // fourth fails.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetProcAddress(module, "csmGetVersion"), nullptr);
}

TEST_F(HostLibraryLoadTest, OnlyAbsolutePathsToRealLibrariesReachTheHostLoader) {
  std::ofstream(folder_ + "/Text.dll") << "not a library";
  const fs::path current = fs::current_path();
  // Core.dll really exists in this folder, so the first three cases are refused for the form of
  // their path, not for a missing file.
  fs::current_path(folder_);
  struct Case {
    std::u16string name;
    DWORD error;
  } cases[] = {
      {u"Core.dll", ERROR_MOD_NOT_FOUND},      // bare name in the current folder
      {u".\\Core.dll", ERROR_MOD_NOT_FOUND},   // relative path
      {u"sub/../Core.dll", ERROR_MOD_NOT_FOUND},
      {core::HostPathToWindows(folder_ + "/Missing.dll"), ERROR_MOD_NOT_FOUND},
      {core::HostPathToWindows(folder_ + "/Text.dll"), ERROR_BAD_EXE_FORMAT},
      {u"C:\\windows\\Core.dll", ERROR_MOD_NOT_FOUND},  // only the drive Z: exists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    // Clears the code left by the previous case, which could otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The working directory belongs to the whole process and must be restored before teardown
  // deletes the folder.
  fs::current_path(current);
}

TEST_F(HostLibraryLoadTest, ARegisteredModuleNameWinsOverAFile) {
  RegisterModule(kFakeModule);
  // The copy is a loadable library that exports csmGetVersion, so failing to find that name below
  // proves the file was not used.
  fs::copy_file(library_, folder_ + "/HostLoadFake.dll");
  HMODULE module = LoadLibraryW(core::HostPathToWindows(folder_ + "/HostLoadFake.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module, GetModuleHandleW(u"HostLoadFake.dll"));
  EXPECT_NE(GetProcAddress(module, "Seven"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "csmGetVersion"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(HostLibraryLoadTest, ResetUnloadsHostLibraries) {
  HMODULE module = LoadLibraryW(core::HostPathToWindows(library_).c_str());
  ASSERT_NE(module, nullptr);
  // One reference is still held here; the reset drops the module regardless, and the old handle
  // stops working.
  ResetModuleRegistry();
  EXPECT_EQ(GetProcAddress(module, "csmGetVersion"), nullptr);
  EXPECT_FALSE(FreeLibrary(module));
}

}  // namespace
