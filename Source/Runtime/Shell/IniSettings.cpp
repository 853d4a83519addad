#include "Runtime/Shell/IniSettings.h"

#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "standin/crt.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

Game_IniSettings g_IniSettings;
std::int32_t g_SoftModeInForce = 0;

constexpr std::size_t kWholeRest = std::string_view::npos;

// Points `rest` after the first "key=" of `text`; false when there is none.
bool FindValue(std::string_view text, std::string_view key, std::string_view* rest) {
  std::string pattern(key);
  pattern += '=';
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return false;
  *rest = text.substr(at + pattern.size());
  return true;
}

// Reads an optionally signed decimal number from the first `width`
// characters; it stops at the first non-digit and is 0 when there are no
// digits. Values beyond 32 bits stop at the nearest limit.
std::int32_t ReadInteger(std::string_view text, std::size_t width) { return SignedDecimalValue(text.substr(0, width)); }

void ReadIntegerKey(std::string_view text, std::string_view key, std::size_t width, std::int32_t* value) {
  std::string_view rest;
  if (FindValue(text, key, &rest)) *value = ReadInteger(rest, width);
}

// The value runs to the line feed and drops one final character: on a CR
// LF line, as this program writes the file, that is the carriage return.
// A line ending in a bare line feed, or the text's last line, loses a
// character of its value instead, as the settings file has always been
// read.
void ReadStringKey(std::string_view text, std::string_view key, std::string* value) {
  std::string_view rest;
  if (!FindValue(text, key, &rest)) return;
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty()) rest.remove_suffix(1);
  value->assign(rest);
}

// A proxy value is written as one line: a line break in it would add lines
// of its own to the file, which the next start would read as settings.
std::string OneLine(const std::string& value) { return value.substr(0, value.find_first_of("\r\n")); }

}  // namespace

Game_IniSettings& IniSettings() { return g_IniSettings; }

void IniSettings_ResetForTests() {
  g_IniSettings = Game_IniSettings();
  g_SoftModeInForce = 0;
}

std::int32_t& SoftModeInForce() { return g_SoftModeInForce; }

Game_IniSettings ParseGameIni(std::string_view file) {
  // The text ends at a zero byte; blanks are dropped everywhere, so
  // "Start = 1" reads as "Start=1" and a comment may follow a one-digit
  // value without a separator.
  file = file.substr(0, file.find('\0'));
  std::string text;
  text.reserve(file.size());
  for (char c : file)
    if (c != ' ') text += c;

  Game_IniSettings settings;
  ReadIntegerKey(text, "Start", kWholeRest, &settings.start);
  ReadIntegerKey(text, "SoftModeFlag", 1, &settings.softModeFlag);
  ReadIntegerKey(text, "WindowModeFlag", 2, &settings.windowModeFlag);
  ReadIntegerKey(text, "SEandBGM", 1, &settings.seAndBgm);
  ReadIntegerKey(text, "FrameSkip", 1, &settings.frameSkip);
  ReadStringKey(text, "Proxy", &settings.proxy);
  ReadStringKey(text, "ProxyPort", &settings.proxyPort);
  ReadIntegerKey(text, "ScreenShotFlag", 1, &settings.screenShotFlag);
  ReadIntegerKey(text, "F12_Reset", 1, &settings.f12Reset);
  ReadIntegerKey(text, "Display_Number", 1, &settings.displayNumber);
  ReadIntegerKey(text, "Old_DirectX_Use", 1, &settings.oldDirectXUse);
  ReadIntegerKey(text, "ClipBoard_Use", 1, &settings.clipBoardUse);
  ReadIntegerKey(text, "MainText_to_ClipBoard", 1, &settings.mainTextToClipBoard);
  ReadIntegerKey(text, "SelectedText_to_ClipBoard_F2", 1, &settings.selectedTextToClipBoardF2);
  return settings;
}

std::string GameIniText(std::int32_t start, std::int32_t frameSkip) {
  const Game_IniSettings& s = g_IniSettings;
  const std::string proxy = OneLine(s.proxy);
  const std::string proxyPort = OneLine(s.proxyPort);
  const std::string text = FormatMessageUtf8(
      LocalizeMessage(u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE\uFF65BGMなし "
                      u"1:SEのみ 2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%"
                      u"d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_"
                      u"ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n"),
      start, s.softModeFlag, s.windowModeFlag, s.seAndBgm, frameSkip, proxy.c_str(), proxyPort.c_str(),
      s.screenShotFlag, s.f12Reset, s.displayNumber, s.oldDirectXUse, s.clipBoardUse, s.mainTextToClipBoard,
      s.selectedTextToClipBoardF2);
  return standin::ToTextModeCrLf(text);
}

void LoadGameIniFrom(const std::string& path, std::int32_t* start, std::int32_t* softModeFlag,
                     std::int32_t* windowModeFlag, std::int32_t* seAndBgm, std::int32_t* frameSkip) {
  // A missing or unreadable file reads as an empty one. The whole file is
  // read, however long; its keys are near the top in any case.
  std::vector<std::uint8_t> bytes;
  ReadDataFileWhole(path, bytes);
  g_IniSettings = ParseGameIni(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  g_SoftModeInForce = g_IniSettings.softModeFlag;
  *start = g_IniSettings.start;
  *softModeFlag = g_IniSettings.softModeFlag;
  *windowModeFlag = g_IniSettings.windowModeFlag;
  *seAndBgm = g_IniSettings.seAndBgm;
  *frameSkip = g_IniSettings.frameSkip;
}

void LoadGameIni(std::int32_t* start, std::int32_t* softModeFlag, std::int32_t* windowModeFlag, std::int32_t* seAndBgm,
                 std::int32_t* frameSkip) {
  LoadGameIniFrom(GetExeFolderUtf8() + "Game.ini", start, softModeFlag, windowModeFlag, seAndBgm, frameSkip);
}

bool SaveGameIniTo(const std::u16string& path, std::int32_t start, std::int32_t frameSkip) {
  const std::string text = GameIniText(start, frameSkip);
  if (WriteFileReplacing(path, text.data(), text.size())) return true;
  const std::u16string caption = LocalizeMessageWide(u"書き込みエラー");
  const std::u16string message =
      LocalizeMessageWide(u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  standin::MessageBoxW(nullptr, message.c_str(), caption.c_str(), standin::MB_OK);
  return false;
}

bool SaveGameIni(std::int32_t start, std::int32_t frameSkip) {
  return SaveGameIniTo(GetExeFolderWide() + u"Game.ini", start, frameSkip);
}

}  // namespace GameRuntime
