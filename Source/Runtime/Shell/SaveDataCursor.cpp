#include "Runtime/Shell/SaveDataCursor.h"

#include <cstring>
#include <utility>

namespace GameRuntime {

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
    if (buffer_.size() < position_ + count) buffer_.resize(position_ + count);
    std::memcpy(buffer_.data() + position_, data, count);
  }
  position_ += count;
}

void SaveDataCursor::WriteInt8(std::int8_t value) { WriteBytes(&value, 1); }

void SaveDataCursor::WriteInt16(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)};
  WriteBytes(bytes, 2);
}

void SaveDataCursor::WriteInt32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  WriteBytes(bytes, 4);
}

bool SaveDataCursor::Take(std::size_t count) {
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
  return true;
}

bool SaveDataCursor::ReadInt8(std::int8_t& value) {
  std::uint8_t byte = 0;
  if (!ReadBytes(&byte, 1)) return false;
  value = static_cast<std::int8_t>(byte);
  lastReadWidth_ = 1;
  return true;
}

bool SaveDataCursor::ReadUInt8(std::uint8_t& value) {
  if (!ReadBytes(&value, 1)) return false;
  lastReadWidth_ = 1;
  return true;
}

bool SaveDataCursor::ReadInt16(std::int16_t& value) {
  std::uint8_t bytes[2];
  if (!ReadBytes(bytes, 2)) return false;
  value = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool SaveDataCursor::ReadInt32(std::int32_t& value) {
  std::uint8_t bytes[4];
  if (!ReadBytes(bytes, 4)) return false;
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                    (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                    (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                    (static_cast<std::uint32_t>(bytes[3]) << 24));
  lastReadWidth_ = 4;
  return true;
}

}  // namespace GameRuntime
