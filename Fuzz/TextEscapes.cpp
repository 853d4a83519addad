// Game texts: the escape scanner, the expansion in both modes and the
// operations on stored sequences. Whatever the bytes, nothing reads outside
// the text, the scanner lists positions inside it in order, and the
// expansion ends.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Runtime/Picture/TextControlCodes.h"
#include "Runtime/Picture/TextEscapes.h"
#include "Runtime/Shell/ErrorReport.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the mode of the expansion.
  const bool valuesOnly = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::int32_t> positions;
  std::vector<std::int32_t> tokens;
  ScanTextEscapes(text, valuesOnly, positions, tokens);
  fuzzsupport::Check(positions.size() == tokens.size(), "one token per position");
  for (std::size_t i = 0; i < positions.size(); ++i) {
    fuzzsupport::Check(positions[i] >= 0 && static_cast<std::size_t>(positions[i]) < text.size(),
                       "escapes start inside the text");
    fuzzsupport::Check(i == 0 || positions[i] > positions[i - 1], "escapes come in text order");
  }

  fuzzsupport::Check(UpgradeControlCodes(text).size() >= text.size(), "an upgrade only inserts");
  fuzzsupport::Check(RestoreBackslashes(text).size() <= text.size(), "a restore only shortens");
  RevertDisplayCodes(text);

  ErrorReport_Reset();
  const std::string expanded = ExpandTextEscapes({}, valuesOnly, text);
  RevertDisplayCodes(expanded);
  ErrorReport_Reset();
  return 0;
}
