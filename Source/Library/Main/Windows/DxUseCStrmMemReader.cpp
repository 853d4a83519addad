// See DxUseCStrmMemReader.h.
#include "DxUseCStrmMemReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DxUseCStrmBaseFilter.h"

namespace GameLib {

namespace {

// Only the major type and subtype count. The reader's own type has its format block stripped at
// construction, so comparing formats would say nothing.
bool SameKind(const standin::AM_MEDIA_TYPE& a, const standin::AM_MEDIA_TYPE& b) {
  return a.majortype == b.majortype && a.subtype == b.subtype;
}

}  // namespace

// ---- The output pin --------------------------------------------------------------------------

D_CMemReaderPin::~D_CMemReaderPin() {
  // Covers a filter destroyed while still connected; after Disconnect, Peer is null and nothing is
  // released twice.
  if (Peer != nullptr) Peer->Release();
}

standin::HRESULT D_CMemReaderPin::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return standin::E_POINTER;
  // IUnknown goes through the IPin base, so repeated queries give one identity. The casts matter
  // because the two bases sit at different addresses.
  if (iid == standin::IID_IUnknown || iid == standin::IID_IPin) {
    *object = static_cast<standin::IPin*>(this);
  } else if (iid == standin::IID_IAsyncReader) {
    *object = static_cast<standin::IAsyncReader*>(this);
  } else {
    *object = nullptr;
    return standin::E_NOINTERFACE;
  }
  AddRef();
  return standin::S_OK;
}
// The pin is a member of the filter and shares its count, so holding the pin keeps the whole
// filter alive.
standin::ULONG D_CMemReaderPin::AddRef() { return Owner->AddRef(); }
standin::ULONG D_CMemReaderPin::Release() { return Owner->Release(); }

standin::HRESULT D_CMemReaderPin::Connect(standin::IPin* receivePin, const standin::AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return standin::E_POINTER;
  if (Peer != nullptr) return standin::VFW_E_ALREADY_CONNECTED;
  // A null type leaves the choice to this pin. A given type is only checked; the one offered
  // downstream is the reader's own.
  if (type != nullptr && !SameKind(*type, Owner->Type)) return standin::VFW_E_TYPE_NOT_ACCEPTED;
  const standin::HRESULT result = receivePin->ReceiveConnection(this, &Owner->Type);
  // Peer is still null here, so a refused connection leaves the pin free for another attempt.
  if (result != standin::S_OK) return result;
  receivePin->AddRef();
  Peer = receivePin;
  return standin::S_OK;
}

standin::HRESULT D_CMemReaderPin::ReceiveConnection(standin::IPin*, const standin::AM_MEDIA_TYPE*) {
  return standin::E_UNEXPECTED;
}

// Only this side lets go. The other pin is not told and needs a Disconnect of its own.
standin::HRESULT D_CMemReaderPin::Disconnect() {
  if (Peer == nullptr) return standin::S_FALSE;
  Peer->Release();
  Peer = nullptr;
  return standin::S_OK;
}

standin::HRESULT D_CMemReaderPin::ConnectedTo(standin::IPin** pin) {
  if (pin == nullptr) return standin::E_POINTER;
  *pin = Peer;
  if (Peer == nullptr) return standin::VFW_E_NOT_CONNECTED;
  // The caller receives a reference and must release it.
  Peer->AddRef();
  return standin::S_OK;
}

standin::HRESULT D_CMemReaderPin::ConnectionMediaType(standin::AM_MEDIA_TYPE* type) {
  if (type == nullptr) return standin::E_POINTER;
  *type = standin::AM_MEDIA_TYPE{};
  if (Peer == nullptr) return standin::VFW_E_NOT_CONNECTED;
  *type = Owner->Type;
  return standin::S_OK;
}

standin::HRESULT D_CMemReaderPin::QueryDirection(standin::PIN_DIRECTION* direction) {
  if (direction == nullptr) return standin::E_POINTER;
  *direction = standin::PINDIR_OUTPUT;
  return standin::S_OK;
}

standin::HRESULT D_CMemReaderPin::QueryAccept(const standin::AM_MEDIA_TYPE* type) {
  if (type == nullptr) return standin::E_POINTER;
  return SameKind(*type, Owner->Type) ? standin::S_OK : standin::S_FALSE;
}

// End of stream travels downstream, so an output pin has no use for it. The puller finds the end
// through Length or a short SyncRead.
standin::HRESULT D_CMemReaderPin::EndOfStream() { return standin::E_UNEXPECTED; }

// Reads outside the image are refused; a read that runs past its end
// delivers what is there and says so.
standin::HRESULT D_CMemReaderPin::SyncRead(standin::LONGLONG position, standin::LONG length, standin::BYTE* buffer) {
  if (buffer == nullptr && length > 0) return standin::E_POINTER;
  const D_CMemStream& stream = *Owner->Stream;
  // Checking the position first keeps the subtraction below from going negative. A position equal
  // to Size is allowed and yields no bytes.
  if (position < 0 || length < 0 || position > stream.Size) return standin::E_INVALIDARG;
  // With Size 100, position 90 and length 20, this gives 10: ten bytes are copied and S_FALSE is
  // returned. The minimum is taken in 64 bits, so a large remainder is not cut short.
  const std::int64_t there = std::min<std::int64_t>(length, stream.Size - position);
  if (there > 0) std::memcpy(buffer, stream.Data + position, static_cast<std::size_t>(there));
  return there == length ? standin::S_OK : standin::S_FALSE;
}

// Both figures are equal because the whole image is already in memory.
standin::HRESULT D_CMemReaderPin::Length(standin::LONGLONG* total, standin::LONGLONG* available) {
  if (total == nullptr || available == nullptr) return standin::E_POINTER;
  *total = Owner->Stream->Size;
  *available = Owner->Stream->Size;
  return standin::S_OK;
}

// ---- The filter ------------------------------------------------------------------------------

D_CMemReader* D_CMemReader::Create(const D_CMemStream* stream, const standin::AM_MEDIA_TYPE& type) {
  if (stream == nullptr) return nullptr;
  return new (std::nothrow) D_CMemReader(stream, type);
}

D_CMemReader::D_CMemReader(const D_CMemStream* stream, const standin::AM_MEDIA_TYPE& type)
    : Stream(stream), Type(type), Output(this) {
  // The copied pointers still belong to the caller. Clearing them means the type handed out later
  // never refers to memory the caller may have freed.
  Type.pUnk = nullptr;
  Type.pbFormat = nullptr;
  Type.cbFormat = 0;
}

standin::HRESULT D_CMemReader::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return standin::E_POINTER;
  if (iid == standin::IID_IUnknown || iid == standin::IID_IMediaFilter || iid == standin::IID_IBaseFilter) {
    AddRef();
    *object = static_cast<standin::IBaseFilter*>(this);
    return standin::S_OK;
  }
  *object = nullptr;
  return standin::E_NOINTERFACE;
}
standin::ULONG D_CMemReader::AddRef() { return ++RefCount; }
standin::ULONG D_CMemReader::Release() {
  const standin::ULONG left = --RefCount;
  if (left == 0) {
    // Destroying the pin releases its peer, which may add and release references here in turn.
    // Starting from 1, such a pair goes to 2 and back instead of reaching 0 and deleting twice.
    RefCount = 1;
    delete this;
  }
  return left;
}
// State changes are only recorded. There is no thread to start or stop, and SyncRead works in any
// state.
standin::HRESULT D_CMemReader::Stop() {
  State = standin::State_Stopped;
  return standin::S_OK;
}
standin::HRESULT D_CMemReader::Pause() {
  State = standin::State_Paused;
  return standin::S_OK;
}
standin::HRESULT D_CMemReader::Run(standin::REFERENCE_TIME) {
  State = standin::State_Running;
  return standin::S_OK;
}
// Changes complete at once, so the timeout is ignored.
standin::HRESULT D_CMemReader::GetState(standin::DWORD, standin::FILTER_STATE* state) {
  if (state == nullptr) return standin::E_POINTER;
  *state = State;
  return standin::S_OK;
}
standin::HRESULT D_CMemReader::SetSyncSource(standin::IReferenceClock*) { return standin::S_OK; }
standin::HRESULT D_CMemReader::GetClassID(standin::GUID* classId) {
  if (classId == nullptr) return standin::E_POINTER;
  *classId = standin::GUID{};
  return standin::S_OK;
}
standin::HRESULT D_CMemReader::EnumPins(standin::IEnumPins** pins) {
  if (pins == nullptr) return standin::E_POINTER;
  *pins = CreateSinglePinEnum(&Output);
  return *pins != nullptr ? standin::S_OK : standin::E_OUTOFMEMORY;
}
// The graph pointer is not kept, so no reference cycle can form.
standin::HRESULT D_CMemReader::JoinFilterGraph(standin::IFilterGraph*, standin::LPCWSTR) { return standin::S_OK; }

}  // namespace GameLib
