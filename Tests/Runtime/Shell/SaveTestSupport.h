// A small game for the save tests: a game folder with the three databases
// (system type 0 naming two maps, types 14-23 sizing the variables; a
// variable database of one int and one string field), two map files, the
// title "Save Test", the live game set up on map 1, and a clean save cache;
// without a screen, or on the headless screen with images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SaveFile.h"
#include "ShellTestSupport.h"
#include "Support/DataFileWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/GameFolderFixture.h"
#include "Support/ImageFileWriter.h"
#include "Support/MapWriter.h"
#include "Support/SaveFileWriter.h"

namespace savetest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr const char* kTitle = "Save Test";
inline constexpr std::int32_t kVariableCount = 20;

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline testsupport::DbTypeSpec IntType(std::int32_t rows, std::vector<std::int32_t> codes = {1000}) {
  testsupport::DbTypeSpec type;
  type.codes = std::move(codes);
  for (std::int32_t r = 0; r < rows; ++r) {
    testsupport::DbRowSpec row;
    for (std::int32_t code : type.codes) {
      if (code >= 2000)
        row.strings.push_back("s" + std::to_string(r));
      else
        row.ints.push_back(r);
    }
    type.rows.push_back(row);
  }
  return type;
}

inline testsupport::DbDefSpec Def(const std::string& name, std::size_t fields, std::size_t rows) {
  testsupport::DbDefSpec def;
  def.name = name;
  for (std::size_t f = 0; f < fields; ++f) def.fieldNames.push_back(name + "f" + std::to_string(f));
  for (std::size_t r = 0; r < rows; ++r) def.dataNames.push_back(name + "d" + std::to_string(r));
  return def;
}

// The variable database as the game defines it, in the save's layout.
inline std::vector<testsupport::DbTypeSpec> SavedVariableDb(std::int32_t value) {
  testsupport::DbTypeSpec type = IntType(2, {1000, 2000});
  type.layout = testsupport::DbRecordLayout::Extended;
  type.rows[1].ints[0] = value;
  return {type};
}

// `Base` is the shell fixture beneath: without a screen, or with the
// library started on the headless host.
template <class Base>
class SaveGameTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    GameRuntime::SaveCache_Reset();
    GameRuntime::LivePictures_ResetForTests();
    GameRuntime::GameParty() = GameRuntime::Game_Player();
    using namespace testsupport;
    std::string root = GameRuntime::WideToUtf8(folder.WindowsPath().c_str());
    for (char& c : root)
      if (c == '\\') c = '/';
    if (root.back() != '/') root += '/';
    GameRuntime::g_Shell.exeFolder = root;
    GameRuntime::g_Shell.dataFolderName = root + "Data/";  // the loaders read below the current folder
    GameRuntime::g_Shell.basePath = root + "Data/";
    folder.MakeFolder("Save");
    GameRuntime::GameBasicSettings().texts[GameRuntime::BasicSettings::kGameTitle] = kTitle;

    // System database: type 0 the maps (file name, three ints), 1-13 one
    // row each, 14-23 the variable sets.
    std::vector<DbTypeSpec> system;
    DbTypeSpec maps = IntType(0, {2000, 1000, 1001, 1002});
    for (const char* file : {"Map000.mps", "Map001.mps"}) {
      DbRowSpec row;
      row.strings = {file};
      row.ints = {0, 0, 0};
      maps.rows.push_back(row);
    }
    system.push_back(maps);
    std::vector<DbDefSpec> systemDefs = {Def("Maps", 4, 2)};
    for (int t = 1; t < 24; ++t) {
      system.push_back(IntType(t >= 14 ? kVariableCount : 1));
      systemDefs.push_back(Def("S" + std::to_string(t), 1, t >= 14 ? kVariableCount : 1));
    }
    WriteDb(GameRuntime::kSystemDatabaseBase, system, systemDefs);
    WriteDb(GameRuntime::kUserDatabaseBase, {IntType(1)}, {Def("U", 1, 1)});
    WriteDb(GameRuntime::kVariableDatabaseBase, {IntType(2, {1000, 2000})}, {Def("V", 2, 2)});
    for (const char* file : {"Data/Map000.mps", "Data/Map001.mps"})
      folder.WriteFile(file, AsText(MakeMapFile(MapOf())));

    GameRuntime::LoadDatabases(false);
    GameRuntime::LinkDatabases();
    GameRuntime::ResetLiveVariables();
    GameRuntime::LiveVariables().systemState = &GameRuntime::LiveSystemState();
    GameRuntime::RunState().mode = GameRuntime::kGameModeRunning;
    GameRuntime::CurrentMap().Setup(1);
    ASSERT_EQ(GameRuntime::CurrentMap().events.size(), 2u);
  }
  void TearDown() override {
    GameRuntime::SaveFile_SetSeedsForTests(std::nullopt);
    GameRuntime::ReplayState_ResetForTests();
    GameRuntime::SaveCache_Reset();
    GameRuntime::GameParty() = GameRuntime::Game_Player();
    GameRuntime::LivePictures_ResetForTests();
    Base::TearDown();
  }

  // A 4 x 3 map, layer 0 all chip 0 with chip 3 at (1, 1), and two events.
  static testsupport::MapSpec MapOf() {
    testsupport::MapSpec map;
    map.width = 4;
    map.height = 3;
    map.cells.assign(3 * 4 * 3, GameRuntime::MapData::kEmptyCell);
    for (int i = 0; i < 12; ++i) map.cells[static_cast<std::size_t>(i)] = 0;
    map.cells[1 * 3 + 1] = 3;
    for (std::int32_t n = 0; n < 2; ++n) {
      testsupport::MapEventSpec event;
      event.number = n;
      event.name = "ev" + std::to_string(n);
      event.x = n;
      event.pages.resize(1);
      event.pages[0].commands = {testsupport::CommandSpec{}};
      map.events.push_back(event);
    }
    return map;
  }

  void WriteDb(const char* base, const std::vector<testsupport::DbTypeSpec>& types,
               const std::vector<testsupport::DbDefSpec>& defs) {
    folder.WriteFile(std::string("Data/") + base + ".dat",
                     AsText(testsupport::DbContentsFile(types, 0xC1, testsupport::DataFileOptions{})));
    folder.WriteFile(std::string("Data/") + base + ".project", AsText(testsupport::DbProjectFile(defs, 0xC1)));
  }

  // A whole save of this game in the layout of `version`, normal variable
  // 1 holding `value`.
  static testsupport::SaveFileSpec SaveSpec(std::int16_t version, std::int32_t value) {
    testsupport::SaveFileSpec s;
    s.version = version;
    s.title = kTitle;
    s.map.mapId = 1;
    s.map.width = 4;
    s.map.height = 3;
    s.map.events.resize(2);
    s.variables.maps = {};
    s.variables.sets.assign(10, {});
    s.variables.sets[0].assign(kVariableCount, 0);
    s.variables.sets[0][1] = value;
    s.variables.strings.assign(kVariableCount, "");
    s.variables.strings[2] = "text";
    s.party.leader.id = -2;
    for (std::size_t i = 0; i < s.party.followers.size(); ++i)
      s.party.followers[i].id = -3 - static_cast<std::int32_t>(i);
    s.variableDb = SavedVariableDb(value);
    return s;
  }

  static std::int32_t Variable(std::int32_t index) { return GameRuntime::LiveVariables().GetIntValue(2000000 + index); }

  static std::size_t Reports() { return GameRuntime::ErrorReport_Entries().size(); }

  testsupport::GameFolderFixture folder;
};

using SaveGameTest = SaveGameTestOn<shelltest::ShellTest>;

// The small game on the headless screen, its files read by names below the
// current folder as in a running game.
class SaveGameOnScreenTest : public SaveGameTestOn<shelltest::ShellScreenTest> {
 protected:
  void SetUp() override {
    SaveGameTestOn::SetUp();
    startFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder.Root());
    GameRuntime::g_Shell.dataFolderName = "Data/";
    GameRuntime::PictureImageCache_ResetForTests();
  }
  void TearDown() override {
    GameRuntime::LivePictures().Clear(true);
    std::filesystem::current_path(startFolder_);
    SaveGameTestOn::TearDown();
  }
  // A 16 x 16 grey image in the data folder.
  void WriteImage(const std::string& name) {
    testsupport::PngSpec image;
    image.width = image.height = 16;
    image.colorType = 0;
    image.rows.assign(16, testsupport::Bytes(16, 0x80));
    const testsupport::Bytes png = testsupport::BuildPng(image);
    folder.WriteFile("Data/" + name, std::string(png.begin(), png.end()));
  }

  std::filesystem::path startFolder_;
};

}  // namespace savetest
