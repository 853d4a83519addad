// Text Services-shaped declarations, as the library's text input reads the
// input method's candidate list through them: the thread manager (COM class
// CLSID_TF_ThreadMgr) with its sink source and UI element manager, the UI
// element sink the caller advises, and the candidate-list element.
//
// The stand-in's elements come from the window layer's candidate list
// (PublishCandidates below): SDL's text editing delivers none, so under SDL
// no element begins and callers keep reading the input method through IMM;
// tests publish candidates as an input method would.
#pragma once

#include <string>
#include <vector>

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

using TfClientId = DWORD;

// {529A9E6B-6587-4F23-AB9E-9C7D683E3C50}
inline constexpr CLSID CLSID_TF_ThreadMgr = {
    0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
// {3E90ADE3-7594-4CB0-BB58-69628F5F458C}
inline constexpr IID IID_ITfThreadMgrEx = {
    0x3E90ADE3, 0x7594, 0x4CB0, {0xBB, 0x58, 0x69, 0x62, 0x8F, 0x5F, 0x45, 0x8C}};
// {4EA48A35-60AE-446F-8FD6-E6A8D82459F7}
inline constexpr IID IID_ITfSource = {0x4EA48A35, 0x60AE, 0x446F, {0x8F, 0xD6, 0xE6, 0xA8, 0xD8, 0x24, 0x59, 0xF7}};
// {EA1EA136-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID IID_ITfUIElementMgr = {
    0xEA1EA135, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// {EA1EA136-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID IID_ITfUIElementSink = {
    0xEA1EA136, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// {EA1EA138-19DF-11D7-A6D2-00065B84435C}
inline constexpr IID IID_ITfCandidateListUIElement = {
    0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};

inline constexpr DWORD TF_TMAE_UIELEMENTENABLEDONLY = 0x4;
inline constexpr DWORD TF_INVALID_COOKIE = 0xFFFFFFFF;

class ITfUIElement : public IUnknown {
 protected:
  ~ITfUIElement() = default;
};

class ITfCandidateListUIElement : public ITfUIElement {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
  // The candidate's text, to be freed with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;

 protected:
  ~ITfCandidateListUIElement() = default;
};

class ITfUIElementSink : public IUnknown {
 public:
  // `show` FALSE: the caller draws the element itself.
  virtual HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL* show) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) = 0;

 protected:
  ~ITfUIElementSink() = default;
};

class ITfUIElementMgr : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetUIElement(DWORD id, ITfUIElement** element) = 0;

 protected:
  ~ITfUIElementMgr() = default;
};

class ITfSource : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE AdviseSink(REFIID iid, IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) = 0;

 protected:
  ~ITfSource() = default;
};

class ITfThreadMgrEx : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE ActivateEx(TfClientId* clientId, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Deactivate() = 0;

 protected:
  ~ITfThreadMgrEx() = default;
};

// The window layer's candidate list: an input method (or a test) publishes
// its candidates with the selected one; every active thread manager's sinks
// see an element begin, or update when one is shown already. Hiding ends it.
void PublishCandidates(const std::vector<std::u16string>& candidates, UINT selection);
void HideCandidates();

}  // namespace standin
