// Shell-shaped declarations of the stand-in (shell32.dll): files dropped on
// a window, and opening a file with the program the desktop associates
// with it.
#pragma once

#include <string>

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

// Opens an existing file (a stand-in path) with the desktop's program for
// its type, through "xdg-open", without waiting for it. Only the default
// verb (null or "open") is known. The result is above 32 on success;
// SE_ERR_FNF for a missing file, SE_ERR_NOASSOC for another verb. On the
// headless host nothing is launched: the request is recorded and succeeds.
inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;
HINSTANCE WINAPI ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT showCommand);
// The host path of the last file ShellExecuteA opened or recorded ("" when
// none), and a fresh start. For tests.
std::string ShellExecute_LastOpenedForTests();
void ShellExecute_ResetForTests();

}  // namespace standin
