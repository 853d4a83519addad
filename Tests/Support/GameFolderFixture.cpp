/*
 * Gives a test a uniquely named folder on disk and undoes the process-wide changes around it when
 * the test ends. File helpers join their argument to the root, so it must be a relative path:
 * joining an absolute one would drop the root.
 */
#include "Support/GameFolderFixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Core/PathResolver.h"
#include "standin/module.h"

namespace testsupport {

GameFolderFixture::GameFolderFixture() {
  // On failure the saved path stays empty, and the destructor then leaves the current directory
  // alone.
  std::error_code error;
  previousDirectory_ = std::filesystem::current_path(error);
  std::string pattern = (std::filesystem::temp_directory_path() / "gamefolder-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so the pattern is the real path only
  // after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary game folder");
  root_ = pattern;
  std::filesystem::create_directory(DataFolder());
}

GameFolderFixture::~GameFolderFixture() {
  if (programFolder_) standin::SetExecutablePathForTesting("");
  std::error_code error;
  // Going back comes before the removal, so the process does not stay in a folder that is being
  // deleted. The error code keeps the destructor from throwing.
  if (!previousDirectory_.empty()) std::filesystem::current_path(previousDirectory_, error);
  std::filesystem::remove_all(root_, error);
  standin::core::ResetDirectoryCache();
}

void GameFolderFixture::ActAsProgramFolder() {
  standin::SetExecutablePathForTesting((root_ / "Game").string());
  programFolder_ = true;
}

std::filesystem::path GameFolderFixture::WriteFile(std::string_view relative, std::string_view content) {
  const std::filesystem::path path = root_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write fixture file " + path.string());
  return path;
}

std::filesystem::path GameFolderFixture::MakeFolder(std::string_view relative) {
  const std::filesystem::path path = root_ / relative;
  std::filesystem::create_directories(path);
  return path;
}

std::string GameFolderFixture::ReadFile(std::string_view relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool GameFolderFixture::Exists(std::string_view relative) const {
  std::error_code error;
  return std::filesystem::exists(root_ / relative, error);
}

std::u16string GameFolderFixture::WindowsPath(std::string_view relative) const {
  std::string host = root_.string();
  // Appending only when there is something to append keeps a trailing separator off the root's own
  // path.
  if (!relative.empty()) host += "/" + std::string(relative);
  return standin::core::HostPathToWindows(host);
}

}  // namespace testsupport
