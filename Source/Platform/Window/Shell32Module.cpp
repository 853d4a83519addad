// The stand-in's shell32.dll: its export map, the dropped-files
// procedures, which refuse until windows accept dropped files (no drop
// handle is ever handed out, so every query answers 0), and ShellExecuteA
// over "xdg-open".
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <mutex>

#include "Core/AnsiText.h"
#include "Core/BuiltinModules.h"
#include "Core/PathResolver.h"
#include "Host/Api/Host.h"
#include "standin/shell32.h"

extern char** environ;

namespace standin {

UINT WINAPI DragQueryFileA(HDROP, UINT, LPSTR fileName, UINT length) {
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

std::mutex g_ShellLock;
std::string g_LastOpened;

// Starts "xdg-open <path>" in a grandchild, so that no child is left for
// this process to reap and the program never waits for the viewer.
bool LaunchOpener(const std::string& hostPath) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    pid_t grandchild = 0;
    char* const arguments[] = {const_cast<char*>("xdg-open"), const_cast<char*>(hostPath.c_str()), nullptr};
    const int result = posix_spawnp(&grandchild, "xdg-open", nullptr, nullptr, arguments, environ);
    _exit(result == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT) {
  if (operation != nullptr && *operation != '\0' && std::strcmp(operation, "open") != 0) {
    return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
  }
  if (file == nullptr) return reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
  const std::optional<std::string> hostPath = core::ResolveHostPath(core::AnsiToWide(file), core::PathUse::Existing);
  if (!hostPath) return reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
  {
    std::lock_guard<std::mutex> lock(g_ShellLock);
    g_LastOpened = *hostPath;
  }
  if (std::strcmp(host::CurrentHost().Name(), "headless") != 0 && !LaunchOpener(*hostPath)) {
    return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
  }
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

std::string ShellExecute_LastOpenedForTests() {
  std::lock_guard<std::mutex> lock(g_ShellLock);
  return g_LastOpened;
}

void ShellExecute_ResetForTests() {
  std::lock_guard<std::mutex> lock(g_ShellLock);
  g_LastOpened.clear();
}

namespace {

const ProcExport kShell32Exports[] = {
    STANDIN_EXPORT(DragQueryFileA, Refusing),
    STANDIN_EXPORT(DragQueryFileW, Refusing),
    STANDIN_EXPORT(DragFinish, Refusing),
    STANDIN_EXPORT(DragAcceptFiles, Refusing),
    STANDIN_EXPORT(ShellExecuteA, Implemented),
};

}  // namespace

const ModuleDefinition& Shell32Module() {
  static const ModuleDefinition module{u"shell32.dll", kShell32Exports, std::size(kShell32Exports)};
  return module;
}

}  // namespace standin
