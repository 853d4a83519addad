// Writes the seed corpus of every fuzz target with the project's own fixture
// writers: `fuzz_seeds <folder>` makes <folder>/<Target>/<n>.seed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/DxArchiveWriter.h"
#include "Support/EventWriter.h"
#include "Support/GameDatWriter.h"
#include "Support/VariableSectionWriter.h"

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
      {1252, "Donn\xE9" "es.txt"},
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
  for (const std::string& text : {std::string(), std::string("a"), Text(100, 1), Text(5000, 2), std::string(9000, 'x')}) {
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

}  // namespace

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
  Write(folder, "VariableSave", VariableSections());
  return 0;
}
