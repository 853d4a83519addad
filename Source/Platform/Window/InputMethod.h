// The stand-in's input method: one input context per window (created when
// first asked for, as every window starts with one), holding the composition
// that the host's input method reports, its clauses, attributes and cursor,
// the last committed text and a candidate list. The Imm32 procedures read and
// change these contexts; host text-editing events and the scripted input
// method of tests fill them. A context starts closed, and committed text
// arrives as characters; the host's input method decides itself when to
// compose, so a composition opens the window's context, and from then on
// committed text comes as its result string. A window whose context was
// taken away sees no composition and gets characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "standin/imm32.h"
#include "standin/user32.h"

namespace standin::ime {

// A composition as an input method reports it. `clauses` holds unit offsets
// with 0 first and the text's length last (empty: the whole text is one
// clause); `attributes` one ATTR_* byte per unit (empty: all ATTR_INPUT).
struct Composition {
  std::u16string text;
  int cursor = 0;  // in UTF-16 units
  std::vector<DWORD> clauses;
  std::vector<BYTE> attributes;
  std::vector<std::u16string> candidates;
  DWORD selection = 0;
};

// Window messages a change of the context produces, in the order the window
// receives them. The caller delivers them (sent, not queued) after every lock
// is released, so that the window reads the context in the state they report.
using MessageList = std::vector<MSG>;

// The composition of a host text-editing event: `start` and `length` count
// characters; the selected characters form the clause being converted. An
// empty text ends the composition. Nothing happens unless the window has a
// context attached.
void HostEditing(HWND window, std::u16string_view text, int start, int length, MessageList& out);
// Committed host text: true when it went to the window as the context's
// result string, false when it should arrive as characters instead.
bool HostCommit(HWND window, std::u16string_view text, MessageList& out);

// The scripted input method of tests: the same changes, delivered at once
// (a composition opens the context as the host's does). False, and nothing
// sent, without an attached context (for a commit: without an open one).
bool ScriptComposition(HWND window, const Composition& composition);
bool ScriptCommit(HWND window, std::u16string_view text);
bool ScriptEndComposition(HWND window);

// What the program asked of a context, for tests.
struct ContextInfo {
  bool exists = false;
  bool open = false;
  bool composing = false;
  std::u16string composition;
  DWORD pageStart = 0;
  DWORD pageSize = 0;
};
ContextInfo InspectContext(HIMC context);
// The context attached to a window (null when taken away), as ImmGetContext gives it.
HIMC AttachedContext(HWND window);

// Forgets every context and attachment. For tests and the window reset.
void ResetInputMethods();

}  // namespace standin::ime
