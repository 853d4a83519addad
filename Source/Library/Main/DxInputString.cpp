#include "DxInputString.h"

#include "Windows/DxWinAPI.h"

namespace GameLib {

namespace {

struct InputCharBufferRecord {
  char16_t units[kInputCharBufferPlaces];
  int readIndex;
  int writeIndex;
};

InputCharBufferRecord g_buffer{};

}  // namespace

int IsInputCharBufferFull() {
  return (g_buffer.writeIndex + 1) % kInputCharBufferPlaces == g_buffer.readIndex ? 1 : 0;
}

int StockInputChar(char16_t unit) {
  if (IsInputCharBufferFull() != 0) return -1;
  g_buffer.units[g_buffer.writeIndex] = unit;
  g_buffer.writeIndex = (g_buffer.writeIndex + 1) % kInputCharBufferPlaces;
  return 0;
}

int TakeInputChar(char16_t* unit) {
  if (g_buffer.readIndex == g_buffer.writeIndex) return 0;
  if (unit != nullptr) *unit = g_buffer.units[g_buffer.readIndex];
  g_buffer.readIndex = (g_buffer.readIndex + 1) % kInputCharBufferPlaces;
  return 1;
}

int ClearInputCharBuffer() {
  g_buffer.readIndex = 0;
  g_buffer.writeIndex = 0;
  return 0;
}

int IsImeComposing() { return 0; }
int IsImeOpen() { return 0; }
int GetImeUseFlag() { return 0; }
int IsImeAssociatedAndOpen() { return 0; }
int RestartImeRestore() { return 0; }

standin::LRESULT HandleImeMessage(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                  standin::LPARAM lParam) {
  return WinAPI_DefWindowProc(window, message, wParam, lParam);
}

int ReleaseAllKeyInputs() { return 0; }
int ProcessKeyInputChars() { return 0; }
int InitTextInput() { return 0; }
int EndTextInput() { return 0; }

void TextInput_ResetForTests() { g_buffer = InputCharBufferRecord{}; }

}  // namespace GameLib
