// The names of the common events, for the call by name: each name to the
// common event that carries it. Filled whenever the common events are
// loaded; common events appended from ".common" files add theirs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace GameRuntime {

std::map<std::string, std::int32_t>& CommonEventNameMap();
// Rebuilt from the loaded list (where names repeat, the later event wins);
// the record of loaded files is emptied, since their events are gone.
void RefillCommonEventNames();
// ".common" files loaded so far: file name to the first common event it added.
std::map<std::string, std::int32_t>& LoadedCommonFiles();
// Both maps empty. For tests.
void CommonEventNames_ResetForTests();

}  // namespace GameRuntime
