// The converter's Media Foundation byte stream (see the header).
#include "DxUseCStrmBaseFilter.h"

#include <atomic>
#include <new>

#include "DxWinAPI.h"

namespace GameLib {

namespace {

// The lock of one call; the file and line go to the lock's record.
class Locked {
 public:
  explicit Locked(CriticalSectionInfo* lock) : lock_(lock) { CritSect_Lock(lock_, __FILE__, __LINE__); }
  ~Locked() { CritSect_Unlock(lock_); }
  // A copy would unlock the same lock a second time when it went out of scope, so copying is ruled
  // out.
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CriticalSectionInfo* lock_;
};

// Returns the value after the addition: fetch_add gives the old one, so adding delta again yields
// the new. A count of 1 with delta -1 returns 0, which is what Release tests for.
std::int32_t AtomicAdd(std::int32_t* value, std::int32_t delta) {
  return std::atomic_ref<std::int32_t>(*value).fetch_add(delta) + delta;
}

}  // namespace

// Returns null when memory runs out. The new stream holds one reference for the caller and has no
// read thread until Initialize succeeds.
D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const StreamData* source, std::int64_t length) {
  return new (std::nothrow) D_SoundConvertMFByteStream(source, length);
}

// Source is kept as a pointer, not copied, so the StreamData must outlive this object. Attributes
// stays null when the Media Foundation function is not loaded, and QueryInterface then refuses
// IMFAttributes.
D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const StreamData* source, std::int64_t length)
    : RefCount(1),
      ReadPendingFlag(0),
      PendingResult(nullptr),
      PendingBuffer(nullptr),
      PendingSize(0),
      PendingPosition(0),
      PendingRead(0),
      Source(source),
      Length(length),
      Attributes(nullptr),
      Lock{},
      ThreadHandle(nullptr),
      WakeEvent(nullptr),
      EndRequest(0),
      ThreadEnded(0) {
  if (WinAPIData.MFCreateAttributesFunc != nullptr) WinAPIData.MFCreateAttributesFunc(&Attributes, 0);
  CritSect_Init(&Lock);
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  // The read thread uses the lock, the pending result and the source, so it has to be gone before
  // anything below is released.
  Close();
  if (Attributes != nullptr) Attributes->Release();
  // Still set when a read was begun but EndRead was never called for it.
  if (PendingResult != nullptr) PendingResult->Release();
  CritSect_Delete(&Lock);
}

// Creates the wake event before the thread that waits on it, and undoes the event if the thread
// cannot start. On failure ThreadHandle stays null, so Close has nothing to do.
standin::HRESULT D_SoundConvertMFByteStream::Initialize() {
  // Auto-reset and initially unsignalled: each SetEvent from BeginRead lets one wait through and
  // the event then clears itself.
  WakeEvent = standin::CreateEventW(nullptr, standin::FALSE, standin::FALSE, nullptr);
  if (WakeEvent == nullptr) return standin::E_FAIL;
  // Cleared before the thread exists, because a value left from an earlier Close would make the
  // new thread end at once.
  EndRequest = 0;
  ThreadEnded = 0;
  // The thread gets a bare pointer without a reference of its own. This holds because the
  // destructor calls Close, which waits for the thread to finish.
  ThreadHandle = standin::CreateThread(nullptr, 0, &D_SoundConvertMFByteStream::ReadThreadProc, this, 0, nullptr);
  if (ThreadHandle == nullptr) {
    standin::CloseHandle(WakeEvent);
    WakeEvent = nullptr;
    return standin::E_FAIL;
  }
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return standin::E_INVALIDARG;
  if (iid == standin::IID_IMFByteStream || iid == standin::IID_IUnknown) {
    AddRef();
    *object = static_cast<standin::IMFByteStream*>(this);
    return standin::S_OK;
  }
  // The attribute store is a separate object with its own count, so the reference is taken on it
  // and not on the stream.
  if (iid == standin::IID_IMFAttributes && Attributes != nullptr) {
    Attributes->AddRef();
    *object = Attributes;
    return standin::S_OK;
  }
  *object = nullptr;
  return standin::E_NOINTERFACE;
}

standin::ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<standin::ULONG>(AtomicAdd(&RefCount, 1)); }

standin::ULONG D_SoundConvertMFByteStream::Release() {
  const std::int32_t left = AtomicAdd(&RefCount, -1);
  if (left == 0) {
    // Held at 1 while it is destroyed, so that calls made by the teardown
    // cannot destroy it a second time.
    RefCount = 1;
    // The count left is a local and nothing after the delete touches a member.
    delete this;
    return 0;
  }
  return static_cast<standin::ULONG>(left);
}

// Readable and seekable only, which matches the write methods and SetLength answering E_NOTIMPL.
standin::HRESULT D_SoundConvertMFByteStream::GetCapabilities(standin::DWORD* capabilities) {
  if (capabilities == nullptr) return standin::E_INVALIDARG;
  *capabilities = standin::MFBYTESTREAM_IS_READABLE | standin::MFBYTESTREAM_IS_SEEKABLE;
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::GetLength(standin::QWORD* length) {
  if (length == nullptr) return standin::E_INVALIDARG;
  *length = static_cast<standin::QWORD>(Length);
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::SetLength(standin::QWORD) { return standin::E_NOTIMPL; }

// While a read is pending the read thread owns the stream, so the position
// is the one the read started from rather than a call on the stream.
standin::HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(standin::QWORD* position) {
  if (position == nullptr) return standin::E_INVALIDARG;
  Locked locked(&Lock);
  // Tell can give a negative value; it is reported as 0 below, since the cast to an unsigned QWORD
  // would turn -1 into a huge position.
  const std::int64_t at = ReadPendingFlag != 0 ? PendingPosition : Source->Functions.Tell(Source->Stream);
  *position = static_cast<standin::QWORD>(at < 0 ? 0 : at);
  return standin::S_OK;
}

// Goes through Seek, so it is likewise refused with E_FAIL while a read is pending.
standin::HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(standin::QWORD position) {
  return Seek(standin::msoBegin, static_cast<standin::LONGLONG>(position), 0, nullptr);
}

standin::HRESULT D_SoundConvertMFByteStream::IsEndOfStream(standin::BOOL* endOfStream) {
  if (endOfStream == nullptr) return standin::E_INVALIDARG;
  Locked locked(&Lock);
  // Compared with the Length given at construction: with a Length of 1000, position 999 is not the
  // end and 1000 is. During a pending read the answer is for the position before that read.
  const std::int64_t at = ReadPendingFlag != 0 ? PendingPosition : Source->Functions.Tell(Source->Stream);
  *endOfStream = at >= Length ? standin::TRUE : standin::FALSE;
  return standin::S_OK;
}

// Reads on the calling thread while holding the lock, and fails if an asynchronous read is
// outstanding, as both would move the same stream position. A short read still returns S_OK; the
// caller learns of it from the count.
standin::HRESULT D_SoundConvertMFByteStream::Read(standin::BYTE* buffer, standin::ULONG size, standin::ULONG* read) {
  Locked locked(&Lock);
  if (ReadPendingFlag != 0) return standin::E_FAIL;
  const std::size_t got = size == 0 ? 0 : Source->Functions.Read(buffer, 1, size, Source->Stream);
  if (read != nullptr) *read = static_cast<standin::ULONG>(got);
  return standin::S_OK;
}

// Hands the read to the read thread and returns at once. One read can be outstanding at a time:
// the pending flag stays set until EndRead, not just until the data has arrived. The buffer must
// stay valid until the callback.
standin::HRESULT D_SoundConvertMFByteStream::BeginRead(standin::BYTE* buffer, standin::ULONG size,
                                                       standin::IMFAsyncCallback* callback, standin::IUnknown* state) {
  Locked locked(&Lock);
  if (ReadPendingFlag != 0) return standin::E_FAIL;
  if (WinAPIData.MFCreateAsyncResultFunc == nullptr) return standin::E_FAIL;
  standin::IMFAsyncResult* result = nullptr;
  const standin::HRESULT made = WinAPIData.MFCreateAsyncResultFunc(nullptr, callback, state, &result);
  // Nothing has been stored yet, so a failure here leaves the stream ready for another read.
  if (made != standin::S_OK) return made;
  PendingBuffer = buffer;
  PendingSize = size;
  // Takes over the reference made by the create call; EndRead releases it, or the destructor if
  // EndRead never comes.
  PendingResult = result;
  ReadPendingFlag = 1;
  // Taken under the lock before the thread can start reading, so position queries have a steady
  // answer during the read.
  PendingPosition = Source->Functions.Tell(Source->Stream);
  PendingRead = 0;
  // The thread may wake right away but waits for the lock, so it sees the pending fields complete.
  standin::SetEvent(WakeEvent);
  return standin::S_OK;
}

// Closes the read that BeginRead opened and allows the next one. It does not wait for the data:
// the count is right once the callback has been invoked, because the read thread stores
// PendingRead before that. A result other than the pending one is refused.
standin::HRESULT D_SoundConvertMFByteStream::EndRead(standin::IMFAsyncResult* result, standin::ULONG* read) {
  Locked locked(&Lock);
  if (ReadPendingFlag == 0 || result != PendingResult) return standin::E_FAIL;
  if (read != nullptr) *read = PendingRead;
  PendingResult->Release();
  PendingResult = nullptr;
  ReadPendingFlag = 0;
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::Write(const standin::BYTE*, standin::ULONG, standin::ULONG*) {
  return standin::E_NOTIMPL;
}
standin::HRESULT D_SoundConvertMFByteStream::BeginWrite(const standin::BYTE*, standin::ULONG,
                                                        standin::IMFAsyncCallback*, standin::IUnknown*) {
  return standin::E_NOTIMPL;
}
standin::HRESULT D_SoundConvertMFByteStream::EndWrite(standin::IMFAsyncResult*, standin::ULONG*) {
  return standin::E_NOTIMPL;
}

// A seek while a read is pending is refused: the read thread owns the
// stream until the read ends, and reporting success without moving would
// let the caller read from the wrong place.
standin::HRESULT D_SoundConvertMFByteStream::Seek(standin::MFBYTESTREAM_SEEK_ORIGIN origin, standin::LONGLONG offset,
                                                  standin::DWORD, standin::QWORD* position) {
  // Checked before locking, as it depends on the arguments alone. SetCurrentPosition arrives here
  // with msoBegin, a relative move with msoCurrent.
  if (origin != standin::msoBegin && origin != standin::msoCurrent) return standin::E_INVALIDARG;
  Locked locked(&Lock);
  if (ReadPendingFlag != 0) return standin::E_FAIL;
  Source->Functions.Seek(Source->Stream, offset, origin == standin::msoBegin ? kStreamSeekSet : kStreamSeekCurrent);
  if (position != nullptr) {
    // Asked from the stream afterwards, so a relative seek reports the resulting absolute
    // position.
    const std::int64_t at = Source->Functions.Tell(Source->Stream);
    *position = static_cast<standin::QWORD>(at < 0 ? 0 : at);
  }
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::Flush() { return standin::E_NOTIMPL; }

// Stops the read thread and waits for it, including a source read already under way. A second call
// finds ThreadHandle null and does nothing, so the destructor can call it after an explicit Close.
standin::HRESULT D_SoundConvertMFByteStream::Close() {
  if (ThreadHandle != nullptr) {
    {
      Locked locked(&Lock);
      // The event is not signalled here; the thread notices the request at its next 16 ms timeout.
      EndRequest = 1;
    }
    while (ThreadEnded == 0) standin::Sleep(2);
    // ThreadEnded is set just before the thread function returns, so the handle is waited on as
    // well to be sure the thread has left this object's code.
    standin::WaitForSingleObject(ThreadHandle, standin::INFINITE);
    standin::CloseHandle(ThreadHandle);
    // Only now, since the thread waits on this event until it ends.
    standin::CloseHandle(WakeEvent);
    ThreadHandle = nullptr;
    WakeEvent = nullptr;
  }
  return standin::S_OK;
}

bool D_SoundConvertMFByteStream::ReadPending() {
  Locked locked(&Lock);
  return ReadPendingFlag != 0;
}

bool D_SoundConvertMFByteStream::ThreadRunning() { return ThreadHandle != nullptr && ThreadEnded == 0; }

standin::DWORD WINAPI D_SoundConvertMFByteStream::ReadThreadProc(void* parameter) {
  static_cast<D_SoundConvertMFByteStream*>(parameter)->ReadThread();
  return 0;
}

// Loop of the read thread: wait for BeginRead, copy the request under the lock, read without the
// lock, store the count, then invoke the callback. It ends when Close sets EndRequest.
void D_SoundConvertMFByteStream::ReadThread() {
  for (;;) {
    standin::DWORD woken = standin::WAIT_TIMEOUT;
    // Waits in slices of 16 ms so that EndRequest is looked at even when no read ever signals the
    // event.
    while ((woken = standin::WaitForSingleObject(WakeEvent, 16)) != standin::WAIT_OBJECT_0) {
      if (EndRequest != 0) break;
    }
    CritSect_Lock(&Lock, __FILE__, __LINE__);
    // Leaves the loop with the lock held; the unlock after the loop belongs to this path.
    if (woken != standin::WAIT_OBJECT_0 || EndRequest != 0 || ReadPendingFlag == 0) break;
    standin::BYTE* buffer = PendingBuffer;
    const standin::ULONG size = PendingSize;
    standin::IMFAsyncResult* result = PendingResult;
    // A reference for this thread: the callback may call EndRead, which drops the stream's own
    // reference while the result is still in use here.
    result->AddRef();
    CritSect_Unlock(&Lock);

    // Done without the lock so that position and end queries do not block on slow input. The
    // pending flag keeps Read, Seek and a second BeginRead off the stream meanwhile.
    const std::size_t got = size == 0 ? 0 : Source->Functions.Read(buffer, 1, size, Source->Stream);
    {
      Locked locked(&Lock);
      // Must be stored before the callback is invoked, as EndRead hands out this number.
      PendingRead = static_cast<standin::ULONG>(got);
    }
    if (WinAPIData.MFInvokeCallbackFunc != nullptr) WinAPIData.MFInvokeCallbackFunc(result);
    result->Release();
  }
  CritSect_Unlock(&Lock);
  // Set after the unlock: once Close sees it, the object and its lock may be destroyed, so the
  // thread must not touch them again.
  ThreadEnded = 1;
}

}  // namespace GameLib

// ---- The video renderer filter ---------------------------------------------------------------

#include <cstring>

#include "DxGraphicsDispatch.h"
#include "DxGraphicsFilter.h"
#include "DxMemory.h"

namespace GameLib {

namespace {

// Negative means no override, and the real shader model is asked for.
int g_shaderModelForTests = -1;

int ShaderModel() { return g_shaderModelForTests >= 0 ? g_shaderModelForTests : GetShaderModelVersion(); }

struct SubtypeCode {
  const standin::GUID* subtype;
  std::int32_t code;
};
// Maps each accepted subtype to its format code. CheckMediaType searches it in order, and a
// subtype not listed is refused.
constexpr SubtypeCode kSubtypes[] = {
    {&standin::MEDIASUBTYPE_RGB24, MovieRenderFormat_RGB24},   {&standin::MEDIASUBTYPE_RGB32, MovieRenderFormat_RGB32},
    {&standin::MEDIASUBTYPE_YV12, MovieRenderFormat_YV12},     {&standin::MEDIASUBTYPE_NV12, MovieRenderFormat_NV12},
    {&standin::MEDIASUBTYPE_YUY2, MovieRenderFormat_YUY2},     {&standin::MEDIASUBTYPE_UYVY, MovieRenderFormat_UYVY},
    {&standin::MEDIASUBTYPE_YVYU, MovieRenderFormat_YVYU},     {&standin::MEDIASUBTYPE_NV11, MovieRenderFormat_NV11},
    {&standin::MEDIASUBTYPE_RGB565, MovieRenderFormat_RGB565}, {&standin::MEDIASUBTYPE_RGB555, MovieRenderFormat_RGB555},
    {&standin::MEDIASUBTYPE_RGB8, MovieRenderFormat_RGB8},
};

// Relies on the YUV codes forming one unbroken run from YV12 to NV11 in the enumeration, with no
// RGB code among them.
bool IsYuv(std::int32_t code) { return code >= MovieRenderFormat_YV12 && code <= MovieRenderFormat_NV11; }

using YuvToImage = int (*)(const std::uint8_t*, int, int, BASEIMAGE*, YuvRange);
using YuvToPlanes = int (*)(const std::uint8_t*, int, int, std::uint8_t*, std::uint8_t*);
// Both tables are indexed by FormatCode - MovieRenderFormat_YV12, so their entries must stay in
// the order of the enumeration. A YUV format added to the run needs an entry in each.
constexpr YuvToImage kToImage[] = {YuvConv_YV12ToXRGB32, YuvConv_NV12ToXRGB32, YuvConv_YUY2ToXRGB32,
                                   YuvConv_UYVYToXRGB32, YuvConv_YVYUToXRGB32, YuvConv_NV11ToXRGB32};
constexpr YuvToPlanes kToPlanes[] = {YuvConv_YV12ToPlanes, YuvConv_NV12ToPlanes, YuvConv_YUY2ToPlanes,
                                     YuvConv_UYVYToPlanes, YuvConv_YVYUToPlanes, YuvConv_NV11ToPlanes};

}  // namespace

namespace {

// Enumerator over exactly one pin. It holds a reference on the pin, and the renderer's pin passes
// that on to its filter, so the filter outlives the enumerator.
class SinglePinEnum final : public standin::IEnumPins {
 public:
  explicit SinglePinEnum(standin::IPin* pin) : Pin(pin) { Pin->AddRef(); }
  ~SinglePinEnum() { Pin->Release(); }
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override {
    if (object == nullptr) return standin::E_POINTER;
    *object = nullptr;
    if (!(iid == standin::IID_IUnknown)) return standin::E_NOINTERFACE;
    AddRef();
    *object = this;
    return standin::S_OK;
  }
  standin::ULONG STDMETHODCALLTYPE AddRef() override { return ++Count; }
  standin::ULONG STDMETHODCALLTYPE Release() override {
    // The decrement's own result is used; reading the atomic again could see another thread's
    // change.
    const standin::ULONG left = --Count;
    if (left == 0) delete this;
    return left;
  }
  // Gives the pin once, then nothing until Reset. A first call asking for 3 pins stores one, sets
  // fetched to 1 and returns S_FALSE; asking for 1 returns S_OK, and the next such call S_FALSE
  // with 0.
  standin::HRESULT STDMETHODCALLTYPE Next(standin::ULONG count, standin::IPin** pins, standin::ULONG* fetched) override {
    if (pins == nullptr) return standin::E_POINTER;
    standin::ULONG given = 0;
    if (count > 0 && !Done) {
      // The caller owns this reference and must release the pin.
      Pin->AddRef();
      pins[0] = Pin;
      given = 1;
      Done = true;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? standin::S_OK : standin::S_FALSE;
  }
  standin::HRESULT STDMETHODCALLTYPE Reset() override {
    Done = false;
    return standin::S_OK;
  }

 private:
  standin::IPin* Pin;
  std::atomic<standin::ULONG> Count{1};
  bool Done = false;
};

}  // namespace

standin::IEnumPins* CreateSinglePinEnum(standin::IPin* pin) { return new (std::nothrow) SinglePinEnum(pin); }

// ---- The renderer's input pin ----------------------------------------------------------------

D_CRendererInputPin::~D_CRendererInputPin() { Forget(); }

standin::HRESULT D_CRendererInputPin::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return standin::E_POINTER;
  if (iid == standin::IID_IUnknown || iid == standin::IID_IPin) {
    *object = static_cast<standin::IPin*>(this);
  } else if (iid == standin::IID_IMemInputPin) {
    *object = static_cast<standin::IMemInputPin*>(this);
  } else {
    *object = nullptr;
    return standin::E_NOINTERFACE;
  }
  AddRef();
  return standin::S_OK;
}
// The pin is a member of its filter and cannot live apart from it, so its references are counted
// on the filter.
standin::ULONG D_CRendererInputPin::AddRef() { return Owner->AddRef(); }
standin::ULONG D_CRendererInputPin::Release() { return Owner->Release(); }

// The input pin does not start connections; the upstream output pin does, through
// ReceiveConnection.
standin::HRESULT D_CRendererInputPin::Connect(standin::IPin*, const standin::AM_MEDIA_TYPE*) {
  return standin::E_UNEXPECTED;
}

// Accepts one peer at a time. The pin is changed only after the filter has taken the type, so a
// refused connection leaves it unconnected.
standin::HRESULT D_CRendererInputPin::ReceiveConnection(standin::IPin* connector, const standin::AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return standin::E_POINTER;
  if (Peer != nullptr) return standin::VFW_E_ALREADY_CONNECTED;
  // The order matters: CheckMediaType stores the format code that SetMediaType then uses to lay
  // out the buffers.
  if (Owner->CheckMediaType(type) != standin::S_OK || Owner->SetMediaType(type) != standin::S_OK)
    return standin::VFW_E_TYPE_NOT_ACCEPTED;
  connector->AddRef();
  Peer = connector;
  // The structure is copied but its pointers belong to the connector, so pUnk is dropped and the
  // format block is kept as bytes in Format. A null pbFormat gives an empty Format whatever
  // cbFormat says.
  Type = *type;
  Type.pUnk = nullptr;
  Format.assign(type->pbFormat, type->pbFormat + (type->pbFormat != nullptr ? type->cbFormat : 0));
  Type.pbFormat = nullptr;
  return standin::S_OK;
}

void D_CRendererInputPin::Forget() {
  if (Peer != nullptr) Peer->Release();
  Peer = nullptr;
  Type = standin::AM_MEDIA_TYPE{};
  Format.clear();
}

standin::HRESULT D_CRendererInputPin::Disconnect() {
  if (Peer == nullptr) return standin::S_FALSE;
  Forget();
  return standin::S_OK;
}

standin::HRESULT D_CRendererInputPin::ConnectedTo(standin::IPin** pin) {
  if (pin == nullptr) return standin::E_POINTER;
  *pin = Peer;
  if (Peer == nullptr) return standin::VFW_E_NOT_CONNECTED;
  Peer->AddRef();
  return standin::S_OK;
}

// Hands out a copy of the connection's type with its own format block, which the caller frees with
// the COM task allocator.
standin::HRESULT D_CRendererInputPin::ConnectionMediaType(standin::AM_MEDIA_TYPE* type) {
  if (type == nullptr) return standin::E_POINTER;
  *type = standin::AM_MEDIA_TYPE{};
  if (Peer == nullptr) return standin::VFW_E_NOT_CONNECTED;
  *type = Type;
  // Stays 0 until the block is really there, so a type returned without a block never claims a
  // size for one.
  type->cbFormat = 0;
  if (!Format.empty() && WinAPIData.CoTaskMemAllocFunc != nullptr) {
    type->pbFormat = static_cast<standin::BYTE*>(WinAPIData.CoTaskMemAllocFunc(Format.size()));
    if (type->pbFormat == nullptr) return standin::E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, Format.data(), Format.size());
    type->cbFormat = static_cast<standin::ULONG>(Format.size());
  }
  return standin::S_OK;
}

standin::HRESULT D_CRendererInputPin::QueryDirection(standin::PIN_DIRECTION* direction) {
  if (direction == nullptr) return standin::E_POINTER;
  *direction = standin::PINDIR_INPUT;
  return standin::S_OK;
}

// Asks without keeping: the format code the check stores is put back.
standin::HRESULT D_CRendererInputPin::QueryAccept(const standin::AM_MEDIA_TYPE* type) {
  // Null for a renderer of another class, which has no FormatCode to put back.
  auto* movie = dynamic_cast<D_CMovieRender*>(Owner);
  const std::int32_t kept = movie != nullptr ? movie->FormatCode : 0;
  const bool accepted = Owner->CheckMediaType(type) == standin::S_OK;
  if (movie != nullptr) movie->FormatCode = kept;
  return accepted ? standin::S_OK : standin::S_FALSE;
}

standin::HRESULT D_CRendererInputPin::EndOfStream() { return standin::S_OK; }

// Samples are taken while paused as well as while running; only a stopped filter refuses them.
standin::HRESULT D_CRendererInputPin::Receive(standin::IMediaSample* sample) {
  if (Owner->FilterState() == standin::State_Stopped) return standin::VFW_E_WRONG_STATE;
  return Owner->DoRenderSample(sample);
}

// ---- The base renderer -----------------------------------------------------------------------

D_CBaseVideoRenderer::D_CBaseVideoRenderer(const standin::GUID& classId, standin::IUnknown* owner,
                                           standin::HRESULT* result)
    : ClassIdValue(classId), Owner(owner), RefCount(1), State(standin::State_Stopped), Input(this) {
  if (result != nullptr) *result = standin::S_OK;
}

D_CBaseVideoRenderer::~D_CBaseVideoRenderer() = default;

// The base takes any type; a renderer that needs buffers for the format overrides this.
standin::HRESULT D_CBaseVideoRenderer::SetMediaType(const standin::AM_MEDIA_TYPE*) { return standin::S_OK; }

standin::HRESULT D_CBaseVideoRenderer::QueryInterface(standin::REFIID iid, void** object) {
  if (object == nullptr) return standin::E_POINTER;
  if (iid == standin::IID_IUnknown || iid == standin::IID_IMediaFilter || iid == standin::IID_IBaseFilter) {
    AddRef();
    *object = static_cast<standin::IBaseFilter*>(this);
    return standin::S_OK;
  }
  *object = nullptr;
  return standin::E_NOINTERFACE;
}

// With an owner the references are counted there and RefCount is not used, so the filter does not
// delete itself in that case.
standin::ULONG D_CBaseVideoRenderer::AddRef() {
  if (Owner != nullptr) return Owner->AddRef();
  return ++RefCount;
}

standin::ULONG D_CBaseVideoRenderer::Release() {
  if (Owner != nullptr) return Owner->Release();
  const standin::ULONG left = --RefCount;
  if (left == 0) {
    // Held at 1 while the destructor runs, so nothing it calls destroys
    // the filter a second time.
    RefCount = 1;
    delete this;
  }
  // Held in a local, so it can be returned after the object is gone.
  return left;
}

standin::HRESULT D_CBaseVideoRenderer::Stop() {
  State = standin::State_Stopped;
  return standin::S_OK;
}
standin::HRESULT D_CBaseVideoRenderer::Pause() {
  State = standin::State_Paused;
  return standin::S_OK;
}
standin::HRESULT D_CBaseVideoRenderer::Run(standin::REFERENCE_TIME) {
  State = standin::State_Running;
  return standin::S_OK;
}
standin::HRESULT D_CBaseVideoRenderer::GetState(standin::DWORD, standin::FILTER_STATE* state) {
  if (state == nullptr) return standin::E_POINTER;
  *state = State;
  return standin::S_OK;
}
// The clock is ignored: samples are rendered as they arrive, without waiting for their time.
standin::HRESULT D_CBaseVideoRenderer::SetSyncSource(standin::IReferenceClock*) { return standin::S_OK; }
standin::HRESULT D_CBaseVideoRenderer::GetClassID(standin::GUID* classId) {
  if (classId == nullptr) return standin::E_POINTER;
  *classId = ClassIdValue;
  return standin::S_OK;
}
// The enumerator starts with one reference, which passes to the caller.
standin::HRESULT D_CBaseVideoRenderer::EnumPins(standin::IEnumPins** pins) {
  if (pins == nullptr) return standin::E_POINTER;
  *pins = CreateSinglePinEnum(&Input);
  return *pins != nullptr ? standin::S_OK : standin::E_OUTOFMEMORY;
}
standin::HRESULT D_CBaseVideoRenderer::JoinFilterGraph(standin::IFilterGraph*, standin::LPCWSTR) {
  return standin::S_OK;
}

D_CMovieRender* CreateMovieRenderFilter(standin::IUnknown* owner, standin::HRESULT* result) {
  return new (std::nothrow) D_CMovieRender(owner, result);
}

// A version of 0 or more replaces the real one from the next SetMediaType on; a negative one
// restores it. It applies to all filters at once.
void D_CMovieRender::SetShaderModelForTests(int version) { g_shaderModelForTests = version; }

D_CMovieRender::D_CMovieRender(standin::IUnknown* owner, standin::HRESULT* result)
    : D_CBaseVideoRenderer(standin::CLSID_MovieRenderer, owner, result),
      MediaTypeSet(0),
      PlanesUnavailable(0),
      ConvertedOnce(0),
      AlwaysConvert(0),
      YuvSource(0),
      Range(YuvRange::Studio),
      ConvertedImage(nullptr),
      FormatCode(0),
      Palette{},
      FrameBuffer(nullptr),
      PlaneBuffer(nullptr),
      UVPlane(nullptr),
      NewFrame(0),
      BottomUp(0),
      Width(0), Height(0), Pitch(0),
      YWidth(0), YHeight(0), YPitch(0),
      UVWidth(0), UVHeight(0), UVPitch(0),
      NewestTimed(0), NewestStart(0), NewestEnd(0),
      FrameLock{} {
  CritSect_Init(&FrameLock);
  if (result != nullptr) *result = standin::S_OK;
}

D_CMovieRender::~D_CMovieRender() {
  FreeBuffers();
  CritSect_Delete(&FrameLock);
}

// Callers hold FrameLock, except the destructor. UVPlane points into PlaneBuffer, so it is cleared
// and not freed.
void D_CMovieRender::FreeBuffers() {
  if (ConvertedImage != nullptr) {
    BaseImage_Free(ConvertedImage);
    delete ConvertedImage;
    ConvertedImage = nullptr;
  }
  DXFREE(FrameBuffer);
  DXFREE(PlaneBuffer);
  FrameBuffer = nullptr;
  PlaneBuffer = nullptr;
  UVPlane = nullptr;
}

// Accepts video with either video-info block and a listed subtype. On success it also stores
// FormatCode, which SetMediaType depends on; a refused type leaves the code as it was.
standin::HRESULT D_CMovieRender::CheckMediaType(const standin::AM_MEDIA_TYPE* type) {
  if (type == nullptr) return standin::E_POINTER;
  if (!(type->formattype == standin::FORMAT_VideoInfo) && !(type->formattype == standin::FORMAT_VideoInfo2))
    return standin::E_INVALIDARG;
  if (!(type->majortype == standin::MEDIATYPE_Video)) return standin::E_FAIL;
  for (const SubtypeCode& entry : kSubtypes) {
    if (type->subtype == *entry.subtype) {
      FormatCode = entry.code;
      return standin::S_OK;
    }
  }
  return standin::E_FAIL;
}

namespace {

// The bitmap header of either video-info block, the block's size (where an
// 8-bit palette would follow it) and the range its colour description
// gives. False for a block too short for its kind.
bool ReadVideoInfo(const standin::AM_MEDIA_TYPE& type, standin::BITMAPINFOHEADER* bitmap, std::size_t* blockBytes,
                   YuvRange* range) {
  *range = YuvRange::Studio;
  if (type.formattype == standin::FORMAT_VideoInfo2) {
    if (type.cbFormat < sizeof(standin::VIDEOINFOHEADER2)) return false;
    standin::VIDEOINFOHEADER2 info{};
    std::memcpy(&info, type.pbFormat, sizeof(info));
    *bitmap = info.bmiHeader;
    *blockBytes = sizeof(info);
    const standin::DWORD nominal =
        (info.dwControlFlags & standin::kControlFlagsNominalRangeMask) >> standin::kControlFlagsNominalRangeShift;
    // The range bits count only when the colour-info flag is set; otherwise the Studio default
    // stands.
    if ((info.dwControlFlags & standin::AMCONTROL_COLORINFO_PRESENT) != 0 &&
        nominal == standin::DXVA_NominalRange_0_255)
      *range = YuvRange::Full;
    return true;
  }
  if (type.cbFormat < sizeof(standin::VIDEOINFOHEADER)) return false;
  standin::VIDEOINFOHEADER info{};
  std::memcpy(&info, type.pbFormat, sizeof(info));
  *bitmap = info.bmiHeader;
  *blockBytes = sizeof(info);
  return true;
}

}  // namespace

// Lays out the buffers for a type that CheckMediaType has just accepted. Every check comes before
// the first change, so a refused type leaves the present buffers and sizes alone.
standin::HRESULT D_CMovieRender::SetMediaType(const standin::AM_MEDIA_TYPE* type) {
  if (type == nullptr || type->pbFormat == nullptr) return standin::E_POINTER;
  standin::BITMAPINFOHEADER bitmap{};
  std::size_t blockBytes = 0;
  YuvRange range = YuvRange::Studio;
  if (!ReadVideoInfo(*type, &bitmap, &blockBytes, &range)) return standin::E_POINTER;
  const std::int32_t width = bitmap.biWidth;
  const std::int64_t height = bitmap.biHeight;
  // Frames larger than any texture are refused rather than allocated.
  if (width <= 0 || height == 0 || width > 16384 || height > 16384 || height < -16384) return standin::E_INVALIDARG;
  // The YUV layouts share chroma between pixel pairs (quads for NV11) and
  // rows: sizes that split a pair are refused rather than read past.
  if (IsYuv(FormatCode) && (width % (FormatCode == MovieRenderFormat_NV11 ? 4 : 2) != 0 || height % 2 != 0))
    return standin::E_INVALIDARG;

  Locked hold(&FrameLock);
  // The allocation below fills only null pointers, so buffers of the old size must go first.
  FreeBuffers();
  Width = width;
  Height = static_cast<std::int32_t>(height < 0 ? -height : height);
  // A positive bitmap height means the rows come bottom first, a negative one top first. Frames
  // are stored top first either way.
  BottomUp = height > 0 ? 1 : 0;
  YuvSource = IsYuv(FormatCode) ? 1 : 0;
  Range = range;
  PlanesUnavailable = 0;
  YWidth = YHeight = YPitch = UVWidth = UVHeight = UVPitch = 0;
  switch (FormatCode) {
    // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels of RGB24 take 15 bytes and get a
    // pitch of 16. By the same rounding, 5 pixels of RGB565 take 12 and of RGB8 take 8.
    case MovieRenderFormat_RGB24: Pitch = (3 * Width + 3) / 4 * 4; break;
    case MovieRenderFormat_RGB32: Pitch = 4 * Width; break;
    case MovieRenderFormat_RGB565:
    case MovieRenderFormat_RGB555: Pitch = (2 * Width + 3) / 4 * 4; break;
    case MovieRenderFormat_RGB8: {
      Pitch = (Width + 3) / 4 * 4;
      // Cleared first, so entries missing from a short palette are zero and not left over from the
      // last type.
      std::memset(Palette, 0, sizeof(Palette));
      // The palette follows the header when the format block holds it.
      const std::size_t held = type->cbFormat - blockBytes;
      // The subtraction cannot wrap, as ReadVideoInfo refused blocks shorter than blockBytes. The
      // copy stops at whichever is smaller, the bytes present or the Palette array.
      std::memcpy(Palette, type->pbFormat + blockBytes, std::min(held, sizeof(Palette)));
      break;
    }
    default: {
      // YUV frames are converted to a 32-bit image stored top first, so the sign of the height is
      // ignored and the pitch is 4 bytes a pixel.
      BottomUp = 0;
      Pitch = 4 * Width;
      // Below 200 no plane buffer is made, and each frame is converted to the image instead.
      PlanesUnavailable = ShaderModel() < 200 ? 1 : 0;
      YWidth = Width;
      YHeight = Height;
      YPitch = Width;
      if (FormatCode == MovieRenderFormat_YV12 || FormatCode == MovieRenderFormat_NV12) {
        // Chroma is halved both ways with two bytes for each position: 640x480 gives a 320x240
        // plane with a pitch of 640.
        UVWidth = Width / 2;
        UVHeight = Height / 2;
        UVPitch = Width / 2 * 2;
      } else if (FormatCode == MovieRenderFormat_NV11) {
        // Chroma is quartered across and full height: 640x480 gives 160x480 with a pitch of 320.
        UVWidth = Width / 4;
        UVHeight = Height;
        UVPitch = 2 * (Width / 4);
      } else {
        // The packed formats halve chroma across only: 640x480 gives 320x480 with a pitch of 640.
        UVWidth = Width / 2;
        UVHeight = Height;
        UVPitch = 2 * (Width / 2);
      }
      break;
    }
  }
  MediaTypeSet = 1;
  // Needs MediaTypeSet and all the sizes above. A failed allocation is not reported here;
  // DoRenderSample tries it again.
  AllocateFrameBuffers();
  // The new buffers hold no frame yet, so both flags are cleared to keep the copy methods from
  // handing them out.
  NewFrame = 0;
  ConvertedOnce = 0;
  return standin::S_OK;
}

// Allocates only what is missing, so it can be called for every sample and retries what failed
// before. The caller holds FrameLock.
void D_CMovieRender::AllocateFrameBuffers() {
  if (MediaTypeSet == 0) return;
  if (YuvSource != 0 && ConvertedImage == nullptr) {
    auto* image = new (std::nothrow) BASEIMAGE{};
    // A nonzero result is a failure. The image is then left null, and DoRenderSample skips the
    // conversion.
    if (image != nullptr && BaseImage_CreateXRGB8(Width, Height, image) != 0) {
      delete image;
      image = nullptr;
    }
    ConvertedImage = image;
  }
  if (FrameBuffer == nullptr)
    FrameBuffer = static_cast<std::uint8_t*>(DXCALLOC(static_cast<std::size_t>(Pitch) * Height));
  if (YuvSource != 0 && PlanesUnavailable == 0 && PlaneBuffer == nullptr) {
    const std::size_t yBytes = static_cast<std::size_t>(YPitch) * YHeight;
    PlaneBuffer = static_cast<std::uint8_t*>(DXCALLOC(yBytes + static_cast<std::size_t>(UVPitch) * UVHeight));
    // One allocation holds both planes, with the chroma right after the luma bytes.
    UVPlane = PlaneBuffer != nullptr ? PlaneBuffer + yBytes : nullptr;
  }
}

// The fewest bytes a sample must hold for the current format. For 640x480, YV12, NV12 and NV11
// need 460800 and YUY2 needs 614400. The RGB formats use the padded pitch.
std::uint64_t D_CMovieRender::SampleBytes() const {
  const std::uint64_t w = static_cast<std::uint64_t>(Width);
  const std::uint64_t h = static_cast<std::uint64_t>(Height);
  switch (FormatCode) {
    case MovieRenderFormat_YV12: return w * h + 2 * (w / 2) * (h / 2);
    case MovieRenderFormat_NV12: return w * h + (h / 2) * w;
    case MovieRenderFormat_NV11: return w * h + h * (w / 2);
    case MovieRenderFormat_YUY2:
    case MovieRenderFormat_UYVY:
    case MovieRenderFormat_YVYU: return 2 * w * h;
    default: return static_cast<std::uint64_t>(Pitch) * h;
  }
}

// Stores one sample as the newest frame: as an image in FrameBuffer, as planes in PlaneBuffer, or
// both. Samples it cannot use are dropped with S_OK, so the stream goes on. FrameLock is held
// throughout, so a reader never sees half a frame.
standin::HRESULT D_CMovieRender::DoRenderSample(standin::IMediaSample* sample) {
  if (sample == nullptr) return standin::E_POINTER;
  Locked hold(&FrameLock);
  AllocateFrameBuffers();
  standin::BYTE* data = nullptr;
  if (MediaTypeSet == 0 || sample->GetPointer(&data) != standin::S_OK || data == nullptr) return standin::S_OK;
  // A sample shorter than its format would be read past its end: dropped.
  const standin::LONG length = sample->GetActualDataLength();
  if (length < 0 || static_cast<std::uint64_t>(length) < SampleBytes()) return standin::S_OK;

  bool rendered = false;
  // With planes available the image is made for the first frame only, unless AlwaysConvert is set,
  // which saves a conversion per frame. Without planes every sample goes this way, and so does
  // RGB, which never has planes.
  if (FrameBuffer != nullptr && (AlwaysConvert != 0 || PlaneBuffer == nullptr || ConvertedOnce == 0)) {
    const std::uint8_t* source = data;
    bool ready = true;
    if (YuvSource != 0) {
      // Zero means success. If the conversion fails, the old FrameBuffer contents and flags stay.
      ready = ConvertedImage != nullptr && kToImage[FormatCode - MovieRenderFormat_YV12](data, Width, Height,
                                                                                       ConvertedImage, Range) == 0;
      source = ready ? static_cast<const std::uint8_t*>(ConvertedImage->Pixels) : nullptr;
    }
    if (ready) {
      if (BottomUp != 0) {
        // Turns the rows over: with a height of 4, source row 0 lands in row 3. Only RGB gets
        // here, so the source pitch equals Pitch.
        for (int row = 0; row < Height; ++row)
          std::memcpy(FrameBuffer + static_cast<std::size_t>(Height - 1 - row) * Pitch,
                      source + static_cast<std::size_t>(row) * Pitch, static_cast<std::size_t>(Pitch));
      } else if (YuvSource != 0 && ConvertedImage->Pitch != Pitch) {
        // The image has its own row length, so the rows are copied singly, each source step using
        // the image's pitch.
        for (int row = 0; row < Height; ++row)
          std::memcpy(FrameBuffer + static_cast<std::size_t>(row) * Pitch,
                      source + static_cast<std::size_t>(row) * ConvertedImage->Pitch, static_cast<std::size_t>(Pitch));
      } else {
        std::memcpy(FrameBuffer, source, static_cast<std::size_t>(Pitch) * Height);
      }
      // Stays set until the next SetMediaType and tells CopyFrameLocked that FrameBuffer holds a
      // real frame.
      ConvertedOnce = 1;
      NewFrame = 1;
      rendered = true;
    }
  }
  if (PlaneBuffer != nullptr) {
    kToPlanes[FormatCode - MovieRenderFormat_YV12](data, YWidth, YHeight, PlaneBuffer, UVPlane);
    NewFrame = 1;
    rendered = true;
  }
  standin::LONGLONG start = 0;
  standin::LONGLONG end = 0;
  // The time is taken only from a sample that was stored. One without a time leaves the previous
  // time in place.
  if (rendered && sample->GetTime(&start, &end) == standin::S_OK) {
    NewestTimed = 1;
    NewestStart = start;
    NewestEnd = end;
  }
  return standin::S_OK;
}

// The caller holds FrameLock and supplies Height rows of pitch bytes each. It neither checks nor
// clears NewFrame; the public methods do that.
bool D_CMovieRender::CopyFrameLocked(void* pixels, int pitch) {
  if (FrameBuffer == nullptr || ConvertedOnce == 0) return false;
  // The shorter row length wins, so neither buffer is overrun: a stored pitch of 16 copies 16
  // bytes into rows of 20, and 12 into rows of 12.
  const int bytes = std::min(pitch, Pitch);
  for (int row = 0; row < Height; ++row)
    std::memcpy(static_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(row) * pitch,
                FrameBuffer + static_cast<std::size_t>(row) * Pitch, static_cast<std::size_t>(bytes));
  return true;
}

// The caller holds FrameLock. Both targets must use the pitches and heights that GetPlaneSizes
// reports, as each plane is copied as one block.
bool D_CMovieRender::CopyPlanesLocked(std::uint8_t* y, std::uint8_t* uv) {
  if (PlaneBuffer == nullptr) return false;
  std::memcpy(y, PlaneBuffer, static_cast<std::size_t>(YPitch) * YHeight);
  std::memcpy(uv, UVPlane, static_cast<std::size_t>(UVPitch) * UVHeight);
  return true;
}

// Copies the stored image whether or not it is new, and counts as taking the frame, so NewFrame is
// cleared.
bool D_CMovieRender::CopyFrame(void* pixels, int pitch) {
  Locked hold(&FrameLock);
  if (!CopyFrameLocked(pixels, pitch)) return false;
  NewFrame = 0;
  return true;
}

// Takes the newest frame once, as image and planes under one lock, so no sample can come in
// between. Null y or uv asks for the image alone.
bool D_CMovieRender::TakeNewFrame(void* pixels, int pitch, std::uint8_t* y, std::uint8_t* uv, bool* planesTaken) {
  if (planesTaken != nullptr) *planesTaken = false;
  Locked hold(&FrameLock);
  if (NewFrame == 0) return false;
  const bool image = CopyFrameLocked(pixels, pitch);
  const bool planes = y != nullptr && uv != nullptr && CopyPlanesLocked(y, uv);
  // Nothing was copied, so NewFrame stays set and the frame can still be taken later.
  if (!image && !planes) return false;
  if (planesTaken != nullptr) *planesTaken = planes;
  NewFrame = 0;
  return true;
}

// Unlike CopyFrame it gives only a frame not yet taken; a second call without a new sample returns
// false.
bool D_CMovieRender::CopyPlanes(std::uint8_t* y, std::uint8_t* uv) {
  Locked hold(&FrameLock);
  if (NewFrame == 0 || !CopyPlanesLocked(y, uv)) return false;
  NewFrame = 0;
  return true;
}

// False when no planes are kept, as with RGB. The plane pointers are null: this gives the sizes
// for buffers that the caller provides.
bool D_CMovieRender::GetPlaneSizes(MoviePlanes* sizes) {
  Locked hold(&FrameLock);
  if (PlaneBuffer == nullptr) return false;
  *sizes = MoviePlanes{nullptr, YPitch, YWidth, YHeight, nullptr, UVPitch, UVWidth, UVHeight};
  return true;
}

// The outputs are written even when it returns false, so they count only with a true result.
bool D_CMovieRender::NewestFrameTime(standin::LONGLONG* start, standin::LONGLONG* end) {
  Locked hold(&FrameLock);
  *start = NewestStart;
  *end = NewestEnd;
  return NewestTimed != 0;
}

// Only the flag is cleared; the old start and end remain but are reported as not valid until
// another timed sample is stored.
void D_CMovieRender::ForgetNewestFrameTime() {
  Locked hold(&FrameLock);
  NewestTimed = 0;
}

// Reads and clears the flag in one locked step. After it, TakeNewFrame and CopyPlanes return false
// until the next sample, while CopyFrame still works.
bool D_CMovieRender::TakeNewFrameFlag() {
  Locked hold(&FrameLock);
  const bool set = NewFrame != 0;
  NewFrame = 0;
  return set;
}

}  // namespace GameLib
