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
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CriticalSectionInfo* lock_;
};

std::int32_t AtomicAdd(std::int32_t* value, std::int32_t delta) {
  return std::atomic_ref<std::int32_t>(*value).fetch_add(delta) + delta;
}

}  // namespace

D_SoundConvertMFByteStream* D_SoundConvertMFByteStream::Create(const StreamData* source, std::int64_t length) {
  return new (std::nothrow) D_SoundConvertMFByteStream(source, length);
}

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
  Close();
  if (Attributes != nullptr) Attributes->Release();
  if (PendingResult != nullptr) PendingResult->Release();
  CritSect_Delete(&Lock);
}

standin::HRESULT D_SoundConvertMFByteStream::Initialize() {
  WakeEvent = standin::CreateEventW(nullptr, standin::FALSE, standin::FALSE, nullptr);
  if (WakeEvent == nullptr) return standin::E_FAIL;
  EndRequest = 0;
  ThreadEnded = 0;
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
    delete this;
    return 0;
  }
  return static_cast<standin::ULONG>(left);
}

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
  const std::int64_t at = ReadPendingFlag != 0 ? PendingPosition : Source->Functions.Tell(Source->Stream);
  *position = static_cast<standin::QWORD>(at < 0 ? 0 : at);
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(standin::QWORD position) {
  return Seek(standin::msoBegin, static_cast<standin::LONGLONG>(position), 0, nullptr);
}

standin::HRESULT D_SoundConvertMFByteStream::IsEndOfStream(standin::BOOL* endOfStream) {
  if (endOfStream == nullptr) return standin::E_INVALIDARG;
  Locked locked(&Lock);
  const std::int64_t at = ReadPendingFlag != 0 ? PendingPosition : Source->Functions.Tell(Source->Stream);
  *endOfStream = at >= Length ? standin::TRUE : standin::FALSE;
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::Read(standin::BYTE* buffer, standin::ULONG size, standin::ULONG* read) {
  Locked locked(&Lock);
  if (ReadPendingFlag != 0) return standin::E_FAIL;
  const std::size_t got = size == 0 ? 0 : Source->Functions.Read(buffer, 1, size, Source->Stream);
  if (read != nullptr) *read = static_cast<standin::ULONG>(got);
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::BeginRead(standin::BYTE* buffer, standin::ULONG size,
                                                       standin::IMFAsyncCallback* callback, standin::IUnknown* state) {
  Locked locked(&Lock);
  if (ReadPendingFlag != 0) return standin::E_FAIL;
  if (WinAPIData.MFCreateAsyncResultFunc == nullptr) return standin::E_FAIL;
  standin::IMFAsyncResult* result = nullptr;
  const standin::HRESULT made = WinAPIData.MFCreateAsyncResultFunc(nullptr, callback, state, &result);
  if (made != standin::S_OK) return made;
  PendingBuffer = buffer;
  PendingSize = size;
  PendingResult = result;
  ReadPendingFlag = 1;
  PendingPosition = Source->Functions.Tell(Source->Stream);
  PendingRead = 0;
  standin::SetEvent(WakeEvent);
  return standin::S_OK;
}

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
  if (origin != standin::msoBegin && origin != standin::msoCurrent) return standin::E_INVALIDARG;
  Locked locked(&Lock);
  if (ReadPendingFlag != 0) return standin::E_FAIL;
  Source->Functions.Seek(Source->Stream, offset, origin == standin::msoBegin ? kStreamSeekSet : kStreamSeekCurrent);
  if (position != nullptr) {
    const std::int64_t at = Source->Functions.Tell(Source->Stream);
    *position = static_cast<standin::QWORD>(at < 0 ? 0 : at);
  }
  return standin::S_OK;
}

standin::HRESULT D_SoundConvertMFByteStream::Flush() { return standin::E_NOTIMPL; }

standin::HRESULT D_SoundConvertMFByteStream::Close() {
  if (ThreadHandle != nullptr) {
    {
      Locked locked(&Lock);
      EndRequest = 1;
    }
    while (ThreadEnded == 0) standin::Sleep(2);
    standin::WaitForSingleObject(ThreadHandle, standin::INFINITE);
    standin::CloseHandle(ThreadHandle);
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

void D_SoundConvertMFByteStream::ReadThread() {
  for (;;) {
    standin::DWORD woken = standin::WAIT_TIMEOUT;
    while ((woken = standin::WaitForSingleObject(WakeEvent, 16)) != standin::WAIT_OBJECT_0) {
      if (EndRequest != 0) break;
    }
    CritSect_Lock(&Lock, __FILE__, __LINE__);
    if (woken != standin::WAIT_OBJECT_0 || EndRequest != 0 || ReadPendingFlag == 0) break;
    standin::BYTE* buffer = PendingBuffer;
    const standin::ULONG size = PendingSize;
    standin::IMFAsyncResult* result = PendingResult;
    result->AddRef();
    CritSect_Unlock(&Lock);

    const std::size_t got = size == 0 ? 0 : Source->Functions.Read(buffer, 1, size, Source->Stream);
    {
      Locked locked(&Lock);
      PendingRead = static_cast<standin::ULONG>(got);
    }
    if (WinAPIData.MFInvokeCallbackFunc != nullptr) WinAPIData.MFInvokeCallbackFunc(result);
    result->Release();
  }
  CritSect_Unlock(&Lock);
  ThreadEnded = 1;
}

}  // namespace GameLib
