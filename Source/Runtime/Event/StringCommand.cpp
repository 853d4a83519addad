// The string operation command (code 122): computes a text from a source
// (a literal with escapes, a string variable, an indirect one, or the
// keyboard) and stores it into a variable, after an operation that may cut
// lines and characters off the source, search the target, read, write or
// list files, or answer a query about the running game.
//
// Every file the command writes is first checked with
// IsPathInsideGameFolder, and every file it reads and folder it lists with
// ResolvesInsideGameFolder, so an event can reach nothing outside the
// game folder (no absolute, drive, network or escaping paths).
//
// A keyboard input opens one of the library's key-input handles and leaves
// the interpreter waiting: the run loop ends the input once the player has
// confirmed or cancelled it (FinishTextInput, below), and the frame's
// drawing shows it (DrawTextInput).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxHandle.h"
#include "DxInputString.h"
#include "DxSound.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/DataVersion.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Picture/TextGraphics.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "standin/crt.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

const std::string kErrorText = "<<ERROR>>";
const std::string kNotFound = "<<NotFound>>";
// The coded form of a backslash: a control run of code 1.
const std::string kCodedBackslash("\x01\x02\x01", 3);
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// Options of a keyboard input: the player may cancel it; the box starts
// with the target's text.
constexpr std::int32_t kInputMayCancel = 0x1000;
constexpr std::int32_t kInputStartsWithTarget = 0x2000;
// Where the input box is drawn: the system database's colour rows and the
// engine values of its position and font mode.
constexpr std::int32_t kTextInputColourType = 12;
constexpr std::int32_t kEvTextInputX = 40;
constexpr std::int32_t kEvTextInputY = 41;
constexpr std::int32_t kEvTextInputFontMode = 42;

// The library's default font draws the input box: the message font's size
// (doubled with the screen) and thickness, in the face chosen for keyboard
// input or else the language's face, antialiased unless the game draws its
// text plainly.
void SetUpTextInputFont() {
  TextGraphics& graphics = CurrentTextGraphics();
  graphics.SetDefaultFontSize(LiveSystemState().values[kEvMessageFontSize] * PixelScale);
  const std::string& chosen = LiveSystemState().fontName;
  graphics.SetDefaultFontFace(chosen.empty() ? FontCache().defaultFace : chosen, GameLib::CharSet_Utf8);
  graphics.SetDefaultFontThickness(LiveSystemState().values[kEvFontThickness]);
  graphics.SetDefaultFontType(GameBasicSettings().ByteAt(BasicSettings::kFontRenderMode) == 0 ? 2 : 0);
}

enum Operation : std::int32_t {
  kAssign = 0x000,
  kAppend = 0x100,
  kFirstLine = 0x200,
  kCutFirstLine = 0x300,
  kCutFirstChar = 0x400,
  kReadFile = 0x500,
  kWriteFile = 0x600,
  kListFolder = 0x700,
  kDelete = 0x800,
  kReplace = 0x900,
  kBefore = 0xA00,
  kAfter = 0xB00,
  kReadBase64 = 0xE00,
  kAppendToo = 0xF00,
  kStrip = 0x40000,
  kCutLastChar = 0x40100,
};

// Operations that work on the target's old text.
bool LoadsTarget(std::int32_t operation) {
  switch (operation) {
    case kAppend:
    case kWriteFile:
    case kDelete:
    case kReplace:
    case kBefore:
    case kAfter:
    case kAppendToo: return true;
    default: return false;
  }
}

// The byte length of the character at `at`: a control run as a whole, a
// UTF-8 character by its lead byte (up to six bytes); 0 for a byte that
// begins no character. Never beyond the text's end.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead == 0x01) length = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) + 1u : 1u;
  else if (lead < 0x80) length = 1;
  else if (lead >= 0xC0 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF7) length = 4;
  else if (lead >= 0xF8 && lead <= 0xFB) length = 5;
  else if (lead >= 0xFC && lead <= 0xFD) length = 6;
  return std::min(length, text.size() - at);
}

void RemoveCarriageReturns(std::string& text) { text.erase(std::remove(text.begin(), text.end(), '\r'), text.end()); }

// Every plain backslash becomes the coded backslash run, so that searches
// see the backslash the way escape-expanded texts hold it.
void CodeBackslashes(std::string& text) { text = ReplaceInCodedText(text, "\\", kCodedBackslash); }

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool GameDataIsUtf8() { return GameBasicSettings().utf8Flag == 1; }

std::string OutsideGameFolderText() {
  return LocalizeMessage(u"エラー\uFF1Aゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
}

// A path the command refuses to read or list; the test play says why.
void ReportRefusedInTestPlay(const std::string& detail) {
  if (g_Shell.testPlay == 0) return;
  ShowErrorReport(true,
                  LocalizeMessage(u"[文字列操作] \uFF83\uFF7D\uFF84専用\uFF74\uFF97\uFF70:絶対\uFF71\uFF84\uFF9E\uFF9A\uFF7D"
                                  u"指定か上位\uFF8C\uFF6B\uFF99\uFF80\uFF9E指定(..)が行われています。"),
                  detail, FormatErrorPosition());
}

bool HasDriveOrParentStep(const std::string& path) {
  return path.find(':') != std::string::npos || path.find("..") != std::string::npos;
}

// Reads a file of the game folder (archives included) whole; false when it
// cannot be opened or read.
bool ReadGameFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  return ReadDataFileWhole(GameFolderPath() + path, bytes);
}

// The text of a file: up to its first zero byte, turned into UTF-8 from the
// game's code page when the data is not UTF-8 or when the file asks for it
// (by the encoding argument, or by not being UTF-8 without a byte-order
// mark); a leading byte-order mark is dropped.
std::string FileText(const std::vector<std::uint8_t>& bytes, std::int32_t encoding) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  std::string text(bytes.begin(), end);
  // A text that starts with the byte-order mark is UTF-8, as is one read
  // with encoding 1; encoding 2 is the game's code page; without an
  // encoding, a game whose data is not UTF-8 reads its code page and
  // another one reads UTF-8 where the text is well-formed.
  if (StartsWith(text, kByteOrderMark)) return text.substr(kByteOrderMark.size());
  const bool convert = encoding != 0 ? encoding == 2 : !GameDataIsUtf8() || !IsValidUtf8(text.c_str());
  if (convert) text = CodePageToUtf8(text.c_str(), CurrentCodePageLocale());
  return text;
}

// Whether the game's files hold `path`, found as the library finds files:
// inside the data archive that covers its folder, else on disk. `folder`
// tells a folder from a file.
bool FindGameEntry(const std::string& path, bool& folder) {
  std::u16string wide = Utf8ToWide(path.c_str());
  // A folder named with a closing separator is that folder.
  while (wide.size() > 1 && (wide.back() == u'/' || wide.back() == u'\\')) wide.pop_back();
  const GameLib::StreamFunctionTable* table = GameLib::GetStreamFunctionTable();
  GameLib::FileInfoW entry{};
  const GameLib::FileFindHandle find = table->FindFirst(wide.c_str(), &entry);
  if (find == -1) return false;
  folder = entry.DirFlag != 0;
  table->FindClose(find);
  return true;
}

// The names in one folder of the game's files, joined by "\n"; `ok` false
// when it is no folder. A packed game lists the folder in its archive.
std::string ListFolder(const std::string& folder, bool& ok) {
  bool isFolder = false;
  ok = FindGameEntry(folder, isFolder) && isFolder;
  if (!ok) return std::string();
  std::u16string pattern = Utf8ToWide(folder.c_str());
  while (!pattern.empty() && (pattern.back() == u'/' || pattern.back() == u'\\')) pattern.pop_back();
  pattern += u"/*";
  const GameLib::StreamFunctionTable* table = GameLib::GetStreamFunctionTable();
  std::string names;
  GameLib::FileInfoW entry{};
  const GameLib::FileFindHandle find = table->FindFirst(pattern.c_str(), &entry);
  if (find == -1) return names;
  bool first = true;
  do {
    const std::string name = WideToUtf8(entry.Name);
    if (name == "." || name == "..") continue;
    if (!first) names += '\n';
    names += name;
    first = false;
  } while (table->FindNext(find, &entry) == 0);
  table->FindClose(find);
  return names;
}

std::string DecimalText(std::int64_t value) {
  return FormatIntRing(static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)));
}

// Writes `content` (the target's text) to the game-folder file `name`.
// Every refusal and failure is reported; nothing is stored into variables.
void WriteTargetToFile(const std::string& name, const std::string& content, std::int32_t encoding) {
  if (name.empty() && g_Shell.testPlay != 0) {
    ShowErrorReport(
        true, LocalizeMessage(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
        FormatErrorPosition(), "");
    return;
  }
  if (HasDriveOrParentStep(name)) {
    ReportRefusedInTestPlay(OutsideGameFolderText());
    return;
  }
  const std::string path = RevertDisplayCodes(name);
  if (!IsPathInsideGameFolder(path)) {
    ShowErrorReport(true, OutsideGameFolderText(), name, FormatErrorPosition());
    return;
  }
  const std::string upper = UpperAscii(path);
  if ((upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos) &&
      (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
    ShowErrorReport(
        true,
        LocalizeMessage(u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
        path, FormatErrorPosition());
    return;
  }
  std::string bytes = RevertDisplayCodes(content);
  // The encoding a read of the file takes it in: encoding 2 the game's code
  // page, encoding 1 UTF-8 behind its byte-order mark, and without one the
  // game's own: its code page where its data is not UTF-8.
  if (encoding == 2 || (encoding != 1 && !GameDataIsUtf8())) {
    bytes = WideToCodePage(Utf8ToWide(bytes.c_str()), CurrentCodePageLocale());
  }
  if (encoding == 1 && !StartsWith(bytes, kByteOrderMark)) bytes.insert(0, kByteOrderMark);
  const std::string written = standin::ToTextModeCrLf(bytes);
  if (!WriteFileReplacing(Utf8ToWide((GameFolderPath() + path).c_str()), written.data(), written.size())) {
    ShowErrorReport(true, LocalizeMessage(u"【テキスト出力】 ファイルを出力できませんでした。"),
                    LocalizeMessage(u"フォルダが存在しないか、アクセス制限されている可能性があります"), path);
  }
}

// The queries that a read names with a keyword in place of a file. False
// when `source` begins with none of them (it is then a file name).
bool AnswerStringQuery(const TextEscapeContext& context, const std::string& source, std::string& result) {
  auto parameter = [&source](const std::string& keyword, std::string& rest) {
    if (!StartsWith(source, keyword)) return false;
    rest = source.substr(keyword.size());
    return true;
  };
  std::string rest;
  Game_Map& map = CurrentMap();
  if (parameter("<<GET_SOUNDTIME>>", rest)) {
    result = "-1";
    if (!ResolvesInsideGameFolder(rest)) return true;
    const int handle = GameLib::LoadBackgroundMusic((GameFolderPath() + rest).c_str());
    if (handle == -1) return true;
    result = DecimalText(GameLib::GetSoundHandleTotalTime(handle));
    // The sound was opened only to be measured.
    GameLib::Handle_Delete(handle);
    return true;
  }
  if (parameter("<<GET_FILE_EXIST>>", rest)) {
    result = "0";
    if (!ResolvesInsideGameFolder(rest)) return true;
    GameLib::FileInfo info{};
    const GameLib::FileFindHandle find = GameLib::FileFind_First((GameFolderPath() + rest).c_str(), &info);
    if (find != -1) {
      GameLib::FileFind_Close(find);
      result = "1";
    }
    return true;
  }
  if (parameter("<<GET_MAPEVENT_ID_FROM_NAME>>", rest)) {
    const auto found = map.eventNames.find(rest);
    result = found == map.eventNames.end() ? "-1" : DecimalText(found->second);
    return true;
  }
  if (parameter("<<GET_MAPEVENT_NAME_FROM_ID>>", rest)) {
    const std::int32_t id = DecimalValue(rest);
    result = kNotFound;
    for (const MapEventData& event : map.mapData.events) {
      if (event.number == id) result = event.name;
    }
    return true;
  }
  if (parameter("<<GET_COMMONEVENT_ID_FROM_NAME>>", rest)) {
    // The name table that the calls by name use, where a later common
    // event of the same name has replaced an earlier one.
    const auto found = CommonEventNameMap().find(rest);
    result = found == CommonEventNameMap().end() ? "-1" : DecimalText(found->second);
    return true;
  }
  if (parameter("<<GET_FILENAME_FROM_PICTURE>>", rest)) {
    result = GetPictureText(DecimalValue(rest));
    return true;
  }
  if (parameter("<<GET_TILE_FILENAME>>", rest)) {
    const std::int32_t slot = DecimalValue(rest);
    result = slot >= 0 && static_cast<std::size_t>(slot) < map.tileset.imageFiles.size()
                 ? map.tileset.imageFiles[static_cast<std::size_t>(slot)]
                 : kNotFound;
    return true;
  }
  if (parameter("<<GET_MAPEV_FILENAME>>", rest)) {
    const Game_Event* event = map.FindEvent(DecimalValue(rest));
    if (event == nullptr) {
      result = kNotFound;
    } else if (event->graphicNumber >= 0) {
      // A tile graphic is named by its tile index.
      result = "<TILE>" + DecimalText(std::int64_t{event->graphicNumber} + 32);
    } else {
      result = event->graphicFile;
      for (const std::string& overlay : event->overlayFiles) result += "\n" + overlay;
    }
    return true;
  }
  if (parameter("<<GET_STRING_WIDTH_COUNT>>", rest)) {
    std::string text = ReplaceAll(ReplaceAll(rest, "\\", "X"), kCodedBackslash, "X");
    text = StripControlRuns(ExpandTextEscapes(context, false, std::move(text)));
    text = ReplaceAll(ReplaceAll(text, "\r\n", ""), "\n", "");
    result = DecimalText(GetTextWidthCount(text));
    return true;
  }
  return false;
}

}  // namespace

bool Game_Interpreter::CommandSetString() {
  const EventCommand& command = *currentCommand;
  const std::int32_t options = command.Arg(2);
  const std::int32_t sourceKind = options & 0xF;
  const std::int32_t operation = options & 0x40F00;
  const TextEscapeContext context{mapEventId, commonEventId, startMapId};
  Game_RunState& run = RunState();

  // A second keyboard input waits until the open one has ended.
  if (sourceKind == 3 && run.textInput != 0) return false;

  const std::int32_t target = (options & 0x10) ? GetIntValue(command.Arg(1)) : command.Arg(1);
  std::string targetText = LoadsTarget(operation) ? TargetText(target) : std::string();
  std::string source;
  switch (sourceKind) {
    case 0:
      source = ExpandTextEscapes(context, false, command.strings.empty() ? std::string() : command.strings[0]);
      break;
    case 1: source = GetStringValue(command.Arg(3)); break;
    case 2:
      source = IsNumericVariableId(BindId(command.Arg(3), true)) ? GetStringValue(GetIntValue(command.Arg(3)))
                                                                  : GetStringValue(command.Arg(3));
      break;
    default: break;
  }

  bool keyboard = false;
  if (sourceKind == 3) {
    keyboard = true;
    run.textInput = 1;
    LiveSystemState().textInputMarker = 1;
    SetUpTextInputFont();
    GameLib::SetImeUseFlag(1);
    std::int64_t maximum = GetIntValue(command.Arg(3));
    if (!DataVersionFollows(DataVersionRule::TextInputLengthAsGiven) || GameBasicSettings().utf8Flag != 1)
      maximum = maximum * 3 / 2;
    const bool cancelAllowed = (options & kInputMayCancel) != 0;
    // A handle that cannot be made (-1) still marks the input open; the run
    // loop then ends it as cancelled.
    textInputHandle = GameLib::CreateKeyInput(static_cast<int>(std::clamp<std::int64_t>(maximum, 4, 5000)),
                                              cancelAllowed ? 1 : 0, 0, 0, 0, 0);
    textInputNoCancel = cancelAllowed ? 0 : 1;
    GameLib::ActivateKeyInput(textInputHandle);
    if ((options & kInputStartsWithTarget) != 0)
      GameLib::SetKeyInputText(textInputHandle, ReplaceAll(TargetText(target), kCodedBackslash, "\\").c_str());
    textInputTarget = target;
    textInputPrefix = targetText;
    targetText.clear();
  }

  // Where cut operations write the rest of their source back.
  auto writeBackSource = [&](const std::string& rest, bool byErrorRead) {
    if (sourceKind == 1) {
      SetStringValue(command.Arg(3), rest);
    } else if (sourceKind == 2) {
      const bool throughCell = byErrorRead ? GetStringValue(command.Arg(3)) == kErrorText
                                           : IsNumericVariableId(BindId(command.Arg(3), true));
      SetStringValue(throughCell ? GetIntValue(command.Arg(3)) : command.Arg(3), rest);
    }
  };

  std::string result;
  switch (keyboard ? kAssign : operation) {
    case kFirstLine:
    case kCutFirstLine: {
      RemoveCarriageReturns(source);
      const int at = FindInCodedText(source, "\n", 0);
      result = at < 0 ? source : source.substr(0, static_cast<std::size_t>(at));
      if (operation == kCutFirstLine) {
        writeBackSource(at < 0 ? std::string() : source.substr(static_cast<std::size_t>(at) + 1), false);
      }
      break;
    }
    case kCutFirstChar: {
      std::size_t length = 0;
      if (!source.empty()) {
        length = CharacterLength(source, 0);
        if (length == 0) {
          ShowErrorReport(true,
                          LocalizeMessage(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります("
                                          u"内部処理はUTF-8)"),
                          source, FormatErrorPosition());
          length = 1;
        }
      }
      result = source.substr(0, length);
      writeBackSource(source.substr(length), true);
      break;
    }
    case kCutLastChar: {
      std::size_t last = 0;
      for (std::size_t at = 0; at < source.size();) {
        last = at;
        at += std::max<std::size_t>(CharacterLength(source, at), 1);
      }
      result = source.substr(last);
      writeBackSource(source.substr(0, last), true);
      break;
    }
    case kStrip:
      targetText.clear();
      result = StripControlRuns(source);
      break;
    case kDelete:
      CodeBackslashes(targetText);
      EraseAllInCodedText(targetText, source);
      break;
    case kReplace: {
      CodeBackslashes(targetText);
      const std::string replacement =
          ExpandTextEscapes(context, false, command.strings.size() > 1 ? command.strings[1] : std::string());
      targetText = ReplaceInCodedText(targetText, source, replacement);
      break;
    }
    case kBefore:
    case kAfter: {
      RemoveCarriageReturns(source);
      CodeBackslashes(targetText);
      const int at = FindInCodedText(targetText, source, 0);
      if (at < 0) targetText = kNotFound;
      else if (operation == kBefore) targetText.erase(static_cast<std::size_t>(at));
      else targetText.erase(0, static_cast<std::size_t>(at) + source.size());
      break;
    }
    case kReadFile:
      if (StartsWith(source, "<<") && AnswerStringQuery(context, source, result)) break;
      [[fallthrough]];
    case kReadBase64: {
      const std::string path = RevertDisplayCodes(source);
      if (HasDriveOrParentStep(path) || !ResolvesInsideGameFolder(path)) {
        ReportRefusedInTestPlay(OutsideGameFolderText());
        return true;
      }
      std::vector<std::uint8_t> bytes;
      if (!ReadGameFile(path, bytes)) {
        result = "<NoFile>";
      } else if (operation == kReadBase64) {
        result = EncodeBase64(bytes.data(), bytes.size());
      } else {
        result = FileText(bytes, command.args.size() >= 5 ? command.Arg(4) : 0);
      }
      break;
    }
    case kWriteFile:
      WriteTargetToFile(source, targetText, command.Arg(4));
      return true;
    case kListFolder: {
      // A listing reads the folder: any name that resolves inside the game
      // folder will do.
      const std::string path = RevertDisplayCodes(source);
      if (!ResolvesInsideGameFolder(path)) {
        ReportRefusedInTestPlay(path);
        return true;
      }
      bool isFolder = false;
      if (!path.empty() && !FindGameEntry(GameFolderPath() + path, isFolder)) {
        ShowErrorReport(true, LocalizeMessage(u"【文字列操作】指定されたフォルダが存在しません。"), path,
                        FormatErrorPosition());
        return true;
      }
      std::string folder = GameFolderPath() + path;
      std::replace(folder.begin(), folder.end(), '\x01', '\\');
      bool ok = false;
      result = ListFolder(folder, ok);
      if (!ok) result = kErrorText;
      break;
    }
    default:  // assign, append and every other value
      result = source;
      break;
  }

  // A keyboard input leaves a target whose text it appends to as it is
  // until the typing ends; other targets are emptied at once.
  if (!keyboard || !LoadsTarget(operation)) {
    targetText += ExpandTextEscapes(context, false, std::move(result));
    StoreTargetText(target, targetText);
  }
  return true;
}

std::string Game_Interpreter::TargetText(std::int32_t target) {
  if (IsNumericVariableId(BindId(target, true))) return DecimalText(GetIntValue(target));
  return GetStringValue(target);
}

void Game_Interpreter::StoreTargetText(std::int32_t target, const std::string& text) {
  if (IsNumericVariableId(BindId(target, true))) {
    SetIntValue(target, DecimalValue(text));
  } else {
    SetStringValue(target, text);
  }
}

void Game_Interpreter::DrawTextInput() {
  const Game_Interpreter* owner = this;
  while (!owner->children.empty()) owner = &owner->children.front();
  if (owner->textInputHandle == 0) return;

  // Colours of the system database's text-input rows: 10 the text, the
  // cursor and the composition's marks, 11 the composition's ground, 12 the
  // line under the clause being converted.
  auto colour = [](std::int32_t row) {
    auto channel = [&](std::int32_t field) {
      return std::max(0, SystemDatabase.GetCellInt(kTextInputColourType, row, field));
    };
    return static_cast<std::int64_t>(GameLib::MakeScreenColor(channel(0), channel(1), channel(2)));
  };
  const std::int64_t clause = colour(12), text = colour(10), ground = colour(11);
  const std::int64_t colours[17] = {text, text, ground, text, clause, text, clause, 0, 0,
                                    0,    -1,   -1,     -1,   -1,     -1,   -1,     -1};
  GameLib::SetKeyInputColors(colours);

  const Game_SystemState& state = LiveSystemState();
  constexpr std::int32_t kTypeOfFontMode[4] = {0, 34, 1, 35};
  const std::int32_t mode = state.values[kEvTextInputFontMode];
  if (mode >= 0 && mode <= 3) CurrentTextGraphics().SetDefaultFontType(kTypeOfFontMode[mode]);
  GameLib::DrawKeyInputText(state.values[kEvTextInputX] * PixelScale, state.values[kEvTextInputY] * PixelScale,
                            owner->textInputHandle, 1);
}

bool Game_Interpreter::FinishTextInput() {
  const Game_InputState& input = InputState();
  const bool escape = input.escPressed != 0;
  const int status = GameLib::GetKeyInputStatus(textInputHandle);
  const bool escapeEnds =
      escape && (textInputNoCancel == 0 || !DataVersionFollows(DataVersionRule::TextInputEscapeNeedsCancel));
  if (!escapeEnds && input.enterInjected == 0 && status == 0) return false;

  RunState().textInput = 0;
  Game_SystemState& state = LiveSystemState();
  // A handle that is gone (or was never made) has nothing typed to keep.
  if (escape || status == 2 || status == -1) {
    GameLib::ReleaseKeyInput(textInputHandle);
    state.textInputMarker = -1;
    StoreTargetText(textInputTarget, textInputPrefix);
  } else {
    state.textInputMarker = 0;
    const GameLib::KeyInputData* typed = GameLib::GetKeyInputData(textInputHandle);
    std::string text = WideToUtf8(typed != nullptr ? typed->text : u"");
    GameLib::ReleaseKeyInput(textInputHandle);
    text.erase(std::remove(text.begin(), text.end(), '\x01'), text.end());
    text = ReplaceAll(std::move(text), "\\", kCodedBackslash);
    StoreTargetText(textInputTarget, textInputPrefix + text);
  }
  textInputHandle = 0;
  textInputNoCancel = 0;
  textInputPrefix.clear();
  return true;
}

}  // namespace GameRuntime
