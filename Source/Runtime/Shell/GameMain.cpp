#include "Runtime/Shell/GameMain.h"

#include <cstdlib>
#include <string>

#include "DxArchive_Stream.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/DataArchive.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/StartupScreen.h"
#include "Windows/DxWindow.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace GameRuntime {

ShellGlobals g_Shell;
std::int32_t ShellDebugFlags = 0;

namespace {

constexpr std::size_t kMaxWords = 50;
constexpr std::size_t kMaxWordBytes = 255;
constexpr std::size_t kExaminedWords = 40;
// The engine value that holds the frame skip in force.
constexpr std::size_t kFrameSkipCopyValue = 33;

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

// Looks at each archive-extension file inside the data folder. None there:
// kProbeDataFolder. Otherwise their common key kind; the first one that is
// no usable archive gives its own result, and a key kind unlike the earlier
// ones gives kProbeUnknownKeyKind (`failedPath` then names that file).
int ProbeDataFolderArchives(std::string* failedPath) {
  const std::string pattern = g_Shell.basePath + "*" + g_Shell.archiveExtension;
  standin::WIN32_FIND_DATAW found{};
  standin::HANDLE find = standin::FindFirstFileW(Utf8ToWide(pattern.c_str()), &found);
  if (find == standin::INVALID_HANDLE_VALUE) return kProbeDataFolder;
  int kind = kProbeDataFolder;
  do {
    if ((found.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string path = g_Shell.basePath + WideToUtf8(found.cFileName);
    const int probe = ProbeArchiveHeader(path.c_str());
    const bool usable = probe == kProbeKeyKind0 || probe == kProbeKeyKind300 || probe == kProbeKeyKind314;
    if (!usable || (kind != kProbeDataFolder && probe != kind)) {
      *failedPath = path;
      kind = usable ? kProbeUnknownKeyKind : probe;
      break;
    }
    kind = probe;
  } while (standin::FindNextFileW(find, &found));
  standin::FindClose(find);
  return kind;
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

namespace {

void LogStartupLine(std::u16string_view key) {
  if (g_Shell.testPlay) GameLib::AddLogText(LocalizeMessage(key));
}

// The game's basic settings and what the window and the frame pacing take
// from them.
void LoadStartupSettings() {
  BasicSettings& settings = GameBasicSettings();
  settings.Load(
      FormatMessageUtf8("%s%sBasicData/%s", g_Shell.exeFolder.c_str(), g_Shell.dataFolderName.c_str(), "Game.dat"),
      true);
  GameLib::SetGraphCreateOptionA(0);
  GameLib::SetSoundVolumeCurveFlag(settings.CompatibilityVersion() <= 210 ? 1 : 0);
  GameLib::SetRunInBackground(1);
  g_Shell.midiAvailable = 1;
  // The function-key permissions (22-31) are all granted; 15 and 16 need at
  // least 4.
  if (settings.bytes.size() < 32) settings.bytes.resize(32, 0);
  for (std::size_t i : {15u, 16u})
    if (static_cast<std::int8_t>(settings.bytes[i]) < 4) settings.bytes[i] = 4;
  LogStartupLine(u"ゲーム基本情報ファイル読み込み完了\n");

  const std::int32_t tile = settings.TileSize();
  if (tile == 48 || tile == 40 || tile == 32 || tile == 16) g_Shell.tileSize = tile;
  const WindowSizeChoice window =
      ChooseWindowSize(settings.ScreenWidth(), settings.ScreenHeight(), settings.ByteAt(21) >= 1);
  g_Shell.windowWidth = window.width;
  g_Shell.windowHeight = window.height;
  PixelScale = window.magnification;
  for (std::size_t i = 22; i <= 31; ++i) settings.bytes[i] = 1;
  GameLib::ConfigureScreenMode(window.width, window.height, g_Shell.colorBits, 60);
  GameLib::SetWindowResizable(1, 1);
  FrameTiming().framesPerUpdate = FramesPerUpdateFor(settings.ByteAt(4));
}

// Game.ini's window mode, and the warning when the last start never
// finished.
void ApplyStartupIni() {
  std::int32_t start = 0, softMode = 0, windowMode = 1, sound = 3, frameSkip = 0;
  LoadGameIni(&start, &softMode, &windowMode, &sound, &frameSkip);
  Game_IniSettings& ini = IniSettings();
  GameLib::ChangeWindowMode(ini.windowModeFlag == 1 ? 1 : 0);
  if (ini.start == 1) {
    ini.windowModeFlag = 1;
    GameLib::ChangeWindowMode(1);
    const std::u16string caption = LocalizeMessageWide(u"起動中です、初期化処理を行っています");
    const std::u16string text = LocalizeMessageWide(
        u"前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試し"
        u"ください。"
        u"\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game."
        u"ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。");
    standin::MessageBoxW(nullptr, text.c_str(), caption.c_str(), standin::MB_OK);
  }
}

// The clipboard's Unicode text as UTF-8, or "" when there is none.
std::string ReadClipboardText() {
  if (!standin::IsClipboardFormatAvailable(standin::CF_UNICODETEXT) || !standin::OpenClipboard(nullptr)) return {};
  std::string text;
  standin::HANDLE data = standin::GetClipboardData(standin::CF_UNICODETEXT);
  if (data != nullptr) {
    const auto* wide = static_cast<const char16_t*>(standin::GlobalLock(data));
    if (wide != nullptr) text = WideToUtf8(wide);
    standin::GlobalUnlock(data);
  }
  standin::CloseClipboard();
  return text;
}

}  // namespace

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
  ShellDebugFlags = 0;
  if (g_Shell.testPlay && standin::GetFileAttributesW((GetExeFolderWide() + u"Game_PosErrorStop.txt").c_str()) !=
                              standin::INVALID_FILE_ATTRIBUTES)
    ShellDebugFlags |= 1;

  g_Shell.archiveKey = FindDataArchive(kKeyFileBesideExe, &g_Shell.archiveExtension);
  // The archive beside the executable is named after the data folder.
  const std::string folderName =
      g_Shell.dataFolderName.substr(0, g_Shell.dataFolderName.size() - 1);
  std::string archivePath = g_Shell.exeFolder + folderName + g_Shell.archiveExtension;
  int probe = ProbeArchiveHeader(archivePath.c_str());
  if (probe == kProbeDataFolder) {
    // A plain data folder may still hold archives of its own, with their
    // key/list file beside them; they must all be of one key kind.
    const std::string key = FindDataArchive(kKeyFileInDataFolder, &g_Shell.archiveExtension);
    if (!key.empty()) g_Shell.archiveKey = key;
    probe = ProbeDataFolderArchives(&archivePath);
  }
  g_Shell.archiveProbe = probe;
  switch (probe) {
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
  GameLib::SetArchiveExtension(g_Shell.archiveExtension.c_str() + (g_Shell.archiveExtension.empty() ? 0 : 1));
  GameLib::SetArchiveKeyString(g_Shell.archiveKey.c_str());
  GameLib::SetArchivePriority(0);

  LoadStartupSettings();
  ApplyStartupIni();
  // Start stays 1 in Game.ini until the library is up, so that a start
  // that dies on the way is noticed by the next one. The software renderer
  // is the safe choice the warning offers, so it is not marked.
  if (IniSettings().softModeFlag != 1) SaveGameIni(1, 0);
  GameLib::SelectWindowStyle(7);
  GameLib::SetWindowZoomRate(1.0, -1.0);
  if (GameLib::InitializeLibrary() == -1) {
    const std::u16string caption = LocalizeMessageWide(u"エラー");
    const std::u16string text = LocalizeMessageWide(
        u"起動に失敗しました。\r\nすでにNolt."
        u"exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、"
        u"\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
    standin::MessageBoxW(nullptr, text.c_str(), caption.c_str(), standin::MB_OK);
    SaveGameIni(0, 0);
    return -1;
  }
  // An error log of an earlier run does not describe this one.
  standin::DeleteFileW((GetExeFolderWide() + u"Game_ErrorLog.txt").c_str());
  SaveGameIni(0, 0);
  g_Shell.clipboardText = ReadClipboardText();
  return 0;
}

void ShutDownProgram() {
  Downloader().Stop();
  // Start goes back to 0 and the frame skip in force is kept for the next
  // run; the short pause lets the write and the stopped threads settle
  // before the library ends.
  SaveGameIni(0, LiveSystemState().values[kFrameSkipCopyValue]);
  standin::Sleep(100);
  GameLib::TerminateLibrary();
}

void ExitProgram() {
  ShutDownProgram();
  standin::ExitProcess(0);
}

}  // namespace GameRuntime

int WINAPI WinMain(standin::HINSTANCE instance, standin::HINSTANCE, standin::LPSTR commandLine, int) {
  GameRuntime::GameMain(instance, commandLine);
  GameRuntime::ExitProgram();
}
