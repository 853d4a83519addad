// See Filters.h: media types, samples, pins, the filter base, and the
// three plain filters (null renderer, audio renderer, sample grabber).
#include "DShow/Filters.h"

#include <cstring>

namespace standin::dshow {

// Makes a copy that owns its own format block, to be given back through FreeMediaType. pUnk is
// left out, since copying the bare pointer would leave two holders of one counted reference.
AM_MEDIA_TYPE CopyMediaType(const AM_MEDIA_TYPE& type) {
  AM_MEDIA_TYPE copy = type;
  copy.pUnk = nullptr;
  copy.pbFormat = nullptr;
  copy.cbFormat = 0;
  if (type.cbFormat != 0 && type.pbFormat != nullptr) {
    copy.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(type.cbFormat));
    // cbFormat is set only once the block exists, so a failed allocation leaves a type with no
    // format rather than a length without data.
    if (copy.pbFormat != nullptr) {
      std::memcpy(copy.pbFormat, type.pbFormat, type.cbFormat);
      copy.cbFormat = type.cbFormat;
    }
  }
  return copy;
}

// The block must come from CoTaskMemAlloc. The type is blanked afterwards, so freeing it a second
// time does nothing.
void FreeMediaType(AM_MEDIA_TYPE* type) {
  if (type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  *type = AM_MEDIA_TYPE{};
}

// ---- Samples ---------------------------------------------------------------------------------

HRESULT MemorySample::GetPointer(BYTE** buffer) {
  // The pointer is borrowed from the sample and ends with it. An empty sample still answers S_OK,
  // and its pointer may be null.
  if (buffer == nullptr) return E_POINTER;
  *buffer = bytes_.data();
  return S_OK;
}
HRESULT MemorySample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  *start = start_;
  *end = end_;
  return S_OK;
}
HRESULT MemorySample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // Either time may be null and then keeps its old value.
  if (start != nullptr) start_ = *start;
  if (end != nullptr) end_ = *end;
  return S_OK;
}
HRESULT MemorySample::SetActualDataLength(LONG length) {
  // The length can only stay or shrink, because the vector's size is also the limit: after a cut
  // from 100 to 40 bytes, 41 is refused.
  if (length < 0 || static_cast<std::size_t>(length) > bytes_.size()) return E_INVALIDARG;
  bytes_.resize(static_cast<std::size_t>(length));
  return S_OK;
}
// Samples keep their connection's type: no change to report.
HRESULT MemorySample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  return S_FALSE;
}

// ---- Pins ------------------------------------------------------------------------------------

Pin::~Pin() { Forget(); }

HRESULT Pin::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // IUnknown is answered through the IPin base so that a pin shows one identity. Each cast picks
  // the base whose method table the caller expects.
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *object = static_cast<IPin*>(this);
  } else if (iid == IID_IMemInputPin && direction_ == PINDIR_INPUT) {
    *object = static_cast<IMemInputPin*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}
// Counting on the owner means that holding a pin keeps its whole filter alive, and that releasing
// the last pin reference can destroy the filter and this pin with it.
ULONG Pin::AddRef() { return owner_->AddRef(); }
ULONG Pin::Release() { return owner_->Release(); }

// Runs on the output pin and drives both ends: the peer's ReceiveConnection decides on each type
// in turn, and this side stores its half only after a yes. A type given by the caller is the only
// one tried; without one the filter's Offers are used.
HRESULT Pin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  if (direction_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  std::vector<AM_MEDIA_TYPE> offers;
  if (type != nullptr) {
    if (owner_->Accepts(this, *type) == S_OK) offers.push_back(CopyMediaType(*type));
  } else {
    offers = owner_->Offers(this);
  }
  HRESULT result = VFW_E_TYPE_NOT_ACCEPTED;
  for (AM_MEDIA_TYPE& offer : offers) {
    // The first accepted offer wins. With three offers and the second accepted, the first is
    // freed, the second is kept and the third is freed untried.
    if (result != S_OK && receivePin->ReceiveConnection(this, &offer) == S_OK) {
      receivePin->AddRef();
      peer_ = receivePin;
      void* input = nullptr;
      // The reference from QueryInterface is kept until Forget. A peer without IMemInputPin still
      // connects, but Deliver then answers VFW_E_NOT_CONNECTED.
      if (receivePin->QueryInterface(IID_IMemInputPin, &input) == S_OK) peerInput_ = static_cast<IMemInputPin*>(input);
      type_ = offer;
      // The format block now belongs to type_; blanking the offer keeps the free below from
      // releasing it.
      offer = AM_MEDIA_TYPE{};
      result = S_OK;
    }
    FreeMediaType(&offer);
  }
  return result;
}

HRESULT Pin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
  if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (owner_->Accepts(this, *type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // The filter is asked before anything is stored, so a refusal leaves nothing to undo. During
  // this call the pin still counts as unconnected.
  const HRESULT completed = owner_->CompleteConnect(this, connector);
  if (completed != S_OK) return completed;
  connector->AddRef();
  peer_ = connector;
  type_ = CopyMediaType(*type);
  return S_OK;
}

// Drops this end only. The peer keeps its own reference and type until it is disconnected too, so
// both pins of a connection need the call.
void Pin::Forget() {
  if (peerInput_ != nullptr) peerInput_->Release();
  if (peer_ != nullptr) peer_->Release();
  peerInput_ = nullptr;
  peer_ = nullptr;
  FreeMediaType(&type_);
}

HRESULT Pin::Disconnect() {
  if (peer_ == nullptr) return S_FALSE;
  Forget();
  // Comes after Forget, so the filter already finds the pin unconnected and its type blank.
  owner_->Disconnected(this);
  return S_OK;
}

HRESULT Pin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = peer_;
  if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
  // The caller owns this reference and must release it.
  peer_->AddRef();
  return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  if (peer_ == nullptr) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  *type = CopyMediaType(type_);
  return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT Pin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // Any answer but S_OK, errors included, becomes S_FALSE.
  return owner_->Accepts(this, *type) == S_OK ? S_OK : S_FALSE;
}

HRESULT Pin::EndOfStream() {
  owner_->Ended(this);
  return S_OK;
}

HRESULT Pin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  // Only the stopped state refuses samples; a paused filter still takes them and can queue them.
  if (owner_->State() == State_Stopped) return VFW_E_WRONG_STATE;
  return owner_->Received(this, sample);
}

HRESULT Pin::Deliver(IMediaSample* sample) {
  if (peerInput_ == nullptr) return VFW_E_NOT_CONNECTED;
  return peerInput_->Receive(sample);
}

void Pin::DeliverEndOfStream() {
  if (peer_ != nullptr) peer_->EndOfStream();
}

void Pin::DeliverFlush() {
  // Flushed is no COM method, so it is reached through the concrete class. A foreign pin, or no
  // peer at all, makes the cast null and nothing is sent.
  if (auto* peer = dynamic_cast<Pin*>(peer_)) peer->owner_->Flushed(peer);
}

// ---- Filters ---------------------------------------------------------------------------------

Filter::~Filter() = default;

HRESULT Filter::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Extra returns an uncounted pointer, so the reference is added here. It is asked first, ahead
  // of the common interfaces.
  if (void* extra = Extra(iid)) {
    AddRef();
    *object = extra;
    return S_OK;
  }
  return Answer(iid, {IID_IUnknown, IID_IMediaFilter, IID_IBaseFilter}, object);
}

HRESULT Filter::Stop() {
  // The exchange sets the new state and fetches the old in one step, so StateChanged runs only on
  // a real change, and State() already gives the new value inside it. Pause and Run work alike.
  const FILTER_STATE from = state_.exchange(State_Stopped);
  if (from != State_Stopped) StateChanged(from, State_Stopped);
  return S_OK;
}
HRESULT Filter::Pause() {
  const FILTER_STATE from = state_.exchange(State_Paused);
  if (from != State_Paused) StateChanged(from, State_Paused);
  return S_OK;
}
HRESULT Filter::Run(REFERENCE_TIME) {
  const FILTER_STATE from = state_.exchange(State_Running);
  if (from != State_Running) StateChanged(from, State_Running);
  return S_OK;
}
// The timeout is ignored, as a state change has no pending phase to wait for.
HRESULT Filter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}
HRESULT Filter::GetClassID(GUID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = classId_;
  return S_OK;
}
HRESULT Filter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  // The enumerator takes its own references, which land on this filter and keep it alive while the
  // enumerator exists.
  const std::vector<Pin*> own = Pins();
  *pins = new ItemEnumerator<IEnumPins, IPin>({own.begin(), own.end()});
  return S_OK;
}
HRESULT Filter::JoinFilterGraph(IFilterGraph*, LPCWSTR) { return S_OK; }

std::vector<Pin*> Filter::Pins() const {
  std::vector<Pin*> pins;
  for (const auto& pin : pins_) pins.push_back(pin.get());
  return pins;
}

Pin* Filter::AddPin(PIN_DIRECTION direction) {
  // Pins are held by pointer so that their addresses stay put when the vector grows; filters keep
  // the returned pointer, which they do not own.
  pins_.push_back(std::make_unique<Pin>(this, direction));
  return pins_.back().get();
}

// ---- The plain filters -----------------------------------------------------------------------

namespace {

// Takes every sample and drops it.
class NullRenderer final : public Filter {
 public:
  // One input pin is enough: the base accepts any type and answers S_OK to each sample without
  // keeping it.
  NullRenderer() : Filter(CLSID_NullRenderer) { AddPin(PINDIR_INPUT); }
};

// Shows each sample to a callback, then passes the same sample on. The output mirrors the input's
// type, so the input must be connected first.
class SampleGrabber final : public Filter, public ISampleGrabber {
 public:
  SampleGrabber() : Filter(CLSID_SampleGrabber) {
    input_ = AddPin(PINDIR_INPUT);
    output_ = AddPin(PINDIR_OUTPUT);
  }
  // Both bases declare the IUnknown methods; these overrides send calls through either one to the
  // same count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Filter::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Filter::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Filter::Release(); }
  void* Extra(REFIID iid) override { return iid == IID_ISampleGrabber ? static_cast<ISampleGrabber*>(this) : nullptr; }

  HRESULT STDMETHODCALLTYPE SetAcceptedMediaType(const AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    // The lock covers the wanted type and the callback pair, which may be set while samples flow.
    // Only the two GUIDs are kept, and a connection already made is not checked again.
    std::lock_guard hold(lock_);
    major_ = type->majortype;
    subtype_ = type->subtype;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
    return input_->ConnectionMediaType(type);
  }
  HRESULT STDMETHODCALLTYPE SetCallback(SAMPLEGRABBERCALLBACK callback, void* context) override {
    std::lock_guard hold(lock_);
    callback_ = callback;
    context_ = context;
    return S_OK;
  }

  HRESULT Accepts(Pin* pin, const AM_MEDIA_TYPE& type) override {
    if (pin == output_)
      return input_->Connected() && type.majortype == input_->Type().majortype && type.subtype == input_->Type().subtype
                 ? S_OK
                 : S_FALSE;
    std::lock_guard hold(lock_);
    // An empty GUID matches anything: with only the major type set, every subtype of it passes.
    const bool major = major_ == GUID{} || type.majortype == major_;
    const bool sub = subtype_ == GUID{} || type.subtype == subtype_;
    return major && sub ? S_OK : S_FALSE;
  }
  std::vector<AM_MEDIA_TYPE> Offers(Pin* pin) override {
    if (pin != output_ || !input_->Connected()) return {};
    return {CopyMediaType(input_->Type())};
  }
  HRESULT Received(Pin*, IMediaSample* sample) override {
    SAMPLEGRABBERCALLBACK callback = nullptr;
    void* context = nullptr;
    {
      // Callback and context are copied together, so they always match, and called after the lock
      // is released, so the callback may itself call SetCallback without a deadlock. A call under
      // way may still use the old pair after SetCallback returns.
      std::lock_guard hold(lock_);
      callback = callback_;
      context = context_;
    }
    if (callback != nullptr) {
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      sample->GetTime(&start, &stop);
      // The times are local copies, so changing them does not alter the sample. The call precedes
      // delivery, so changes to the sample's bytes reach the next filter.
      callback(sample, &start, &stop, FALSE, context);
    }
    // The result is dropped: a refusal further down does not stop the source, and the grabber
    // works with its output unconnected.
    if (output_->Connected()) output_->Deliver(sample);
    return S_OK;
  }
  void Ended(Pin*) override { output_->DeliverEndOfStream(); }
  void Flushed(Pin*) override { output_->DeliverFlush(); }

 private:
  Pin* input_;
  Pin* output_;
  std::mutex lock_;
  GUID major_{};
  GUID subtype_{};
  SAMPLEGRABBERCALLBACK callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

Filter* NewNullRenderer() { return new NullRenderer; }
Filter* NewSampleGrabber() { return new SampleGrabber; }

}  // namespace standin::dshow

standin::HRESULT standin::CreateNullRendererObject(standin::REFIID iid, void** object) {
  dshow::Filter* made = dshow::NewNullRenderer();
  const HRESULT result = made->QueryInterface(iid, object);
  // QueryInterface gave the caller a reference, so this drops the one from creation. If it failed,
  // this release destroys the filter.
  made->Release();
  return result;
}

standin::HRESULT standin::CreateSampleGrabberObject(standin::REFIID iid, void** object) {
  dshow::Filter* made = dshow::NewSampleGrabber();
  // IID_ISampleGrabber succeeds here too, through Extra; the references are handled as for the
  // null renderer.
  const HRESULT result = made->QueryInterface(iid, object);
  made->Release();
  return result;
}
