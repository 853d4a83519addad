// Map-event pages, in code-page and UTF-8 text: whatever the bytes, the
// command list ends with the end marker and routes stay within their limit.
#include "FuzzSupport.h"
#include "Runtime/Data/DataFile.h"
#include "Runtime/Data/EventData.h"

using namespace GameRuntime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the text form; the page follows.
  DataFileCursor cursor(data + 1, size - 1, (data[0] & 1) != 0);
  EventPage page;
  page.Read(cursor);
  fuzzsupport::Check(!page.commands.empty() && page.commands.back().Code() == -1,
                     "the command list ends with the end marker");
  fuzzsupport::Check(page.route.steps.size() <= static_cast<std::size_t>(MoveRoute::kMaxSteps),
                     "a route holds at most its step limit");
  fuzzsupport::Check(page.options.size() >= 3, "a page has its three option bytes");
  fuzzsupport::Check(cursor.Position() >= 0 && cursor.Remaining() <= cursor.Size(), "the cursor stays inside");
  return 0;
}
