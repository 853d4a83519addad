// Captures the library log of one test in a folder of its own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DxLog.h"

namespace logtest {

// Points the library log at a fresh temporary folder for the lifetime of one object, so that a
// test can search what the library wrote. The constructor resets the log before setting the
// folder, and the destructor resets it again before deleting the folder and its contents. The
// readers open Log.txt anew on each call, so they see whatever has reached the file by then.
class LogCapture {
 public:
  LogCapture() {
    char pattern[] = "/tmp/gamelib-log-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = made != nullptr ? made : "/tmp";
    GameLib::Log_ResetForTests();
    GameLib::Log_SetFolderForTests(Wide(folder_).c_str());
  }
  ~LogCapture() {
    GameLib::Log_ResetForTests();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& Folder() const { return folder_; }
  std::string Path() const { return folder_ + "/Log.txt"; }
  bool Exists() const { return std::filesystem::exists(Path()); }
  // Every byte of the file.
  std::string Bytes() const {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Contains(const std::string& text) const { return Bytes().find(text) != std::string::npos; }

  // Widens byte by byte, which is right for ASCII only: a UTF-8 path would come out garbled.
  static std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

 private:
  std::string folder_;
};

}  // namespace logtest
