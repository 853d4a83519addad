// Shared pieces of the file-layer tests: a base fixture that runs each test
// in a fresh game folder with UTF-8 as the char-string format and puts every
// file-layer global back afterwards, and content patterns whose bytes differ
// at every offset of interest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/PathResolver.h"
#include "DxArchive_Stream.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxHandle.h"
#include "Support/GameFolderFixture.h"

namespace filetest {

// Bytes that repeat only every 251 bytes, so a read from a wrong offset shows.
inline std::string Pattern(std::size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed + i / 251) % 251);
  return bytes;
}

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameLib::Char_ResetForTests();
    GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
    GameLib::ArchiveTable_ResetForTests();
    GameLib::StreamFunctionTable_ResetForTests();
  }
  void TearDown() override {
    if (GameLib::IsFileAccessInitialized() != 0) GameLib::TerminateFileAccess();
    GameLib::Handle_ResetForTests();
    GameLib::ArchiveTable_ResetForTests();
    GameLib::StreamFunctionTable_ResetForTests();
    GameLib::Char_ResetForTests();
  }

  // The Windows path of a fixture entry, as UTF-16 and as UTF-8.
  std::u16string Wide(std::string_view relative) const { return folder_.WindowsPath(relative); }
  std::string Narrow(std::string_view relative) const {
    return standin::core::WideToUtf8(folder_.WindowsPath(relative));
  }

  testsupport::GameFolderFixture folder_;
};

}  // namespace filetest
