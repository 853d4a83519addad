#include "Runtime/Data/RuntimeText.h"

#include <array>
#include <string>
#include <vector>

#include "standin/kernel32.h"

namespace {

template <typename String>
struct ResultRing {
  std::array<String, 10> slots;
  int index = 0;

  String& Next() {
    index = (index + 1) % 10;
    return slots[static_cast<std::size_t>(index)];
  }
};

}  // namespace

const char16_t* Utf8ToWide(const char* text) {
  static ResultRing<std::u16string> ring;
  std::u16string& slot = ring.Next();
  slot.clear();
  if (text == nullptr) return slot.c_str();
  // Measure, convert into a temporary buffer, then keep the result.
  const int length = standin::MultiByteToWideChar(standin::CP_UTF8, 0, text, -1, nullptr, 0);
  if (length > 0) {
    std::vector<char16_t> buffer(static_cast<std::size_t>(length) + 1, u'\0');
    standin::MultiByteToWideChar(standin::CP_UTF8, 0, text, -1, buffer.data(), length);
    slot.assign(buffer.data());
  }
  return slot.c_str();
}

const char* WideToUtf8(const char16_t* text) {
  static ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  slot.clear();
  if (text == nullptr) return slot.c_str();
  const int length =
      standin::WideCharToMultiByte(standin::CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    standin::WideCharToMultiByte(standin::CP_UTF8, 0, text, -1, buffer.data(), length, nullptr,
                                 nullptr);
    slot.assign(buffer.data());
  }
  return slot.c_str();
}
