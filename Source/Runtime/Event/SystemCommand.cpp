// The system operation command (code 10001): a sub-code in argument 1 picks
// what it does to the running program.
//
//   14  restart: the program shuts down as at its end and starts itself
//       again with the command line of this run
//   16  create the folder named by string 0
//   17  save the game screen as the JPEG file named by string 0
//   18  copy a file, string 0 being "source>>destination"
//   19  nothing
//   20  set or clear the tile-image entries the map renderer draws in its
//       image-list mode, string 0 being "RESET" or "name=>N,x,y/frames,interval"
//
// Every name is taken relative to the game folder. Names written to are
// checked with IsPathInsideGameFolder, so an event can create, write or
// replace nothing outside it; a copy's source is only read, and is checked
// with ResolvesInsideGameFolder as every other read is. A copy reads the
// source (a plain file, never one inside a data archive) whole and writes
// it through a temporary file that replaces the destination only once every
// byte is written: a failed write leaves the old destination as it was,
// while a source that cannot be read deletes it. The screenshot is written
// the same way. File operations report nothing when
// they fail; only the missing separators of 18 and 20 are reported.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DxGraphics.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/SaveCache.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/shell32.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

enum SystemOperation : std::int32_t {
  kRestart = 14,
  kCreateFolder = 16,
  kScreenshot = 17,
  kCopyFile = 18,
  kTileImages = 20,
};

constexpr int kJpegQuality = 95;

// `rest` up to the first `separator`; `rest` keeps what follows it, or
// becomes empty (`emptyWithout`) or stays whole when there is none.
std::string CutBefore(std::string& rest, char separator, bool emptyWithout) {
  const std::size_t at = rest.find(separator);
  std::string head = rest.substr(0, at);
  if (at != std::string::npos) rest.erase(0, at + 1);
  else if (emptyWithout) rest.clear();
  return head;
}

// The full UTF-16 path of a name inside the game folder, or empty when the
// name is empty or fails `rule`: names written to take the strict rule,
// names only read the one that lets any name resolving inside through.
std::u16string GameFolderFile(const std::string& name, bool (*rule)(const std::string&) = IsPathInsideGameFolder) {
  if (name.empty() || !rule(name)) return std::u16string();
  return Utf8ToWide((GameFolderPath() + name).c_str());
}

// These two messages are in English in every language: no catalogue entry.
void ReportMissingSeparator(const char* message) {
  ShowErrorReport(true, message, FormatErrorPosition(), std::string());
}

// The bytes of a plain file (never a file inside a data archive, so that
// no event can copy archived game data out in the clear); false when it
// cannot be opened or read.
bool ReadPlainFile(const std::u16string& path, std::vector<std::uint8_t>& bytes) {
  const standin::HANDLE file = standin::CreateFileW(path.c_str(), standin::GENERIC_READ, standin::FILE_SHARE_READ,
                                                    nullptr, standin::OPEN_EXISTING, 0, nullptr);
  if (file == standin::INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::uint8_t block[65536];
  for (;;) {
    standin::DWORD read = 0;
    if (!standin::ReadFile(file, block, sizeof block, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    bytes.insert(bytes.end(), block, block + read);
  }
  standin::CloseHandle(file);
  return ok;
}

void CopyGameFile(const std::string& order) {
  const std::size_t at = order.find(">>");
  if (at == std::string::npos) {
    ReportMissingSeparator("[Copy Error] Not found \">>\"");
    return;
  }
  const std::u16string source = GameFolderFile(order.substr(0, at), ResolvesInsideGameFolder);
  const std::u16string destination = GameFolderFile(order.substr(at + 2));
  if (destination.empty()) return;
  // A source that cannot be read (missing, refused or failing) takes the
  // destination with it: the copy leaves no older file under the new
  // name. One that reads replaces the destination only once it is
  // written in full.
  std::vector<std::uint8_t> bytes;
  if (source.empty() || !ReadPlainFile(source, bytes)) {
    standin::DeleteFileW(destination.c_str());
    return;
  }
  WriteFileReplacing(destination, bytes.data(), bytes.size());
}

void SaveScreenshot(const std::string& name) {
  const std::u16string target = GameFolderFile(name);
  if (target.empty()) return;
  // The library's saver writes a temporary file beside the target and
  // replaces the target only once it is whole.
  GameLib::SaveDrawScreenToJpegFile(0, 0, g_Shell.windowWidth, g_Shell.windowHeight, WideToUtf8(target.c_str()),
                                    kJpegQuality, 1);
}

// Reads a setting line into the tile-image entries; see the file's head.
void SetTileImage(const std::string& line) {
  Game_SystemState& state = LiveSystemState();
  std::vector<std::string>& names = state.mapDrawFiles;
  std::vector<std::int32_t>* numbers = state.mapDrawSettings;
  using Renderer = Game_MapRenderer;
  constexpr std::size_t kLists[] = {Renderer::kImageListOffsetsX, Renderer::kImageListOffsetsY,
                                    Renderer::kImageListSizes, Renderer::kImageListFrames,
                                    Renderer::kImageListDurations};
  if (line == "RESET") {
    names.clear();
    for (std::size_t list : kLists) numbers[list].clear();
    return;
  }
  const std::size_t arrow = line.find("=>");
  if (arrow == std::string::npos) {
    ReportMissingSeparator("[MapSetting Error] Not found \"=>\"");
    return;
  }
  std::string rest = line.substr(arrow + 2);
  const std::int32_t n = DecimalValue(CutBefore(rest, ',', false));
  const std::int32_t x = DecimalValue(CutBefore(rest, ',', false));
  const std::int32_t y = DecimalValue(CutBefore(rest, '/', true));
  const std::int32_t frames = DecimalValue(CutBefore(rest, ',', true));
  const std::int32_t interval = DecimalValue(CutBefore(rest, ',', false));
  // An entry no map cell can select is not stored either: a stray large
  // number would otherwise grow the lists without bound.
  if (n <= 0 || n >= Renderer::kLastImageListEntry) return;

  const std::size_t position = static_cast<std::size_t>(n) + 1;
  if (position >= names.size()) names.resize(position + 1);
  for (std::size_t list : kLists) {
    if (numbers[list].size() < names.size()) numbers[list].resize(names.size(), 0);
  }
  names[position] = line.substr(0, arrow);
  numbers[Renderer::kImageListOffsetsX][position] = x;
  numbers[Renderer::kImageListOffsetsY][position] = y;
  numbers[Renderer::kImageListFrames][position] = std::max(frames, 1);
  numbers[Renderer::kImageListDurations][position] = std::max(interval, 1);
  RunState().mapGraphicsReload = 1;
}

// Shuts the program down as its end does, starts it again with this run's
// command line and ends this process. Values written into saves earlier in
// this frame are still only in the save cache: they go to their files
// first, or the restart would lose them.
[[noreturn]] void RestartProgram() {
  if (DebugText().windowOpen != 0) DebugWindow_Close();
  SaveCache().FlushDirty();
  ShutDownProgram();
  char16_t self[4096] = {};
  standin::GetModuleFileNameW(nullptr, self, static_cast<standin::DWORD>(std::size(self)));
  const std::u16string parameters = Utf8ToWide(g_Shell.commandLine.c_str());
  standin::ShellExecuteW(nullptr, u"open", self, parameters.c_str(), nullptr, standin::SW_SHOWNORMAL);
  standin::ExitProcess(0);
}

}  // namespace

bool Game_Interpreter::CommandSystem() {
  const EventCommand& command = *currentCommand;
  const std::string text = command.strings.empty() ? std::string() : command.strings[0];
  auto expanded = [&]() { return ExpandTextEscapes(TextEscapeContext{mapEventId, commonEventId, startMapId}, true, text); };
  switch (command.Arg(1)) {
    case kRestart: RestartProgram();
    case kCreateFolder: {
      const std::u16string folder = GameFolderFile(text);
      if (!folder.empty()) standin::CreateDirectoryW(folder.c_str(), nullptr);
      break;
    }
    case kScreenshot: SaveScreenshot(expanded()); break;
    case kCopyFile: CopyGameFile(expanded()); break;
    case kTileImages: SetTileImage(expanded()); break;
    default: break;
  }
  return true;
}

}  // namespace GameRuntime
