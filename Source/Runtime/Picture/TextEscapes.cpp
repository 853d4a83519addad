#include "Runtime/Picture/TextEscapes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "Runtime/Event/ErrorPosition.h"
#include "Runtime/Event/Variables.h"
#include "Runtime/Picture/MessageWindowCommon.h"
#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/GameMain.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kNumberLineValue = 9000000;  // engine value 0
constexpr std::int32_t kMaxNumberLineDigits = 9;
const char kNoStringCell[] = "<<ERROR>>";

// The decimal value of the text from `from` up to `end`.
std::int32_t ReadNumber(const std::string& text, std::size_t from, std::size_t end = std::string::npos) {
  if (from >= text.size()) return 0;
  return DecimalValue(std::string_view(text).substr(from, end == std::string::npos ? end : end - from));
}

// A variable id from its parts; the sum wraps to 32 bits as ids always have.
std::int32_t Id(std::int64_t value) { return static_cast<std::int32_t>(value); }

std::int32_t Clamp(std::int64_t value, std::int32_t low, std::int32_t high) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, high));
}

std::string Decimal(std::int32_t value) { return std::to_string(value); }

void Report(const std::string& first, const std::string& second, const std::string& third) {
  ShowErrorReport(true, first, second, third);
}

// The last number of each variable escape's place in the id it builds. A
// map event has 10 self variables and a common event 100; a variable set,
// the engine values and the engine strings have 100,000 places each, the
// string variables 1,000,000.
constexpr std::int32_t kLastSelfNumber = 9;
constexpr std::int32_t kLastCommonSelfNumber = 99;
constexpr std::int32_t kLastSetNumber = 99999;
constexpr std::int32_t kLastEngineNumber = 99999;
constexpr std::int32_t kLastStringNumber = 999999;

// A number past either end of its place would make the id of another
// variable (\self[10] the next event's first self variable, \v[100000] the
// first variable of set 1, \sys[-1] a random number). It is reported as a
// bad variable id, with the number as written, and nothing is read.
bool NumberInPlace(std::int32_t n, std::int32_t last) {
  if (n >= 0 && n <= last) return true;
  Report(FormatMessageUtf8(LocalizeMessage(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), n),
         FormatErrorPosition(), "");
  return false;
}

// What one display escape with a number turns into.
struct NumberedDisplay {
  std::int32_t token;
  std::uint8_t code;
  const char16_t* missingBracketKey;
};

constexpr NumberedDisplay kNumberedDisplays[] = {
    {kTokenColor, kCodeColor, u"エラー\uFF1A\\cの「]」が見つかりません"},
    {kTokenFontSize, kCodeFontSize, u"エラー\uFF1A\\fの「]」が見つかりません"},
    {kTokenLineHeight, kCodeLineHeight, u"エラー\uFF1A\\mの「]」が見つかりません"},
    {kTokenLetterSpacing, kCodeLetterSpacing, u"エラー\uFF1A\\-の「]」が見つかりません"},
    {kTokenSpeed, kCodeSpeed, u"エラー\uFF1A\\spの「]」が見つかりません"},
    {kTokenFontSlot, kCodeFontSlot, u"エラー\uFF1A\\fontの「]」が見つかりません"},
    {kTokenLineSpacing, kCodeLineSpacing, u"エラー\uFF1A\\spaceの「]」が見つかりません"},
    {kTokenIcon, kCodeIcon, u"エラー\uFF1A\\iの「]」が見つかりません"},
    {kTokenSharpIcon, kCodeSharpIcon, u"エラー\uFF1A\\iの「]」が見つかりません"},
    {kTokenMoveX, kCodeMoveX, u"エラー\uFF1A\\mxの「]」が見つかりません"},
    {kTokenMoveY, kCodeMoveY, u"エラー\uFF1A\\myの「]」が見つかりません"},
    {kTokenPositionX, kCodePositionX, u"エラー\uFF1A\\axの「]」が見つかりません"},
    {kTokenPositionY, kCodePositionY, u"エラー\uFF1A\\ayの「]」が見つかりません"},
    {kTokenLineStart, kCodeLineStart, u"エラー\uFF1A\\bx[の「]」が見つかりません"},
    {kTokenFontSizeChange, kCodeFontSizeChange, u"エラー\uFF1A\\f+[の「]」が見つかりません"},
    {kTokenEdgeColor, kCodeEdgeColor, u"エラー\uFF1A\\cE[の「]」が見つかりません"},
    {kTokenShadowColor, kCodeShadowColor, u"エラー\uFF1A\\cS[の「]」が見つかりません"},
    {kTokenEdgeWidth, kCodeEdgeWidth, u"エラー\uFF1A\\wE[の「]」が見つかりません"},
    {kTokenImageSize, kCodeImageSize, u"エラー\uFF1A\\isize[の「]」が見つかりません"},
};

// Display escapes without a number: the written form becomes the sequence.
struct PlainDisplay {
  std::int32_t token;
  std::uint8_t code;
};

constexpr PlainDisplay kPlainDisplays[] = {
    {kTokenBackslash, kCodeBackslash},
    {kTokenEdgeOn, kCodeEdgeOn},
    {kTokenEdgeOff, kCodeEdgeOff},
    {kTokenRuby, kCodeRuby},
    {kTokenInstantOff, kCodeInstantOff},
    {kTokenInstantOn, kCodeInstantOn},
    {kTokenFrameWait, kCodeFrameWait},
    {kTokenKeyWait, kCodeKeyWait},
    {kTokenCloseAtEnd, kCodeCloseAtEnd},
    {kTokenAlignLeft, kCodeAlignLeft},
    {kTokenAlignCenter, kCodeAlignCenter},
    {kTokenAlignRight, kCodeAlignRight},
    {kTokenImage, kCodeImage},
    {kTokenSharpImage, kCodeSharpImage},
    {kTokenAntialiasOn, kCodeAntialiasOn},
    {kTokenAntialiasOff, kCodeAntialiasOff},
    {kTokenShadowOn, kCodeShadowOn},
    {kTokenShadowOff, kCodeShadowOff},
};

class Expansion {
 public:
  Expansion(std::int32_t mapEventId, std::int32_t commonEventId, std::int32_t mapId, std::string& text)
      : mapEventId_(mapEventId), commonEventId_(commonEventId), mapId_(mapId), text_(text) {}

  void Handle(std::size_t pos, std::int32_t token);
  std::int32_t passLimit = 1;

 private:
  bool StillWritten(std::size_t pos, std::int32_t token) const;
  // The closing bracket of the escape at `pos`. Without one the escape is
  // reported and ends at the byte after its backslash, so only the
  // backslash and that byte are replaced.
  std::size_t CloseOf(std::size_t pos, const char16_t* key);
  void Replace(std::size_t pos, std::size_t last, const std::string& with) { text_.replace(pos, last - pos + 1, with); }
  void HandleDatabase(std::size_t pos, std::int32_t token);
  void HandleNumberedDisplay(std::size_t pos, const NumberedDisplay& display);

  std::int32_t mapEventId_;
  std::int32_t commonEventId_;
  std::int32_t mapId_;
  std::string& text_;
};

// An escape written inside another is handled first; when its result runs
// over the written form of an escape before it (as in "\<L>"), that escape
// is gone and is left alone rather than cut into the new sequence.
bool Expansion::StillWritten(std::size_t pos, std::int32_t token) const {
  if (pos >= text_.size()) return false;
  if (token == kTokenLoneBackslash) return text_[pos] == '\\';
  if (token == kTokenCarriageReturn) return text_[pos] == '\r';
  const char* form = EscapeWrittenForm(token);
  return text_.compare(pos, std::strlen(form), form) == 0;
}

std::size_t Expansion::CloseOf(std::size_t pos, const char16_t* key) {
  const std::size_t close = text_.find(']', pos);
  if (close != std::string::npos) return close;
  Report(LocalizeMessage(key), FormatErrorPosition(), "");
  return pos + 1;
}

void Expansion::Handle(std::size_t pos, std::int32_t token) {
  if (!StillWritten(pos, token)) return;
  const std::size_t numberAt = pos + std::strlen(EscapeWrittenForm(token));
  Game_Variables& store = LiveVariables();

  if (token >= kTokenVariable && token <= kTokenVariable + 9) {
    const std::int32_t set = token - kTokenVariable;
    const std::size_t close = CloseOf(
        pos, set == 0 ? u"エラー\uFF1A\\v[の「]」が見つかりません" : u"エラー\uFF1A\\v?の「]」が見つかりません");
    const std::int32_t n = ReadNumber(text_, numberAt);
    const std::int32_t value =
        NumberInPlace(n, kLastSetNumber) ? store.GetIntValue(Id(2000000LL + set * 100000LL + n)) : 0;
    Replace(pos, close, Decimal(value));
    return;
  }
  switch (token) {
    case kTokenString: {
      const std::size_t close = CloseOf(pos, u"エラー\uFF1A\\sの「]」が見つかりません");
      const std::int32_t n = ReadNumber(text_, numberAt);
      Replace(pos, close, NumberInPlace(n, kLastStringNumber) ? store.GetStringValue(Id(3000000LL + n)) : "");
      return;
    }
    case kTokenSelf: {
      const std::size_t close = CloseOf(pos, u"エラー\uFF1A\\selfの「]」が見つかりません");
      const std::int32_t n = ReadNumber(text_, numberAt);
      std::int32_t value = 0;
      if (NumberInPlace(n, kLastSelfNumber)) {
        store.nextSelfMap = mapId_;
        value = store.GetIntValue(Id(1000000LL + mapEventId_ * 10LL + n));
      }
      Replace(pos, close, Decimal(value));
      return;
    }
    case kTokenCommonSelf: {
      const std::size_t close = CloseOf(pos, u"エラー\uFF1A\\cselfの「]」が見つかりません");
      const std::int32_t n = ReadNumber(text_, numberAt);
      if (!NumberInPlace(n, kLastCommonSelfNumber)) {
        Replace(pos, close, Decimal(0));
        return;
      }
      const std::int32_t id = Id(15000000LL + commonEventId_ * 100LL + n);
      Replace(pos, close, n >= 5 && n <= 9 ? store.GetStringValue(id) : Decimal(store.GetIntValue(id)));
      return;
    }
    case kTokenSystemValue: {
      const std::size_t close = CloseOf(pos, u"エラー\uFF1A\\sysの「]」が見つかりません");
      const std::int32_t n = ReadNumber(text_, numberAt);
      Replace(pos, close, Decimal(NumberInPlace(n, kLastEngineNumber) ? store.GetIntValue(Id(9000000LL + n)) : 0));
      return;
    }
    case kTokenSystemString: {
      const std::size_t close = CloseOf(pos, u"エラー\uFF1A\\sysSの「]」が見つかりません");
      const std::int32_t n = ReadNumber(text_, numberAt);
      Replace(pos, close, NumberInPlace(n, kLastEngineNumber) ? store.GetStringValue(Id(9900000LL + n)) : "");
      return;
    }
    case kTokenUserDb:
    case kTokenVariableDb:
    case kTokenSystemDb: HandleDatabase(pos, token); return;
    case kTokenPicture: {
      const std::size_t close = CloseOf(pos, u"エラー\uFF1A\\pic[の「]」が見つかりません");
      Replace(pos, close, GetPictureText(ReadNumber(text_, numberAt)));
      return;
    }
    case kTokenLoneBackslash: Replace(pos, pos, MakeControlSequence(kCodeBackslash)); return;
    case kTokenCarriageReturn: text_.erase(pos, 1); return;
    default: break;
  }
  for (const NumberedDisplay& display : kNumberedDisplays)
    if (display.token == token) return HandleNumberedDisplay(pos, display);
  for (const PlainDisplay& display : kPlainDisplays)
    if (display.token == token) return Replace(pos, numberAt - 1, MakeControlSequence(display.code));
}

void Expansion::HandleNumberedDisplay(std::size_t pos, const NumberedDisplay& display) {
  const std::size_t close = CloseOf(pos, display.missingBracketKey);
  const std::int32_t n = ReadNumber(text_, pos + std::strlen(EscapeWrittenForm(display.token)));
  std::int32_t value = n;
  switch (display.token) {
    case kTokenColor:
      if (n > 9999)
        Report(LocalizeMessage(u"エラー\uFF1A\\cの[]内は9999以下までしか受け付けません"),
               FormatMessageUtf8(LocalizeMessage(u"指定色 > %d"), n), FormatErrorPosition());
      value = Clamp(n, 0, 9999);
      break;
    case kTokenFontSize: value = Clamp(n, 2, 999); break;
    // Capped at the width of the screen as shown: a doubled 320 x 240
    // game allows 640.
    case kTokenLineHeight: value = Clamp(n, 1, std::max(1, DeviceScreenWidth())); break;
    case kTokenLetterSpacing:
      if (g_Shell.testPlay != 0 && (n > 100 || n < -100))
        Report(LocalizeMessage(u"エラー\uFF1A\\-の数値が-100\uFF5E100の範囲を超えています"), Decimal(n),
               FormatErrorPosition());
      value = Clamp(n, -100, 100);
      break;
    case kTokenSpeed:
      value = std::min(n, 60000);
      if (value <= 0) value = 65535;  // the default speed
      break;
    case kTokenFontSlot:
      if (n < 0 || n > 3)
        Report(LocalizeMessage(u"エラー\uFF1A\\fontの[ ]内の値が0\uFF5E3の範囲を超えています"), "", "");
      break;
    case kTokenLineSpacing: value = Clamp(n + 1000LL, 0, 2000); break;
    case kTokenIcon:
    case kTokenSharpIcon: value = Clamp(n, 0, 9999); break;
    case kTokenEdgeColor:
    case kTokenShadowColor: value = Clamp(n, -1, 9999) + 1; break;
    case kTokenEdgeWidth: value = Clamp(n, 1, 5); break;
    case kTokenImageSize: value = Clamp(n, 0, 999); break;
    default: value = Clamp(n + 5000LL, 0, 10000); break;  // moves, positions, line start, size change
  }
  Replace(pos, close, MakeControlSequence(display.code, value));
}

// \udb[t:d:f] is a cell, \udb[t:f] a data name, \udb[f] a type name. The
// colons count only inside the escape's own brackets, so a ':' in the text
// after it is plain text.
void Expansion::HandleDatabase(std::size_t pos, std::int32_t token) {
  const std::size_t open = pos + std::strlen(EscapeWrittenForm(token));
  const std::size_t close = text_.find(']', open);
  if (close == std::string::npos) {
    Report(LocalizeMessage(u"エラー\uFF1A\\?dbの「]」が見つかりません"), FormatErrorPosition(), "");
    return;
  }
  Game_Database& db = token == kTokenUserDb       ? UserDatabase
                      : token == kTokenVariableDb ? VariableDatabase
                                                  : SystemDatabase;
  const std::int32_t base = token == kTokenUserDb ? 1000000000 : token == kTokenVariableDb ? 1100000000 : 1300000000;
  std::size_t c1 = text_.find(':', open);
  if (c1 > close) c1 = std::string::npos;
  std::size_t c2 = c1 == std::string::npos ? std::string::npos : text_.find(':', c1 + 1);
  if (c2 > close) c2 = std::string::npos;

  std::string result;
  if (c2 != std::string::npos) {
    const std::int32_t type = ReadNumber(text_, open, close);
    const std::int32_t data = ReadNumber(text_, c1 + 1, close);
    const std::int32_t field = ReadNumber(text_, c2 + 1, close);
    // A number outside its digits in the cell's id would read another cell
    // (or another database): reported as a missing cell, it reads as 0.
    if (!db.CheckCellIdNumbers(type, data, field)) {
      result = Decimal(0);
    } else {
      const std::int32_t id = DatabaseCellId(base, type, data, field);
      Game_Variables& store = LiveVariables();
      result = store.GetStringValue(id);
      if (result == kNoStringCell) {
        result = Decimal(store.GetIntValue(id));
      } else {
        passLimit = 2;
      }
    }
  } else if (c1 != std::string::npos) {
    result = db.GetDataName(ReadNumber(text_, open, close), ReadNumber(text_, c1 + 1, close), 0);
    passLimit = 2;
  } else {
    result = db.GetTypeName(ReadNumber(text_, open, close));
  }
  Replace(pos, close, result);
}

}  // namespace

std::string ExpandTextEscapes(std::int32_t mapEventId, std::int32_t commonEventId, std::int32_t mapId, bool valuesOnly,
                              bool wrap, const std::string* prefix, const std::string* suffix, bool atLine,
                              std::string text) {
  if (atLine && !text.empty() && text[0] == '@') {
    const std::size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos) {
      text.clear();
    } else {
      std::int32_t number = 0;
      if (lineFeed - 1 <= static_cast<std::size_t>(kMaxNumberLineDigits)) {
        number = ReadNumber(text, 1, lineFeed);
      } else {
        Report(LocalizeMessage(u"\uFF20後に数字だけでなく、文字が入っている可能性があります"), "", "");
      }
      LiveVariables().SetIntValue(kNumberLineValue, number);
      text.erase(0, lineFeed + 1);
    }
  }
  if (wrap) text = (prefix != nullptr ? *prefix : std::string()) + text + (suffix != nullptr ? *suffix : std::string());

  Expansion expansion(mapEventId, commonEventId, mapId, text);
  std::vector<std::int32_t> positions;
  std::vector<std::int32_t> tokens;
  for (std::int32_t pass = 0; pass < expansion.passLimit; ++pass) {
    ScanTextEscapes(text, valuesOnly, positions, tokens);
    for (std::size_t i = tokens.size(); i-- > 0;) expansion.Handle(static_cast<std::size_t>(positions[i]), tokens[i]);
  }
  return text;
}

}  // namespace GameRuntime
