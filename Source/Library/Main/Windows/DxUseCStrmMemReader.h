// A pull source over a file image in memory: D_CMemStream holds the bytes,
// D_CMemReader is the filter whose one output pin lets the downstream
// decoder read them (IAsyncReader) under a media type given at creation.
// The converter's DirectShow MP3 decoder puts it at the head of its graph.
#pragma once

#include <atomic>
#include <cstdint>

#include "standin/dshow.h"

namespace GameLib {

// The bytes are not copied and must outlive every reader over them.
struct D_CMemStream {
  const std::uint8_t* Data;
  std::int64_t Size;
};

class D_CMemReader;

class D_CMemReaderPin final : public standin::IPin, public standin::IAsyncReader {
 public:
  explicit D_CMemReaderPin(D_CMemReader* owner) : Owner(owner) {}
  ~D_CMemReaderPin();
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override;
  standin::ULONG STDMETHODCALLTYPE AddRef() override;
  standin::ULONG STDMETHODCALLTYPE Release() override;
  standin::HRESULT STDMETHODCALLTYPE Connect(standin::IPin* receivePin, const standin::AM_MEDIA_TYPE* type) override;
  standin::HRESULT STDMETHODCALLTYPE ReceiveConnection(standin::IPin* connector,
                                                       const standin::AM_MEDIA_TYPE* type) override;
  standin::HRESULT STDMETHODCALLTYPE Disconnect() override;
  standin::HRESULT STDMETHODCALLTYPE ConnectedTo(standin::IPin** pin) override;
  standin::HRESULT STDMETHODCALLTYPE ConnectionMediaType(standin::AM_MEDIA_TYPE* type) override;
  standin::HRESULT STDMETHODCALLTYPE QueryDirection(standin::PIN_DIRECTION* direction) override;
  standin::HRESULT STDMETHODCALLTYPE QueryAccept(const standin::AM_MEDIA_TYPE* type) override;
  standin::HRESULT STDMETHODCALLTYPE EndOfStream() override;
  standin::HRESULT STDMETHODCALLTYPE SyncRead(standin::LONGLONG position, standin::LONG length,
                                              standin::BYTE* buffer) override;
  standin::HRESULT STDMETHODCALLTYPE Length(standin::LONGLONG* total, standin::LONGLONG* available) override;

 private:
  D_CMemReader* Owner;
  standin::IPin* Peer = nullptr;  // one reference
};

class D_CMemReader final : public standin::IBaseFilter {
 public:
  // A reader with a reference count of 1, or null when memory runs out.
  // The media type's format block is not kept.
  static D_CMemReader* Create(const D_CMemStream* stream, const standin::AM_MEDIA_TYPE& type);

  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override;
  standin::ULONG STDMETHODCALLTYPE AddRef() override;
  standin::ULONG STDMETHODCALLTYPE Release() override;
  standin::HRESULT STDMETHODCALLTYPE Stop() override;
  standin::HRESULT STDMETHODCALLTYPE Pause() override;
  standin::HRESULT STDMETHODCALLTYPE Run(standin::REFERENCE_TIME start) override;
  standin::HRESULT STDMETHODCALLTYPE GetState(standin::DWORD milliseconds, standin::FILTER_STATE* state) override;
  standin::HRESULT STDMETHODCALLTYPE SetSyncSource(standin::IReferenceClock* clock) override;
  standin::HRESULT STDMETHODCALLTYPE GetClassID(standin::GUID* classId) override;
  standin::HRESULT STDMETHODCALLTYPE EnumPins(standin::IEnumPins** pins) override;
  standin::HRESULT STDMETHODCALLTYPE JoinFilterGraph(standin::IFilterGraph* graph, standin::LPCWSTR name) override;

  standin::IPin* OutputPin() { return &Output; }

 private:
  friend class D_CMemReaderPin;
  D_CMemReader(const D_CMemStream* stream, const standin::AM_MEDIA_TYPE& type);
  ~D_CMemReader() = default;

  const D_CMemStream* Stream;
  standin::AM_MEDIA_TYPE Type;
  std::atomic<standin::ULONG> RefCount{1};
  std::atomic<standin::FILTER_STATE> State{standin::State_Stopped};
  D_CMemReaderPin Output;
};

}  // namespace GameLib
