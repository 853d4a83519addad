// The pieces every filter of the stand-in's DirectShow graph is made of:
// media type copies, a sample in memory, pins that connect and pass
// samples, and the filter base with its state. Internal to the DirectShow
// module.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Audio/ComObject.h"
#include "standin/dshow.h"

namespace standin::dshow {

// A deep copy (format block in task memory) and its release.
AM_MEDIA_TYPE CopyMediaType(const AM_MEDIA_TYPE& type);
void FreeMediaType(AM_MEDIA_TYPE* type);

// A list handed out one by one (the pin and filter enumerators): it holds a
// reference on each item, and each item given out carries one more.
template <class EnumInterface, class Item>
class ItemEnumerator final : public ComObject<EnumInterface> {
 public:
  explicit ItemEnumerator(std::vector<Item*> items) : items_(std::move(items)) {
    for (Item* item : items_) item->AddRef();
  }
  ~ItemEnumerator() override {
    for (Item* item : items_) item->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return this->Answer(iid, {IID_IUnknown}, object);
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    ULONG given = 0;
    for (; given < count && next_ < items_.size(); ++given, ++next_) {
      items[given] = items_[next_];
      items[given]->AddRef();
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<Item*> items_;
  std::size_t next_ = 0;
};

// A sample that owns its bytes.
class MemorySample final : public ComObject<IMediaSample> {
 public:
  MemorySample(std::vector<BYTE> bytes, REFERENCE_TIME start, REFERENCE_TIME end)
      : bytes_(std::move(bytes)), start_(start), end_(end) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown}, object);
  }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override { return static_cast<LONG>(bytes_.size()); }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> bytes_;
  REFERENCE_TIME start_;
  REFERENCE_TIME end_;
};

class Filter;

// A pin of a stand-in filter. Its references are its filter's: a pin lives
// as long as the filter that owns it.
class Pin final : public IPin, public IMemInputPin {
 public:
  Pin(Filter* owner, PIN_DIRECTION direction) : owner_(owner), direction_(direction) {}
  ~Pin();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

  // The output side: passes a sample or the end of the stream to the peer.
  HRESULT Deliver(IMediaSample* sample);
  void DeliverEndOfStream();
  // Tells a peer of this module that the samples it holds are stale (the
  // source seeked).
  void DeliverFlush();
  bool Connected() const { return peer_ != nullptr; }
  IPin* Peer() const { return peer_; }
  const AM_MEDIA_TYPE& Type() const { return type_; }
  PIN_DIRECTION Direction() const { return direction_; }

 private:
  void Forget();

  Filter* owner_;
  PIN_DIRECTION direction_;
  IPin* peer_ = nullptr;               // one reference
  IMemInputPin* peerInput_ = nullptr;  // one reference, output pins only
  AM_MEDIA_TYPE type_{};
};

// The base of the stand-in's filters: pins, the graph it joined, its state.
class Filter : public ComObject<IBaseFilter> {
 public:
  explicit Filter(const GUID& classId) : classId_(classId) {}
  ~Filter() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassID(GUID* classId) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  // What the pins ask of their filter.
  virtual HRESULT Accepts(Pin* pin, const AM_MEDIA_TYPE& type) { return S_OK; }
  // The types an output pin offers, best first.
  virtual std::vector<AM_MEDIA_TYPE> Offers(Pin* pin) { return {}; }
  // The last word on an input connection, with the peer known.
  virtual HRESULT CompleteConnect(Pin* pin, IPin* peer) { return S_OK; }
  virtual void Disconnected(Pin* pin) {}
  virtual HRESULT Received(Pin* pin, IMediaSample* sample) { return S_OK; }
  virtual void Ended(Pin* pin) {}
  virtual void Flushed(Pin* pin) {}
  // An extra interface of the filter, or null.
  virtual void* Extra(REFIID iid) { return nullptr; }

  std::vector<Pin*> Pins() const;
  FILTER_STATE State() const { return state_; }

 protected:
  Pin* AddPin(PIN_DIRECTION direction);
  virtual void StateChanged(FILTER_STATE from, FILTER_STATE to) {}

 private:
  GUID classId_;
  std::vector<std::unique_ptr<Pin>> pins_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
};

// The filters the graph makes for itself.
Filter* NewNullRenderer();
Filter* NewAudioRenderer();
Filter* NewSampleGrabber();

// The sound renderer's volume, for the graph's IBasicAudio.
bool IsAudioRenderer(IBaseFilter* filter, std::atomic<LONG>** volume);
// The graph's play rate, for a sound renderer (other filters ignore it).
void SetAudioRendererRate(IBaseFilter* filter, double rate);

}  // namespace standin::dshow
