// A temporary executable folder with a Data/ subfolder, as a game is laid
// out, removed with everything in it when the fixture ends. The current
// directory at construction is restored at the end as well.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class GameFolderFixture {
 public:
  GameFolderFixture();
  ~GameFolderFixture();
  GameFolderFixture(const GameFolderFixture&) = delete;
  GameFolderFixture& operator=(const GameFolderFixture&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path DataFolder() const { return root_ / "Data"; }
  // The host path of a file or folder relative to the root ("/" separators).
  std::filesystem::path Path(std::string_view relative) const { return root_ / relative; }

  // Writes a file (creating its folders) and returns its host path.
  std::filesystem::path WriteFile(std::string_view relative, std::string_view content);
  std::filesystem::path MakeFolder(std::string_view relative);
  // The whole content of a file, or "" when it cannot be read.
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

  // The Windows form of a path relative to the root: "Z:\tmp\...\relative".
  std::u16string WindowsPath(std::string_view relative = {}) const;

  // Makes the root the program's folder until the fixture ends: the
  // executable's file name reads as root/"Game", so files kept beside the
  // program (settings, logs) land here and not beside the test program that
  // other tests share.
  void ActAsProgramFolder();

 private:
  std::filesystem::path root_;
  std::filesystem::path previousDirectory_;
  bool programFolder_ = false;
};

}  // namespace testsupport
