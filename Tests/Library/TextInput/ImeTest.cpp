// The input method between the stand-in and the library: the context taken
// from and given back to the main window, compositions and results from the
// host's text-editing events and from the scripted input method, candidate
// lists, reconversion of a handle's text and the restore after activation.
#include <cstring>
#include <vector>

#include "Core/ComClasses.h"
#include "Library/TextInput/TextInputFixture.h"

namespace textinputtest {
namespace {

using namespace GameLib;
using namespace standin;

class ImeTest : public TextInputFixture {
 protected:
  HIMC Attached() const { return ime::AttachedContext(WindowState.mainWindow); }
  std::u16string Composition() const { return TextInputState.composition; }
  int CandidateCount() const {
    if (TextInputState.candidateList == nullptr) return -1;
    std::uint32_t count = 0;
    std::memcpy(&count, TextInputState.candidateList + 8, 4);
    return static_cast<int>(count);
  }
  void Script(ime::Composition composition) {
    ASSERT_TRUE(ime::ScriptComposition(WindowState.mainWindow, composition));
    Pump();
  }
};

TEST_F(ImeTest, TheContextLeavesTheWindowWhileNobodyWantsItAndTheSameOneComesBack) {
  EXPECT_EQ(TextInputState.imeState, 0);
  EXPECT_EQ(Attached(), nullptr);
  const HIMC saved = TextInputState.savedContext;
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(SetImeUseFlag(1), 0);
  EXPECT_EQ(Attached(), saved);
  ASSERT_EQ(SetImeUseFlag(0), 0);
  EXPECT_EQ(Attached(), nullptr);

  // A handle that takes more than single bytes wants the input method too.
  const int single = CreateKeyInput(5, 0, 1, 0, 0, 0);
  EXPECT_EQ(Attached(), nullptr);
  const int wide = CreateKeyInput(5, 0, 0, 0, 0, 0);
  EXPECT_EQ(Attached(), saved);
  ASSERT_EQ(ReleaseKeyInput(wide), 0);
  EXPECT_EQ(Attached(), saved);  // a handle is still there
  ASSERT_EQ(ReleaseKeyInput(single), 0);
  EXPECT_EQ(Attached(), nullptr);
  EXPECT_EQ(TextInputState.savedContext, saved);
}

TEST_F(ImeTest, HostCompositionIsTrackedAndItsResultsAreTyped) {
  const int handle = CreateKeyInput(20, 0, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInput(handle), 0);
  Pump();
  // The host's input method: "かな" with the second character selected.
  Inject(host::EventType::TextEditing, 0, u"かな", 1, 1);
  Pump();
  EXPECT_EQ(TextInputState.composing, 1);
  EXPECT_EQ(TextInputState.imeOpen, 1);  // composing opened the context
  EXPECT_EQ(Composition(), u"かな");
  EXPECT_EQ(TextInputState.compCursor, 1);
  ASSERT_EQ(TextInputState.attributeCount, 2);
  EXPECT_EQ(TextInputState.attributes[0], ATTR_INPUT);
  EXPECT_EQ(TextInputState.attributes[1], ATTR_TARGET_CONVERTED);
  ASSERT_EQ(TextInputState.clauseCount, 3);
  EXPECT_EQ(TextInputState.clauses[1], 1u);
  EXPECT_EQ(TextInputState.clauses[2], 2u);
  // Committed text arrives as the result string: two kana, then a pair.
  Type(u"仮名");
  EXPECT_EQ(TextInputState.composing, 0);
  EXPECT_EQ(Composition(), u"");
  Type(u"😀");
  EXPECT_EQ(Text(handle), u"仮名😀");
  // An empty composition ends it without typing anything.
  Inject(host::EventType::TextEditing, 0, u"あ");
  Pump();
  Inject(host::EventType::TextEditing, 0, u"");
  Pump();
  EXPECT_EQ(TextInputState.composing, 0);
  EXPECT_EQ(Text(handle), u"仮名😀");
}

TEST_F(ImeTest, TextForAWindowWithoutItsContextArrivesAsCharacters) {
  const int handle = CreateKeyInput(20, 0, 1, 0, 0, 0);  // single bytes: no input method
  ASSERT_EQ(ActivateKeyInput(handle), 0);
  Inject(host::EventType::TextEditing, 0, u"か");
  Pump();
  EXPECT_EQ(TextInputState.composing, 0);
  EXPECT_EQ(Composition(), u"");
  Type(u"ab");
  EXPECT_EQ(Text(handle), u"ab");
}

TEST_F(ImeTest, CandidateListsAreCopiedWhileShownAndFreedWhenClosed) {
  ASSERT_EQ(SetImeUseFlag(1), 0);
  ime::Composition c;
  c.text = u"き";
  c.cursor = 1;
  c.candidates = {u"木", u"気", u"黄"};
  c.selection = 1;
  Script(c);
  // The list arrives through the text services' candidate-list element.
  ASSERT_NE(TextInputState.threadManager, nullptr);
  EXPECT_EQ(TextInputState.uiElementsBegun, 1);
  ASSERT_EQ(CandidateCount(), 3);
  std::uint32_t selection = 0;
  std::memcpy(&selection, TextInputState.candidateList + 12, 4);
  EXPECT_EQ(selection, 1u);
  std::uint32_t offset = 0;
  std::memcpy(&offset, TextInputState.candidateList + 24 + 4, 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(TextInputState.candidateList + offset)), u"気");
  // A moved cursor drops the copy; the input method's change notice brings it back.
  c.cursor = 0;
  c.candidates = {u"木"};
  Script(c);
  EXPECT_EQ(CandidateCount(), 1);
  c.candidates.clear();
  Script(c);
  EXPECT_EQ(CandidateCount(), -1);
  // Switching the input method off drops a copy as well.
  c.candidates = {u"木"};
  Script(c);
  ASSERT_EQ(CandidateCount(), 1);
  ASSERT_EQ(SetImeUseFlag(0), 0);
  EXPECT_EQ(CandidateCount(), -1);
}

TEST_F(ImeTest, WithoutTextServicesTheInputMethodsNoticesCarryTheCandidateList) {
  standin::UnregisterComClass(CLSID_TF_ThreadMgr);
  ASSERT_EQ(EndTextInput(), 0);
  ASSERT_EQ(InitTextInput(), 0);
  standin::ResetComClassesForTests();
  EXPECT_EQ(TextInputState.threadManager, nullptr);
  ASSERT_EQ(SetImeUseFlag(1), 0);
  ime::Composition c;
  c.text = u"き";
  c.cursor = 1;
  c.candidates = {u"木", u"気"};
  Script(c);
  EXPECT_EQ(CandidateCount(), 2);
  EXPECT_EQ(TextInputState.uiElementsBegun, 0);
  c.candidates.clear();
  Script(c);
  EXPECT_EQ(CandidateCount(), -1);
}

TEST_F(ImeTest, ReconversionHandsTheSelectionOrTheTextAroundTheCursorToTheInputMethod) {
  // No active handle: nothing to offer.
  EXPECT_EQ(MainWindowProc(WindowState.mainWindow, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0);

  struct Case {
    const char* what;
    int anchor, end, cursor;
    std::u16string offered;
    std::u16string left;
    std::u16string composition;
  };
  const Case cases[] = {
      {"a selection is offered and taken", 1, 3, 3, u"bc", u"ad", u"bc"},
      {"without one the text is offered from the cursor on", -1, -1, 1, u"abcd", u"a", u"bcd"},
  };
  for (const Case& c : cases) {
    const int handle = CreateKeyInput(20, 0, 0, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(handle), 0);
    ASSERT_EQ(SetKeyInputTextWide(u"abcd", handle), 0);
    KeyInputData* k = GetKeyInputData(handle);
    k->selectAnchor = c.anchor;
    k->selectEnd = c.end;
    k->cursor = c.cursor;
    const auto size = static_cast<std::size_t>(
        MainWindowProc(WindowState.mainWindow, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0));
    EXPECT_EQ(size, c.offered.size() * 2 + 34) << c.what;
    std::vector<std::uint8_t> block(size);
    auto* request = reinterpret_cast<RECONVERTSTRING*>(block.data());
    request->dwSize = static_cast<DWORD>(size);
    EXPECT_EQ(MainWindowProc(WindowState.mainWindow, WM_IME_REQUEST, IMR_RECONVERTSTRING,
                             reinterpret_cast<LPARAM>(request)),
              0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.data() + 32), request->dwStrLen), c.offered)
        << c.what;
    Pump();
    EXPECT_EQ(Text(handle), c.left) << c.what;
    EXPECT_EQ(Composition(), c.composition) << c.what;
    ime::ScriptEndComposition(WindowState.mainWindow);
    ASSERT_EQ(ReleaseKeyInput(handle), 0);
  }
}

TEST_F(ImeTest, ActivationRestoresTheCompositionAndClearingTheBufferCancelsIt) {
  const int handle = CreateKeyInput(20, 0, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInput(handle), 0);
  ime::Composition c;
  c.text = u"へんかん";
  c.cursor = 4;
  Script(c);
  ASSERT_EQ(IsImeAssociatedAndOpen(), 1);
  // The window comes back to the front: the composition is cancelled, the
  // input method closed and opened, and the same text composed again.
  MainWindowProc(WindowState.mainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
  MainWindowProc(WindowState.mainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(TextInputState.restoreStep, 1);
  Pump();
  Pump();
  EXPECT_EQ(TextInputState.restoreStep, 0);
  EXPECT_EQ(TextInputState.imeOpen, 1);
  EXPECT_EQ(Composition(), u"へんかん");
  EXPECT_EQ(ime::InspectContext(Attached()).composition, u"へんかん");
  EXPECT_EQ(Text(handle), u"");

  ASSERT_EQ(ClearInputCharBuffer(), 0);
  EXPECT_EQ(ime::InspectContext(Attached()).composition, u"");
  Pump();
  EXPECT_EQ(TextInputState.composing, 0);
}

}  // namespace
}  // namespace textinputtest
