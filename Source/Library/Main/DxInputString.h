// Keyboard text input: the input character buffer that the window procedure
// fills with typed characters and control codes, and the input method's
// state that decides which characters the window procedure keeps.
// Minimal form until key-input handles and the input method are built: the
// buffer is complete, the input method is never open or composing.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace GameLib {

// The buffer is a ring of this many places, one of which always stays free.
inline constexpr int kInputCharBufferPlaces = 1025;

// Stores one UTF-16 unit at the end; -1 when there is no room.
int StockInputChar(char16_t unit);
// 1 when no further unit fits.
int IsInputCharBufferFull();
// Takes the oldest unit; 0 when the buffer was empty.
int TakeInputChar(char16_t* unit);
int ClearInputCharBuffer();

// Input method state.
int IsImeComposing();
int IsImeOpen();
// 1 when the program lets the input method be used.
int GetImeUseFlag();
// 1 while an input-method context is attached and switched on.
int IsImeAssociatedAndOpen();
// Restarts the sequence that restores the input method after activation.
int RestartImeRestore();
// The window procedure's input-method messages; decides itself whether the
// default handling runs.
standin::LRESULT HandleImeMessage(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                  standin::LPARAM lParam);

// Key-input handles.
int ReleaseAllKeyInputs();
int ProcessKeyInputChars();
int InitTextInput();
int EndTextInput();

void TextInput_ResetForTests();

}  // namespace GameLib
