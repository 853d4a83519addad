// Shell-shaped declarations of the stand-in (shell32.dll): files dropped on
// a window, and starting a program or opening a file or folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/types.h"

namespace standin {

// DragQueryFile's index that asks for the number of dropped files.
inline constexpr UINT DRAG_QUERY_FILE_COUNT = 0xFFFFFFFFu;

// With index DRAG_QUERY_FILE_COUNT: the number of files. Otherwise the
// length of that file's name without the ending zero; the name is copied
// when a buffer is given. 0 on failure.
UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR fileName, UINT length);
UINT WINAPI DragQueryFileW(HDROP drop, UINT index, LPWSTR fileName, UINT length);
void WINAPI DragFinish(HDROP drop);
void WINAPI DragAcceptFiles(HWND window, BOOL accept);

// ShellExecute's results at or below 32 are failures.
inline constexpr INT SE_ERR_FNF = 2;
inline constexpr INT SE_ERR_PNF = 3;
inline constexpr INT SE_ERR_ACCESSDENIED = 5;
inline constexpr INT SE_ERR_NOASSOC = 31;

// Operation null or "open" only. An executable file is started with
// `parameters` split by the Windows rules into its arguments (the running
// program's own file is started through /proc/self/exe, so a program that
// has been replaced on disk still restarts itself); any other file or a
// folder is handed to the desktop's opener (xdg-open), without the
// parameters, except on the headless host. `directory` (may be null) becomes the started program's
// current folder. The result is a value above 32 once the program has been
// started; the started program is not waited for.
HINSTANCE WINAPI ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT showCommand);
// The same with code-page texts. On the headless host files and folders are
// not handed to the desktop's opener (there is no desktop); the call
// succeeds as if they had been.
HINSTANCE WINAPI ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT showCommand);

// The Windows splitting of a parameter text into arguments: blanks and tabs
// separate them, double quotes group, 2n backslashes before a quote give n
// and group, 2n + 1 give n and a quote, "" inside quotes gives a quote.
std::vector<std::string> SplitParameters(std::string_view parameters);

// Replaces the host's program start: ShellExecuteW hands the host program
// and its argument list (argv[0] first) to `launch` instead, which returns
// whether the start succeeded. An empty function restores real starts. For
// tests, which must never start programs or open folders on the desktop.
void SetShellLaunchForTesting(std::function<bool(const std::string& program, const std::vector<std::string>& argv)> launch);

}  // namespace standin
