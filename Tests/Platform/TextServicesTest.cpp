// The stand-in's Text Services thread manager: activation, advising a UI
// element sink, and the candidate list the window layer publishes reaching
// the sink as one element that begins, updates and ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/msctf.h"
#include "standin/ole32.h"

namespace {

using namespace standin;

// Records the calls it receives as "begin 1", "update 1", "end 1".
class RecordingSink final : public ITfUIElementSink {
 public:
  // Both accepted ids give the same pointer with a reference added for the caller to release; for
  // another id the pointer is nulled, so no stale value is left behind.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_ITfUIElementSink) {
      *object = static_cast<ITfUIElementSink*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Only counts and never deletes, since the test keeps the sink on its stack. The count starts at
  // 1 for the test itself, so anything above 1 is a reference held elsewhere.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // FALSE tells the text service not to draw its own list: the program shows the candidates
  // itself.
  HRESULT BeginUIElement(DWORD id, BOOL* show) override {
    calls.push_back("begin " + std::to_string(id));
    *show = FALSE;
    return S_OK;
  }
  HRESULT UpdateUIElement(DWORD id) override {
    calls.push_back("update " + std::to_string(id));
    return S_OK;
  }
  HRESULT EndUIElement(DWORD id) override {
    calls.push_back("end " + std::to_string(id));
    return S_OK;
  }
  std::vector<std::string> calls;
  ULONG references = 1;
};

TEST(TextServicesTest, ASinkSeesTheCandidateListBeginUpdateAndEnd) {
  ITfThreadMgrEx* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgrEx,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  ITfSource* source = nullptr;
  ASSERT_EQ(manager->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source)), S_OK);
  RecordingSink sink;
  DWORD cookie = 0;
  // The sink answers E_NOINTERFACE when asked for ITfSource, and advising it under that id gives
  // the same result.
  EXPECT_EQ(source->AdviseSink(IID_ITfSource, &sink, &cookie), E_NOINTERFACE);
  ASSERT_EQ(source->AdviseSink(IID_ITfUIElementSink, &sink, &cookie), S_OK);

  // Not activated yet: nothing reaches the sink.
  PublishCandidates({u"a"}, 0);
  HideCandidates();
  EXPECT_TRUE(sink.calls.empty());
  TfClientId client = 0;
  ASSERT_EQ(manager->ActivateEx(&client, TF_TMAE_UIELEMENTENABLEDONLY), S_OK);

  PublishCandidates({u"漢字", u"感じ", u"幹事"}, 1);
  PublishCandidates({u"漢字", u"感じ", u"幹事"}, 2);
  // The second publish moves only the selection, from 1 to 2, and arrives as an update of the same
  // element. The list published before activation used up no number, so this one is 1.
  ASSERT_EQ(sink.calls, (std::vector<std::string>{"begin 1", "update 1"}));
  ITfUIElementMgr* elements = nullptr;
  ASSERT_EQ(manager->QueryInterface(IID_ITfUIElementMgr, reinterpret_cast<void**>(&elements)), S_OK);
  ITfUIElement* element = nullptr;
  EXPECT_EQ(elements->GetUIElement(7, &element), E_INVALIDARG);
  ASSERT_EQ(elements->GetUIElement(1, &element), S_OK);
  ITfCandidateListUIElement* list = nullptr;
  ASSERT_EQ(element->QueryInterface(IID_ITfCandidateListUIElement, reinterpret_cast<void**>(&list)), S_OK);
  UINT count = 0;
  UINT selection = 0;
  // The values are those of the latest publish: three strings, with selection 2 rather than the
  // first call's 1.
  ASSERT_EQ(list->GetCount(&count), S_OK);
  ASSERT_EQ(list->GetSelection(&selection), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(selection, 2u);
  BSTR text = nullptr;
  // Indexes start at 0, so 1 is the second string and 3 is already one past the end. The returned
  // BSTR belongs to the caller, who frees it.
  ASSERT_EQ(list->GetString(1, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"感じ");
  SysFreeString(text);
  EXPECT_EQ(list->GetString(3, &text), E_INVALIDARG);
  list->Release();
  element->Release();

  HideCandidates();
  EXPECT_EQ(sink.calls.back(), "end 1");
  // Once ended, the element can no longer be looked up by its number.
  EXPECT_EQ(elements->GetUIElement(1, &element), E_INVALIDARG);
  elements->Release();

  // Unadvised, the sink hears nothing more and is let go.
  ASSERT_EQ(source->UnadviseSink(cookie), S_OK);
  EXPECT_EQ(source->UnadviseSink(cookie), E_INVALIDARG);
  PublishCandidates({u"b"}, 0);
  HideCandidates();
  // Still the three calls begin, update and end; the count back at 1 shows that the reference
  // taken by advising was given up.
  EXPECT_EQ(sink.calls.size(), 3u);
  EXPECT_EQ(sink.references, 1u);
  source->Release();
  manager->Deactivate();
  manager->Release();
}

}  // namespace
