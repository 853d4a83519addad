// Shell-shaped declarations of the stand-in (shell32.dll): files dropped on
// a window.
#pragma once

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

}  // namespace standin
