// The process entry: the arguments become one Windows-style command line and
// the program's own entry point runs with it.
#include <string_view>
#include <vector>

#include "Entry/CommandLine.h"
#include "Graphics/RecordDeviceSetting.h"
#include "Host/Api/Host.h"
#include "Host/Api/Termination.h"
#include "standin/entry.h"
#include "standin/module.h"

namespace {
constexpr int kShowNormal = 1;  // SW_SHOWNORMAL
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::string line = standin::entry::BuildCommandLine(arguments);
  // WinMain receives a writable, zero-terminated line.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  // Before SDL starts: SDL leaves handlers that are already there alone.
  standin::host::InstallTerminationHandlers();
  standin::ApplyRecordGraphicsDeviceSetting();
  const int result = WinMain(standin::GetModuleHandleW(nullptr), nullptr, buffer.data(), kShowNormal);
  standin::host::ShutdownHost();
  return result;
}
