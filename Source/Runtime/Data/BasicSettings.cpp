/*
 * Keeps the game's basic settings in three lists (bytes, UTF-8 texts, 16-bit values) that start
 * with defaults and are overwritten from Game.dat. Load fetches the file; LoadFromBytes parses it
 * straight into the members in stored order, then corrects ranges and derives the screen size.
 * Nothing is rolled back, so after a failure the lists hold what was read before it. Reading also
 * sets the globals g_CodePageIndex and MessageLanguage, and later catalogue lookups follow the
 * language chosen there.
 */
#include "Runtime/Data/BasicSettings.h"

#include <algorithm>
#include <memory>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/ProgramVersion.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

// Byte 21 at 0 lets the screen follow the tile size, so the tile default of 32 agrees with the
// constructor's 640 x 480 (20 x 32 by 15 x 32).
constexpr std::uint8_t kByteDefaults[BasicSettings::kByteCount] = {
    32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1, 0, 1, 0, 0,  // 0-21
    1,  1, 1, 1, 1,  1, 1, 1, 1, 1,                                      // 22-31
    1,  1, 0};                                                           // 32-34

constexpr std::uint8_t kFormatByteOld = 0xC2;
constexpr std::uint8_t kFormatByteNew = 0xC3;

// Grows but never shrinks: a file with fewer entries leaves the remaining values as they were, and
// the named indexes, used unchecked in LoadFromBytes, stay in range.
template <typename T>
void GrowTo(std::vector<T>& values, std::int32_t count) {
  if (count > 0 && values.size() < static_cast<std::size_t>(count))
    values.resize(static_cast<std::size_t>(count));
}

// The last two digits are the minor part, padded with a zero: 229 gives "2.29", 305 gives "3.05".
std::u16string VersionText(std::int32_t value) {
  return FormatMessageWide(u"%d.%02d", value / 100, value % 100);
}

}  // namespace

BasicSettings::BasicSettings()
    : bytes(std::begin(kByteDefaults), std::end(kByteDefaults)),
      texts(kTextCount),
      int16s(kInt16Count, 0) {
  texts[kGameTitle] = LocalizeMessage(u"新規ゲーム名");
  // Both values of a pair get the same power of two: indexes 1 and 2 hold 1, 3 and 4 hold 2, and
  // so on up to 64 at 13 and 14.
  for (std::size_t pair = 0; pair < 7; ++pair) {
    const auto value = static_cast<std::int16_t>(1 << pair);
    int16s[1 + 2 * pair] = value;
    int16s[2 + 2 * pair] = value;
  }
  int16s[kCompatibilityVersion] = 10000;
  int16s[kScreenWidth] = 640;
  int16s[kScreenHeight] = 480;
  int16s[kEditorVersion] = static_cast<std::int16_t>(ProgramVersionValue);
}

const std::string& BasicSettings::TextAt(std::size_t index) const {
  // A reference is returned, so the fallback for an index past the end has to outlive the call.
  static const std::string empty;
  return index < texts.size() ? texts[index] : empty;
}

int BasicSettings::ReportDamaged() {
  lastLoadDamaged = true;
  ShowErrorReport(true,
                  LocalizeMessage(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"),
                  "", "");
  return 0;
}

// A missing and a damaged file both give 0; lastLoadDamaged tells them apart, being cleared here
// and set only in ReportDamaged.
int BasicSettings::Load(const std::string& path, bool showMessages) {
  lastLoadDamaged = false;
  std::vector<std::uint8_t> file;
  if (!ReadDataFileWhole(path, file)) {
    if (showMessages) {
      const std::string title = LocalizeMessage(u"読み込みエラー");
      const std::string text = FormatMessageUtf8(
          LocalizeMessage(u"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとNolt.exeのバージョンが異なる。"),
          path.c_str());
      const std::u16string wideTitle = Utf8ToWide(title.c_str());
      standin::MessageBoxW(nullptr, Utf8ToWide(text.c_str()), wideTitle.c_str(), standin::MB_OKCANCEL);
    }
    return 0;
  }
  return LoadFromBytes(file, showMessages);
}

int BasicSettings::LoadFromBytes(std::vector<std::uint8_t>& file, bool showMessages) {
  lastLoadDamaged = false;
  DataFileHeaderInfo header;
  if (!ParseDataFileHeader(file.data(), file.size(), DataFileKind::GameDat, &header))
    return ReportDamaged();
  utf8Flag = header.utf8 ? 1 : 0;
  // Game.dat carries no check byte, so opening its body never fails.
  DataFileCursor cursor;
  OpenDataFileBody(file, header, "Game.dat", cursor);

  const std::int32_t byteCount = cursor.ReadInt32();
  // The count is checked before GrowTo, so a corrupt one is reported instead of causing a huge
  // allocation.
  if (!cursor.CountFits(byteCount, 1)) return ReportDamaged();
  GrowTo(bytes, byteCount);
  for (std::int32_t i = 0; i < byteCount; ++i) bytes[static_cast<std::size_t>(i)] = cursor.ReadByte();

  // The text code page and the message language.
  const std::int8_t codePageSource = ByteAt(kCodePageSource);
  // The byte is signed, so 200 reads as -56 and falls in this branch with 0 and 1. A value of 2 or
  // more becomes the index itself and forces English. Reports from here on already use the new
  // language.
  if (codePageSource <= 1) {
    g_CodePageIndex = 1;
    MessageLanguage = ByteAt(kJapaneseDataLanguage);
  } else {
    g_CodePageIndex = codePageSource;
    MessageLanguage = MessageLanguage_English;
  }

  const std::int32_t textCount = cursor.ReadInt32();
  if (!cursor.CountFits(textCount, 4)) return ReportDamaged();
  GrowTo(texts, textCount);
  for (std::int32_t i = 0; i < textCount && !cursor.Damaged(); ++i)
    texts[static_cast<std::size_t>(i)] = cursor.ReadString();

  const std::int32_t formatOffset = cursor.ReadInt32();
  cursor.ReadInt32();  // not used

  const std::int32_t int16Count = cursor.ReadInt32();
  if (!cursor.CountFits(int16Count, 2)) return ReportDamaged();
  GrowTo(int16s, int16Count);
  for (std::int32_t i = 0; i < int16Count; ++i) int16s[static_cast<std::size_t>(i)] = cursor.ReadInt16();
  // This one check covers the texts and the 16-bit values, and has to come before EditorVersion()
  // is trusted for the warning below, which does not stop the load.
  if (cursor.Damaged()) return ReportDamaged();

  if (showMessages && EditorVersion() > ProgramVersionValue) {
    const std::u16string dataVersion = VersionText(EditorVersion());
    const std::u16string ownVersion = VersionText(ProgramVersionValue);
    const std::u16string format = LocalizeMessageWide(
        u"編集されたゲームデータのバージョンよりNolt.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\nその場合は新しいNolt.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nNolt.exeのバージョン:%s");
    const std::u16string title = LocalizeMessageWide(u"エラー");
    const std::u16string text = FormatMessageWide(format.c_str(), dataVersion.c_str(), ownVersion.c_str());
    standin::MessageBoxW(nullptr, text.c_str(), title.c_str(), standin::MB_OK);
  }

  cursor.ReadInt32();  // two values the player does not use
  cursor.ReadInt32();
  cursor.SeekTo(formatOffset);
  const std::uint8_t formatByte = cursor.ReadByte();
  if (cursor.Damaged() || (formatByte != kFormatByteOld && formatByte != kFormatByteNew))
    return ReportDamaged();

  // From here on the stored values are corrected; a pair value of 0 or below becomes 1.
  for (std::size_t i = kFirstPairValue; i <= kLastPairValue; ++i)
    if (int16s[i] < 1) int16s[i] = 1;
  int16s[kScreenWidth] = std::clamp<std::int16_t>(int16s[kScreenWidth], 100, 1920);
  int16s[kScreenHeight] = std::clamp<std::int16_t>(int16s[kScreenHeight], 100, 1440);
  // Whatever the file holds for these switches is discarded: 23 ends up 0 and the other nine 1.
  for (std::size_t i = kFirstSwitch; i <= kLastSwitch; ++i) bytes[i] = 1;
  bytes[kFirstSwitch + 1] = 0;
  // A screen that follows the tile size needs a tile of at least 1 pixel;
  // a tile byte of 0 or one read as negative would leave no screen at all.
  // Such a file is damaged; the stored screen size, clamped above, stays.
  const bool noScreen = ByteAt(kCustomScreenSize) == 0 && TileSize() < 1;
  // Replaces the clamped size, so the limits above do not apply: a tile of 16 gives 320 x 240, one
  // of 48 gives 960 x 720. The largest signed byte, 127, gives 2540 x 1905, which still fits 16
  // bits.
  if (ByteAt(kCustomScreenSize) == 0 && !noScreen) {
    int16s[kScreenWidth] = static_cast<std::int16_t>(20 * TileSize());
    int16s[kScreenHeight] = static_cast<std::int16_t>(15 * TileSize());
  }
  // 10000 is also the constructor's default, so a non-UTF-8 file too short to store this value
  // ends up with 229 as well.
  if (!header.utf8 && CompatibilityVersion() >= 10000) int16s[kCompatibilityVersion] = 229;
  return noScreen ? ReportDamaged() : 1;
}

namespace {

std::unique_ptr<BasicSettings>& Instance() {
  static std::unique_ptr<BasicSettings> instance;
  return instance;
}

}  // namespace

BasicSettings& GameBasicSettings() {
  if (!Instance()) Instance() = std::make_unique<BasicSettings>();
  return *Instance();
}

// References taken earlier from GameBasicSettings are invalid after this, because the old object
// is destroyed.
void BasicSettings_ResetForTests() {
  Instance() = std::make_unique<BasicSettings>();
  g_CodePageIndex = 1;
}

}  // namespace GameRuntime
