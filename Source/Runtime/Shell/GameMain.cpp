#include "Runtime/Shell/GameMain.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "DxArchive_Stream.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxGraphicsDispatch.h"
#include "DxGraphicsSystem.h"
#include "DxInput.h"
#include "DxLog.h"
#include "DxSoftImage.h"
#include "DxSound.h"
#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DataArchive.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Data/GameRandom.h"
#include "Runtime/Data/InputReplay.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Event/SystemValues.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/Party.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GraphicsReload.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/ProgramVersion.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/Scene.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/StartupScreen.h"
#include "Runtime/Shell/StartupTitle.h"
#include "Windows/DxWindow.h"
#include "standin/crt.h"
#include "standin/gdi32.h"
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Fills the single "%s" of a start-up message with `argument`.
std::u16string FillMessage(const char16_t* format, const std::u16string& argument) {
  std::u16string text = format;
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, argument);
  return text;
}

void ShowStartupError(const char16_t* key, const std::string& pathUtf8, standin::HWND owner = nullptr) {
  const std::u16string text = FillMessage(LocalizeMessageWide(key), Utf8ToWide(pathUtf8.c_str()));
  standin::MessageBoxW(owner, text.c_str(), u"Error!", standin::MB_OK);
}

// The screen's colour depth: planes times bits per pixel.
int DesktopColorBits() {
  standin::HDC screen = standin::GetDC(nullptr);
  const int bits = standin::GetDeviceCaps(screen, standin::PLANES) * standin::GetDeviceCaps(screen, standin::BITSPIXEL);
  standin::ReleaseDC(nullptr, screen);
  return bits;
}

// Overwrites a key with values of the C runtime's generator before it
// goes, so that it does not linger in freed memory.
void WipeKey(std::string& key) {
  volatile char* bytes = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) bytes[i] = static_cast<char>(standin::MsvcRand() & 0xFF);
  key.clear();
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

// Shows message D: two archives of the data folder are of different key
// kinds.
void ShowMixedKindsError(const std::string& firstPath, const std::string& secondPath) {
  std::u16string text = LocalizeMessageWide(
      u"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むこ"
      u"とはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s");
  const std::size_t first = text.find(u"%s");
  if (first != std::u16string::npos) text.replace(first, 2, Utf8ToWide(firstPath.c_str()));
  const std::size_t second = text.find(u"%s");
  if (second != std::u16string::npos) text.replace(second, 2, Utf8ToWide(secondPath.c_str()));
  standin::MessageBoxW(g_Shell.mainWindow, text.c_str(), u"Error!", standin::MB_OK);
}

// How the archives inside a plain data folder were found.
struct FolderScan {
  int result = kProbeDataFolder;  // the probe of the last file, or 0 with none
  bool stopped = false;           // a message was shown and the start stops
  std::string path;               // data folder name + the last file's name
};

// Probes every archive-extension file of the data folder in listing order.
// Files that are no archive are passed over; archives must all be of one
// key kind (message D names the two that differ), and an archive of an
// unknown key kind (message E) or of another format version (message F)
// stops the start as well.
FolderScan ScanDataFolderArchives() {
  FolderScan scan;
  const std::string pattern = g_Shell.basePath + "*" + g_Shell.archiveExtension;
  standin::WIN32_FIND_DATAW found{};
  standin::HANDLE find = standin::FindFirstFileW(Utf8ToWide(pattern.c_str()), &found);
  if (find == standin::INVALID_HANDLE_VALUE) return scan;
  int recordedKind = kProbeDataFolder;
  std::string recordedPath;
  do {
    if ((found.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = WideToUtf8(found.cFileName);
    const int probe = ProbeArchiveHeader((g_Shell.basePath + name).c_str());
    scan.result = probe;
    scan.path = g_Shell.dataFolderName + name;
    if (probe >= kProbeKeyKind0 && probe <= 1999) {
      if (recordedKind != kProbeDataFolder && recordedKind != probe) {
        ShowMixedKindsError(recordedPath, scan.path);
        scan.stopped = true;
        break;
      }
      recordedKind = probe;
      recordedPath = scan.path;
    } else if (probe == kProbeUnknownKeyKind) {
      ShowStartupError(
          u"以下の暗号化データは、現在の Nolt.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n"
          u"起動を中断します。\r\n\r\n %s",
          scan.path, g_Shell.mainWindow);
      scan.stopped = true;
      break;
    } else if (probe == kProbeOldVersion) {
      ShowStartupError(
          u"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。"
          u"\r\n\r\n %s",
          scan.path, g_Shell.mainWindow);
      scan.stopped = true;
      break;
    }
  } while (standin::FindNextFileW(find, &found));
  standin::FindClose(find);
  return scan;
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

// The frame skip that every write of Game.ini keeps: the one in force, or
// the one read while no game has put its own in force yet. A run killed
// at any point leaves the player's choice in the file.
std::int32_t KeptFrameSkip() { return LiveSystemState().values[kEvFrameSkip]; }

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

  // A 16-bit desktop keeps its depth; any other gets 32 bits.
  g_Shell.colorBits = g_Shell.desktopBits == 16 ? 16 : 32;
  const std::int32_t tile = settings.TileSize();
  if (BasicSettings::IsDrawableTileSize(tile)) g_Shell.tileSize = tile;
  const WindowSizeChoice window =
      ChooseWindowSize(settings.ScreenWidth(), settings.ScreenHeight(), settings.ByteAt(21) >= 1);
  g_Shell.windowWidth = window.width;
  g_Shell.windowHeight = window.height;
  PixelScale = window.magnification;
  for (std::size_t i = 22; i <= 31; ++i) settings.bytes[i] = 1;
  GameLib::ConfigureScreenMode(window.width, window.height, g_Shell.colorBits, 60);
  GameLib::SetWindowResizable(1, 1);
  // The game's own screen-filter choice draws the stretched screen with
  // point sampling; otherwise it is smoothed.
  GameLib::SetScreenScaleFilter(settings.ByteAt(BasicSettings::kSmoothScaling) == 1 ? 0 : 1, 0);
  FrameTiming().framesPerUpdate = FramesPerUpdateFor(settings.ByteAt(4));
  LiveSystemState().ResetDefaults();
}

// The display of the window: the one Game.ini names, else the one under
// the mouse, whose monitor rectangle also bounds where the debug window
// goes.
void ChooseDisplay(const Game_IniSettings& ini) {
  GameLib::GetDisplayCount();
  if (ini.displayNumber > 0) {
    GameLib::SelectDisplay(ini.displayNumber - 1);
    return;
  }
  GameLib::SelectDisplay(-1);
  constexpr std::int32_t kMonitorSlots = 32;
  standin::RECT rects[kMonitorSlots] = {};
  MonitorRectList list{rects, 0, kMonitorSlots};
  standin::EnumDisplayMonitors(nullptr, nullptr, CollectMonitorRect, reinterpret_cast<standin::LPARAM>(&list));
  standin::POINT cursor{};
  if (!standin::GetCursorPos(&cursor)) return;
  for (std::int32_t i = 0; i < list.count; ++i) {
    const standin::RECT& r = rects[i];
    if (cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom) {
      DebugWindow().cursorMonitor = r;
      return;
    }
  }
}

// Game.ini's window mode, and the warning when the last start never
// finished.
void ApplyStartupIni() {
  std::int32_t start = 0, softMode = 0, windowMode = 1, sound = 3, frameSkip = 0;
  LoadGameIni(&start, &softMode, &windowMode, &sound, &frameSkip);
  g_Shell.gameIniRead = true;
  Game_IniSettings& ini = IniSettings();
  // Until a game puts its frame skip in force, Game.ini keeps the one read.
  LiveSystemState().values[kEvFrameSkip] = ini.frameSkip;
  if (g_Shell.desktopBits == 24 && ini.windowModeFlag == 1) {
    // A window cannot be shown on a 24-bit desktop: full screen instead.
    ini.windowModeFlag = 0;
    const std::u16string caption = LocalizeMessageWide(u"画面モード調整");
    const std::u16string text = LocalizeMessageWide(
        u"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。");
    standin::MessageBoxW(nullptr, text.c_str(), caption.c_str(), standin::MB_OK);
  }
  ChooseDisplay(ini);
  GameLib::ChangeWindowMode(ini.windowModeFlag == 1 ? 1 : 0);
  if (ini.oldDirectXUse == 1) GameLib::SelectGraphicsApi(1);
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
  if (ini.softModeFlag == 1) {
    GameLib::SetUseHardwareRenderer(0);
    GameLib::Graphics_SetUseDirect3D11(0);
    GameLib::SetGraphCreateOptionB(0);
  }
}

// "Use_Debug_Window" among the examined words opens the debug window,
// in window mode only.
void OpenDebugWindowIfAsked(const std::vector<std::string>& words) {
  if (IniSettings().windowModeFlag == 0) return;
  for (std::size_t i = 0; i < words.size() && i < kExaminedWords; ++i) {
    if (words[i].empty()) break;
    if (words[i] == "Use_Debug_Window") DebugWindow_Open(g_Shell.instance);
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

// Archives larger than this are read from disk as needed.
constexpr std::uint64_t kMaxPreloadBytes = 134217728;
constexpr std::uint64_t kMaxPreloadBudget = 3145728000ull;
// The system-database type that holds the start position, and the field
// order in its first row: map, x, y (in tiles).
constexpr std::int32_t kStartPositionType = 7;

std::uint64_t FileSizeOf(const standin::WIN32_FIND_DATAW& found) {
  return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

// Calls `visit` with every plain file of the current directory that
// matches `pattern`, in listing order.
template <typename Visit>
void ForEachFile(const char16_t* pattern, Visit visit) {
  standin::WIN32_FIND_DATAW found{};
  standin::HANDLE find = standin::FindFirstFileW(pattern, &found);
  if (find == standin::INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) == 0) visit(found);
  } while (standin::FindNextFileW(find, &found));
  standin::FindClose(find);
}

void SetCurrentFolder(const std::string& folderUtf8) { standin::SetCurrentDirectoryW(Utf8ToWide(folderUtf8.c_str())); }

// Every TrueType file and collection beside the executable and in the data
// folder becomes a font of this process. The names are kept relative to the
// executable folder, which is the current folder again afterwards.
void AddPrivateFonts() {
  g_Shell.privateFonts.clear();
  const auto addAll = [](const std::u16string& prefix) {
    for (const char16_t* pattern : {u"*.ttf", u"*.ttc"}) {
      ForEachFile(pattern, [&](const standin::WIN32_FIND_DATAW& found) {
        const std::u16string name = found.cFileName;
        g_Shell.privateFonts.push_back(prefix + name);
        standin::AddFontResourceExW(name.c_str(), standin::FR_PRIVATE, nullptr);
      });
    }
  };
  SetCurrentFolder(g_Shell.exeFolder);
  addAll(u"");
  SetCurrentFolder(g_Shell.basePath);
  addAll(Utf8ToWide(g_Shell.dataFolderName.c_str()));
  SetCurrentFolder(g_Shell.exeFolder);
}

// Small archives are read into memory at once, within 60% of the free
// physical memory: the archive named after the data folder when it
// exists, else the archives inside the data folder while the budget lasts.
void PreloadArchives() {
  g_Shell.preloadedArchives.clear();
  standin::MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  standin::GlobalMemoryStatusEx(&memory);
  std::uint64_t budget = TruncateTo<std::uint64_t>(static_cast<double>(memory.ullAvailPhys) * 0.6);
  if (budget > kMaxPreloadBudget) budget = kMaxPreloadBudget;

  const std::string path = g_Shell.exeFolder + ReplaceAll(g_Shell.dataFolderName, "/", ".velk");
  standin::WIN32_FIND_DATAW found{};
  standin::HANDLE find = standin::FindFirstFileW(Utf8ToWide(path.c_str()), &found);
  if (find != standin::INVALID_HANDLE_VALUE) {
    standin::FindClose(find);
    const std::uint64_t size = FileSizeOf(found);
    if (size > 0 && size < kMaxPreloadBytes && size < budget && GameLib::PreloadArchive(path.c_str(), 0) == 0)
      g_Shell.preloadedArchives.push_back(path);
    return;
  }
  SetCurrentFolder(g_Shell.basePath);
  ForEachFile(u"*.velk", [&](const standin::WIN32_FIND_DATAW& file) {
    const std::uint64_t size = FileSizeOf(file);
    if (size == 0 || size >= kMaxPreloadBytes || size >= budget) return;
    budget -= size;
    const std::string name = g_Shell.basePath + WideToUtf8(file.cFileName);
    if (GameLib::PreloadArchive(name.c_str(), 0) == 0) g_Shell.preloadedArchives.push_back(name);
    GameLib::ProcessWindowMessages();
  });
  SetCurrentFolder(g_Shell.exeFolder);
}

}  // namespace

int StartUpGame(standin::HINSTANCE instance, const char* commandLine) {
  g_Shell = ShellGlobals{};
  g_Shell.instance = instance;
  g_Shell.commandLine = commandLine != nullptr ? commandLine : "";
  ProgramVersionValue = ReadProgramVersion();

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
  GameLib::SetCharCodeFormat(GameLib::CharFormat_Utf8);
  MessageLanguage_SetFromSystem();
  g_Shell.desktopBits = DesktopColorBits();
  LogStartupLine(u"Main 初期化開始\n");
  GameLib::SetUseDirectInput(1);
  GameLib::SetWindowIconResource(100);
  GameLib::SetUseHardwareRenderer(1);

  g_Shell.exeFolder = ExecutableFolder();
  g_Shell.basePath = g_Shell.exeFolder + g_Shell.dataFolderName;
  ShellDebugFlags = 0;
  if (g_Shell.testPlay && standin::GetFileAttributesW((GetExeFolderWide() + u"Game_PosErrorStop.txt").c_str()) !=
                              standin::INVALID_FILE_ATTRIBUTES)
    ShellDebugFlags |= 1;

  GameLib::SetUseArchive(1);
  RemoveDownloadFolder();
  g_Shell.archiveKey = FindDataArchive(kKeyFileBesideExe, &g_Shell.archiveExtension);
  // The archive beside the executable is named after the data folder.
  const std::string folderName = g_Shell.dataFolderName.substr(0, g_Shell.dataFolderName.size() - 1);
  std::string archivePath = g_Shell.exeFolder + folderName + g_Shell.archiveExtension;
  int probe = ProbeArchiveHeader(archivePath.c_str());
  if (probe == kProbeDataFolder) {
    // A plain data folder may still hold archives of its own, with their
    // key/list file beside them; they must all be of one key kind.
    FindDataArchive(kKeyFileInDataFolder, &g_Shell.archiveExtension);
    const FolderScan scan = ScanDataFolderArchives();
    if (scan.stopped) return -1;
    probe = scan.result;
    if (!scan.path.empty()) archivePath = scan.path;
  }
  g_Shell.archiveProbe = probe;
  switch (probe) {
    case kProbeNothing:
      ShowStartupError(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                       g_Shell.basePath);
      return -1;
    case kProbeUnknownKeyKind:
      ShowStartupError(u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", archivePath);
      return -1;
    case kProbeNotArchive:
    case kProbeOldVersion:
      ShowStartupError(
          u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止"
          u"します。\r\n\r\n %s",
          archivePath);
      return -1;
    default: break;
  }
  // Archives of the known key kinds open with the key the program builds
  // for their kind. The key is held only until the archive reader has
  // its own copy.
  if (probe == kProbeKeyKind0 || probe == kProbeKeyKind300 || probe == kProbeKeyKind314)
    g_Shell.archiveKey = RuntimeArchiveKey(probe);
  GameLib::SetArchiveExtension(g_Shell.archiveExtension.c_str() + (g_Shell.archiveExtension.empty() ? 0 : 1));
  GameLib::SetArchiveKeyString(g_Shell.archiveKey.c_str());
  GameLib::SetArchivePriority(0);
  WipeKey(g_Shell.archiveKey);

  LoadStartupSettings();
  ApplyStartupIni();
  // Start stays 1 in Game.ini until the library is up, so that a start
  // that dies on the way is noticed by the next one. The software renderer
  // is the safe choice the warning offers, so it is not marked.
  if (IniSettings().softModeFlag != 1) SaveGameIni(1, KeptFrameSkip());
  GameLib::SelectWindowStyle(7);
  ShowStartupTitle(-1);
  GameLib::SetWindowZoomRate(1.0, -1.0);
  if (GameLib::InitializeLibrary() == -1) {
    const std::u16string caption = LocalizeMessageWide(u"エラー");
    const std::u16string text = LocalizeMessageWide(
        u"起動に失敗しました。\r\nすでにNolt."
        u"exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、"
        u"\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
    standin::MessageBoxW(nullptr, text.c_str(), caption.c_str(), standin::MB_OK);
    SaveGameIni(0, KeptFrameSkip());
    return -1;
  }
  // Without a drawing device the software renderer draws every glyph and
  // keeps no texture caches for fonts: the game runs as in software mode.
  if (GameLib::IsHardwareRendering() == 0) SoftModeInForce() = 1;
  ShowStartupTitle(0);
  for (int i = 0; i < 11; ++i) GameLib::WaitMilliSeconds(16);
  AddPrivateFonts();
  PreloadArchives();

  g_Shell.mainWindow = GameLib::GetMainWindowHandle();
  GameLib::SetWindowMessageHook(TrackMaximizeHook);
  GameLib::SetGraphCreateOptionD(0);
  // An error log of an earlier run does not describe this one.
  standin::DeleteFileW((GetExeFolderWide() + u"Game_ErrorLog.txt").c_str());
  GameLib::SetMessageHookHandled(0);
  ShowStartupTitle(1);
  OpenDebugWindowIfAsked(words);

  if (GameBasicSettings().ByteAt(BasicSettings::kUseMidi) == 1) LoadMidiLibrary(GameBasicSettings().ByteAt(6));
  SaveGameIni(0, KeptFrameSkip());
  g_Shell.clipboardText = ReadClipboardText();
  return 0;
}

namespace {

// One pass of the outer loop builds the game anew from its files: basic
// settings, common events, sound, databases, variables, the map and the
// party, and a fresh run state with the game running towards its start
// position. False when the common events cannot be read.
bool RebuildGame(Game_Scene& scene, bool firstPass) {
  // Each game starts with a fresh save cache, once the saves changed in
  // the last one are written.
  SaveCache().FlushDirty();
  SaveCache_Reset();
  // The last game's interpreters end before anything of the new game is
  // built: a keyboard input still open ends by writing its target, which
  // must be a variable of the last game. A download it started ends with
  // it too; its answer would land in a variable of the new game.
  CurrentMap().Reset();
  LiveSystemState().mainInterpreter = Game_Interpreter();
  Downloader().Stop();
  GameLib::SelectDrawTarget(GameLib::DX_SCREEN_BACK);
  DeleteAllGameGraphs();
  GameLib::DeleteAllSoftImages();
  // The live state's capture images went with them. Its handles are let go
  // here: the fresh state assigned below leaves them in place, and a dead
  // one would make every later capture fail.
  for (OwnedSoftImage& image : LiveSystemState().captureImage) image.handle = -1;
  ResetScreenMasks();
  RunState().CreateScreenBuffers();
  LivePictures().Clear(true);
  scene.ReloadWindowImages();

  BasicSettings& settings = GameBasicSettings();
  if (settings.Load(
          FormatMessageUtf8("%s%sBasicData/%s", g_Shell.exeFolder.c_str(), g_Shell.dataFolderName.c_str(), "Game.dat"),
          false) == 0) {
    // A damaged file in the data folder is reported as damaged once the
    // game runs, not as missing beside the program.
    settings.Load(g_Shell.exeFolder + "Game.dat", !settings.lastLoadDamaged);
  }
  g_Shell.screenFilter = settings.ByteAt(BasicSettings::kSmoothScaling);
  GameLib::SetRunInBackground(settings.ByteAt(BasicSettings::kRunInBackground));
  // The cursor as the game last left it; the fresh system state below
  // shows it again once its frames run.
  GameLib::SetMouseCursorVisible(LiveSystemState().values[kEvMouseCursorVisible]);

  CommonEventList().assign(1, CommonEvent());
  if (LoadCommonEvents() == 0) return false;
  ShowStartupTitle(2);

  RestartSoundManager();
  StateReplacedFlag = false;
  // A new recording begins with every game; a replay about to play back
  // instead puts the generator where its recording began, so that the game
  // draws the same numbers again.
  if (ReplayPlayingFlag == 0) {
    GlobalInputReplay() = Game_InputReplay();
  } else if (!GlobalInputReplay().values.empty()) {
    GameRandom(kGameRandomSet, static_cast<std::uint32_t>(GlobalInputReplay().values.front()));
  }
  // Outside test play the start-up has just read the databases.
  if (!firstPass || g_Shell.testPlay) LoadDatabases(false);
  // The faces of the game's language, its antialiasing and the icons of
  // message text: a fresh game has them from its first frame, not only
  // after a load.
  SelectLanguageFonts();
  LoadIconGraphics();

  // The fresh run state makes its own screen buffers below.
  RunState().ReleaseGraphs();
  RunState() = Game_RunState();
  // Every sound entry below the last ten rows of its type plays by number.
  ResetNamedSoundSlots();
  VariableDatabase = Game_Database(DatabaseKind_Variable);
  VariableDatabase.Load(kVariableDatabaseBase);
  LiveSystemState() = Game_SystemState();
  // Its play time and measured rate count from its own first frame.
  RestartFrameCounters();
  // The fresh state asks for no face: every slot goes back to the faces of
  // the basic settings and the language, whatever the last game asked for.
  ApplyRequestedFontFaces();
  ResetLiveVariables();
  GameParty() = Game_Player();
  CurrentMap() = Game_Map();
  // The leader's graphic as the basic settings give it: a game whose
  // events never change the party still shows its hero.
  GameParty().SetGraphicFile(settings.LeaderGraphic());
  LivePictures() = Game_PictureList();
  // Input switched off or keys pressed by the events of the last game do
  // not reach the next one.
  ResetInputGlobals();
  LiveVariables().systemState = &LiveSystemState();
  for (std::int32_t n = 1; n <= 4; ++n) SetSystemValue(LiveVariables(), n, -1);
  GameParty().ApplyChipSettings();

  // The frame skip in force, and with it the share of frames drawn.
  Game_IniSettings& ini = IniSettings();
  ini.frameSkip = std::clamp(ini.frameSkip, 0, 2);
  SetSystemValue(LiveVariables(), kEvFrameSkip, ini.frameSkip);

  Game_RunState& run = RunState();
  run.mode = kGameModeRunning;
  CurrentMap().mapId = -1;  // the first frame moves to the start position
  run.transferPending = 0;
  if (SystemDatabase.GetDataCount(kStartPositionType) > 0) {
    run.transferMapId = SystemDatabase.GetCellInt(kStartPositionType, 0, 0);
    run.transferX = HalfTileHeld(2 * std::int64_t{SystemDatabase.GetCellInt(kStartPositionType, 0, 1)});
    run.transferY = HalfTileHeld(2 * std::int64_t{SystemDatabase.GetCellInt(kStartPositionType, 0, 2)});
  }
  run.CreateScreenBuffers();
  CurrentMap().tilesets.Load();
  run.infoDisplay = g_Shell.testPlay ? 1 : -10;
  ShowStartupTitle(3);
  LinkDatabases();
  RefillCommonEventNames();
  // The prepared operands name cells of the store and databases just built.
  PrecompileCommonEvents();
  // The last box of the gauge stands for the common events made ready.
  ShowStartupTitle(4);
  LiveSystemState().mainInterpreter.Start(true);
  return true;
}

}  // namespace

GameLoopEnd RunGameLoops(Game_Scene& scene) {
  for (bool firstPass = true;; firstPass = false) {
    ++g_Shell.outerPasses;
    HoldErrorReports(true);
    const bool built = RebuildGame(scene, firstPass);
    HoldErrorReports(false);
    if (!built) return GameLoopEnd::ExitNow;
    ShowHeldErrorReports();
    // The inner loop: until the game goes back to the title (next pass),
    // quits, or the window is closed.
    bool backToTitle = false;
    while (!backToTitle && GameLib::ProcessWindowMessages() == 0) {
      const std::int32_t mode = RunState().mode;
      // Only the two table entries are dispatched; another mode word waits
      // for the events to set a valid one.
      if (mode == kGameModeTitle || mode == kGameModeRunning) (scene.*scene.modeTable[mode])();
      if (RunState().mode == kGameModeQuit) break;
      backToTitle = RunState().mode == kGameModeTitle;
    }
    if (!backToTitle) return GameLib::TakeCloseRequest(0) != 0 ? GameLoopEnd::ExitNow : GameLoopEnd::Returned;
    RunState().reloadPending = 1;
  }
}

int StartGame(standin::HINSTANCE instance, const char* commandLine) {
  if (StartUpGame(instance, commandLine) != 0) return -1;
  LoadDatabases(false);
  LinkDatabases();
  GameLib::SetGraphRestoreCallback(RestoreGraphicsNowOrLater);
  return 0;
}

int GameMain(standin::HINSTANCE instance, const char* commandLine) {
  // What fails at the start is shown once the first game runs.
  HoldErrorReports(true);
  if (StartGame(instance, commandLine) != 0) {
    HoldErrorReports(false);
    return -1;
  }
  Game_Scene scene;
  LogStartupLine(u"タイトル処理開始\n");
  RunGameLoops(scene);
  return 0;
}

void ShutDownProgram() {
  if (DebugText().windowOpen != 0) DebugWindow_Close();
  Downloader().Stop();
  for (const std::string& archive : g_Shell.preloadedArchives) GameLib::ReleasePreloadedArchive(archive.c_str());
  g_Shell.preloadedArchives.clear();
  if (GameLib::LibraryRunState.initialized) {
    GameLib::DeleteAllGraphs();
    GameLib::DeleteAllSoftImages();
    GameLib::ReinitFontSystem();
    GameLib::DeleteAllSoundHandles();
  }
  // The song list is emptied; the device stays open until the process ends.
  if (g_Shell.midiAvailable == 1) {
    MidiPlayer_EnsureInstance();
    MidiPlayer_ClearList();
  }
  // Start goes back to 0 and the frame skip in force is kept for the next
  // run; the short pause lets the write and the stopped threads settle
  // before the library ends.
  if (g_Shell.gameIniRead) SaveGameIni(0, KeptFrameSkip());
  standin::Sleep(100);
  SetCurrentFolder(g_Shell.exeFolder);
  for (const std::u16string& font : g_Shell.privateFonts)
    standin::RemoveFontResourceExW(font.c_str(), standin::FR_PRIVATE, nullptr);
  g_Shell.privateFonts.clear();
  GameLib::TerminateLibrary();
}

void ExitProgram() {
  SaveCache().FlushDirty();
  ShutDownProgram();
  standin::ExitProcess(0);
}

}  // namespace GameRuntime

int WINAPI WinMain(standin::HINSTANCE instance, standin::HINSTANCE, standin::LPSTR commandLine, int) {
  GameRuntime::GameMain(instance, commandLine);
  GameRuntime::ExitProgram();
}
