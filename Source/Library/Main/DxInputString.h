// Keyboard text input: the input character buffer that the window procedure
// fills with typed characters, control codes and the input method's results;
// the input method's state (switched on and off for the main window, its
// composition, clauses, attributes and candidate list); the key-input
// handles that edit text from the buffer; and their drawing with the
// composition and a paged candidate box.
#pragma once

#include <cstdint>

#include "standin/imm32.h"
#include "standin/msctf.h"
#include "standin/types.h"

namespace GameLib {

// The buffer is a ring of this many places, one of which always stays free.
inline constexpr int kInputCharBufferPlaces = 1025;
inline constexpr int kKeyInputMax = 256;
inline constexpr int kKeyInputHandleType = 9;

// Control codes the buffer carries besides characters.
inline constexpr char16_t kCodeCtrlC = 0x03;
inline constexpr char16_t kCodeBackspace = 0x08;
inline constexpr char16_t kCodeTab = 0x09;
inline constexpr char16_t kCodeEnter = 0x0D;
inline constexpr char16_t kCodeDelete = 0x10;  // also Ctrl+P
inline constexpr char16_t kCodePageDown = 0x15;
inline constexpr char16_t kCodeCtrlV = 0x16;
inline constexpr char16_t kCodePageUp = 0x17;
inline constexpr char16_t kCodeCtrlX = 0x18;
inline constexpr char16_t kCodeEnd = 0x19;
inline constexpr char16_t kCodeHome = 0x1A;
inline constexpr char16_t kCodeEscape = 0x1B;
inline constexpr char16_t kCodeRight = 0x1C;
inline constexpr char16_t kCodeLeft = 0x1D;
inline constexpr char16_t kCodeUp = 0x1E;
inline constexpr char16_t kCodeDown = 0x1F;

// One key-input handle's record.
struct KeyInputData {
  std::int32_t inUse;
  std::int32_t check;
  std::int32_t ended;
  std::int32_t cancelled;
  std::int32_t length;     // UTF-16 units
  std::int32_t maxLength;  // limits the units up to the cursor and the text's size in the char format
  std::int32_t selectAnchor;  // -1: no selection
  std::int32_t selectEnd;
  std::int32_t firstDrawn;  // where drawing starts: a line start, never past the text
  std::int32_t cursor;
  char16_t* text;  // maxLength + 1 units, then the work buffer of the same size
  char16_t* work;
  std::int32_t bufferBytes;
  std::int32_t cancelAllowed;
  std::int32_t singleByteOnly;
  std::int32_t numbersOnly;
  std::int32_t doubleByteOnly;
  std::int32_t lineBreaks;
  std::int32_t reserved[5];
};

// The drawing colours, in the order of KeyInputColorSlot.
enum KeyInputColorSlot : int {
  kColorText,
  kColorTextEdge,
  kColorCursor,
  kColorSelectedText,
  kColorSelectedTextEdge,
  kColorSelectionBack,
  kColorCompText,
  kColorCompTextEdge,
  kColorCompBack,
  kColorCompCursor,
  kColorClauseLine,
  kColorConvertingText,
  kColorConvertingBack,
  kColorCandidateText,
  kColorCandidateTextEdge,
  kColorSelectedCandidate,
  kColorSelectedCandidateEdge,
  kColorCandidateFrame,
  kColorCandidateBack,
  kKeyInputColorCount
};

// A colour either set by the program (a screen colour value) or its
// default, made for the screen's format when it is drawn.
struct KeyInputColor {
  std::uint32_t value;
  std::int32_t set;
};

// The one block of keyboard text input.
// The text services' UI element sink: reads the candidate list of the
// input method's candidate-list elements into the record's copy, and asks
// the system not to draw them itself.
using D_ITfUIElementSink = standin::ITfUIElementSink;
class DX_UIElementSink final : public D_ITfUIElementSink {
 public:
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override;
  standin::ULONG STDMETHODCALLTYPE AddRef() override;
  standin::ULONG STDMETHODCALLTYPE Release() override;
  standin::HRESULT STDMETHODCALLTYPE BeginUIElement(standin::DWORD id, standin::BOOL* show) override;
  standin::HRESULT STDMETHODCALLTYPE UpdateUIElement(standin::DWORD id) override;
  standin::HRESULT STDMETHODCALLTYPE EndUIElement(standin::DWORD id) override;

 private:
  ~DX_UIElementSink() = default;
  std::uint32_t references_ = 1;
};

// Copies a candidate-list element's candidates into the record's copy (in
// the IMM candidate-list layout); a failed allocation is logged and leaves
// no copy.
void CopyCandidateListFromElement(standin::ITfCandidateListUIElement* element);

struct TextInputStateRecord {
  std::uint8_t staging[16];  // one character converted while the buffer is drained
  std::int32_t stagingBytes;
  char16_t ring[kInputCharBufferPlaces];
  std::int32_t readPos;
  std::int32_t writePos;
  std::int32_t composing;
  std::int32_t compCursor;  // in characters
  char16_t composition[1025];
  char16_t savedComposition[1025];
  std::uint8_t* candidateList;  // CANDIDATELIST layout, or null
  std::int32_t candidateListSize;
  std::int32_t imeUseFlag;
  std::int32_t imeWantedByHandle;
  std::int32_t imeState;  // 1 while the input context is with the main window
  standin::HIMC savedContext;
  std::int32_t imeOpen;
  std::int32_t restoreStep;
  std::uint32_t clauses[1024];
  std::int32_t clauseCount;
  std::uint8_t attributes[1024];
  std::int32_t attributeCount;
  std::int32_t cursorVisible;
  std::uint32_t blinkStart;
  KeyInputColor colors[kKeyInputColorCount];
  std::uint32_t unusedColors[2];  // arguments 7 and 10: kept, never drawn
  std::int32_t activeHandle;
  std::int32_t fontHandle;  // -1: the default font
  KeyInputData table[kKeyInputMax];
  std::int32_t nextCheck;
  std::int32_t inOpenStatus;  // guards the open-status notification against re-entry
  // Text services: the thread manager, the sink advised to it, the
  // candidate-list elements begun and not yet ended, the sink's cookie.
  standin::ITfThreadMgrEx* threadManager;
  DX_UIElementSink* uiElementSink;
  std::int32_t uiElementsBegun;
  std::uint32_t uiSinkCookie;
};

extern TextInputStateRecord TextInputState;

// ---- Character buffer and input method ----------------------------------------------------

// Stores one UTF-16 unit at the end; -1 when there is no room.
int StockInputChar(char16_t unit);
// 1 when no further unit fits.
int IsInputCharBufferFull();
// Takes the oldest character into units[0..1]: the count of units (1, or 2
// for a surrogate pair), 0 when the buffer is empty or holds only the first
// half of a pair. With consume 0 the character stays (a peek).
int TakeInputChar(char16_t* units, int consume = 1);
// Discards everything buffered (while window messages keep being handled)
// and cancels a running composition.
int ClearInputCharBuffer();

// The program's wish to use the input method; refreshes its state.
int SetImeUseFlag(int flag);
// Gives the input context to the main window or takes it away as wished.
void RefreshImeState(int force);
int IsImeComposing();
int IsImeOpen();
int GetImeUseFlag();
// 1 while an input-method context is attached and switched on.
int IsImeAssociatedAndOpen();
// Starts the sequence that restores the input method after activation.
int RestartImeRestore();
// The window procedure's input-method messages; decides itself whether the
// default handling runs.
standin::LRESULT HandleImeMessage(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                  standin::LPARAM lParam);

// True for the codes the window procedure makes of cursor and editing keys.
bool IsCursorKeyCode(char16_t unit);
// Characters (a surrogate pair counts once) among the first `units` units.
int CountCharsBefore(const char16_t* text, int units);
// 0 a whole character, 1 a pair's first unit, 2 its second, -1 at or past the end.
int ClassifyTextUnit(const char16_t* text, int index);
// The same within the first `length` units of a text: decided by the unit
// and its two neighbours, so that a walk through a long text stays linear.
int ClassifyTextUnitIn(const char16_t* text, int length, int index);
void RestartCursorBlink();

int InitTextInput();
int EndTextInput();

// ---- Key-input handles --------------------------------------------------------------------

int CreateKeyInput(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                   int lineBreaks);
int ReleaseKeyInput(int handle);
int ReleaseAllKeyInputs();
int ActivateKeyInput(int handle);
// -1 invalid, 2 cancelled, 1 confirmed, 0 still being edited.
int GetKeyInputStatus(int handle);
// The text in the char-string format; the caller's buffer must hold it.
int CopyKeyInputText(char* buffer, int handle);
int SetKeyInputText(int handle, const char* text);
int SetKeyInputTextWide(const char16_t* text, int handle);
// Feeds the buffered characters to the active handle (once per message pass).
int ProcessKeyInputChars();
// The record of a valid handle, else null.
KeyInputData* GetKeyInputData(int handle);
int GetActiveKeyInput();

// ---- Drawing ------------------------------------------------------------------------------

// Seventeen colour values; one whose halves are both -1 keeps (or, for some,
// restores) the colour it stands for.
int SetKeyInputColors(const std::int64_t colors[17]);
int DrawKeyInputText(int x, int y, int handle, int drawCandidates);
int DrawKeyInputTextEx(int x, int y, int scaled, double scaleX, double scaleY, int handle, int drawCandidates);
int DrawImeComposition(int x, int y, int scaled, double scaleX, double scaleY, int candidateRows,
                       int drawCandidates);

// Shared between the files of text input.
void RunImeRestore();
void KeyInput_ReleaseTable();
standin::LRESULT HandleReconvertRequest(standin::HWND window, standin::UINT message, standin::WPARAM wParam,
                                        standin::LPARAM lParam);

void TextInput_ResetForTests();

}  // namespace GameLib
