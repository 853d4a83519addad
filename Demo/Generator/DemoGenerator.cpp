// Builds the demo game from its text sources:
//
//   demo_generator <sources folder> <output folder>
//
// writes <output>/Folder/Data/... (the game as a data folder) and
// <output>/Archive/Data.velk (the same files in one archive), each with a
// Game.ini and ready for the player program placed beside it. The game files are made by the
// test-side fixture writers, so the demo is built from the same format
// descriptions the tests check the readers against.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DemoAssets.h"
#include "DemoText.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/DxArchiveWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/MapWriter.h"
#include "Support/TilesetWriter.h"

namespace fs = std::filesystem;

namespace {

using GameFiles = std::vector<std::pair<std::string, demo::Bytes>>;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw demo::SourceError("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const demo::Bytes& bytes) {
  fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::rename(temporary, path);
}

testsupport::DbTypeSpec Type(std::vector<std::int32_t> codes) {
  testsupport::DbTypeSpec type;
  type.codes = std::move(codes);
  return type;
}

testsupport::DbDefSpec Names(std::string name, std::vector<std::string> fields) {
  testsupport::DbDefSpec def;
  def.name = std::move(name);
  def.fieldNames = std::move(fields);
  return def;
}

// The system database. Field codes: 1000 + k an int slot, 2000 + k a
// string slot. Types: 0 maps (file, BGM, BGS, loop), 1-3 BGM, BGS and SE
// (file, volume, tempo, loop start), 7 the start position (map, x, y),
// 8 character graphics, 10 window images (file, frames), 11 transition
// masks (file), 12 text colours (red, green, blue); the rest empty.
std::pair<demo::Bytes, demo::Bytes> SystemDatabase(const demo::DemoGame& game) {
  constexpr std::size_t kTypes = 13;
  std::vector<testsupport::DbTypeSpec> types(kTypes);
  std::vector<testsupport::DbDefSpec> defs(kTypes);

  types[0] = Type({2000, 1000, 1001, 1002});
  defs[0] = Names("Maps", {"file", "bgm", "bgs", "loop"});
  for (const demo::MapDef& map : game.maps) {
    types[0].rows.push_back({{map.bgm, -2, map.loop}, {"MapData/" + map.name + ".mps"}});
    defs[0].dataNames.push_back(map.title);
  }
  const char* soundTypes[3] = {"BGM", "BGS", "SE"};
  for (int kind = 0; kind < 3; ++kind) {
    types[1 + kind] = Type({2000, 1000, 1001, 1002});
    defs[1 + kind] = Names(soundTypes[kind], {"file", "volume", "tempo", "loop start"});
    for (const demo::SoundEntry& sound : game.sounds[kind]) {
      types[1 + kind].rows.push_back({{sound.volume, 100, 0}, {sound.file}});
      defs[1 + kind].dataNames.push_back(sound.name);
    }
    // The last ten rows of a kind are the slots of the sounds that events
    // play by file name: the rows above them play by number.
    for (int slot = 0; slot < 10; ++slot) {
      types[1 + kind].rows.push_back({{100, 100, 0}, {""}});
      defs[1 + kind].dataNames.push_back("named " + std::to_string(slot));
    }
  }
  types[7] = Type({1000, 1001, 1002});
  defs[7] = Names("Start", {"map", "x", "y"});
  types[7].rows.push_back({{game.MapId(game.startMap), game.startX, game.startY}, {}});
  defs[7].dataNames.push_back("start");
  types[8] = Type({2000});
  defs[8] = Names("Graphics", {"file"});
  for (const auto& [name, file] : game.graphics) {
    types[8].rows.push_back({{}, {file}});
    defs[8].dataNames.push_back(name);
  }
  types[10] = Type({2000, 1000});
  defs[10] = Names("Window", {"file", "frames"});
  for (const std::string& file : game.windowImages) types[10].rows.push_back({{1}, {file}});
  defs[10].dataNames = {"pause", "frame", "cursor"};
  types[11] = Type({2000});
  defs[11] = Names("Transition masks", {"file"});
  for (std::size_t i = 0; i < game.transitionMasks.size(); ++i) {
    types[11].rows.push_back({{}, {game.transitionMasks[i]}});
    defs[11].dataNames.push_back("mask " + std::to_string(i));
  }
  // Text colours; a keyboard text input draws in those of rows 10 to 12.
  types[12] = Type({1000, 1001, 1002});
  defs[12] = Names("Text colours", {"red", "green", "blue"});
  const std::int32_t colours[13][3] = {{255, 255, 255}, {255, 96, 96}, {96, 160, 255}, {96, 224, 96},
                                       {255, 224, 64},  {224, 96, 224}, {96, 224, 224}, {160, 160, 160},
                                       {255, 160, 64},  {64, 64, 64},   {255, 255, 255}, {255, 224, 64},
                                       {160, 224, 255}};
  for (int row = 0; row < 13; ++row) {
    types[12].rows.push_back({{colours[row][0], colours[row][1], colours[row][2]}, {}});
    defs[12].dataNames.push_back("colour " + std::to_string(row));
  }

  const testsupport::DataFileOptions plain;
  return {testsupport::DbContentsFile(types, 0xC1, plain), testsupport::DbProjectFile(defs, 0xC1)};
}

demo::Bytes Tilesets(const demo::DemoGame& game) {
  testsupport::TilesetFileSpec file;
  for (const demo::TilesetDef& def : game.tilesets) {
    testsupport::TilesetSpec tileset;
    tileset.name = def.name;
    // Slot 0 the base chips, slots 1-31 the autotiles.
    tileset.images.push_back(def.baseImage);
    for (const std::string& image : def.autotileImages) tileset.images.push_back(image);
    // Flags of the 32 autotile entries (entry 0 the empty cell), then one
    // per base chip; 0x0F stops walkers from every side.
    tileset.flags.assign(static_cast<std::size_t>(32 + def.baseChips), 0);
    tileset.tags.assign(tileset.flags.size(), 0);
    for (std::int32_t chip : def.blockedChips) tileset.flags.at(static_cast<std::size_t>(32 + chip)) = 0x0F;
    for (const std::string& name : def.blockedAutotiles) {
      for (std::size_t slot = 0; slot < def.autotileNames.size(); ++slot)
        if (def.autotileNames[slot] == name) tileset.flags.at(slot + 1) = 0x0F;
    }
    file.tilesets.push_back(std::move(tileset));
  }
  return testsupport::MakeTilesetFile(file);
}

GameFiles BuildGame(const demo::DemoGame& game) {
  GameFiles files;
  testsupport::GameDatContent settings;
  settings.byteSettings = testsupport::DefaultGameDatBytes();
  settings.byteSettings[0] = static_cast<std::uint8_t>(game.tileSize);
  settings.byteSettings[8] = game.wholeTileSteps ? 1 : 0;
  // The demo's character sheets have four directions, and it has neither
  // MIDI music nor images under the characters' feet.
  settings.byteSettings[1] = 4;
  settings.byteSettings[3] = 0;
  settings.byteSettings[5] = 0;
  settings.texts = std::vector<std::string>(13);
  settings.texts[0] = game.title;
  settings.int16Settings = testsupport::DefaultGameDatInt16s(0);
  // The two speed tables (party and others, interleaved from value 1):
  // speed k moves 2^k quarter pixels a frame, so a walker at the usual
  // speed 3 crosses a half tile of 16-pixel tiles in four frames.
  for (std::size_t i = 1; i <= 14; ++i) settings.int16Settings[i] = static_cast<std::int16_t>(1 << ((i - 1) / 2));
  files.emplace_back("BasicData/Game.dat", testsupport::WriteGameDat(settings));

  testsupport::CommonEventFileSpec commons;
  for (const demo::CommonDef& def : game.commons) {
    if (def.number < 0 || def.number > 999) throw demo::SourceError("common event numbers run from 0 to 999");
    if (commons.events.size() <= static_cast<std::size_t>(def.number)) commons.events.resize(def.number + 1);
    testsupport::CommonEventSpec& event = commons.events[static_cast<std::size_t>(def.number)];
    event.number = def.number;
    event.name = def.name;
    event.trigger = def.trigger;
    event.conditionVariable = def.conditionVariable;
    event.conditionValue = def.conditionValue;
    event.commands = def.commands;
  }
  for (std::size_t i = 0; i < commons.events.size(); ++i) commons.events[i].number = static_cast<std::int32_t>(i);
  files.emplace_back("BasicData/CommonEvent.dat", testsupport::MakeCommonEventDat(commons));

  const testsupport::DataFileOptions plain;
  const auto emptyDb = testsupport::DbContentsFile({}, 0xC1, plain);
  const auto emptyProject = testsupport::DbProjectFile({}, 0xC1);
  files.emplace_back("BasicData/DataBase.dat", emptyDb);
  files.emplace_back("BasicData/DataBase.project", emptyProject);
  // The variable database is saved with the game, and a save without one
  // cannot be loaded back: it holds one small table of the demo's own.
  std::vector<testsupport::DbTypeSpec> variableTypes{Type({1000})};
  variableTypes[0].rows.push_back({{0}, {}});
  std::vector<testsupport::DbDefSpec> variableDefs{Names("Progress", {"step"})};
  variableDefs[0].dataNames.push_back("demo");
  files.emplace_back("BasicData/CDataBase.dat", testsupport::DbContentsFile(variableTypes, 0xC1, plain));
  files.emplace_back("BasicData/CDataBase.project", testsupport::DbProjectFile(variableDefs, 0xC1));
  auto [system, systemProject] = SystemDatabase(game);
  files.emplace_back("BasicData/SysDataBase.dat", std::move(system));
  files.emplace_back("BasicData/SysDataBase.project", std::move(systemProject));
  files.emplace_back("BasicData/TileSetData.dat", Tilesets(game));

  for (const demo::MapDef& def : game.maps) {
    testsupport::MapSpec map;
    map.name = def.title;
    map.tileset = def.tileset;
    map.width = def.width;
    map.height = def.height;
    map.cells = def.cells;
    for (const demo::MapDef::Event& e : def.events) {
      testsupport::MapEventSpec event;
      event.number = e.number;
      event.name = e.name;
      event.x = e.x;
      event.y = e.y;
      event.pages = e.pages;
      map.events.push_back(std::move(event));
    }
    files.emplace_back("MapData/" + def.name + ".mps", testsupport::MakeMapFile(map));
  }

  // Every image and sound the game names must be one the generator makes.
  std::set<std::string> named;
  for (const demo::TilesetDef& t : game.tilesets) {
    named.insert(t.baseImage);
    named.insert(t.autotileImages.begin(), t.autotileImages.end());
  }
  for (const auto& kind : game.sounds)
    for (const demo::SoundEntry& s : kind) named.insert(s.file);
  for (const auto& [name, file] : game.graphics) named.insert(file);
  for (const std::string& file : game.windowImages) named.insert(file);
  named.insert(game.transitionMasks.begin(), game.transitionMasks.end());
  for (const demo::MapDef& map : game.maps)
    for (const auto& e : map.events)
      for (const auto& page : e.pages)
        if (!page.graphicFile.empty()) named.insert(page.graphicFile);
  for (const std::string& path : demo::AssetPaths()) named.insert(path);
  for (const std::string& path : named) {
    demo::Bytes bytes = demo::MakeAsset(path);
    if (bytes.empty()) throw demo::SourceError("the generator makes no file " + path);
    files.emplace_back(path, std::move(bytes));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <sources folder> <output folder>\n", argv[0]);
    return 2;
  }
  try {
    const fs::path sources = argv[1];
    const fs::path output = argv[2];
    demo::DemoGame game;
    demo::ReadGameSource(demo::ReadSourceLines("Game.txt", ReadText(sources / "Game.txt")), game);
    for (const std::string& name : game.mapNames) {
      const std::string file = "Maps/" + name + ".txt";
      demo::ReadMapSource(demo::ReadSourceLines(file, ReadText(sources / file)), name, game);
    }
    const GameFiles files = BuildGame(game);

    fs::remove_all(output / "Folder" / "Data");
    testsupport::ArchiveBuilder archive;
    archive.keyed = false;  // no key file beside the archive
    for (const auto& [path, bytes] : files) {
      WriteBytes(output / "Folder" / "Data" / path, bytes);
      archive.AddFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      {.lz = true});
    }
    WriteBytes(output / "Archive" / "Data.velk", archive.Build().bytes);
    // The player draws with its software renderer here, whose glyph cache
    // is no texture: the start-up settings say software mode, or every
    // message would be refused as uncacheable text.
    const std::string ini = "[DEFAULT]\r\nSoftModeFlag=1\r\n";
    for (const char* form : {"Folder", "Archive"})
      WriteBytes(output / form / "Game.ini", demo::Bytes(ini.begin(), ini.end()));
    std::printf("demo_generator: %zu files written to %s\n", files.size(), output.string().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "demo_generator: %s\n", error.what());
    return 1;
  }
}
