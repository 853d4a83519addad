// The stand-in's shell32.dll: its export map, the dropped-files
// procedures, which refuse until windows accept dropped files (no drop
// handle is ever handed out, so every query answers 0), and ShellExecuteW,
// which starts programs with posix_spawn and opens other files and folders
// with the desktop's opener.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <mutex>

#include "Core/AnsiText.h"
#include "Core/BuiltinModules.h"
#include "Core/PathResolver.h"
#include "Host/Api/Host.h"
#include "standin/module.h"
#include "standin/shell32.h"

// Answers the drag procedures with fixed refusals and turns a ShellExecute call into a child
// process. ShellExecuteA widens its strings and forwards to ShellExecuteW, which resolves the
// paths, chooses between running the file and handing it to xdg-open, and passes an argument list
// to SpawnProgram. A launch function set by tests replaces the real spawn; g_launchMutex guards
// it.
extern char** environ;

namespace standin {

UINT WINAPI DragQueryFileA(HDROP, UINT, LPSTR fileName, UINT length) {
  // A caller that ignores the 0 still finds an empty, terminated name; with a length of 0 the
  // buffer is not touched.
  if (fileName != nullptr && length > 0) fileName[0] = '\0';
  return 0;
}
UINT WINAPI DragQueryFileW(HDROP, UINT, LPWSTR fileName, UINT length) {
  if (fileName != nullptr && length > 0) fileName[0] = u'\0';
  return 0;
}
void WINAPI DragFinish(HDROP) {}
void WINAPI DragAcceptFiles(HWND, BOOL) {}

namespace {

std::mutex g_launchMutex;
std::function<bool(const std::string&, const std::vector<std::string>&)> g_launch;

// The result is a plain number in a handle's type: above 32 means success, which is why 33 is
// returned, and the SE_ERR_* values report failure.
HINSTANCE ShellResult(INT value) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(value)); }

// Starts `program` (searched on PATH when it has no '/') in `directory`
// (empty: this process's folder), without waiting for it.
bool SpawnProgram(const std::string& program, const std::vector<std::string>& argv, const std::string& directory) {
  {
    std::lock_guard lock(g_launchMutex);
    // The test's function runs with the lock held, so it must not call ShellExecuteW or
    // SetShellLaunchForTesting itself. It is not told the directory.
    if (g_launch) return g_launch(program, argv);
  }
  std::vector<char*> pointers;
  // The pointers borrow from argv, which must stay unchanged until the spawn call returns; the
  // list has to end with a null.
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child only, so this process keeps its own.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child = 0;
  const int failed = program.find('/') == std::string::npos
                         ? posix_spawnp(&child, program.c_str(), &actions, nullptr, pointers.data(), environ)
                         : posix_spawn(&child, program.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0;
}

}  // namespace

// Splits by the Windows command-line rules for quotes and backslashes. Blanks separate arguments
// except inside quotes, a quote left open runs to the end, and "" alone yields an empty argument.
std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
    // Trailing blanks end here, without adding an empty argument.
    if (i >= parameters.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < parameters.size() && (quoted || (parameters[i] != ' ' && parameters[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < parameters.size() && parameters[i] == '\\') ++backslashes, ++i;
      if (i < parameters.size() && parameters[i] == '"') {
        // Backslashes are special only before a quote: each pair gives one, and an odd one left
        // over makes the quote literal. So a\\\"b, with three backslashes, becomes a\"b.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument.push_back('"');
        } else if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
          // Inside quotes a doubled quote stands for one and the quoting goes on: "a""b" becomes
          // a"b.
          argument.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        // A blank outside quotes is left for the loop condition, so it ends the argument even
        // right after a backslash.
        if (i < parameters.size() && (quoted || (parameters[i] != ' ' && parameters[i] != '\t')))
          argument.push_back(parameters[i++]);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

void SetShellLaunchForTesting(std::function<bool(const std::string&, const std::vector<std::string>&)> launch) {
  // An empty function brings back real spawning.
  std::lock_guard lock(g_launchMutex);
  g_launch = std::move(launch);
}

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT) {
  if (operation != nullptr && core::UpperCaseName(operation) != u"OPEN") return ShellResult(SE_ERR_NOASSOC);
  if (file == nullptr) return ShellResult(SE_ERR_FNF);
  DWORD error = 0;
  const std::optional<std::string> target = core::ResolveHostPath(file, core::PathUse::Existing, &error);
  if (!target) return ShellResult(error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF);
  std::string folder;
  if (directory != nullptr && directory[0] != u'\0') {
    const std::optional<std::string> resolved = core::ResolveHostPath(directory, core::PathUse::Existing);
    if (!resolved) return ShellResult(SE_ERR_PNF);
    folder = *resolved;
  }

  struct stat info {};
  if (stat(target->c_str(), &info) != 0) return ShellResult(SE_ERR_FNF);
  std::string program;
  std::vector<std::string> argv;
  // Folders usually carry execute permission too, so the regular-file test is what sends them to
  // the opener.
  if (S_ISREG(info.st_mode) && access(target->c_str(), X_OK) == 0) {
    char16_t self[4096] = {};
    GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self)));
    const std::optional<std::string> own = core::ResolveHostPath(self, core::PathUse::Existing);
    // If the target is this process's own module, the child starts from the image already running;
    // argv[0] still carries the resolved path.
    program = own && *own == *target ? "/proc/self/exe" : *target;
    argv.push_back(*target);
    if (parameters != nullptr) {
      for (std::string& argument : SplitParameters(core::WideToUtf8(parameters))) argv.push_back(std::move(argument));
    }
  } else {
    program = "xdg-open";
    argv = {program, *target};
    // Without a desktop there is nothing to show the file with.
    std::lock_guard lock(g_launchMutex);
    // Reports success though nothing is opened; a test's launch function skips this check. The
    // lock ends with this block, before SpawnProgram takes the same non-recursive mutex.
    if (!g_launch && std::string_view(host::CurrentHost().Name()) == "headless") return ShellResult(33);
  }
  return ShellResult(SpawnProgram(program, argv, folder) ? 33 : SE_ERR_ACCESSDENIED);
}

HINSTANCE WINAPI ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT showCommand) {
  // Keeps null apart from an empty string, as ShellExecuteW treats a null operation or directory
  // as not given. The optionals own the text and must outlive the call below.
  auto wide = [](LPCSTR text) { return text != nullptr ? std::optional(core::AnsiToWide(text)) : std::nullopt; };
  const std::optional<std::u16string> operationW = wide(operation), fileW = wide(file),
                                      parametersW = wide(parameters), directoryW = wide(directory);
  auto pointer = [](const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; };
  return ShellExecuteW(window, pointer(operationW), pointer(fileW), pointer(parametersW), pointer(directoryW),
                       showCommand);
}

namespace {

const ProcExport kShell32Exports[] = {
    STANDIN_EXPORT(DragQueryFileA, Refusing),
    STANDIN_EXPORT(DragQueryFileW, Refusing),
    STANDIN_EXPORT(DragFinish, Refusing),
    STANDIN_EXPORT(DragAcceptFiles, Refusing),
    STANDIN_EXPORT(ShellExecuteA, Implemented),
    STANDIN_EXPORT(ShellExecuteW, Implemented),
};

}  // namespace

const ModuleDefinition& Shell32Module() {
  static const ModuleDefinition module{u"shell32.dll", kShell32Exports, std::size(kShell32Exports)};
  return module;
}

}  // namespace standin
