// D_SoundConvertMFByteStream hands Media Foundation the converter's input
// through the converter's own stream functions, so that sounds inside an
// archive or in memory decode just as plain files do.
//
// A thread of the object's own performs the asynchronous reads
// (BeginRead/EndRead). Calls on the stream and the bookkeeping of the
// outstanding read happen under one lock; the thread alone reads without
// it, and while a read is outstanding the other readers and seeks are
// turned away, so the stream is never used from two places at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "DxFile.h"
#include "DxThread.h"
#include "standin/mfobjects.h"

namespace GameLib {

class D_SoundConvertMFByteStream : public standin::IMFByteStream {
 public:
  // A new stream with a reference count of 1, or null when memory runs out.
  // `source` (the functions and their stream value) is not copied and must
  // outlive the object; `length` is fixed for its life.
  static D_SoundConvertMFByteStream* Create(const StreamData* source, std::int64_t length);

  // Makes the wake event and starts the read thread: S_OK or E_FAIL.
  standin::HRESULT Initialize();

  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override;
  standin::ULONG STDMETHODCALLTYPE AddRef() override;
  standin::ULONG STDMETHODCALLTYPE Release() override;
  standin::HRESULT STDMETHODCALLTYPE GetCapabilities(standin::DWORD* capabilities) override;
  standin::HRESULT STDMETHODCALLTYPE GetLength(standin::QWORD* length) override;
  standin::HRESULT STDMETHODCALLTYPE SetLength(standin::QWORD length) override;
  standin::HRESULT STDMETHODCALLTYPE GetCurrentPosition(standin::QWORD* position) override;
  standin::HRESULT STDMETHODCALLTYPE SetCurrentPosition(standin::QWORD position) override;
  standin::HRESULT STDMETHODCALLTYPE IsEndOfStream(standin::BOOL* endOfStream) override;
  standin::HRESULT STDMETHODCALLTYPE Read(standin::BYTE* buffer, standin::ULONG size, standin::ULONG* read) override;
  standin::HRESULT STDMETHODCALLTYPE BeginRead(standin::BYTE* buffer, standin::ULONG size,
                                               standin::IMFAsyncCallback* callback, standin::IUnknown* state) override;
  standin::HRESULT STDMETHODCALLTYPE EndRead(standin::IMFAsyncResult* result, standin::ULONG* read) override;
  standin::HRESULT STDMETHODCALLTYPE Write(const standin::BYTE* buffer, standin::ULONG size,
                                           standin::ULONG* written) override;
  standin::HRESULT STDMETHODCALLTYPE BeginWrite(const standin::BYTE* buffer, standin::ULONG size,
                                                standin::IMFAsyncCallback* callback, standin::IUnknown* state) override;
  standin::HRESULT STDMETHODCALLTYPE EndWrite(standin::IMFAsyncResult* result, standin::ULONG* written) override;
  standin::HRESULT STDMETHODCALLTYPE Seek(standin::MFBYTESTREAM_SEEK_ORIGIN origin, standin::LONGLONG offset,
                                          standin::DWORD flags, standin::QWORD* position) override;
  standin::HRESULT STDMETHODCALLTYPE Flush() override;
  standin::HRESULT STDMETHODCALLTYPE Close() override;
  virtual ~D_SoundConvertMFByteStream();

  // For tests: whether a read is pending, and whether the read thread runs.
  bool ReadPending();
  bool ThreadRunning();

 private:
  D_SoundConvertMFByteStream(const StreamData* source, std::int64_t length);
  static standin::DWORD WINAPI ReadThreadProc(void* parameter);
  void ReadThread();

  std::int32_t RefCount;
  std::int32_t ReadPendingFlag;
  standin::IMFAsyncResult* PendingResult;
  standin::BYTE* PendingBuffer;
  standin::ULONG PendingSize;
  std::int64_t PendingPosition;
  standin::ULONG PendingRead;
  const StreamData* Source;
  std::int64_t Length;
  standin::IMFAttributes* Attributes;
  CriticalSectionInfo Lock;
  standin::HANDLE ThreadHandle;
  standin::HANDLE WakeEvent;
  std::atomic<std::int32_t> EndRequest;
  std::atomic<std::int32_t> ThreadEnded;
};

}  // namespace GameLib
