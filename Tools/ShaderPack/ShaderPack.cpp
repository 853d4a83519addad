#include "ShaderPack.h"

#include <sstream>

#include "Support/DxArchiveWriter.h"

namespace shaderpack {

namespace {

bool StageOf(const std::string& word, std::uint32_t* stage) {
  if (word == "vertex") *stage = 0;
  else if (word == "pixel") *stage = 1;
  else if (word == "geometry") *stage = 2;
  else return false;
  return true;
}

bool Number(const std::string& word, std::uint32_t* value) {
  if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::stoull(word);
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<std::uint32_t>(v);
  return true;
}

// Table sizes are 16-bit and so are the entry counts a pack can hold here.
constexpr std::uint32_t kMaxEntries = 65535;

}  // namespace

bool ParseList(const std::string& text, std::vector<Pack>* packs, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "pack") {
      Pack pack;
      std::uint32_t count = 0;
      std::size_t options = 0;
      if (w.size() >= 4 && w[2] == "table" && Number(w[3], &count) && count > 0 && count <= kMaxEntries) {
        pack.present.assign(count, false);
        pack.slots.assign(count, Token{});
        options = 4;
      } else if (w.size() >= 3 && w[2] == "archive") {
        pack.archive = true;
        options = 3;
      } else {
        return fail("expected 'pack <name> table <count 1-65535>' or 'pack <name> archive'");
      }
      for (std::size_t i = options; i < w.size(); ++i) {
        if (w[i] == "d3d9") pack.endWord = true;
        else if (w[i] == "nokey" && pack.archive) pack.keyed = false;
        else return fail("unknown pack option '" + w[i] + "'");
      }
      if (w[1].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
          std::string::npos) {
        return fail("a pack name is letters, digits and '_'");
      }
      for (const Pack& other : *packs) {
        if (other.name == w[1]) return fail("pack '" + w[1] + "' is named twice");
      }
      pack.name = w[1];
      packs->push_back(std::move(pack));
      continue;
    }
    if (packs->empty()) return fail("'" + w[0] + "' before the first pack");
    Pack& outer = packs->back();
    // Entries and ranges after a 'table' line of an archive fill that table.
    const bool inTable = outer.archive && !outer.tables.empty() && (w[0] == "entry" || w[0] == "range");
    Pack& pack = inTable ? outer.tables.back() : outer;
    Token token;
    if (w[0] == "entry" || w[0] == "range") {
      if (pack.archive) return fail("'" + w[0] + "' in an archive pack");
      std::uint32_t first = 0, count = 1;
      const bool range = w[0] == "range";
      const std::size_t at = range ? 3 : 2;
      if (w.size() != at + 3 || !Number(w[1], &first) || (range && (!Number(w[2], &count) || count == 0)) ||
          !StageOf(w[at], &token.stage) || !Number(w[at + 1], &token.group) || !Number(w[at + 2], &token.index)) {
        return fail(range ? "expected 'range <first> <count> <stage> <group> <index>'"
                          : "expected 'entry <position> <stage> <group> <index>'");
      }
      if (static_cast<std::uint64_t>(first) + count > pack.slots.size()) return fail("position past the table");
      if (static_cast<std::uint64_t>(token.index) + count - 1 > 0xFFFFFFFFull) return fail("index past 32 bits");
      for (std::uint32_t k = 0; k < count; ++k) {
        if (pack.present[first + k]) return fail("position " + std::to_string(first + k) + " is filled twice");
        pack.present[first + k] = true;
        pack.slots[first + k] = Token{token.stage, token.group, token.index + k};
      }
      continue;
    }
    if (w[0] == "file") {
      if (!pack.archive) return fail("'file' in a table pack");
      if (w.size() != 5 || !StageOf(w[2], &token.stage) || !Number(w[3], &token.group) ||
          !Number(w[4], &token.index)) {
        return fail("expected 'file <path> <stage> <group> <index>'");
      }
      if (!pack.tables.empty()) return fail("'file' after the first 'table' of an archive");
      for (const auto& file : pack.files) {
        if (file.first == w[1]) return fail("file '" + w[1] + "' is named twice");
      }
      pack.files.emplace_back(w[1], token);
      continue;
    }
    if (w[0] == "table") {
      std::uint32_t count = 0;
      if (!pack.archive) return fail("'table' in a table pack");
      if (w.size() != 3 || !Number(w[2], &count) || count == 0 || count > kMaxEntries) {
        return fail("expected 'table <path> <count 1-65535>'");
      }
      for (const auto& file : pack.files) {
        if (file.first == w[1]) return fail("file '" + w[1] + "' is named twice");
      }
      for (const Pack& table : pack.tables) {
        if (table.name == w[1]) return fail("file '" + w[1] + "' is named twice");
      }
      Pack table;
      table.name = w[1];
      table.endWord = pack.endWord;
      table.present.assign(count, false);
      table.slots.assign(count, Token{});
      pack.tables.push_back(std::move(table));
      continue;
    }
    return fail("unknown item '" + w[0] + "'");
  }
  return true;
}

std::vector<std::uint8_t> TokenBytes(const Token& token, bool endWord) {
  std::vector<std::uint8_t> bytes;
  auto put = [&bytes](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  if (endWord) {
    // Direct3D 9 code: a shader model 2.0 version word, a three-word comment
    // ("RDSH", group, index) and the end word.
    put(token.stage == 0 ? 0xFFFE0200u : 0xFFFF0200u);
    put(0x0003FFFEu);
    put(0x48534452u);
    put(token.group);
    put(token.index);
    put(0x0000FFFFu);
    return bytes;
  }
  bytes = {'R', 'D', 'S', 'H', 1, 0, static_cast<std::uint8_t>(token.stage), 0};
  put(token.group);
  put(token.index);
  return bytes;
}

std::vector<std::uint8_t> Container(const Pack& pack) {
  if (pack.archive) {
    testsupport::ArchiveBuilder builder;
    builder.keyed = pack.keyed;
    for (const auto& [path, token] : pack.files) {
      const std::vector<std::uint8_t> bytes = TokenBytes(token, pack.endWord);
      builder.AddFile(path, std::string(bytes.begin(), bytes.end()));
    }
    for (const Pack& table : pack.tables) {
      const std::vector<std::uint8_t> bytes = Container(table);
      builder.AddFile(table.name, std::string(bytes.begin(), bytes.end()));
    }
    return builder.Build().bytes;
  }
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> blobs;
  for (std::size_t i = 0; i < pack.slots.size(); ++i) {
    const std::size_t size = pack.present[i] ? (pack.endWord ? 24 : 16) : 0;
    table.push_back(static_cast<std::uint8_t>(size));
    table.push_back(static_cast<std::uint8_t>(size >> 8));
    if (pack.present[i]) {
      const std::vector<std::uint8_t> bytes = TokenBytes(pack.slots[i], pack.endWord);
      blobs.insert(blobs.end(), bytes.begin(), bytes.end());
    }
  }
  table.insert(table.end(), blobs.begin(), blobs.end());
  return table;
}

std::string EmbeddedText(const Pack& pack) {
  return testsupport::EncodeSizedBase64(testsupport::EncodeArchiveLZ(Container(pack)));
}

std::string SourceFile(const std::vector<Pack>& packs, bool writable) {
  std::string out = "// Made by make_shader_pack from the shader functor list; do not edit.\n";
  for (const Pack& pack : packs) {
    const std::string text = EmbeddedText(pack);
    out += "\n// " + pack.name + ": " +
           (pack.archive ? std::to_string(pack.files.size() + pack.tables.size()) + " archived files"
                         : std::to_string(pack.slots.size()) + " table entries") +
           (writable ? ".\nchar kShaderPack_" : ".\nconst char kShaderPack_") + pack.name + "[] =";
    for (std::size_t at = 0; at < text.size(); at += 96) out += "\n    \"" + text.substr(at, 96) + "\"";
    out += ";\n";
  }
  return out;
}

}  // namespace shaderpack
