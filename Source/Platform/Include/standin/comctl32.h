// Common-controls-shaped declarations of the stand-in (comctl32.dll).
#pragma once

#include "standin/types.h"
#include "standin/user32.h"

namespace standin {

// Registers the common control window classes: here the toolbar alone.
void WINAPI InitCommonControls();

// ---- Toolbar ------------------------------------------------------------------------
inline constexpr const char16_t* TOOLBARCLASSNAMEW = u"ToolbarWindow32";

struct TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[sizeof(void*) == 8 ? 6 : 2];
  DWORD_PTR dwData;
  INT_PTR iString;
};
static_assert(sizeof(TBBUTTON) == (sizeof(void*) == 8 ? 32 : 20));

// A bitmap for TB_ADDBITMAP: with no instance, nID is the bitmap handle.
struct TBADDBITMAP {
  HINSTANCE hInst;
  UINT_PTR nID;
};
struct TBREPLACEBITMAP {
  HINSTANCE hInstOld;
  UINT_PTR nIDOld;
  HINSTANCE hInstNew;
  UINT_PTR nIDNew;
  int nButtons;
};

inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_SEP = 0x01;

inline constexpr UINT TB_ADDBITMAP = WM_USER + 19;
inline constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;
inline constexpr UINT TB_AUTOSIZE = WM_USER + 33;
inline constexpr UINT TB_REPLACEBITMAP = WM_USER + 46;
inline constexpr UINT TB_ADDBUTTONSW = WM_USER + 68;

}  // namespace standin
