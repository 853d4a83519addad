// The fixture of the variable tests: every global that the variable layer
// reads back to its start-up state around each test, a fresh live store,
// and helpers for databases and reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../Data/DatabaseTestSupport.h"
#include "DxWindow.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/MessageRecord.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/SoundManager.h"

using namespace GameRuntime;

class VariablesTest : public DatabaseTestBase {
 protected:
  void SetUp() override {
    DatabaseTestBase::SetUp();
    ResetRuntime();
  }
  void TearDown() override {
    ResetRuntime();
    DatabaseTestBase::TearDown();
  }

  static void ResetRuntime() {
    CommonEvents_ResetForTests();
    GameRandom_ResetForTests();
    GameMap_ResetForTests();
    FrameTiming_ResetForTests();
    SoundManager_ResetForTests();
    MessageRecord_ResetForTests();
    IniSettings_ResetForTests();
    GraphicsReload_ResetForTests();
    Downloader_ResetForTests();
    GameLib::Window_ResetForTests();
    // A game in an active window, as it runs without a window record yet.
    GameLib::WindowState.windowMode = 1;
    GameLib::WindowState.active = 1;
    SystemState_ResetForTests();
    Interpreter_ResetForTests();
    DebugText_ResetForTests();
    g_Shell.testPlay = 0;
    ResetLiveVariables();
  }

  // A system database whose types 14-23 have the given row counts, so that
  // a fresh store gets sets of those lengths.
  static void SizeSets(const std::vector<std::int32_t>& rows) {
    while (SystemDatabase.TypeCount() < 14) AddType(SystemDatabase, {1000}, 0);
    for (std::int32_t count : rows) AddType(SystemDatabase, {1000}, count);
  }

  static Game_Variables& Store() { return LiveVariables(); }

  static std::size_t Reports() { return ErrorReport_Entries().size(); }
  static const ErrorReportEntry& LastReport() { return ErrorReport_Entries().back(); }
};
