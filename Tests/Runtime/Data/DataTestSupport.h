// Puts the runtime's global state that the data tests touch back to its
// start-up values before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/RunState.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/ProgramVersion.h"

using namespace GameRuntime;

class RuntimeDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }

  static void ResetAll() {
    MessageLanguage_Reset();
    MessageCatalog_Reset();
    ErrorReport_Reset();
    RunState_ResetForTests();
    ProgramVersion_Reset();
    RuntimeText_ResetForTests();
    RuntimeHelpers_ResetForTests();
    RuntimeGlobals_ResetForTests();
  }

  // The Windows form of a host folder with "/" separators and a trailing
  // "/", as the shell keeps its game folder.
  static std::string ShellFolder(const std::u16string& windowsPath) {
    std::string folder = WideToUtf8(windowsPath.c_str());
    for (char& c : folder)
      if (c == '\\') c = '/';
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
  }
};
