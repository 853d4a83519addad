#include "Runtime/Picture/TextControlCodes.h"

#include <algorithm>
#include <cstring>

#include "DxChar.h"

namespace GameRuntime {

namespace {

// How a code lays out its argument bytes.
enum class Layout : std::uint8_t {
  Unused,      // never written
  None,        // no argument
  Byte120,     // one plain byte, value + 120
  Digit1Pad,   // one digit, pad byte
  Digits2,     // two digits
  Digits2Pad,  // two digits, pad byte
  Digits3,     // three digits
  Digits3Pad,  // three digits, pad byte
};

constexpr char kPad = '\x01';
constexpr int kDigitBias = 14;
constexpr int kSpacingBias = 120;

// clang-format off
Layout LayoutOf(std::uint8_t code) {
  switch (code) {
    case kCodeBackslash: case kCodeEdgeOn: case kCodeEdgeOff: case kCodeRuby: case kCodeInstantOff:
    case kCodeFrameWait: case kCodeKeyWait: case kCodeCloseAtEnd: case kCodeAlignLeft: case kCodeAlignCenter:
    case kCodeAlignRight: case kCodeImage: case kCodeAntialiasOn: case kCodeAntialiasOff: case kCodeInstantOn:
    case kCodeSharpImage: case kCodeShadowOn: case kCodeShadowOff:
      return Layout::None;
    case kCodeLetterSpacing:
      return Layout::Byte120;
    case kCodeFontSlot:
      return Layout::Digit1Pad;
    case kCodeLineSpacing:
      return Layout::Digits2;
    case kCodeFontSize: case kCodeLineHeight: case kCodeMoveX: case kCodeMoveY: case kCodePositionX:
    case kCodePositionY: case kCodeEdgeWidth: case kCodeLineStart: case kCodeFontSizeChange:
      return Layout::Digits2Pad;
    case kCodeIcon: case kCodeSharpIcon: case kCodeEdgeColor: case kCodeShadowColor: case kCodeImageSize:
      return Layout::Digits3;
    case kCodeColor: case kCodeSpeed:
      return Layout::Digits3Pad;
    default:
      return Layout::Unused;
  }
}
// clang-format on

std::uint8_t LengthOfLayout(Layout layout) {
  switch (layout) {
    case Layout::None: return 2;
    case Layout::Byte120: return 3;
    case Layout::Digit1Pad:
    case Layout::Digits2: return 4;
    case Layout::Digits2Pad:
    case Layout::Digits3: return 5;
    case Layout::Digits3Pad: return 6;
    default: return 0;
  }
}

// A digit byte; the leading digit of a value above the digit range keeps
// its low eight bits, as the layouts have always stored it.
char Digit(std::int32_t value) { return static_cast<char>(static_cast<std::uint32_t>(value + kDigitBias) & 0xFF); }
std::int32_t DigitValue(char byte) { return static_cast<std::uint8_t>(byte) - kDigitBias; }

// The bytes after the code that a sequence's length byte counts. A text
// read from a file or a damaged save may count fewer than its code's
// argument needs; what it does not count is not its own.
int ArgumentBytesHeld(const char* sequence) { return std::max(0, static_cast<std::uint8_t>(sequence[1]) - 2); }

// Codes that texts stored before the length byte existed may hold.
bool IsOlderCode(std::uint8_t code) { return code <= kCodeInstantOn && ControlSequenceLength(code) != 0; }

// One row of the escape grammar.
struct EscapeForm {
  const char* written;
  std::int32_t token;
  std::uint8_t needs;  // text bytes needed from the escape's start on
  bool value;          // also a value escape
};

// Forms that start alike differ before either ends, so one row at most can
// match a position and the rows may come in any order.
constexpr EscapeForm kBackslashForms[] = {
    {"\\\\", kTokenBackslash, 2, false},
    {"\\v[", kTokenVariable, 4, true},
    {"\\v1[", 11, 4, true},
    {"\\v2[", 12, 4, true},
    {"\\v3[", 13, 4, true},
    {"\\v4[", 14, 4, true},
    {"\\v5[", 15, 4, true},
    {"\\v6[", 16, 4, true},
    {"\\v7[", 17, 4, true},
    {"\\v8[", 18, 4, true},
    {"\\v9[", 19, 4, true},
    {"\\s[", kTokenString, 3, true},
    {"\\self[", kTokenSelf, 6, true},
    {"\\cself[", kTokenCommonSelf, 7, true},
    {"\\sys[", kTokenSystemValue, 5, true},
    {"\\sysS[", kTokenSystemString, 6, true},
    {"\\udb[", kTokenUserDb, 5, true},
    {"\\cdb[", kTokenVariableDb, 5, true},
    {"\\sdb[", kTokenSystemDb, 5, true},
    {"\\c[", kTokenColor, 3, false},
    {"\\font[", kTokenFontSlot, 6, false},
    {"\\f[", kTokenFontSize, 3, false},
    {"\\m[", kTokenLineHeight, 3, false},
    {"\\E", kTokenEdgeOn, 2, false},
    {"\\N", kTokenEdgeOff, 2, false},
    {"\\-[", kTokenLetterSpacing, 3, false},
    {"\\r[", kTokenRuby, 3, false},
    {"\\>", kTokenInstantOn, 2, false},
    {"\\<", kTokenInstantOff, 2, false},
    {"\\sp[", kTokenSpeed, 4, false},
    {"\\.", kTokenFrameWait, 2, false},
    {"\\!", kTokenKeyWait, 2, false},
    {"\\^", kTokenCloseAtEnd, 2, false},
    {"\\space[", kTokenLineSpacing, 7, false},
    {"\\i[", kTokenIcon, 3, false},
    {"\\img[", kTokenImage, 5, false},
    {"\\mx[", kTokenMoveX, 4, false},
    {"\\my[", kTokenMoveY, 4, false},
    {"\\A+", kTokenAntialiasOn, 3, false},
    {"\\A-", kTokenAntialiasOff, 3, false},
    {"\\ax[", kTokenPositionX, 4, false},
    {"\\ay[", kTokenPositionY, 4, false},
    {"\\iS[", kTokenSharpIcon, 4, false},
    {"\\cE[", kTokenEdgeColor, 4, false},
    {"\\imgS[", kTokenSharpImage, 6, false},
    {"\\wE[", kTokenEdgeWidth, 4, false},
    {"\\cS[", kTokenShadowColor, 4, false},
    {"\\isize[", kTokenImageSize, 7, false},
    {"\\bx[", kTokenLineStart, 4, false},
    {"\\f+[", kTokenFontSizeChange, 4, false},
    {"\\sh+", kTokenShadowOn, 4, false},
    {"\\sh-", kTokenShadowOff, 4, false},
    {"\\pic[", kTokenPicture, 6, false},
};

// Bytes that begin at least one written form after a backslash.
constexpr const char kFormStarts[] = "!-.<>AENabcfimprsuvw^\\";

const char* RevertedForm(std::uint8_t code) {
  switch (code) {
    case kCodeBackslash: return "\\";
    case kCodeEdgeOn: return "\\E";
    case kCodeEdgeOff: return "\\N";
    case kCodeRuby: return "\\r[";
    case kCodeInstantOff: return "\\<";
    case kCodeFrameWait: return "\\.";
    case kCodeKeyWait: return "\\!";
    case kCodeCloseAtEnd: return "\\^";
    case kCodeAlignLeft: return "<L>";
    case kCodeAlignCenter: return "<C>";
    // The right-alignment code comes back with a caret after it.
    case kCodeAlignRight: return "<R>^";
    case kCodeImage: return "\\img[";
    case kCodeAntialiasOn: return "\\A+";
    case kCodeAntialiasOff: return "\\A-";
    case kCodeInstantOn: return "\\>";
    case kCodeSharpImage: return "\\imgS[";
    case kCodeShadowOn: return "\\sh+";
    case kCodeShadowOff: return "\\sh-";
    default: return "";  // no escape stands for it: the sequence goes
  }
}

}  // namespace

std::uint8_t ControlSequenceLength(std::uint8_t code) { return LengthOfLayout(LayoutOf(code)); }

std::string MakeControlSequence(std::uint8_t code, std::int32_t value) {
  const Layout layout = LayoutOf(code);
  std::string out;
  out += kControlStart;
  out += static_cast<char>(LengthOfLayout(layout));
  out += static_cast<char>(code);
  switch (layout) {
    case Layout::Byte120: out += static_cast<char>(static_cast<std::uint32_t>(value + kSpacingBias) & 0xFF); break;
    case Layout::Digit1Pad:
      out += Digit(value);
      out += kPad;
      break;
    case Layout::Digits2:
    case Layout::Digits2Pad:
      out += Digit(value / 64);
      out += Digit(value % 64);
      if (layout == Layout::Digits2Pad) out += kPad;
      break;
    case Layout::Digits3:
    case Layout::Digits3Pad:
      out += Digit(value >> 12);
      out += Digit((value >> 6) & 63);
      out += Digit(value & 63);
      if (layout == Layout::Digits3Pad) out += kPad;
      break;
    default: break;
  }
  return out;
}

std::int32_t ControlSequenceDigit(const char* sequence, int index) {
  return index < ArgumentBytesHeld(sequence) ? DigitValue(sequence[3 + index]) : 0;
}

std::int32_t ReadControlSequenceValue(const char* sequence) {
  const auto digit = [sequence](int index) { return ControlSequenceDigit(sequence, index); };
  switch (LayoutOf(static_cast<std::uint8_t>(sequence[2]))) {
    case Layout::Byte120:
      return ArgumentBytesHeld(sequence) >= 1 ? static_cast<std::uint8_t>(sequence[3]) - kSpacingBias : 0;
    case Layout::Digit1Pad: return digit(0);
    case Layout::Digits2:
    case Layout::Digits2Pad: return digit(0) * 64 + digit(1);
    case Layout::Digits3:
    case Layout::Digits3Pad: return (digit(0) << 12) + (digit(1) << 6) + digit(2);
    default: return 0;
  }
}

std::size_t ControlSequenceAt(const std::string& text, std::size_t pos) {
  if (pos + 1 >= text.size() || text[pos] != kControlStart) return 0;
  const std::uint8_t length = static_cast<std::uint8_t>(text[pos + 1]);
  if (length < 2 || length > 6 || pos + length >= text.size()) return 0;
  return length + 1u;
}

const char* EscapeWrittenForm(std::int32_t token) {
  if (token == kTokenAlignLeft) return "<L>";
  if (token == kTokenAlignCenter) return "<C>";
  if (token == kTokenAlignRight) return "<R>";
  for (const EscapeForm& form : kBackslashForms)
    if (form.token == token) return form.written;
  return "";
}

void ScanTextEscapes(const std::string& text, bool valuesOnly, std::vector<std::int32_t>& positions,
                     std::vector<std::int32_t>& tokens) {
  positions.clear();
  tokens.clear();
  const std::size_t length = text.size();
  auto record = [&](std::size_t at, std::int32_t token, bool value) {
    if (value || !valuesOnly) {
      positions.push_back(static_cast<std::int32_t>(at));
      tokens.push_back(token);
    }
  };
  for (std::size_t i = 0; i < length; ++i) {
    const char byte = text[i];
    if (byte == kControlStart) {
      // A well-formed sequence is passed over whole; a stray 0x01 is an
      // ordinary byte.
      if (const std::size_t size = ControlSequenceAt(text, i); size != 0)
        i += size - 1;
      else if (i + 1 < length && static_cast<std::uint8_t>(text[i + 1]) >= 2 &&
               static_cast<std::uint8_t>(text[i + 1]) <= 6)
        break;  // the text ends inside this sequence
      continue;
    }
    if (byte == '\r') {
      record(i, kTokenCarriageReturn, false);
      continue;
    }
    if (byte == '<') {
      if (i + 2 < length && text[i + 2] == '>') {
        const char letter = text[i + 1];
        const std::int32_t token = letter == 'L'   ? kTokenAlignLeft
                                   : letter == 'C' ? kTokenAlignCenter
                                   : letter == 'R' ? kTokenAlignRight
                                                   : 0;
        if (token != 0) {
          record(i, token, false);
          i += 2;
        }
      }
      continue;
    }
    if (byte == '\\') {
      const char next = i + 1 < length ? text[i + 1] : '\0';
      if (next == '\0' || std::strchr(kFormStarts, next) == nullptr) {
        record(i, kTokenLoneBackslash, false);
        continue;
      }
      for (const EscapeForm& form : kBackslashForms) {
        const std::size_t size = std::strlen(form.written);
        if (i + form.needs > length || text.compare(i, size, form.written) != 0) continue;
        record(i, form.token, form.value);
        // An escaped backslash hides the byte after it in either mode.
        if (form.token == kTokenBackslash) ++i;
        break;
      }
      continue;
    }
    const int bytes = GameLib::GetCharByteCount(GameLib::CharFormat_Utf8, text.c_str() + i);
    if (bytes > 1) i += static_cast<std::size_t>(bytes - 1);
  }
}

std::string UpgradeControlCodes(const std::string& text) {
  if (text.find(kControlStart) == std::string::npos) return text;
  std::string result = text;
  std::size_t i = 0;
  while (i < result.size()) {
    if (result[i] == kControlStart && i + 1 < result.size()) {
      const std::uint8_t code = static_cast<std::uint8_t>(result[i + 1]);
      if (IsOlderCode(code)) {
        const std::uint8_t length = ControlSequenceLength(code);
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(i) + 1, static_cast<char>(length));
        i += length;  // onto the sequence's last byte
      }
    }
    ++i;
  }
  return result;
}

// One walk does what repeated searches from the start would do: the written
// forms put back hold no 0x01, so no replacement creates or hides another.
std::string RevertDisplayCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t size = ControlSequenceAt(text, i);
    if (size == 3) {
      out += RevertedForm(static_cast<std::uint8_t>(text[i + 2]));
    } else if (size == 6) {
      // size and position sequences carry nothing a name needs
    } else if (size != 0) {
      out.append(text, i, size);
    } else {
      out += text[i];
      i += 1;
      continue;
    }
    i += size;
  }
  return out;
}

std::string RestoreBackslashes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t size = ControlSequenceAt(text, i);
    if (size == 3 && static_cast<std::uint8_t>(text[i + 2]) == kCodeBackslash) {
      out += '\\';
    } else if (size != 0) {
      out.append(text, i, size);
    } else {
      out += text[i];
      i += 1;
      continue;
    }
    i += size;
  }
  return out;
}

}  // namespace GameRuntime
