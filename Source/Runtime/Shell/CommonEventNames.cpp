#include "Runtime/Shell/CommonEventNames.h"

#include "Runtime/Data/CommonEvent.h"

namespace GameRuntime {

std::map<std::string, std::int32_t>& CommonEventNameMap() {
  static std::map<std::string, std::int32_t> names;
  return names;
}

std::map<std::string, std::int32_t>& LoadedCommonFiles() {
  static std::map<std::string, std::int32_t> files;
  return files;
}

void RefillCommonEventNames() {
  std::map<std::string, std::int32_t>& names = CommonEventNameMap();
  names.clear();
  // A reload drops the events that files appended, and their entries.
  LoadedCommonFiles().clear();
  const std::vector<CommonEvent>& commons = CommonEventList();
  // Unnamed events cannot be called by name; a later event of a name
  // takes the name from an earlier one.
  for (std::size_t i = 0; i < commons.size(); ++i)
    if (!commons[i].name.empty()) names[commons[i].name] = static_cast<std::int32_t>(i);
}

void CommonEventNames_ResetForTests() {
  CommonEventNameMap().clear();
  LoadedCommonFiles().clear();
}

}  // namespace GameRuntime
