// The expansion of the escape language in game texts: value escapes
// (variables, strings, database cells, picture texts) become their values
// as plain text, display escapes become the control sequences of
// TextControlCodes.h. Commands that use a text as a name or a setting ask
// for values only and get everything else back as written.
//
// Game thread only: it reads the variable store, the databases and the
// pictures and shows error reports. Malformed escapes are reported and
// left as plain characters; the expansion itself never fails.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace GameRuntime {

// The running command list that a text belongs to: the map event and
// common event (-1 none) whose self variables \self and \cself read, and
// the map of \self (-1 the current map).
struct TextEscapeContext {
  std::int32_t mapEventId = -1;
  std::int32_t commonEventId = -1;
  std::int32_t mapId = -1;
};

// Expands `text`. With `atLine`, a first line "@<number>" is taken off the
// text and its number becomes engine value 0. With `wrap`, `prefix` and
// `suffix` (null adds nothing) are put around the text before anything is
// expanded. A second pass runs only when a database escape yielded text.
std::string ExpandTextEscapes(std::int32_t mapEventId, std::int32_t commonEventId, std::int32_t mapId, bool valuesOnly,
                              bool wrap, const std::string* prefix, const std::string* suffix, bool atLine,
                              std::string text);

inline std::string ExpandTextEscapes(const TextEscapeContext& context, bool valuesOnly, std::string text) {
  return ExpandTextEscapes(context.mapEventId, context.commonEventId, context.mapId, valuesOnly, false, nullptr,
                           nullptr, false, std::move(text));
}

}  // namespace GameRuntime
