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
#include <vector>

#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxMovie.h"
#include "DxThread.h"
#include "standin/dshow.h"
#include "standin/mfobjects.h"

namespace GameLib {

class D_SoundConvertMFByteStream : public standin::IMFByteStream {
 public:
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
  friend D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const StreamData* source, std::int64_t length);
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

// A new stream with a reference count of 1, or null when memory runs out.
// `source` (the functions and their stream value) is not copied and must
// outlive the object; `length` is fixed for its life.
D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const StreamData* source, std::int64_t length);

// ---- The video renderer filter ---------------------------------------------------------------

// A list of one pin, for a filter's EnumPins (one reference on the pin).
standin::IEnumPins* CreateSinglePinEnum(standin::IPin* pin);

class D_CBaseVideoRenderer;

// The renderer's input pin: a connection is taken when the renderer's
// CheckMediaType and SetMediaType accept its type, and each sample pushed
// to it goes to DoRenderSample. Its references are the renderer's.
class D_CRendererInputPin final : public standin::IPin, public standin::IMemInputPin {
 public:
  explicit D_CRendererInputPin(D_CBaseVideoRenderer* owner) : Owner(owner) {}
  ~D_CRendererInputPin();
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
  standin::HRESULT STDMETHODCALLTYPE Receive(standin::IMediaSample* sample) override;

 private:
  void Forget();
  D_CBaseVideoRenderer* Owner;
  standin::IPin* Peer = nullptr;  // one reference
  standin::AM_MEDIA_TYPE Type{};
  std::vector<standin::BYTE> Format;
};

// The part of the base renderer classes the movie renderer builds on: a
// reference-counted filter of a class identifier with one input pin, whose
// media type checks and sample handling the renderer supplies. The graph
// calls CheckMediaType, SetMediaType once the pins connect, then
// DoRenderSample for each sample on its streaming thread.
class D_CBaseVideoRenderer : public standin::IBaseFilter {
 public:
  D_CBaseVideoRenderer(const standin::GUID& classId, standin::IUnknown* owner, standin::HRESULT* result);
  virtual ~D_CBaseVideoRenderer();
  virtual standin::HRESULT CheckMediaType(const standin::AM_MEDIA_TYPE* mediaType) = 0;
  virtual standin::HRESULT SetMediaType(const standin::AM_MEDIA_TYPE* mediaType);
  virtual standin::HRESULT DoRenderSample(standin::IMediaSample* sample) = 0;

  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID iid, void** object) override;
  standin::ULONG STDMETHODCALLTYPE AddRef() override;
  // The release that reaches 0 destroys the filter, unless an owner holds
  // it: then the owner's count is released instead.
  standin::ULONG STDMETHODCALLTYPE Release() override;
  standin::HRESULT STDMETHODCALLTYPE Stop() override;
  standin::HRESULT STDMETHODCALLTYPE Pause() override;
  standin::HRESULT STDMETHODCALLTYPE Run(standin::REFERENCE_TIME start) override;
  standin::HRESULT STDMETHODCALLTYPE GetState(standin::DWORD milliseconds, standin::FILTER_STATE* state) override;
  standin::HRESULT STDMETHODCALLTYPE SetSyncSource(standin::IReferenceClock* clock) override;
  standin::HRESULT STDMETHODCALLTYPE GetClassID(standin::GUID* classId) override;
  standin::HRESULT STDMETHODCALLTYPE EnumPins(standin::IEnumPins** pins) override;
  standin::HRESULT STDMETHODCALLTYPE JoinFilterGraph(standin::IFilterGraph* graph, standin::LPCWSTR name) override;

  const standin::GUID& ClassId() const { return ClassIdValue; }
  standin::IPin* InputPin() { return &Input; }
  standin::FILTER_STATE FilterState() const { return State; }

 private:
  standin::GUID ClassIdValue;
  standin::IUnknown* Owner;
  std::atomic<standin::ULONG> RefCount;
  std::atomic<standin::FILTER_STATE> State;
  D_CRendererInputPin Input;
};

// Media type format codes of the movie renderer.
enum MovieRenderFormat : std::int32_t {
  MovieRenderFormat_RGB24 = 0,
  MovieRenderFormat_RGB32 = 1,
  MovieRenderFormat_YV12 = 2,
  MovieRenderFormat_NV12 = 3,
  MovieRenderFormat_YUY2 = 4,
  MovieRenderFormat_UYVY = 5,
  MovieRenderFormat_YVYU = 6,
  MovieRenderFormat_NV11 = 7,
  MovieRenderFormat_RGB565 = 8,
  MovieRenderFormat_RGB555 = 9,
  MovieRenderFormat_RGB8 = 10,
};

// Our renderer filter holds the most recent picture: RGB sources in their
// own pixel layout, YUV ones converted to 32-bit XRGB and, where the device
// can draw from YUV textures, split into luma and paired-chroma planes. It
// takes the first and the second video-info block; a second one that
// describes its colour gives the YUV samples' range (studio otherwise).
//
// The streaming thread writes frames under the frame lock; the game thread
// takes them with CopyFrame / CopyPlanes under the same lock, so it never
// reads a frame half written. The buffers are made at connection and live
// until the filter is destroyed.
class D_CMovieRender : public D_CBaseVideoRenderer {
 public:
  ~D_CMovieRender() override;
  standin::HRESULT SetMediaType(const standin::AM_MEDIA_TYPE* mediaType) override;
  standin::HRESULT DoRenderSample(standin::IMediaSample* sample) override;
  standin::HRESULT CheckMediaType(const standin::AM_MEDIA_TYPE* mediaType) override;
  // Makes the buffers the connected format needs and does not have yet.
  void AllocateFrameBuffers();

  // Copies the frame into `pixels` (Height rows of Pitch bytes, top row
  // first) and clears the new-frame flag. False when no frame was rendered.
  bool CopyFrame(void* pixels, int pitch);
  // Takes the frame that came since the last one was taken: the 32-bit
  // frame into `pixels` and, when `y` and `uv` are given and the renderer
  // splits planes, its planes too (setting `*planesTaken`). All of it
  // happens under one hold of the lock, so a frame that arrives meanwhile
  // is either taken whole or left for the next call, never taken as the
  // image alone with its planes lost. False when no new frame came.
  bool TakeNewFrame(void* pixels, int pitch, std::uint8_t* y = nullptr, std::uint8_t* uv = nullptr,
                    bool* planesTaken = nullptr);
  // Copies the Y and UV planes (their own pitches) and clears the new-frame
  // flag. False when there are no planes or no frame yet.
  bool CopyPlanes(std::uint8_t* y, std::uint8_t* uv);
  // The planes' sizes (UV width in pairs, pitches in bytes; no pointers),
  // read under the lock. False when the renderer splits no planes.
  bool GetPlaneSizes(MoviePlanes* sizes);
  bool TakeNewFrameFlag();
  // The start and end (media times, 100-ns units) of the newest picture
  // rendered; false before the first and since ForgetNewestFrameTime.
  bool NewestFrameTime(standin::LONGLONG* start, standin::LONGLONG* end);
  // After a seek the picture from before it no longer says where the movie
  // stands; the next picture rendered does again.
  void ForgetNewestFrameTime();
  // Tests stand in a device's shader model (-1: ask the graphics).
  static void SetShaderModelForTests(int version);

  std::int32_t MediaTypeSet;
  std::int32_t PlanesUnavailable;
  std::int32_t ConvertedOnce;
  std::int32_t AlwaysConvert;
  std::int32_t YuvSource;
  YuvRange Range;  // of the connected type's YUV samples
  BASEIMAGE* ConvertedImage;
  std::int32_t FormatCode;
  standin::RGBQUAD Palette[256];
  std::uint8_t* FrameBuffer;
  std::uint8_t* PlaneBuffer;
  std::uint8_t* UVPlane;
  std::int32_t NewFrame;
  std::int32_t BottomUp;
  std::int32_t Width, Height, Pitch;
  std::int32_t YWidth, YHeight, YPitch;
  std::int32_t UVWidth, UVHeight, UVPitch;
  std::int32_t NewestTimed;  // NewestStart and NewestEnd hold the newest picture's times
  standin::LONGLONG NewestStart, NewestEnd;

 private:
  friend D_CMovieRender* CreateMovieRenderFilter(standin::IUnknown* owner, standin::HRESULT* result);
  D_CMovieRender(standin::IUnknown* owner, standin::HRESULT* result);
  void FreeBuffers();
  // The copies behind the calls above, made with the frame lock held;
  // false when there is no frame or no planes to copy.
  bool CopyFrameLocked(void* pixels, int pitch);
  bool CopyPlanesLocked(std::uint8_t* y, std::uint8_t* uv);
  // Bytes a sample of the connected format holds.
  std::uint64_t SampleBytes() const;

  CriticalSectionInfo FrameLock;
};

// A new renderer, or null when memory runs out.
D_CMovieRender* CreateMovieRenderFilter(standin::IUnknown* owner, standin::HRESULT* result);

}  // namespace GameLib
