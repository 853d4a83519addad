// The Live2D JSON reader over any bytes: a document is read whole or
// refused, its objects keep one value per key, and whatever it read is given
// back to the library heap.
#include "DxMemory.h"
#include "DxUseCLibLive2DCubism4.h"
#include "FuzzSupport.h"

namespace {

void Walk(GameLib::D_JsonValue* value, int depth) {
  fuzzsupport::Check(depth <= GameLib::kLive2DJsonMaxDepth + 1, "nesting stays within the limit");
  if (value->IsArray()) {
    for (std::int32_t i = 0; i < value->GetSize(); ++i) Walk(value->Element(i), depth + 1);
  } else if (value->IsMap()) {
    const auto* keys = value->GetKeys();
    fuzzsupport::Check(keys->GetSize() == value->GetSize(), "one value per key");
    for (std::int32_t i = 0; i < keys->GetSize(); ++i) Walk(value->Member((*keys)[i]), depth + 1);
  } else if (value->IsString()) {
    const char* text = value->GetUtf8Text();
    fuzzsupport::Check(text != nullptr, "a string has its text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    GameLib::Live2D_CreateStaticJsonValues();
    return true;
  }();
  (void)ready;
  const int blocksBefore = GameLib::GetMemAllocCount();
  GameLib::Live2DJsonReadError error;
  GameLib::D_JsonValue* root = GameLib::Live2D_ReadJson(data, size, &error);
  if (root != nullptr) {
    Walk(root, 0);
    GameLib::Live2D_DeleteJsonValue(root);
  } else {
    fuzzsupport::Check(error.message != nullptr && error.offset <= size, "a refusal says where and why");
  }
  fuzzsupport::Check(GameLib::GetMemAllocCount() == blocksBefore, "every block is given back");
  return 0;
}
