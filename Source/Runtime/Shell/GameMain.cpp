#include "Runtime/Shell/GameMain.h"

#include <cstdlib>
#include <string>

#include "DxLog.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataArchive.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace GameRuntime {

ShellGlobals g_Shell;

namespace {

constexpr std::size_t kMaxWords = 50;
constexpr std::size_t kMaxWordBytes = 255;
constexpr std::size_t kExaminedWords = 40;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Fills the single "%s" of a start-up message with `argument`.
std::u16string FillMessage(const char16_t* format, const std::u16string& argument) {
  std::u16string text = format;
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, argument);
  return text;
}

void ShowStartupError(const char16_t* key, const std::string& pathUtf8) {
  const std::u16string text = FillMessage(LocalizeMessageWide(key), Utf8ToWide(pathUtf8.c_str()));
  standin::MessageBoxW(nullptr, text.c_str(), u"Error!", standin::MB_OK);
}

std::string ExecutableFolder() {
  char16_t path[1024] = {};
  standin::GetModuleFileNameW(nullptr, path, 1024);
  std::string folder = WideToUtf8(path);
  for (char& c : folder)
    if (c == '\\') c = '/';
  const std::size_t slash = folder.rfind('/');
  folder.resize(slash == std::string::npos ? 0 : slash + 1);
  return folder;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < commandLine.size() && words.size() < kMaxWords) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    std::string word;
    while (i < commandLine.size() && !IsBlank(commandLine[i])) {
      if (word.size() < kMaxWordBytes) word += commandLine[i];
      ++i;
    }
    words.push_back(word);
  }
  return words;
}

int GameMain(standin::HINSTANCE instance, const char* commandLine) {
  g_Shell = ShellGlobals{};
  g_Shell.instance = instance;
  g_Shell.commandLine = commandLine != nullptr ? commandLine : "";

  const std::vector<std::string> words = SplitCommandLine(g_Shell.commandLine);
  for (std::size_t i = 0; i < words.size() && i < kExaminedWords; ++i) {
    if (words[i].empty()) break;
    if (words[i] == "Test_Of_Main") {
      g_Shell.testPlay = 1;
    } else if (words[i] == "-f" && i + 1 < words.size()) {
      g_Shell.dataFolderName = words[i + 1] + "/";
      ++i;
    }
  }

  GameLib::SetLogOutput(g_Shell.testPlay);
  MessageLanguage_SetFromSystem();

  g_Shell.exeFolder = ExecutableFolder();
  g_Shell.basePath = g_Shell.exeFolder + g_Shell.dataFolderName;

  // The archive beside the executable is named after the data folder.
  const std::string folderName =
      g_Shell.dataFolderName.substr(0, g_Shell.dataFolderName.size() - 1);
  const std::string archivePath = g_Shell.exeFolder + folderName + g_Shell.archiveExtension;
  switch (ProbeArchiveHeader(archivePath.c_str())) {
    case kProbeNothing:
      ShowStartupError(
          u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
          g_Shell.basePath);
      return -1;
    case kProbeUnknownKeyKind:
      ShowStartupError(
          u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
          archivePath);
      return -1;
    case kProbeNotArchive:
    case kProbeOldVersion:
      ShowStartupError(
          u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
          archivePath);
      return -1;
    default:
      break;
  }
  return 0;
}

void ExitProgram() { standin::ExitProcess(0); }

}  // namespace GameRuntime

int WINAPI WinMain(standin::HINSTANCE instance, standin::HINSTANCE, standin::LPSTR commandLine, int) {
  GameRuntime::GameMain(instance, commandLine);
  GameRuntime::ExitProgram();
}
