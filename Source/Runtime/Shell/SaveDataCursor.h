// The writer and reader over save data. Writing runs twice: a measuring
// pass that only advances the position, then the pass that stores. Reading
// checks every read against the end of the data: a read that would pass it
// reads nothing, leaves the position and sets the short-data flag, by which
// the save loader treats the save as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GameRuntime {

// Saves before this format version hold texts with the older two-byte
// control codes.
inline constexpr std::int32_t kFirstSaveWithControlLengths = 125;

class SaveDataCursor {
 public:
  // Starts a writing pass at position 0 (measureOnly: nothing is stored).
  void BeginWrite(bool measureOnly);
  // Starts reading `bytes` at position 0.
  void BeginRead(std::vector<std::uint8_t> bytes);

  void WriteInt8(std::int8_t value);
  void WriteInt16(std::int16_t value);
  void WriteInt32(std::int32_t value);
  void WriteBytes(const void* data, std::size_t count);

  bool ReadInt8(std::int8_t& value);
  bool ReadUInt8(std::uint8_t& value);
  bool ReadInt16(std::int16_t& value);
  bool ReadInt32(std::int32_t& value);
  bool ReadBytes(void* output, std::size_t count);

  std::int32_t Position() const { return static_cast<std::int32_t>(position_); }
  std::size_t Remaining() const { return position_ < buffer_.size() ? buffer_.size() - position_ : 0; }
  bool MeasureOnly() const { return measureOnly_; }
  bool ShortData() const { return shortData_; }
  void SetShortData() { shortData_ = true; }
  std::int32_t LastReadWidth() const { return lastReadWidth_; }
  // The stored bytes of a writing pass, or the data being read.
  const std::vector<std::uint8_t>& Bytes() const { return buffer_; }

  bool textIsUtf8 = true;          // from the save header
  std::int32_t formatVersion = 0;  // the save's format version

 private:
  bool Take(std::size_t count);

  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  bool measureOnly_ = false;
  bool shortData_ = false;
  std::int32_t lastReadWidth_ = 0;
};

}  // namespace GameRuntime
