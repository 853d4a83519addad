// The runtime's text format and the escape grammar of game texts.
//
// Texts are UTF-8. Display settings ride inside them as control sequences:
// the byte 0x01, a length byte n (2 to 6; the sequence is n + 1 bytes long),
// a code byte and n - 2 argument bytes. 0x01 is never part of a multi-byte
// UTF-8 character, so a sequence can always be told from text. Numbers in
// arguments are base-64 digits, most significant first, each stored as its
// value + 14, which keeps the bytes of in-range values clear of 0x01 and of
// the zero byte. Readers still step over a sequence by its length byte.
//
// The authors of games write an escape language (backslash and angle-bracket
// forms); ScanTextEscapes finds those escapes, and the expansion turns them
// into values and sequences. The other operations here work on the sequence
// format without knowing what the codes mean. Game thread only; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

inline constexpr char kControlStart = '\x01';

// Codes of the control sequences. 8, 10, 13 and 28 are never written.
enum ControlCode : std::uint8_t {
  kCodeBackslash = 1,
  kCodeColor = 2,
  kCodeFontSize = 3,
  kCodeLineHeight = 4,
  kCodeEdgeOn = 5,
  kCodeEdgeOff = 6,
  kCodeLetterSpacing = 7,
  kCodeRuby = 9,
  kCodeInstantOff = 11,
  kCodeSpeed = 12,
  kCodeFrameWait = 14,
  kCodeKeyWait = 15,
  kCodeCloseAtEnd = 16,
  kCodeFontSlot = 17,
  kCodeLineSpacing = 18,
  kCodeAlignLeft = 19,
  kCodeAlignCenter = 20,
  kCodeAlignRight = 21,
  kCodeIcon = 22,
  kCodeImage = 23,
  kCodeMoveX = 24,
  kCodeMoveY = 25,
  kCodeAntialiasOn = 26,
  kCodeAntialiasOff = 27,
  kCodePositionX = 29,
  kCodePositionY = 30,
  kCodeSharpIcon = 31,
  kCodeInstantOn = 32,
  kCodeEdgeColor = 33,
  kCodeSharpImage = 34,
  kCodeEdgeWidth = 35,
  kCodeShadowColor = 36,
  kCodeImageSize = 37,
  kCodeLineStart = 38,
  kCodeFontSizeChange = 39,
  kCodeShadowOn = 40,
  kCodeShadowOff = 41,
};

// The length byte of a code's sequence; 0 for a code that is never written.
std::uint8_t ControlSequenceLength(std::uint8_t code);

// The sequence of `code` carrying `value` in the argument layout of that
// code (no argument for codes of length 2). The caller clamps the value to
// the code's range; layouts keep only the low bits that fit.
std::string MakeControlSequence(std::uint8_t code, std::int32_t value = 0);

// The value a sequence carries, read back by the layout of its code; 0 for
// codes without an argument. `sequence` points at the 0x01 of a whole
// sequence; only the bytes its length byte counts are read, and an
// argument byte it lacks counts as 0.
std::int32_t ReadControlSequenceValue(const char* sequence);

// Digit `index` (from 0) of the argument of the whole sequence at
// `sequence`, or 0 when its length byte does not count that byte.
std::int32_t ControlSequenceDigit(const char* sequence, int index);

// Byte length of the well-formed sequence starting at `pos` (length byte 2
// to 6, the whole sequence inside the text), else 0.
std::size_t ControlSequenceAt(const std::string& text, std::size_t pos);

// Escape tokens found by ScanTextEscapes.
enum EscapeToken : std::int32_t {
  kTokenBackslash = 1,         // "\\"
  kTokenLoneBackslash = 2,     // a backslash that starts no written form
  kTokenVariable = 10,         // "\v[", and 11-19 for "\v1[" to "\v9["
  kTokenString = 20,           // "\s["
  kTokenSelf = 30,             // "\self["
  kTokenCommonSelf = 31,       // "\cself["
  kTokenSystemValue = 40,      // "\sys["
  kTokenSystemString = 41,     // "\sysS["
  kTokenUserDb = 50,           // "\udb["
  kTokenVariableDb = 51,       // "\cdb["
  kTokenSystemDb = 52,         // "\sdb["
  kTokenCarriageReturn = 100,  // the byte 0x0D
  kTokenColor = 101,
  kTokenFontSlot = 102,
  kTokenFontSize = 103,
  kTokenLineHeight = 104,
  kTokenEdgeOn = 105,
  kTokenEdgeOff = 106,
  kTokenLetterSpacing = 107,
  kTokenRuby = 108,
  kTokenInstantOn = 112,
  kTokenInstantOff = 113,
  kTokenSpeed = 114,
  kTokenFrameWait = 116,
  kTokenKeyWait = 117,
  kTokenCloseAtEnd = 120,
  kTokenLineSpacing = 122,
  kTokenAlignLeft = 123,
  kTokenAlignCenter = 124,
  kTokenAlignRight = 125,
  kTokenIcon = 126,
  kTokenImage = 127,
  kTokenMoveX = 130,
  kTokenMoveY = 131,
  kTokenAntialiasOn = 132,
  kTokenAntialiasOff = 133,
  kTokenPositionX = 135,
  kTokenPositionY = 136,
  kTokenSharpIcon = 137,
  kTokenEdgeColor = 141,
  kTokenSharpImage = 142,
  kTokenEdgeWidth = 143,
  kTokenShadowColor = 144,
  kTokenImageSize = 145,
  kTokenLineStart = 146,
  kTokenFontSizeChange = 147,
  kTokenShadowOn = 148,
  kTokenShadowOff = 149,
  kTokenPicture = 150,  // "\pic["; yields a value but only expands in full mode
};

// The written form of a token ("\c[", "<L>", ...); empty for tokens 2 and
// 100, which have none.
const char* EscapeWrittenForm(std::int32_t token);

// Lists the escapes of `text` from left to right: where each starts (byte
// index) and its token. In values-only mode only value escapes are
// recorded, but an escaped backslash still hides the byte after it. Control
// sequences are passed over whole, and an escape nested in the brackets
// of another is listed as well.
void ScanTextEscapes(const std::string& text, bool valuesOnly, std::vector<std::int32_t>& positions,
                     std::vector<std::int32_t>& tokens);

// Brings a text stored by an older version up to date: those versions wrote
// the byte 0x01 and the code without the length byte, followed by the same
// argument bytes. Each such head of a known code gets its length byte; a
// text without 0x01 comes back unchanged.
std::string UpgradeControlCodes(const std::string& text);

// Turns the argument-free sequences back into their escapes and drops the
// sequences of length byte 5; sequences of length 3, 4 and 6 stay. Used
// where a text that may hold sequences must serve as a name or plain text.
std::string RevertDisplayCodes(const std::string& text);

// Every literal-backslash sequence becomes one backslash; nothing else
// changes.
std::string RestoreBackslashes(const std::string& text);

}  // namespace GameRuntime
