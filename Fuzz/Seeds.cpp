// Writes the seed corpus of every fuzz target with the project's own fixture
// writers: `fuzz_seeds <folder>` makes <folder>/<Target>/<n>.seed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/CharacterRecordWriter.h"
#include "Support/CommonEventWriter.h"
#include "Support/DatabaseCsvWriter.h"
#include "Support/DatabaseWriter.h"
#include "Support/DdsFileWriter.h"
#include "Support/DxArchiveWriter.h"
#include "Support/EventWriter.h"
#include "Support/FontDataWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/ImageFileWriter.h"
#include "Support/KeyListFileWriter.h"
#include "Support/MapWriter.h"
#include "Support/MidiFileWriter.h"
#include "Support/PartySectionWriter.h"
#include "Support/PictureRecordWriter.h"
#include "Support/RawImageWriter.h"
#include "Support/SaveFileWriter.h"
#include "Support/TheoraFileWriter.h"
#include "Support/TilesetWriter.h"
#include "Support/TrueTypeFontWriter.h"
#include "Support/VariableSectionWriter.h"
#include "Support/WaveFileWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

std::string Text(std::size_t n, unsigned seed) {
  std::string s;
  while (s.size() < n) s += "line " + std::to_string((seed += 7919) % 1000) + " of the map\r\n";
  s.resize(n);
  return s;
}

void Write(const fs::path& folder, const std::string& target, const std::vector<Bytes>& seeds) {
  fs::create_directories(folder / target);
  int n = 0;
  for (const Bytes& seed : seeds) {
    const fs::path path = folder / target / (std::to_string(n++) + ".seed");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (!seed.empty() && std::fwrite(seed.data(), 1, seed.size(), file) != seed.size())) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::fclose(file);
  }
}

// Archives whose names are stored in each code page the header can name.
std::vector<Bytes> Archives(bool dataFolderLayout) {
  struct Naming {
    std::uint32_t codePage;
    const char* name;  // in that code page
  };
  const Naming namings[] = {
      {932, "\x83\x66\x81\x5B\x83\x5E.txt"},  // katakana, one trail byte 0x5C-free
      {936, "\xCA\xFD\xBE\xDD.txt"},
      {949, "\xB5\xA5\xC0\xCC\xC5\xCD.txt"},
      {950, "\xB8\xEA\xAE\xC6.txt"},
      {1252,
       "Donn\xE9"
       "es.txt"},
      {65001, "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.txt"},
  };
  std::vector<Bytes> out;
  int variant = 0;
  for (const Naming& naming : namings) {
    testsupport::ArchiveBuilder b;
    b.codePage = naming.codePage;
    b.keyed = variant % 2 == 0;
    b.plainTable = variant % 3 == 0;
    b.huffmanSpanKiB = 1;
    const std::string prefix = dataFolderLayout ? "" : "Data/";
    b.AddFile(prefix + "BasicData/Game.dat", "archived game");
    b.AddFile(prefix + "BasicData/Map001.mps", Text(3000, variant), {true, variant % 2 == 1});
    b.AddFile(prefix + "Picture/" + naming.name, Text(200, variant + 1), {false, true});
    b.AddFile(prefix + "a.txt", "");
    b.AddFolder(prefix + "Empty");
    out.push_back(b.Build().bytes);
    ++variant;
  }
  return out;
}

std::vector<Bytes> LzStreams() {
  std::vector<Bytes> out;
  for (const std::string& text :
       {std::string(), std::string("a"), Text(100, 1), Text(5000, 2), std::string(9000, 'x')}) {
    out.push_back(testsupport::EncodeArchiveLZ(testsupport::ToBytes(text)));
  }
  out.push_back(testsupport::EncodeArchiveLZ(testsupport::ToBytes(Text(300, 3)), false));
  return out;
}

std::vector<Bytes> HuffmanBlocks() {
  std::vector<Bytes> out;
  for (const std::string& text : {std::string("a"), Text(100, 1), Text(5000, 2), std::string(600, '\0')}) {
    out.push_back(testsupport::EncodeArchiveHuffman(testsupport::ToBytes(text)));
  }
  return out;
}

std::vector<Bytes> GameDats() {
  std::vector<Bytes> out;
  for (int variant = 0; variant < 4; ++variant) {
    testsupport::GameDatContent content;
    content.byteSettings = testsupport::DefaultGameDatBytes();
    content.int16Settings = testsupport::DefaultGameDatInt16s(variant < 2 ? 224 : 350);
    content.texts = {"Demo title", "", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"};
    content.utf8 = variant != 1;
    if (!content.utf8) content.texts[2] = "\x83\x65\x83\x58\x83\x67";
    content.scrambled = variant >= 2;
    content.seeds[0] = static_cast<std::uint8_t>(17 * variant);
    content.seeds[1] = 200;
    content.seeds[2] = static_cast<std::uint8_t>(variant);
    out.push_back(testsupport::WriteGameDat(content));
  }
  return out;
}

std::vector<Bytes> EventPages() {
  std::vector<Bytes> out;
  for (int variant = 0; variant < 3; ++variant) {
    testsupport::PageSpec page;
    page.graphicFile = variant == 1 ? "\x83\x4C\x83\x83\x83\x89.png" : "CharaChip/hero.png";
    page.startTrigger = static_cast<std::uint8_t>(variant);
    page.route.steps = {{1, {2, 3}, ""}, {45, {}, "step text"}};
    testsupport::CommandSpec message;
    message.args = {101};
    message.strings = {variant == 1 ? "\x82\xA0\x82\xA2" : "Hello"};
    testsupport::CommandSpec branch;
    branch.args = {111, 1, 1000000, 5, 0};
    branch.indent = 0;
    testsupport::CommandSpec moving;
    moving.args = {201, -1, 0};
    moving.route = page.route;
    testsupport::CommandSpec end;
    end.args = {0};
    page.commands = {message, branch, moving, end};
    if (variant == 2) page.commands.clear();
    testsupport::ByteWriter writer;
    writer.U8(variant == 1 ? 0 : 1);  // the text form byte of the target
    testsupport::WritePage(writer, page);
    out.push_back(writer.Data());
  }
  return out;
}

testsupport::PageSpec SimplePage(int variant) {
  testsupport::PageSpec page;
  page.graphicFile = "CharaChip/hero.png";
  testsupport::CommandSpec message;
  message.args = {101};
  message.strings = {variant == 0 ? "Hello" : "\xE3\x81\x82"};
  testsupport::CommandSpec end;
  end.args = {0};
  page.commands = {message, end};
  return page;
}

// Plain files only: a file that carries a check byte and fails it ends the
// program, so the targets leave such inputs out.
testsupport::DataFileOptions PlainOptions(bool utf8) {
  testsupport::DataFileOptions options;
  options.utf8 = utf8;
  return options;
}

std::vector<Bytes> Maps() {
  std::vector<Bytes> out;
  for (int variant = 0; variant < 3; ++variant) {
    testsupport::MapSpec map;
    map.name = "Town";
    map.width = 3 + variant;
    map.height = 2;
    if (variant != 2) map.cells.assign(static_cast<std::size_t>(3 * map.width * map.height), variant == 0 ? 0 : 100000);
    testsupport::MapEventSpec event;
    event.number = 5;
    event.name = "door";
    event.pages = {SimplePage(variant % 2)};
    testsupport::MapEventSpec other = event;
    other.number = 2;
    map.events = {event, other};
    testsupport::DataFileOptions options = PlainOptions(variant != 1);
    options.layout = testsupport::DataFileLayout::Map;
    out.push_back(testsupport::MakeMapFile(map, options));
  }
  return out;
}

std::vector<Bytes> CommonEvents() {
  std::vector<Bytes> out;
  testsupport::CommonEventSpec event;
  event.name = "Shop";
  testsupport::CommandSpec message;
  message.args = {101};
  message.strings = {"Welcome"};
  testsupport::CommandSpec end;
  end.args = {0};
  event.commands = {message, end};
  testsupport::CommonEventFileSpec file;
  file.events = {event, event};
  for (const bool utf8 : {true, false}) {
    Bytes dat = testsupport::MakeCommonEventDat(file, PlainOptions(utf8));
    dat.insert(dat.begin(), 0);  // the target's choice byte: CommonEvent.dat
    out.push_back(dat);
    Bytes common = testsupport::MakeCommonFile({event}, utf8);
    common.insert(common.begin(), 1);  // a ".common" file
    out.push_back(common);
  }
  return out;
}

std::vector<Bytes> Tilesets() {
  std::vector<Bytes> out;
  for (int version = 1; version <= 4; ++version) {
    testsupport::TilesetSpec tileset;
    tileset.name = "Field";
    tileset.images = {"MapChip/base.png", "MapChip/auto01.png"};
    tileset.tags.assign(40, 1);
    tileset.flags.assign(40, 0x10);
    testsupport::TilesetFileSpec file;
    file.version = version;
    file.tilesets = {tileset, tileset};
    out.push_back(testsupport::MakeTilesetFile(file, PlainOptions(version % 2 == 0)));
  }
  return out;
}

std::vector<Bytes> Databases() {
  std::vector<Bytes> out;
  for (const std::uint8_t format : {0xC0, 0xC1, 0xC2}) {
    testsupport::DbTypeSpec type;
    type.layout = format == 0xC2 ? testsupport::DbRecordLayout::Extended : testsupport::DbRecordLayout::Short;
    type.codes = {1000, 1001, 2000};
    type.rows = {{{1, 2}, {"one"}}, {{3, 4}, {"two"}}};
    testsupport::DbDefSpec def;
    def.name = "Items";
    def.fieldNames = {"price", "weight", "label"};
    def.dataNames = {"Potion", "Ether"};
    def.memo = "memo";
    const Bytes contents = testsupport::DbContentsFile({type, type}, format, PlainOptions(format != 0xC1));
    const Bytes project = testsupport::DbProjectFile({def, def}, format);
    Bytes input(4);
    const auto split = static_cast<std::uint32_t>(contents.size());
    for (int i = 0; i < 4; ++i) input[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(split >> (8 * i));
    input.insert(input.end(), contents.begin(), contents.end());
    input.insert(input.end(), project.begin(), project.end());
    out.push_back(input);
  }
  return out;
}

std::vector<Bytes> Images() {
  std::vector<Bytes> out;
  auto with = [&](std::uint8_t loader, Bytes file) {
    file.insert(file.begin(), loader);
    out.push_back(file);
  };
  testsupport::PngSpec rgba;
  rgba.width = 3;
  rgba.height = 2;
  rgba.colorType = 6;
  rgba.rows = {Bytes(12, 0x40), Bytes(12, 0x80)};
  rgba.filters = {1, 4};
  testsupport::PngSpec palette;
  palette.width = 4;
  palette.height = 2;
  palette.colorType = 3;
  palette.depth = 4;
  palette.rows = {testsupport::PngPackRow({0, 1, 2, 1}, 4), testsupport::PngPackRow({2, 2, 0, 1}, 4)};
  palette.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  palette.trns = Bytes{0, 128};
  for (const testsupport::PngSpec& png : {rgba, palette}) {
    with(0, testsupport::BuildPng(png));  // own decoder
    with(1, testsupport::BuildPng(png));  // libpng
  }
  testsupport::BmpSpec bmp;
  bmp.width = 3;
  bmp.height = -2;
  bmp.rows = {Bytes(9, 0x11), Bytes(9, 0x22)};
  with(2, testsupport::BuildBmp(bmp));
  testsupport::TgaSpec tga;
  tga.type = 10;
  tga.width = 4;
  tga.height = 2;
  tga.values = Bytes(24, 0x33);
  tga.footer = true;
  with(3, testsupport::BuildTga(tga));
  testsupport::TiffSpec tiff;
  tiff.width = 2;
  tiff.height = 2;
  tiff.pixels = Bytes(12, 0x55);
  with(5, testsupport::BuildTiff(tiff));
  testsupport::DdsSpec dds;
  dds.width = 4;
  dds.height = 4;
  dds.pixelFlags = 0x4;
  dds.fourCC = 21;
  dds.flags |= 0x20000;
  dds.caps |= 0x400008;
  dds.mipMapCount = 3;
  dds.payload = Bytes(64 + 16 + 4, 0x66);
  with(6, testsupport::BuildDds(dds));
  dds.fourCC = testsupport::DdsFourCC("DXT5");
  dds.caps2 = 0xFE00;
  dds.payload = Bytes(6 * 3 * 16, 0x77);
  with(6, testsupport::BuildDds(dds));
  with(7, testsupport::BuildRawBgra(2, 1, 16, {1, 2, 3, 4, 5, 6, 7, 8}));
  testsupport::DumpSpec dump;
  dump.width = 2;
  dump.height = 2;
  dump.pitch = 8;
  dump.pixels = Bytes(16, 0x21);
  with(8, testsupport::BuildDump(dump));
  return out;
}

// WAVE files: 8, 16 and 24-bit PCM, float, RF64, loop points, odd chunks.
std::vector<Bytes> WaveFiles() {
  using namespace testsupport;
  const Bytes pcm = WavePcm16({1, -2, 300, -400, 5000, -6000});
  return {
      BuildRiffWave({{"fmt ", WaveFmtBody(1, 2, 44100, 16)}, {"data", pcm}, {"smpl", WaveSmplBody(1, 2)}}),
      BuildRiffWave({{"fmt ", WaveFmtBody(1, 1, 8000, 8, 14)}, {"data", {1, 2, 3, 200}}}),
      BuildRiffWave({{"JUNK", {1, 2, 3}}, {"fmt ", WaveFmtBody(1, 1, 48000, 24, 18)}, {"data", WavePcm24({1, -1, 7})}}),
      BuildRiffWave({{"fmt ", WaveFmtBody(3, 2, 22050, 32)}, {"data", WaveFloat32({0.5f, -1.0f, 2.0f, 0.0f})}}),
      BuildRf64Wave({{"smpl", WaveSmplBody(3, 4)}, {"fmt ", WaveFmtBody(1, 1, 8000, 16)}, {"data", pcm}}, 6),
  };
}

// Compressed WAVE (IMA and Microsoft ADPCM) and MP3 frames with their tags.
std::vector<Bytes> CompressedSounds() {
  using namespace testsupport;
  // fmt bodies: tag, channels, rate, byte rate, block align, 4 bits, extra bytes.
  const Bytes ima = {0x11, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xA0, 0x0F, 0, 0, 8, 0, 4, 0, 2, 0, 9, 0};
  Bytes ms = {2, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xA0, 0x0F, 0, 0, 9, 0, 4, 0, 32, 0, 6, 0, 7, 0};
  for (const int pair : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
    ms.push_back(static_cast<std::uint8_t>(pair & 0xFF));
    ms.push_back(static_cast<std::uint8_t>((pair >> 8) & 0xFF));
  }
  // MPEG-2 Layer III, 64 kbit/s, 22,050 Hz, mono: 208-byte frames.
  Bytes frames;
  for (int i = 0; i < 4; ++i) {
    const Bytes frame = {0xFF, 0xF3, 0x80, 0xC4};
    frames.insert(frames.end(), frame.begin(), frame.end());
    frames.resize(frames.size() + 204, static_cast<std::uint8_t>(i * 17));
  }
  Bytes tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 4, 1, 2, 3, 4};
  const Bytes footer = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 4, 0xFF, 0x00};
  tagged.insert(tagged.end(), footer.begin(), footer.end());
  tagged.insert(tagged.end(), frames.begin(), frames.end());
  Bytes v1 = {'T', 'A', 'G'};
  v1.resize(128, ' ');
  tagged.insert(tagged.end(), v1.begin(), v1.end());
  return {
      BuildRiffWave({{"fmt ", ima}, {"data", {0, 0, 0, 0, 0x77, 0x80, 0x14, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8}}}),
      BuildRiffWave({{"bext", {1, 2}}, {"fmt ", ms}, {"fact", {1, 0, 0, 0}}, {"data", {1, 16, 0, 100, 0, 50, 0, 0x1F, 0x70}}}),
      frames,
      tagged,
  };
}

// Loop-point side files in their encodings.
std::vector<Bytes> LoopTexts() {
  auto ascii = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  Bytes utf16le{0xFF, 0xFE};
  Bytes utf16be{0xFE, 0xFF};
  for (const char c : std::string("LOOPSTART=44100\r\nLOOPLENGTH=88200")) {
    utf16le.insert(utf16le.end(), {static_cast<std::uint8_t>(c), 0});
    utf16be.insert(utf16be.end(), {0, static_cast<std::uint8_t>(c)});
  }
  Bytes utf8{0xEF, 0xBB, 0xBF};
  const Bytes body = ascii("LOOPSTART=7\nLOOPEND=9\n");
  utf8.insert(utf8.end(), body.begin(), body.end());
  Bytes shiftJis{0x83, 0x4C, 0x0D, 0x0A};
  const Bytes rest = ascii("LOOPSTART=100 LOOPEND=200");
  shiftJis.insert(shiftJis.end(), rest.begin(), rest.end());
  return {utf16le, utf16be, utf8, shiftJis, ascii("LOOPSTART=5LOOPEND=9")};
}

// Heads of sound files with loop comments, as an Ogg comment packet holds
// them (a length before each "NAME=value" text).
std::vector<Bytes> OggLoopTags() {
  auto ascii = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  static const char kPacket[] = "OggS\x03vorbis\x0E\x00\x00\x00LOOPSTART=1234\x0F\x00\x00\x00LOOPLENGTH=5000";
  return {ascii(std::string(kPacket, sizeof kPacket - 1)), ascii("LOOPLENGTH=70"),
          ascii(std::string(995, 'x') + "LOOPSTART=99999999999")};
}

// Small Theora movies: plain, odd-sized with a sound track, and one cut
// short after its headers.
std::vector<Bytes> TheoraMovies() {
  testsupport::TheoraMovieSpec plain;
  plain.Width = 32;
  plain.Height = 16;
  plain.Frames = 3;
  testsupport::TheoraMovieSpec odd;
  odd.Width = 17;
  odd.Height = 9;
  odd.Frames = 4;
  odd.KeyframeInterval = 2;
  odd.SoundSeconds = 0.2;
  Bytes cut = testsupport::BuildTheoraMovie(plain);
  cut.resize(cut.size() / 2);
  return {testsupport::BuildTheoraMovie(plain), testsupport::BuildTheoraMovie(odd), cut};
}

// Saved variable sections of the three text forms.
std::vector<Bytes> VariableSections() {
  std::vector<Bytes> out;
  for (int variant = 0; variant < 3; ++variant) {
    testsupport::VariableSection section;
    section.randomState = 12345 + variant;
    section.maps = {{}, {{1, 2, 3}, {}}};
    section.sets.assign(10, {});
    section.sets[0] = {4, 5, 6};
    section.strings = {"", "text", variant == 1 ? "\x82\xA0" : "\x01\x02\x01"};
    section.commonInts.assign(2, std::vector<std::int32_t>(100, variant));
    section.commonStrings.assign(2, std::vector<std::string>(5, "self"));
    Bytes bytes = {static_cast<std::uint8_t>(variant == 0 ? 3 : variant == 1 ? 2 : 0)};
    const Bytes body = testsupport::WriteVariableSection(section, variant == 2);
    bytes.insert(bytes.end(), body.begin(), body.end());
    out.push_back(bytes);
  }
  return out;
}

// Character records of an old and the newest save version, with routes,
// reserved values and overlays. The first byte gives the version - 96.
std::vector<Bytes> CharacterRecords() {
  std::vector<Bytes> out;
  testsupport::CharacterRecordSpec described;
  described.graphicFile = "Chara/HeroT.png";
  described.route.steps = {{5, {1, 2}, "go"}};
  described.reserved = {7};
  described.overlays = {"", "Over.png"};
  described.subOffsetX = 5;
  for (std::int32_t version : {111, 140}) {
    Bytes bytes = {static_cast<std::uint8_t>(version - 96)};
    const Bytes body = testsupport::WriteCharacterRecord(described, version);
    bytes.insert(bytes.end(), body.begin(), body.end());
    out.push_back(bytes);
  }
  return out;
}

// Pictures whose flash, pulse and endless shake run: a string picture
// flashing, a square pulsing and a square shaking for good, each effect
// part of the way through. Saves from the version that keeps these effects
// hold them; an older version's record leaves them out.
std::vector<testsupport::PictureRecordSpec> PicturesWithRunningEffects() {
  std::vector<testsupport::PictureRecordSpec> records(3);
  records[0].number = 1, records[0].isString = 1, records[0].text = "flash", records[0].x = 40, records[0].y = 40;
  records[0].flash[0] = 0xC86464, records[0].flash[1] = 60, records[0].flash[2] = 25;
  for (testsupport::PictureRecordSpec* square : {&records[1], &records[2]}) {
    square->isWindow = 1, square->text = "<SQUARE>", square->splitX = 64, square->splitY = 48;
    square->shape[0] = 0, square->shape[1] = 0;
  }
  records[1].number = 2, records[1].x = 120, records[1].y = 40;
  records[1].pulse[0] = 0x6464C8, records[1].pulse[1] = 40, records[1].pulse[2] = 17;
  records[2].number = 3, records[2].x = 200, records[2].y = 40;
  // Amplitudes 6 and 2, a count past the endless mark, half-swings of 4
  // frames, in the middle of a swing.
  records[2].shake[0] = 6, records[2].shake[1] = 2, records[2].shake[2] = 100000, records[2].shake[3] = 4;
  records[2].shake[4] = 5;
  return records;
}

// Picture sections of an old, a middle and the two newest save versions: a
// string picture, an image with effects and filters, and an erased one;
// then the pictures with a flash, a pulse and an endless shake running in
// the newest version. The first byte gives the version - 96.
std::vector<Bytes> PictureSections() {
  std::vector<Bytes> out;
  std::vector<testsupport::PictureRecordSpec> records(3);
  records[0].number = -5, records[0].isString = 1, records[0].text = "abc";
  records[1].number = 3, records[1].text = "Pictures/a.png", records[1].freeForm = 1, records[1].wave[3] = 4;
  records[1].filters = {{2, 10, 0, 0, 0}, {5, 1, 2, 3, 4}};
  records[2].number = 100000, records[2].erased = 1, records[2].text = "<SQUARE>", records[2].isWindow = 1;
  const auto add = [&out](const std::vector<testsupport::PictureRecordSpec>& section, std::int32_t version) {
    Bytes bytes = {static_cast<std::uint8_t>(version - 96)};
    const Bytes body = testsupport::WritePictureSection(section, version);
    bytes.insert(bytes.end(), body.begin(), body.end());
    out.push_back(bytes);
  };
  for (std::int32_t version : {104, 117, 140, 141}) add(records, version);
  add(PicturesWithRunningEffects(), 141);
  return out;
}

// Party sections of a version without and one with the pixel history,
// with a trail; the first byte gives the version - 96.
std::vector<Bytes> PartySections() {
  std::vector<Bytes> out;
  testsupport::PartySectionSpec described;
  described.leader.id = -2;
  described.stepQueue = {6, 6, 2};
  described.pixelHistory = {{3, 0}};
  for (std::int32_t version : {137, 140}) {
    Bytes bytes = {static_cast<std::uint8_t>(version - 96)};
    const Bytes body = testsupport::WritePartySection(described, version);
    bytes.insert(bytes.end(), body.begin(), body.end());
    out.push_back(bytes);
  }
  return out;
}

// Whole save files of an old and newer versions, scrambled and plain, and
// one in the code page; the newest holds pictures with a flash, a pulse and
// an endless shake running. The first byte 0 keeps the header's seeds.
// With `allPlain` every one is plain.
std::vector<Bytes> SaveFiles(const std::string& title = "Fuzz", bool allPlain = false) {
  std::vector<Bytes> out;
  for (std::int16_t version : {104, 138, 140, 141}) {
    testsupport::SaveFileSpec s;
    s.version = version;
    s.title = title;
    s.utf8 = version != 104;
    if (version == 138 || allPlain) s.seeds[0] = s.seeds[1] = s.seeds[2] = 0;
    s.map.width = 2;
    s.map.height = 2;
    s.map.flags = {1, 2, 3};
    s.map.events.resize(1);
    s.variables.sets.assign(10, {});
    s.variables.sets[0] = {1, 2};
    s.variables.strings = {"a"};
    s.party.leader.id = -2;
    testsupport::DbTypeSpec type;
    type.layout = testsupport::DbRecordLayout::Extended;
    type.codes = {1000};
    type.rows = {testsupport::DbRowSpec{{7}, {}}};
    s.variableDb = {type};
    if (version == 141) s.pictures = PicturesWithRunningEffects();
    Bytes bytes = {0};
    const Bytes file = testsupport::WriteSaveFile(s);
    bytes.insert(bytes.end(), file.begin(), file.end());
    out.push_back(bytes);
  }
  return out;
}

// Game texts with every kind of escape, nested, cut short and mixed with
// stored sequences; the first byte is the mode.
std::vector<Bytes> GameTexts() {
  const std::string texts[] = {
      "HP \\v[1] / \\v[\\v[2]] \\s[0] \\self[3] \\cself[5] \\sys[8] \\sysS[26]",
      "\\udb[0] \\cdb[1:2] \\sdb[3:4:5] \\udb[\\v[1]:\\v2[3]:0]",
      "\\c[2]\\f[24]\\m[30]\\-[5]\\sp[0]\\font[1]\\space[4]\\i[3]\\iS[4]\\mx[1]\\my[2]",
      "\\ax[1]\\ay[2]\\bx[3]\\f+[4]\\cE[5]\\cS[6]\\wE[2]\\isize[50]\\pic[1]",
      "<L>\\E\\N\\r[base,ruby]\\img[face]\\imgS[f]\\A+\\A-\\sh+\\sh-\\<\\>\\.\\!\\^<C><R>",
      "\\\\v[1] \\q \\v[12 \\udb[3:4 \\c[5\r\n\\",
      std::string("\x01\x06\x02\x0E\x0E\x10\x01\x01\x02\x05\x01\x05\x03\x0E\x26\x01 tail\x01\x06"),
      std::string("\x01\x02\x0E\x0E\x10\x01\x01\x05old\x01\x03\x0E\x26\x01"),
  };
  std::vector<Bytes> out;
  for (const std::string& text : texts) {
    for (std::uint8_t mode : {0, 1}) {
      Bytes seed = {mode};
      seed.insert(seed.end(), text.begin(), text.end());
      out.push_back(seed);
    }
  }
  return out;
}

// TrueType 'kern' tables: version 0 with one horizontal format-0 subtable
// of `pairs` pairs (all fields big-endian), and the Apple version 1 head.
std::vector<Bytes> KernTables() {
  std::vector<Bytes> out;
  for (int pairs : {1, 3, 40}) {
    Bytes table = {0, 0, 0, 1};
    auto put16 = [&table](int value) {
      table.push_back(static_cast<std::uint8_t>(value >> 8));
      table.push_back(static_cast<std::uint8_t>(value));
    };
    put16(0);               // subtable version
    put16(14 + 6 * pairs);  // length
    put16(1);               // coverage: format 0, horizontal
    put16(pairs);
    for (int i = 0; i < 3; ++i) put16(0);  // search fields, not read
    for (int i = 0; i < pairs; ++i) {
      put16(i);
      put16(i + 1);
      put16(-i - 1);
    }
    out.push_back(table);
  }
  out.push_back({0, 1, 0, 0, 0, 0, 0, 1});
  return out;
}

// Font-data images of each version and image format, with plain and
// LZ-packed glyph images, a code above U+FFFF and kerning pairs.
std::vector<Bytes> FontDataImages() {
  std::vector<Bytes> out;
  for (std::uint16_t version : {0, 1})
    for (int format : {0, 1, 2}) {
      testsupport::FontDataSpec described;
      described.version = version;
      described.face = u"Seed";
      described.imageFormat = static_cast<std::uint8_t>(format);
      const int bits = format == 0 ? 1 : format == 1 ? 4 : 8;
      described.glyphs = {testsupport::FontDataGlyphFromRows(u'A', {"#.#", ".#.", "###"}, bits, 1, 2, 5),
                          testsupport::FontDataGlyphFromRows(0x1F600, {"##", "##"}, bits, 0, 0, 4),
                          testsupport::FontDataGlyphFromRows(u' ', {}, bits, 0, 0, 4)};
      described.glyphs[1].compressed = true;
      described.kerning = {{u'A', u'A', -1}};
      out.push_back(testsupport::MakeFontDataFile(described));
    }
  return out;
}

// Game.ini as the player writes it (the section line ends in CR CR LF),
// with bare line feeds, blanks and comments, and values past their widths.
std::vector<Bytes> GameIniFiles() {
  const std::string texts[] = {
      "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3  # 0:none 3:both\r\n"
      "FrameSkip=0\r\nProxy=\r\nProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=0\r\n"
      "Old_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n",
      "[DEFAULT]\nStart = -2147483649\nWindowModeFlag=12\nProxy=proxy.example\nProxyPort=8080\n",
      "Proxy=NO\rProxyPort=\nFrameSkip=9FrameSkip=1\nSEandBGM=+7",
      std::string("Start=1\0SoftModeFlag=1", 22),
  };
  std::vector<Bytes> out;
  for (const std::string& text : texts) out.emplace_back(text.begin(), text.end());
  return out;
}

// Database CSV files; the first byte gives the first row (low two bits)
// and the most rows to read (the rest, plus one).
std::vector<Bytes> DatabaseCsvFiles() {
  testsupport::DatabaseCsvSpec desc;
  desc.fieldNames = {"hp", "name", "mp", "note", "kind"};
  desc.rows = {{7, std::string("Hero"), 3, std::string("a,b"), std::string("x")},
               {-5, std::string("line\r\nbreak"), 2147483647, std::string("\x01\x04", 2) + "abc", 1},
               {0, std::string(""), 1, std::string("\x82\xA0")}};
  const std::string utf8 = testsupport::BuildDatabaseCsv(desc);
  std::vector<Bytes> out;
  auto add = [&out](std::uint8_t control, const std::string& text) {
    Bytes seed = {control};
    seed.insert(seed.end(), text.begin(), text.end());
    out.push_back(seed);
  };
  add(0x10, utf8);
  add(0x01, utf8.substr(3));  // no byte-order mark
  add(0x00, utf8.substr(0, utf8.size() - 7));
  desc.rows = {{1, std::string("quote \"inside\"")}};
  add(0x09, testsupport::BuildDatabaseCsv(desc));
  return out;
}

// Key/list files: keys of several lengths, every extension, a wrong marker
// and a short file.
std::vector<Bytes> KeyListFiles() {
  std::vector<Bytes> out;
  const std::string keys[] = {"k", "SecretKey123", std::string(127, 'z'), ""};
  std::uint8_t index = 0;
  for (const std::string& key : keys) {
    testsupport::KeyListFile file;
    file.key = key;
    file.extensionIndex = index;
    file.seed = static_cast<std::uint8_t>(31 * index + 5);
    index = static_cast<std::uint8_t>(index + 3);
    out.push_back(testsupport::BuildKeyListFile(file));
  }
  testsupport::KeyListFile damaged;
  damaged.key = "abc";
  damaged.marker = 148;
  out.push_back(testsupport::BuildKeyListFile(damaged));
  damaged.marker = 149;
  damaged.size = 2000;
  out.push_back(testsupport::BuildKeyListFile(damaged));
  return out;
}

// Text in each code page the stand-in serves (the first byte picks it,
// bit 7 asks for strict decoding), with characters it lacks and cut-off
// double-byte characters.
std::vector<Bytes> CodePageTexts() {
  const std::string texts[] = {
      "\x83\x65\x83\x58\x83\x67 ABC \x81\x5C\x87\x40\xFA\x40\xA0\x83",  // 932
      "\xCA\xFD\xBE\xDD\x80\xFF abc\x81",                               // 936
      "\xB5\xA5\xC0\xCC\xC5\xCD\xFF\xC8",                               // 949
      "\xB8\xEA\xAE\xC6\xF9\xFE\xA3",                                   // 950
      "Donn\xE9"
      "es \x80\x81\x8D\x9F\xFF",                                   // 1252
      "\xE3\x83\x87\xF0\x9F\x98\x80\xED\xA0\x80\xC0\xAF\xE3\x83",  // UTF-8
  };
  std::vector<Bytes> out;
  for (std::uint8_t page = 0; page < 6; ++page) {
    for (const std::uint8_t strict : {0x00, 0x80}) {
      Bytes seed = {static_cast<std::uint8_t>(page | strict)};
      seed.insert(seed.end(), texts[page].begin(), texts[page].end());
      out.push_back(seed);
    }
  }
  return out;
}

// MIDI files: format 0 and 1 with tempo changes, running status and
// system-exclusive events, an SMPTE division, and a track cut short.
std::vector<Bytes> MidiFiles() {
  using testsupport::MidiEvent;
  const std::vector<MidiEvent> conductor = {
      {0, testsupport::MidiTempo(500000)}, {960, testsupport::MidiTempo(250000)}, {0, testsupport::MidiEndOfTrack()}};
  const std::vector<MidiEvent> notes = {{0, {0xC0, 5}},
                                        {0, {0x90, 60, 100}},
                                        {240, {62, 90}},  // running status
                                        {0x0FFFFFFF, {0x80, 60, 0}},
                                        {10, testsupport::MidiSysEx({0x7E, 0x7F, 0x09, 0x01, 0xF7})},
                                        {0, testsupport::MidiMeta(0x03, {'P', 'i', 'a', 'n', 'o'})},
                                        {0, testsupport::MidiEndOfTrack()}};
  std::vector<Bytes> out;
  testsupport::MidiFileSpec desc;
  desc.tracks = {conductor, notes};
  out.push_back(testsupport::BuildMidiFile(desc));
  desc.format = 0;
  desc.tracks = {notes};
  out.push_back(testsupport::BuildMidiFile(desc));
  desc.division = 0xE728;  // 25 frames a second, 40 ticks a frame
  out.push_back(testsupport::BuildMidiFile(desc));
  desc.trackCount = 3;
  Bytes cut = testsupport::BuildMidiFile(desc);
  cut.resize(cut.size() - 9);
  out.push_back(cut);
  return out;
}

// Media for the FFmpeg wrapper: the first byte asks for sound (even) or
// pictures (odd). WAVE files, MP3 frames, and Theora movies with and
// without a sound track.
std::vector<Bytes> MediaFiles() {
  std::vector<Bytes> out;
  auto add = [&out](std::uint8_t kind, const Bytes& file) {
    Bytes seed = {kind};
    seed.insert(seed.end(), file.begin(), file.end());
    out.push_back(seed);
  };
  for (const Bytes& wave : WaveFiles()) add(0, wave);
  const std::vector<Bytes> compressed = CompressedSounds();
  add(0, compressed[2]);
  add(0, compressed[3]);
  const std::vector<Bytes> movies = TheoraMovies();
  add(1, movies[0]);
  add(1, movies[1]);
  add(0, movies[1]);
  add(1, movies[2]);
  return out;
}

// TrueType fonts: the simple fixture font, one without kerning and bold,
// and one whose units per em and glyphs are unusual.
std::vector<Bytes> FontFiles() {
  std::vector<Bytes> out;
  testsupport::TrueTypeFontSpec font = testsupport::SimpleTrueTypeFont("Fuzz Seed Sans");
  out.push_back(testsupport::BuildTrueTypeFont(font));
  font.kerning.clear();
  font.weight = 700;
  font.family = "Fuzz Seed Bold";
  out.push_back(testsupport::BuildTrueTypeFont(font));
  font.unitsPerEm = 2048;
  font.ascender = 0;
  font.descender = 0;
  font.glyphs.push_back({0x3042, 2048, {{{0, 0}, {0, 1800}, {1900, 1800}, {1900, 0}}}});
  font.family = "Fuzz Seed Wide";
  out.push_back(testsupport::BuildTrueTypeFont(font));
  return out;
}

// Server answers: with and without a length, chunked, cut short, refused
// and redirected.
std::vector<Bytes> HttpAnswers() {
  const std::string texts[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello",
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nno length, read to the end",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short",
      "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!",
      "HTTP/1.0 301 Moved\r\nLocation: http://localhost/other.txt\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx",
  };
  std::vector<Bytes> out;
  for (const std::string& text : texts) out.emplace_back(text.begin(), text.end());
  return out;
}

}  // namespace

// JSON documents of the kinds a Live2D model brings: settings with nested
// objects and arrays, numbers in every form, escapes, and a damaged one.
std::vector<Bytes> JsonDocuments() {
  std::vector<Bytes> seeds;
  for (const std::string& text : {
           std::string(R"({"Version":3,"FileReferences":{"Moc":"a.moc3","Textures":["t/0.png","t/1.png"]},)"
                       R"("Groups":[{"Target":"Parameter","Name":"EyeBlink","Ids":[]}]})"),
           std::string(R"([0,-0,1.5,-2e3,6.02E+23,1e-7,true,false,null,"\u00e9\ud83d\ude00\n\"\\\/"])"),
           std::string("\xEF\xBB\xBF {\"a\":{\"b\":{\"c\":[[[]]]}}}"),
           std::string(R"({"Meta":{"Duration":1.0,"Fps":30.0,"Loop":true},"Curves":[{"Segments":[0,0,1,1]}]})"),
           std::string(R"({"broken":[1,2,)")}) {
    seeds.emplace_back(text.begin(), text.end());
  }
  return seeds;
}

// Short programs of library calls: a graph, a font, a sound, a soft image,
// a key input and a mask made first, then calls of each family with
// arguments from a fixed pseudo-random sequence.
std::vector<Bytes> LibraryCallPrograms() {
  // Two graphs, a font, a sound, a soft image, a key input and a mask; then
  // a sound from memory, one by path with its sample loop, and a soft sound.
  const Bytes prefix = {0, 1, 16, 16, 1,  0, 1, 32, 8, 0,  3, 0, 0, 0, 0, 0, 3, 0, 0, 0,
                        4, 0, 0, 0, 1,    5, 0, 0, 0, 16, 16,  8, 0, 0, 0, 10,  7, 0,
                        4, 0, 0, 0, 0, 0, 1, 0, 0,  4, 0, 0, 1, 0, 1, 0, 1,  11, 0, 0, 0, 0, 0, 23, 0, 0, 1};
  std::vector<Bytes> seeds;
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
  };
  for (int family = 0; family < 12; ++family) {
    for (int variant = 0; variant < 2; ++variant) {
      Bytes program = prefix;
      for (int call = 0; call < 6; ++call) {
        program.push_back(static_cast<std::uint8_t>(family));
        for (int i = 0; i < 40; ++i) program.push_back(variant == 0 ? 0 : next());
      }
      seeds.push_back(program);
    }
  }
  // Marked programs (first byte 0xA5) that also change the surroundings:
  // the same prefix, then loading on, a divided load of the large image and
  // large loads, a piece deleted and the others used, then the loading and
  // screen calls mixed with random ones, and one that ends the library with
  // loads pending.
  const Bytes loading = {12, 0, 1,  12, 1, 7, 4, 2, 0, 10, 0, 10, 1,  12, 2, 5,  0, 3, 2,
                         0, 4, 0, 2,  1, 0, 3, 0, 0, 0, 0,  12, 4, 0, 4};
  for (int variant = 0; variant < 4; ++variant) {
    Bytes program = {0xA5};
    program.insert(program.end(), prefix.begin(), prefix.end());
    program.insert(program.end(), loading.begin(), loading.end());
    for (int call = 0; call < 8; ++call) {
      program.push_back(static_cast<std::uint8_t>(call % 2 == 0 ? 12 : 13));
      for (int i = 0; i < 24; ++i) program.push_back(next());
    }
    if (variant == 3) program.insert(program.end(), {12, 5});
    seeds.push_back(program);
  }
  // Loading on with one loader thread, fonts and movies queued, then the
  // calls that delete or remake what other loads make (all graphs, the
  // fonts) while loads of every kind run, and the window minimised and
  // brought back by each road, maximised first or not.
  const Bytes whileLoading = {12, 0, 1,  12, 6, 0,  12, 8, 11, 0,  12, 7, 3, 0,  12, 252, 3, 0,  12, 253, 2, 1,
                              12, 254, 0, 1,  12, 255, 1, 0,  12, 254, 2, 1,  12, 255, 3, 1,  12, 252, 1, 0};
  Bytes program = {0xA5};
  program.insert(program.end(), prefix.begin(), prefix.end());
  program.insert(program.end(), whileLoading.begin(), whileLoading.end());
  seeds.push_back(program);
  return seeds;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  Write(folder, "ArchiveMemory", Archives(false));
  Write(folder, "ArchiveStream", Archives(true));
  Write(folder, "ArchiveLZ", LzStreams());
  Write(folder, "ArchiveHuffman", HuffmanBlocks());
  Write(folder, "GameDat", GameDats());
  Write(folder, "EventPage", EventPages());
  Write(folder, "MapFile", Maps());
  Write(folder, "CommonEventFile", CommonEvents());
  Write(folder, "TilesetFile", Tilesets());
  Write(folder, "DatabaseFiles", Databases());
  Write(folder, "ImageLoaders", Images());
  Write(folder, "SoundConvert", WaveFiles());
  Write(folder, "VariableSave", VariableSections());
  Write(folder, "TextEscapes", GameTexts());
  Write(folder, "LoopText", LoopTexts());
  Write(folder, "KernTable", KernTables());
  Write(folder, "OggLoopTags", OggLoopTags());
  Write(folder, "FontData", FontDataImages());
  Write(folder, "MovieTheora", TheoraMovies());
  Write(folder, "CharacterRecord", CharacterRecords());
  Write(folder, "PictureRecord", PictureSections());
  Write(folder, "PartySection", PartySections());
  Write(folder, "CompressedSound", CompressedSounds());
  Write(folder, "SaveFile", SaveFiles());
  // Saves of the demo game's title; the target adds saves of the demo played.
  Write(folder, "GameOnSave", SaveFiles("River Town Demo", true));
  Write(folder, "Live2DJson", JsonDocuments());
  Write(folder, "GameIni", GameIniFiles());
  Write(folder, "DatabaseCsv", DatabaseCsvFiles());
  Write(folder, "KeyListFile", KeyListFiles());
  Write(folder, "CodePages", CodePageTexts());
  Write(folder, "MidiFile", MidiFiles());
  Write(folder, "MediaInput", MediaFiles());
  Write(folder, "FontFile", FontFiles());
  Write(folder, "HttpAnswer", HttpAnswers());
  Write(folder, "LibraryCalls", LibraryCallPrograms());
  Write(folder, "LibraryCallsD3D11", LibraryCallPrograms());
  Write(folder, "LibraryCallsD3D9", LibraryCallPrograms());
  return 0;
}
