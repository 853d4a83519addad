/*
 * Encodes and decodes the items of a save over one byte buffer and one position. The Put methods
 * all end in WriteBytes, which advances the position whether or not it stores, so a measuring pass
 * and a storing pass over the same data reach the same length. The reads pass through Take, which
 * moves nothing and only tests the remaining size. Once raised, the short-data flag stays up until
 * the next BeginWrite or BeginRead, so a caller may read a run of items and test it afterwards.
 */
#include "Runtime/Shell/SaveDataCursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/RuntimeText.h"

namespace GameRuntime {

// The text encoding, format version and database mode are not reset here; they carry over from one
// pass to the next.
void SaveDataCursor::BeginWrite(bool measureOnly) {
  buffer_.clear();
  position_ = 0;
  measureOnly_ = measureOnly;
  shortData_ = false;
}

void SaveDataCursor::BeginRead(std::vector<std::uint8_t> bytes) {
  buffer_ = std::move(bytes);
  position_ = 0;
  measureOnly_ = false;
  shortData_ = false;
}

void SaveDataCursor::WriteBytes(const void* data, std::size_t count) {
  if (!measureOnly_ && count > 0) {
    // Grows the buffer only as far as this item needs: at position 10, a four-byte item makes it
    // 14 bytes long.
    if (buffer_.size() < position_ + count) buffer_.resize(position_ + count);
    std::memcpy(buffer_.data() + position_, data, count);
  }
  position_ += count;
  lastWidth_ = static_cast<std::int32_t>(count);
}

void SaveDataCursor::PutByte(std::uint8_t value) { WriteBytes(&value, 1); }

void SaveDataCursor::PutInt16(std::int16_t value) {
  // Shifting the unsigned bits keeps negative values exact: -2 is 0xFFFE and is stored as FE FF.
  const auto bits = static_cast<std::uint16_t>(value);
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)};
  WriteBytes(bytes, 2);
}

void SaveDataCursor::PutInt32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  WriteBytes(bytes, 4);
}

void SaveDataCursor::PutFloat(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  PutInt32(static_cast<std::int32_t>(bits));
}

void SaveDataCursor::PutExactDouble(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // The low word goes first, as GetExactDouble expects: 1.0 is stored as 0, then 0x3FF00000.
  PutInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
  PutInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
}

std::string SaveDataCursor::CutAtCharacter(const std::string& text, std::size_t maxBytes) {
  // A text that fits gives length == size, which skips the loop below. Otherwise text[length] is
  // the first byte dropped: for 61 C3 A9 cut at 2, that is A9, a continuation byte, so the length
  // falls to 1 and the whole character goes.
  std::size_t length = std::min(text.size(), maxBytes);
  // Step back over continuation bytes to the start of the cut character.
  while (length < text.size() && length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

void SaveDataCursor::PutShortString(const std::string& text) {
  const std::string kept = CutAtCharacter(text, kShortStringMaxText);
  // With the cut above, the stored length is at most 32767, the largest int16. One byte more would
  // turn it negative, which GetText refuses.
  PutInt16(static_cast<std::int16_t>(kept.size() + 1));
  WriteBytes(kept.c_str(), kept.size() + 1);
}

void SaveDataCursor::PutLongString(const std::string& text) {
  PutInt32(static_cast<std::int32_t>(text.size() + 1));
  WriteBytes(text.c_str(), text.size() + 1);
}

bool SaveDataCursor::Take(std::size_t count) {
  // Comparing with what remains, instead of adding count to the position, cannot overflow for a
  // huge count.
  if (count > Remaining()) {
    shortData_ = true;
    return false;
  }
  return true;
}

bool SaveDataCursor::ReadBytes(void* output, std::size_t count) {
  if (!Take(count)) return false;
  if (count > 0) std::memcpy(output, buffer_.data() + position_, count);
  position_ += count;
  lastWidth_ = static_cast<std::int32_t>(count);
  return true;
}

bool SaveDataCursor::CountFits(std::int64_t count, std::size_t itemBytes) {
  // Dividing avoids the overflow that count * itemBytes could have. With 10 bytes left and items
  // of 4, 10 / 4 gives 2, so a count of 3 is refused; a count of 0 passes.
  if (count < 0 || itemBytes == 0 || static_cast<std::uint64_t>(count) > Remaining() / itemBytes) {
    shortData_ = true;
    return false;
  }
  return true;
}

bool SaveDataCursor::Skip(std::size_t count) {
  if (!Take(count)) return false;
  position_ += count;
  lastWidth_ = static_cast<std::int32_t>(count);
  return true;
}

bool SaveDataCursor::GetByte(std::uint8_t& value) { return ReadBytes(&value, 1); }

bool SaveDataCursor::ReadInt8(std::int8_t& value) {
  std::uint8_t byte = 0;
  if (!GetByte(byte)) return false;
  value = static_cast<std::int8_t>(byte);
  return true;
}

bool SaveDataCursor::GetInt16(std::int16_t& value) {
  std::uint8_t bytes[2];
  if (!ReadBytes(bytes, 2)) return false;
  value = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool SaveDataCursor::GetInt32(std::int32_t& value) {
  std::uint8_t bytes[4];
  if (!ReadBytes(bytes, 4)) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                    (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                    (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                    (static_cast<std::uint32_t>(bytes[3]) << 24));
  return true;
}

bool SaveDataCursor::GetText(std::int32_t length, std::string& text) {
  // A negative length would move the position backwards; it is damage.
  if (length < 0) {
    shortData_ = true;
    return false;
  }
  if (!Take(static_cast<std::size_t>(length))) return false;
  std::string bytes;
  if (length > 0) bytes.assign(reinterpret_cast<const char*>(buffer_.data() + position_), static_cast<std::size_t>(length));
  // The position moves by the full stored length, even when the text ends earlier at a zero byte,
  // so the next item is read from its proper place.
  position_ += static_cast<std::size_t>(length);
  lastWidth_ = length;
  // std::string keeps its own zero after the last byte, so strlen stops there even if the stored
  // text has none.
  bytes.resize(std::strlen(bytes.c_str()));
  text = textIsUtf8 ? std::move(bytes) : CodedTextToUtf8(bytes, CurrentCodePageLocale());
  return true;
}

bool SaveDataCursor::GetShortString(std::string& text) {
  std::int16_t length = 0;
  // The int16 length widens with its sign, so a negative one reaches GetText as negative and is
  // refused there.
  return GetInt16(length) && GetText(length, text);
}

bool SaveDataCursor::GetLongString(std::string& text) {
  std::int32_t length = 0;
  return GetInt32(length) && GetText(length, text);
}

bool SaveDataCursor::GetExactDouble(double& value) {
  std::int32_t low = 0, high = 0;
  if (!GetInt32(low) || !GetInt32(high)) return false;
  // Each half goes through uint32 first; widening a negative low word directly would fill the high
  // word with ones.
  const std::uint64_t bits =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) | std::uint64_t{static_cast<std::uint32_t>(high)} << 32;
  double read = 0.0;
  std::memcpy(&read, &bits, sizeof read);
  if (!std::isfinite(read)) {
    shortData_ = true;
    return false;
  }
  value = read;
  return true;
}

}  // namespace GameRuntime
