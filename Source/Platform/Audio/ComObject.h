// The reference counting that every COM object of the stand-in shares (the
// audio area, Media Foundation, DirectShow and the imaging component): the
// object deletes itself when its count falls to zero.
#pragma once

#include <atomic>
#include <initializer_list>

#include "standin/ole32.h"

namespace standin {

template <typename Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~ComObject() = default;

 protected:
  // QueryInterface for IUnknown and the one interface `iid` names.
  HRESULT Answer(REFIID asked, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (asked == IID_IUnknown || asked == iid) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // QueryInterface for the identifiers `answers` lists.
  HRESULT Answer(REFIID asked, std::initializer_list<GUID> answers, void** object) {
    if (object == nullptr) return E_POINTER;
    for (const GUID& id : answers) {
      if (asked == id) {
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
      }
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace standin
