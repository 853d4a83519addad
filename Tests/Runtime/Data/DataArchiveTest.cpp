#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Runtime/Data/DataArchive.h"
#include "Support/GameFolderFixture.h"

using namespace GameRuntime;

namespace {

// A 64-byte archive header: magic, version and the flags word at offset 44.
std::string Header(std::uint16_t magic, std::uint16_t version, std::uint32_t flags) {
  std::string bytes(64, '\0');
  bytes[0] = static_cast<char>(magic & 0xFF);
  bytes[1] = static_cast<char>(magic >> 8);
  bytes[2] = static_cast<char>(version & 0xFF);
  bytes[3] = static_cast<char>(version >> 8);
  for (int i = 0; i < 4; ++i) bytes[44 + i] = static_cast<char>((flags >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(ProbeArchiveHeader, ClassifiesHeaders) {
  struct Case {
    const char* name;
    std::string content;
    int expected;
  };
  const Case cases[] = {
      {"kind 0", Header(0x5844, 8, 0x00000001), kProbeKeyKind0},
      {"kind 300 with low flag bits", Header(0x5844, 8, (300u << 16) | 3u), kProbeKeyKind300},
      {"kind 314", Header(0x5844, 8, 314u << 16), kProbeKeyKind314},
      {"unknown kind", Header(0x5844, 8, 301u << 16), kProbeUnknownKeyKind},
      {"other version", Header(0x5844, 7, 0), kProbeOldVersion},
      {"not DX", Header(0x4B50, 8, 0), kProbeNotArchive},
      {"short file", std::string("DX"), kProbeOldVersion},
      {"empty file", std::string(), kProbeNotArchive},
  };
  for (const Case& c : cases) {
    testsupport::GameFolderFixture game;
    const auto path = game.WriteFile("Data.velk", c.content);
    EXPECT_EQ(ProbeArchiveHeader(path.string().c_str()), c.expected) << c.name;
  }
}

TEST(ProbeArchiveHeader, WithoutArchiveLooksForTheFolder) {
  testsupport::GameFolderFixture game;  // has Data/ but no Data.velk
  EXPECT_EQ(ProbeArchiveHeader(game.Path("Data.velk").string().c_str()), kProbeDataFolder);
  EXPECT_EQ(ProbeArchiveHeader(game.Path("Other.velk").string().c_str()), kProbeNothing);
  // The folder is found whatever the letter case of the name.
  EXPECT_EQ(ProbeArchiveHeader(game.Path("DATA.velk").string().c_str()), kProbeDataFolder);
}

}  // namespace
