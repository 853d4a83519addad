// The stand-in's Imm32.dll: the input-method procedures over the contexts of
// InputMethod.h. A context belongs to one window at a time; its composition
// comes from the host's text-editing events (SDL reports the text, a cursor
// and a selected range, no candidates) or from the scripted input method of
// tests, which may also give clauses, attributes and candidates.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "Core/BuiltinModules.h"
#include "Window/InputMethod.h"
#include "standin/imm32.h"
#include "standin/kernel32.h"
#include "standin/msctf.h"
#include "standin/user32.h"

namespace standin {

namespace ime {
namespace {

// Holds the input-method contexts in one shared State and turns changes to them into window
// messages. Compositions from the host, a script or the program itself pass through ComposeLocked,
// CommitLocked and EndLocked, which update a Context and append the messages to a list. One mutex
// guards the state; it is not recursive, so Find and the functions named Locked expect the caller
// to hold it, and the lists are sent or posted after it is released. Script functions send their
// messages at once, the Imm procedures post them, and the host functions hand the list to their
// caller.
struct Context {
  bool open = false;  // the host's input method opens it by composing
  bool composing = false;
  std::u16string composition;
  // In UTF-16 units, from 0 to the length of the composition.
  int cursor = 0;
  // Clause boundaries in UTF-16 units, from 0 to the text's length when they are made here: a text
  // of 5 units with units 1 and 2 selected has 0, 1, 3, 5.
  std::vector<DWORD> clauses;
  // One byte per UTF-16 unit; ComposeLocked pads or cuts the list to fit.
  std::vector<BYTE> attributes;
  // The last committed text. It outlives the composition, so a window can still read it when it
  // handles the message, and it stays until the next commit replaces it.
  std::u16string result;
  std::vector<std::u16string> candidates;
  DWORD selection = 0;
  // Set through ImmNotifyIME and handed back in the candidate list; composing does not change the
  // page.
  DWORD pageStart = 0;
  DWORD pageSize = 0;
};

struct State {
  std::mutex mutex;
  std::map<std::uintptr_t, Context> contexts;
  // A null entry is different from a missing one: the window had its context taken away and gets
  // no new one on demand.
  std::map<HWND, HIMC> attached;  // a window missing here still has its first context
  // ResetInputMethods leaves the counter running, so a handle from before a reset is not found
  // afterwards instead of naming a new context.
  std::uintptr_t nextContext = 0x7100;
};

State& S() {
  static State* state = new State;  // outlives static destruction
  return *state;
}

// The caller holds the mutex, and the pointer is good only as long as it does. A null handle is
// not found, because the numbering starts above zero.
Context* Find(HIMC context) {
  auto it = S().contexts.find(reinterpret_cast<std::uintptr_t>(context));
  return it == S().contexts.end() ? nullptr : &it->second;
}

// The window's attached context; its first one is made on demand.
HIMC AttachedLocked(HWND window) {
  auto it = S().attached.find(window);
  // This can be null, for a window whose context was taken away.
  if (it != S().attached.end()) return it->second;
  const std::uintptr_t id = S().nextContext++;
  S().contexts[id] = Context{};
  const HIMC context = reinterpret_cast<HIMC>(id);
  S().attached[window] = context;
  return context;
}

HWND WindowOfLocked(HIMC context) {
  for (const auto& entry : S().attached)
    if (entry.second == context) return entry.first;
  return nullptr;
}

// The attached context when it is open; null otherwise.
Context* OpenContextLocked(HWND window) {
  if (window == nullptr) return nullptr;
  // A null handle from AttachedLocked makes Find return null too, so a window without a context
  // counts as closed.
  Context* c = Find(AttachedLocked(window));
  return c != nullptr && c->open ? c : nullptr;
}

// The attached context, opened when a composition starts in it: an input
// method that composes is evidently switched on. The window hears of it
// through its queue, after the composition's own messages.
Context* ContextForCompositionLocked(HWND window, bool starting, bool& opened) {
  opened = false;
  if (window == nullptr) return nullptr;
  Context* c = Find(AttachedLocked(window));
  if (c == nullptr) return nullptr;
  // opened is set only when the state really flips, so the callers report it once. An empty text
  // doesn't open a closed context, and the caller gets null.
  if (!c->open && starting) {
    c->open = true;
    opened = true;
  }
  return c->open ? c : nullptr;
}

void PostOpenStatus(HWND window) { PostMessageW(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0); }

MSG Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  return msg;
}

// Tells the window which parts to read again. It is sent with an ending composition too, so that
// the window finds these parts empty and clears what it shows.
constexpr LPARAM kCompositionParts = GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE;

// Clears the composition and its candidates; the messages that end it.
void EndLocked(HWND window, Context& c, MessageList& out) {
  // Noted before the list is cleared, because the closing notice depends on it.
  const bool hadCandidates = !c.candidates.empty();
  c.composition.clear();
  c.cursor = 0;
  c.clauses.clear();
  c.attributes.clear();
  c.candidates.clear();
  c.selection = 0;
  // Without a window to tell, the context is emptied silently. ImmAssociateContext uses this on
  // purpose for a context it takes away.
  if (window == nullptr) {
    c.composing = false;
    return;
  }
  // The 1 is the bit for candidate list 0, the one list ImmGetCandidateListW serves.
  if (hadCandidates) out.push_back(Message(window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1));
  // A context that isn't composing gets no end message, so a window doesn't see an end without a
  // start.
  if (c.composing) {
    out.push_back(Message(window, WM_IME_COMPOSITION, 0, kCompositionParts));
    out.push_back(Message(window, WM_IME_ENDCOMPOSITION, 0, 0));
  }
  c.composing = false;
}

void ComposeLocked(HWND window, Context& c, const Composition& next, MessageList& out) {
  // Empty text means the composition is over, so the code below can rely on at least one unit.
  if (next.text.empty()) {
    EndLocked(window, c, out);
    return;
  }
  const bool hadCandidates = !c.candidates.empty();
  // The start message comes before the first composition message and is not repeated while the
  // composition goes on.
  if (!c.composing) out.push_back(Message(window, WM_IME_STARTCOMPOSITION, 0, 0));
  c.composing = true;
  c.composition = next.text;
  c.cursor = std::clamp(next.cursor, 0, static_cast<int>(next.text.size()));
  c.clauses = next.clauses;
  // Without clauses the whole text is one: 3 units give the boundaries 0 and 3.
  if (c.clauses.empty()) c.clauses = {0, static_cast<DWORD>(next.text.size())};
  c.attributes = next.attributes;
  // Makes the length match the text; units the caller gave no attribute count as plain input.
  c.attributes.resize(next.text.size(), ATTR_INPUT);
  c.candidates = next.candidates;
  // The selection is kept inside the list. The empty list is handled apart because size() - 1
  // would wrap around.
  c.selection = c.candidates.empty() ? 0 : std::min<DWORD>(next.selection, c.candidates.size() - 1);
  out.push_back(Message(window, WM_IME_COMPOSITION, next.text.back(), kCompositionParts));
  // The notice depends on before and after: none to some opens the list, some to some changes it,
  // and some to none closes it.
  if (!c.candidates.empty()) {
    out.push_back(Message(window, WM_IME_NOTIFY, hadCandidates ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE, 1));
  } else if (hadCandidates) {
    out.push_back(Message(window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1));
  }
}

// text must not be a view of c.composition: that string is cleared before the last unit of text is
// read for the message.
void CommitLocked(HWND window, Context& c, std::u16string_view text, MessageList& out) {
  const bool hadCandidates = !c.candidates.empty();
  // Text can be committed without having been composed. The window then gets a start message
  // first, so that the end message below has its partner.
  if (!c.composing) out.push_back(Message(window, WM_IME_STARTCOMPOSITION, 0, 0));
  c.result.assign(text);
  c.composition.clear();
  c.cursor = 0;
  c.clauses.clear();
  c.attributes.clear();
  c.candidates.clear();
  c.selection = 0;
  if (hadCandidates) out.push_back(Message(window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1));
  // Announces the result together with the composition's parts, which are empty by now, so the
  // window takes the text and drops its preview.
  out.push_back(Message(window, WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), GCS_RESULTSTR | kCompositionParts));
  out.push_back(Message(window, WM_IME_ENDCOMPOSITION, 0, 0));
  c.composing = false;
}

// Index of the UTF-16 unit where character `chars` of the text starts.
int UnitOfChar(std::u16string_view text, int chars) {
  int unit = 0;
  for (int i = 0; i < chars && unit < static_cast<int>(text.size()); ++i) {
    // A high surrogate with a unit after it counts as one character of two units. For a letter, a
    // pair and a letter, character 2 starts at unit 3; a count past the end gives the text's
    // length.
    const bool pair = text[unit] >= 0xD800 && text[unit] <= 0xDBFF && unit + 1 < static_cast<int>(text.size());
    unit += pair ? 2 : 1;
  }
  return unit;
}

// The window's candidate list as the text services show it: published
// when the input method opens or changes it, hidden when it closes.
void ShareCandidates(HWND window, WPARAM notice) {
  if (notice == IMN_CLOSECANDIDATE) {
    HideCandidates();
    return;
  }
  if (notice != IMN_OPENCANDIDATE && notice != IMN_CHANGECANDIDATE) return;
  // Uses the public procedures, which lock the mutex themselves, so it must not be called while
  // the mutex is held.
  const HIMC context = ImmGetContext(window);
  if (context == nullptr) return;
  // A buffer size of 0 asks how much room is needed; the answer is 0 when there are no candidates.
  const DWORD size = ImmGetCandidateListW(context, 0, nullptr, 0);
  std::vector<std::uint8_t> block(size);
  // The lock is free between the two calls, so the list may have changed. Only an answer of the
  // same size is used. The header is six DWORDs, 24 bytes, with the count at 8 and the selection
  // at 12.
  if (size >= 24 && ImmGetCandidateListW(context, 0, reinterpret_cast<LPCANDIDATELIST>(block.data()), size) == size) {
    DWORD count = 0;
    DWORD selection = 0;
    std::memcpy(&count, block.data() + 8, 4);
    std::memcpy(&selection, block.data() + 12, 4);
    std::vector<std::u16string> texts;
    // The offsets follow the header, 4 bytes each; the loop stops before one that would reach past
    // the block.
    for (DWORD i = 0; i < count && 24 + 4 * (i + 1) <= size; ++i) {
      DWORD offset = 0;
      std::memcpy(&offset, block.data() + 24 + 4 * i, 4);
      std::u16string text;
      // Reads up to the terminator, or to the end of the block when there is none.
      for (DWORD at = offset; at + 2 <= size; at += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, block.data() + at, 2);
        if (unit == 0) break;
        text.push_back(unit);
      }
      texts.push_back(std::move(text));
    }
    PublishCandidates(texts, selection);
  }
  ImmReleaseContext(window, context);
}

// Sends in order and waits for each handler, so the mutex must be free: a window usually answers
// by calling the Imm procedures, which lock it. Candidates are shared after the window has handled
// the notice.
void Deliver(const MessageList& messages) {
  for (const MSG& msg : messages) {
    SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    if (msg.message == WM_IME_NOTIFY) ShareCandidates(msg.hwnd, msg.wParam);
  }
}

// For calls made by the program itself: its handlers run later, from the message queue, and not
// inside the Imm call.
void Post(const MessageList& messages) {
  for (const MSG& msg : messages) PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// Copies `bytes` bytes of `source` into the caller's buffer: with size 0 only
// the size is reported, otherwise as much as fits, whole elements only.
LONG CopyOut(const void* source, std::size_t bytes, std::size_t element, void* buffer, DWORD bufferSize) {
  if (bufferSize == 0) return static_cast<LONG>(bytes);
  if (buffer == nullptr) return IMM_ERROR_GENERAL;
  // Rounded down to whole elements: a 5 byte buffer takes 4 bytes of UTF-16 text. No terminator is
  // added, so the caller has to go by the returned byte count.
  const std::size_t copied = std::min<std::size_t>(bytes, bufferSize / element * element);
  if (copied > 0) std::memcpy(buffer, source, copied);
  return static_cast<LONG>(copied);
}

}  // namespace

void HostEditing(HWND window, std::u16string_view text, int start, int length, MessageList& out) {
  // A unique_lock, so that it can be released before the open status is posted.
  std::unique_lock lock(S().mutex);
  bool opened = false;
  Context* c = ContextForCompositionLocked(window, !text.empty(), opened);
  if (c == nullptr) return;
  Composition next;
  next.text.assign(text);
  // start and length count characters while the composition counts UTF-16 units, so both ends are
  // converted. Negative values count as 0.
  const int from = UnitOfChar(text, std::max(start, 0));
  const int to = UnitOfChar(text, std::max(start, 0) + std::max(length, 0));
  next.cursor = from;
  next.attributes.assign(text.size(), ATTR_INPUT);
  for (int i = from; i < to; ++i) next.attributes[static_cast<std::size_t>(i)] = ATTR_TARGET_CONVERTED;
  // Clauses: the part before the selection, the selection, the part after.
  next.clauses.push_back(0);
  // A boundary is added only when it lies beyond the last one, which drops empty clauses. A text
  // of 5 units with the selection from 1 to 3 gives 0, 1, 3, 5; an empty selection at 0 gives 0,
  // 5.
  for (int boundary : {from, to, static_cast<int>(text.size())})
    if (boundary > static_cast<int>(next.clauses.back())) next.clauses.push_back(static_cast<DWORD>(boundary));
  ComposeLocked(window, *c, next, out);
  lock.unlock();
  if (opened) PostOpenStatus(window);
}

// Unlike composing, committing does not open a closed context: it returns false and leaves the
// list as it was.
bool HostCommit(HWND window, std::u16string_view text, MessageList& out) {
  std::lock_guard lock(S().mutex);
  Context* c = OpenContextLocked(window);
  if (c == nullptr) return false;
  CommitLocked(window, *c, text, out);
  return true;
}

bool ScriptComposition(HWND window, const Composition& composition) {
  MessageList out;
  bool opened = false;
  {
    // The inner block ends the lock before Deliver, whose window handlers may call back into this
    // module.
    std::lock_guard lock(S().mutex);
    Context* c = ContextForCompositionLocked(window, !composition.text.empty(), opened);
    if (c == nullptr) return false;
    ComposeLocked(window, *c, composition, out);
  }
  Deliver(out);
  if (opened) PostOpenStatus(window);
  return true;
}

bool ScriptCommit(HWND window, std::u16string_view text) {
  MessageList out;
  if (!HostCommit(window, text, out)) return false;
  Deliver(out);
  return true;
}

// Empty text ends the composition. For a closed context this returns false.
bool ScriptEndComposition(HWND window) { return ScriptComposition(window, Composition{}); }

ContextInfo InspectContext(HIMC context) {
  std::lock_guard lock(S().mutex);
  ContextInfo info;
  if (const Context* c = Find(context)) {
    info.exists = true;
    info.open = c->open;
    info.composing = c->composing;
    info.composition = c->composition;
    info.pageStart = c->pageStart;
    info.pageSize = c->pageSize;
  }
  return info;
}

// Makes the window's first context when it has none yet, so merely asking can add one.
HIMC AttachedContext(HWND window) {
  std::lock_guard lock(S().mutex);
  return AttachedLocked(window);
}

void ResetInputMethods() {
  HideCandidates();
  std::lock_guard lock(S().mutex);
  S().contexts.clear();
  S().attached.clear();
}

}  // namespace ime

using ime::S;

HIMC WINAPI ImmAssociateContext(HWND window, HIMC context) {
  if (!IsWindow(window)) return nullptr;
  ime::MessageList out;
  HIMC previous = nullptr;
  {
    std::lock_guard lock(S().mutex);
    // Makes the first context if need be, even when it is about to be replaced, so the caller gets
    // a handle it can later use to restore it.
    previous = ime::AttachedLocked(window);
    // An unknown handle changes nothing about the association.
    if (context != nullptr && ime::Find(context) == nullptr) return nullptr;
    // A context follows the window it is given to.
    if (context != nullptr) {
      // Set to null and not erased: an erased window would be given a new context on its next
      // request. If the window already has this context, its own entry is cleared here too and set
      // again below.
      for (auto& entry : S().attached)
        if (entry.second == context) entry.second = nullptr;
    }
    if (previous != nullptr && previous != context) {
      // The composition of a context taken away ends unseen.
      ime::EndLocked(nullptr, *ime::Find(previous), out);
    }
    S().attached[window] = context;
    // The window learns the open state of the context it now has.
    if (context != nullptr && context != previous)
      out.push_back(ime::Message(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0));
  }
  ime::Post(out);
  return previous;
}

// Nothing is counted, so repeated calls return the same handle for as long as the association
// lasts.
HIMC WINAPI ImmGetContext(HWND window) {
  if (!IsWindow(window)) return nullptr;
  std::lock_guard lock(S().mutex);
  return ime::AttachedLocked(window);
}

// Has nothing to release and only tells whether the handle is known.
BOOL WINAPI ImmReleaseContext(HWND, HIMC context) {
  std::lock_guard lock(S().mutex);
  return ime::Find(context) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI ImmGetOpenStatus(HIMC context) {
  std::lock_guard lock(S().mutex);
  const ime::Context* c = ime::Find(context);
  return c != nullptr && c->open ? TRUE : FALSE;
}

BOOL WINAPI ImmGetConversionStatus(HIMC context, LPDWORD conversion, LPDWORD sentence) {
  std::lock_guard lock(S().mutex);
  if (ime::Find(context) == nullptr) return FALSE;
  // The host's input method keeps its modes to itself.
  if (conversion != nullptr) *conversion = 0;
  if (sentence != nullptr) *sentence = 0;
  return TRUE;
}

BOOL WINAPI ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value) {
  ime::MessageList out;
  {
    std::lock_guard lock(S().mutex);
    ime::Context* c = ime::Find(context);
    if (c == nullptr) return FALSE;
    const HWND window = ime::WindowOfLocked(context);
    switch (action) {
      case NI_COMPOSITIONSTR:
        if (index == CPS_CANCEL) {
          ime::EndLocked(window, *c, out);
        } else if (index == CPS_COMPLETE) {
          // There is nothing to complete unless a composition is under way, whereas a cancel
          // succeeds even then.
          if (!c->composing) return FALSE;
          // A context attached to no window has nobody to receive a result, so its composition is
          // dropped.
          if (window == nullptr) {
            ime::EndLocked(nullptr, *c, out);
          } else {
            // A copy, because CommitLocked clears the composition while it still needs the text.
            const std::u16string text = c->composition;
            ime::CommitLocked(window, *c, text, out);
          }
        } else {
          return FALSE;
        }
        break;
      // Page values are only stored for the candidate list to report; the window gets no message.
      case NI_SETCANDIDATE_PAGESTART: c->pageStart = value; break;
      case NI_SETCANDIDATE_PAGESIZE: c->pageSize = value; break;
      default: return FALSE;
    }
  }
  ime::Post(out);
  return TRUE;
}

BOOL WINAPI ImmSetOpenStatus(HIMC context, BOOL open) {
  ime::MessageList out;
  {
    std::lock_guard lock(S().mutex);
    ime::Context* c = ime::Find(context);
    if (c == nullptr) return FALSE;
    const bool wanted = open != FALSE;
    // Setting the state it already has succeeds without a message.
    if (c->open == wanted) return TRUE;
    const HWND window = ime::WindowOfLocked(context);
    // Closing ends the composition first, so the window hears of its end before the change of
    // status.
    if (!wanted) ime::EndLocked(window, *c, out);
    c->open = wanted;
    if (window != nullptr) out.push_back(ime::Message(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0));
  }
  ime::Post(out);
  return TRUE;
}

DWORD WINAPI ImmGetCandidateListW(HIMC context, DWORD index, LPCANDIDATELIST list, DWORD bufferSize) {
  std::lock_guard lock(S().mutex);
  const ime::Context* c = ime::Find(context);
  if (c == nullptr || index != 0 || c->candidates.empty()) return 0;
  const std::size_t count = c->candidates.size();
  // The block holds the header, one offset per candidate, then the strings with their terminators.
  // Candidates of 1 and 2 units take 24 + 8 + 4 + 6 = 42 bytes, with the strings at 32 and 36.
  std::size_t size = 24 + 4 * count;
  for (const std::u16string& candidate : c->candidates) size += (candidate.size() + 1) * 2;
  if (bufferSize == 0) return static_cast<DWORD>(size);
  // Nothing is written to a buffer that is too small; a cut list would have offsets pointing
  // outside it.
  if (list == nullptr || bufferSize < size) return 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(list);
  const DWORD header[6] = {static_cast<DWORD>(size), IME_CAND_READ, static_cast<DWORD>(count), c->selection,
                           c->pageStart, c->pageSize};
  std::memcpy(bytes, header, sizeof header);
  std::size_t at = 24 + 4 * count;
  for (std::size_t i = 0; i < count; ++i) {
    const DWORD offset = static_cast<DWORD>(at);
    std::memcpy(bytes + 24 + 4 * i, &offset, 4);
    const std::u16string& candidate = c->candidates[i];
    // c_str() ends in a terminator, which is copied along and is where readers stop.
    std::memcpy(bytes + at, candidate.c_str(), (candidate.size() + 1) * 2);
    at += (candidate.size() + 1) * 2;
  }
  return static_cast<DWORD>(size);
}

DWORD WINAPI ImmGetCandidateListCountW(HIMC context, LPDWORD listCount) {
  std::lock_guard lock(S().mutex);
  const ime::Context* c = ime::Find(context);
  if (listCount != nullptr) *listCount = c != nullptr && !c->candidates.empty() ? 1 : 0;
  if (c == nullptr || c->candidates.empty()) return 0;
  // The same sum as in ImmGetCandidateListW; the two have to stay equal, since a caller may size
  // its buffer by this one.
  std::size_t size = 24 + 4 * c->candidates.size();
  for (const std::u16string& candidate : c->candidates) size += (candidate.size() + 1) * 2;
  return static_cast<DWORD>(size);
}

// Sizes are in bytes: 2 per text unit, 4 per clause boundary, 1 per attribute. The cursor is the
// return value itself and leaves the buffer untouched.
LONG WINAPI ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferSize) {
  std::lock_guard lock(S().mutex);
  const ime::Context* c = ime::Find(context);
  if (c == nullptr) return IMM_ERROR_GENERAL;
  switch (index) {
    case GCS_COMPSTR: return ime::CopyOut(c->composition.data(), c->composition.size() * 2, 2, buffer, bufferSize);
    case GCS_RESULTSTR: return ime::CopyOut(c->result.data(), c->result.size() * 2, 2, buffer, bufferSize);
    case GCS_COMPCLAUSE: return ime::CopyOut(c->clauses.data(), c->clauses.size() * 4, 4, buffer, bufferSize);
    case GCS_COMPATTR: return ime::CopyOut(c->attributes.data(), c->attributes.size(), 1, buffer, bufferSize);
    case GCS_CURSORPOS: return c->cursor;
    default: return IMM_ERROR_GENERAL;
  }
}

BOOL WINAPI ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition, DWORD compositionSize, LPVOID,
                                     DWORD) {
  ime::MessageList out;
  {
    std::lock_guard lock(S().mutex);
    ime::Context* c = ime::Find(context);
    if (c == nullptr) return FALSE;
    const HWND window = ime::WindowOfLocked(context);
    if (index == SCS_SETSTR) {
      // Unlike a reconversion below, setting the text does not open a closed context.
      if (window == nullptr || !c->open) return FALSE;
      ime::Composition next;
      // Null or less than one unit leaves the text empty, which makes ComposeLocked end the
      // composition.
      if (composition != nullptr && compositionSize >= 2) {
        const auto* text = static_cast<const char16_t*>(composition);
        // The size is in bytes. Trailing zeros are dropped next, so a terminator that the caller
        // counted doesn't become part of the text.
        std::size_t units = compositionSize / 2;
        while (units > 0 && text[units - 1] == 0) --units;
        next.text.assign(text, units);
      }
      next.cursor = static_cast<int>(next.text.size());
      ime::ComposeLocked(window, *c, next, out);
    } else if (index == SCS_QUERYRECONVERTSTRING || index == SCS_SETRECONVERTSTRING) {
      if (composition == nullptr || compositionSize < sizeof(RECONVERTSTRING)) return FALSE;
      auto* request = static_cast<RECONVERTSTRING*>(composition);
      // The offset is in bytes and the length in units. Adding them in 64 bits keeps large values
      // from wrapping around and slipping through the test below.
      const std::uint64_t end = std::uint64_t{request->dwStrOffset} + std::uint64_t{request->dwStrLen} * 2;
      if (request->dwStrOffset < sizeof(RECONVERTSTRING) || end > compositionSize || end > request->dwSize)
        return FALSE;
      const auto* text = reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(composition) +
                                                           request->dwStrOffset);
      // The part to convert is kept inside the text; an empty part becomes
      // the whole text, as an input method widens it to what it can convert.
      DWORD start = std::min<DWORD>(request->dwCompStrOffset / 2, request->dwStrLen);
      // With a text of 6 units, an offset of 8 bytes and a length of 5, the start is unit 4 and
      // the length is cut to 2.
      DWORD length = std::min<DWORD>(request->dwCompStrLen, request->dwStrLen - start);
      if (length == 0) {
        start = 0;
        length = request->dwStrLen;
      }
      // The adjusted part is written back into the caller's structure. A query ends with that;
      // only SCS_SETRECONVERTSTRING goes on to compose.
      request->dwCompStrOffset = start * 2;
      request->dwCompStrLen = length;
      request->dwTargetStrOffset = start * 2;
      request->dwTargetStrLen = length;
      if (index == SCS_SETRECONVERTSTRING) {
        if (window == nullptr || length == 0) return FALSE;
        // Converting again is composing: it opens the context.
        if (!c->open) {
          c->open = true;
          out.push_back(ime::Message(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0));
        }
        ime::Composition next;
        next.text.assign(text + start, length);
        next.cursor = static_cast<int>(length);
        // The whole part is marked as the one being converted, and with no clauses given
        // ComposeLocked makes it a single clause.
        next.attributes.assign(length, ATTR_TARGET_CONVERTED);
        ime::ComposeLocked(window, *c, next, out);
      }
    } else {
      return FALSE;
    }
  }
  ime::Post(out);
  return TRUE;
}

namespace {

// A procedure has to be listed here to be among the exports the module definition carries; the
// length is taken from the array, so a new entry needs no other change.
const ProcExport kImm32Exports[] = {
    STANDIN_EXPORT(ImmAssociateContext, Implemented),
    STANDIN_EXPORT(ImmGetContext, Implemented),
    STANDIN_EXPORT(ImmReleaseContext, Implemented),
    STANDIN_EXPORT(ImmGetOpenStatus, Implemented),
    STANDIN_EXPORT(ImmGetConversionStatus, Emulated),
    STANDIN_EXPORT(ImmNotifyIME, Implemented),
    STANDIN_EXPORT(ImmSetOpenStatus, Implemented),
    STANDIN_EXPORT(ImmGetCandidateListW, Implemented),
    STANDIN_EXPORT(ImmGetCandidateListCountW, Implemented),
    STANDIN_EXPORT(ImmGetCompositionStringW, Implemented),
    STANDIN_EXPORT(ImmSetCompositionStringW, Implemented),
};

}  // namespace

const ModuleDefinition& Imm32Module() {
  static const ModuleDefinition module{u"Imm32.dll", kImm32Exports, std::size(kImm32Exports)};
  return module;
}

}  // namespace standin
