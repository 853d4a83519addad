// A file name converted from one text format to another for the graphics
// entry points that take names: on the stack when it is short, else in a
// library allocation, so that no length limit cuts it.
#pragma once

#include "DxChar.h"
#include "DxMemory.h"

namespace GameLib {

inline constexpr int kStackNameUnits = 512;

class ConvertedName {
 public:
  ConvertedName(const void* text, CharCodeFormat from, CharCodeFormat to) {
    if (text == nullptr) return;
    const int needed = Char_ConvertString(text, -1, from, nullptr, 0, to);
    if (needed <= 0) return;
    void* buffer = stack_;
    if (needed > static_cast<int>(sizeof stack_)) {
      heap_ = DXALLOC(needed + 32);
      if (heap_ == nullptr) return;
      buffer = heap_;
    }
    if (Char_ConvertString(text, -1, from, buffer, static_cast<std::size_t>(needed), to) > 0) text_ = buffer;
  }
  ~ConvertedName() {
    if (heap_ != nullptr) DXFREE(heap_);
  }
  ConvertedName(const ConvertedName&) = delete;
  ConvertedName& operator=(const ConvertedName&) = delete;

  const char16_t* wide() const { return static_cast<const char16_t*>(text_); }
  const char* narrow() const { return static_cast<const char*>(text_); }

 private:
  char16_t stack_[kStackNameUnits];
  void* heap_ = nullptr;
  const void* text_ = nullptr;
};

}  // namespace GameLib
