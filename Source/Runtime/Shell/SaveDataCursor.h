// The writer and reader over save data. Writing runs twice: a measuring
// pass that only advances the position, then the pass that stores. Reading
// checks every read against the end of the data: a read that would pass it
// reads nothing, leaves the position and sets the short-data flag, by which
// the save loader treats the save as damaged.
//
// Items are little-endian and unaligned, one after the other. A short string
// is an int16 length that counts the terminating zero, then the text and the
// zero; a long string the same with an int32 length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GameRuntime {

// Saves before this format version hold texts with the older two-byte
// control codes.
inline constexpr std::int32_t kFirstSaveWithControlLengths = 125;
// The save version the writer produces. 141 added the pictures' flash,
// pulse and shake; 142 the characters' frames since their last step; 143
// what a running motion needs to go on after a load: the characters' flash,
// shake and opacity start, the pictures' start values, the view's scroll
// and shake, and the panorama and fog files waiting to be loaded; 144 what
// is queued or under way besides: the pictures' delayed commands, the
// sound effects waiting to start, and a figure's drawn place, jump, route
// wait and walk animation; 145 what a figure's last updates leave: its last
// step's direction, its moving flags and its last pixel moves.
inline constexpr std::int32_t kCurrentSaveVersion = 145;

class SaveDataCursor {
 public:
  // The longest text a short string holds (its length field counts the
  // zero and is a signed 16-bit value).
  static constexpr std::size_t kShortStringMaxText = 32766;

  // The first bytes of `text`, at most `maxBytes`, never ending inside a
  // UTF-8 sequence.
  static std::string CutAtCharacter(const std::string& text, std::size_t maxBytes);

  // Starts a writing pass at position 0 (measureOnly: nothing is stored).
  void BeginWrite(bool measureOnly);
  // Starts reading `bytes` at position 0.
  void BeginRead(std::vector<std::uint8_t> bytes);

  // ---- Writing ----
  void PutByte(std::uint8_t value);
  void PutInt16(std::int16_t value);
  void PutInt32(std::int32_t value);
  void PutFloat(float value);
  // A double kept exactly: its 64 bits as two int32, the low word first.
  void PutExactDouble(double value);
  // A text longer than a short string holds is cut at a character boundary.
  void PutShortString(const std::string& text);
  void PutLongString(const std::string& text);
  void WriteBytes(const void* data, std::size_t count);

  // ---- Reading: false (short-data flag set, position kept) when the item
  // does not fit in what remains ----
  bool GetByte(std::uint8_t& value);
  bool GetInt16(std::int16_t& value);
  bool GetInt32(std::int32_t& value);
  // The stored length, then that many bytes; the text is what precedes the
  // first zero byte, converted from the game's code page when the save's
  // texts are not UTF-8. A negative length is damage and counts as short
  // data.
  bool GetShortString(std::string& text);
  bool GetLongString(std::string& text);
  // A double as PutExactDouble stores it. One that is no finite number
  // never comes from the writer: it counts as damage (short data).
  bool GetExactDouble(double& value);
  // Whether `count` items of at least `itemBytes` bytes each can still be
  // read; a negative count, or one too large, raises the short-data flag.
  // Readers test a count with it before they size anything by it.
  bool CountFits(std::int64_t count, std::size_t itemBytes);
  // Skips `count` bytes when they are there.
  bool Skip(std::size_t count);
  bool ReadBytes(void* output, std::size_t count);

  // The older names of the same items.
  void WriteInt8(std::int8_t value) { PutByte(static_cast<std::uint8_t>(value)); }
  void WriteInt16(std::int16_t value) { PutInt16(value); }
  void WriteInt32(std::int32_t value) { PutInt32(value); }
  bool ReadInt8(std::int8_t& value);
  bool ReadUInt8(std::uint8_t& value) { return GetByte(value); }
  bool ReadInt16(std::int16_t& value) { return GetInt16(value); }
  bool ReadInt32(std::int32_t& value) { return GetInt32(value); }

  std::int32_t Position() const { return static_cast<std::int32_t>(position_); }
  std::size_t Remaining() const { return position_ < buffer_.size() ? buffer_.size() - position_ : 0; }
  bool MeasureOnly() const { return measureOnly_; }
  bool ShortData() const { return shortData_; }
  void SetShortData() { shortData_ = true; }
  // The width in bytes of the item accessed last.
  std::int32_t LastWidth() const { return lastWidth_; }
  std::int32_t LastReadWidth() const { return lastWidth_; }
  // The stored bytes of a writing pass, or the data being read.
  const std::vector<std::uint8_t>& Bytes() const { return buffer_; }

  bool textIsUtf8 = true;          // from the save header
  std::int32_t formatVersion = 0;  // the save's format version
  // While set, the variable database's rows travel through this cursor.
  bool databaseSaveMode = false;

 private:
  bool Take(std::size_t count);
  bool GetText(std::int32_t length, std::string& text);

  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  bool measureOnly_ = false;
  bool shortData_ = false;
  std::int32_t lastWidth_ = 0;
};

}  // namespace GameRuntime
