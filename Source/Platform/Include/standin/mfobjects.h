// The Media Foundation interfaces that the sound converter uses, with the
// identifiers and flags it needs: attribute stores, media types, samples
// and their buffers, asynchronous results and callbacks, byte streams and
// the source reader. Methods keep their system order; the stand-in's
// modules answer E_NOTIMPL for the ones nothing here calls.
#pragma once

#include <cstdint>

#include "standin/ole32.h"
#include "standin/types.h"
#include "standin/winmm.h"

namespace standin {

using UINT8 = std::uint8_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using QWORD = std::uint64_t;
using MFTIME = LONGLONG;
using REFPROPVARIANT = const PROPVARIANT&;

// The values are the PROPVARIANT type tags themselves, so a type reported by GetItemType can be
// compared directly with the vt field of the PROPVARIANT that GetItem fills. Numbering these
// members independently would break that match.
enum MF_ATTRIBUTE_TYPE : std::int32_t {
  MF_ATTRIBUTE_UINT32 = VT_UI4,
  MF_ATTRIBUTE_UINT64 = VT_UI8,
  MF_ATTRIBUTE_DOUBLE = VT_R8,
  MF_ATTRIBUTE_GUID = VT_CLSID,
  MF_ATTRIBUTE_STRING = VT_LPWSTR,
  // The vector flag 0x1000 joined with the byte tag 0x11 gives 0x1011: a counted array of bytes,
  // which is a different tag from VT_BLOB.
  MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
  MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};
// Chooses whose keys Compare walks. With this store holding {A=1} and the other {A=1, B=2},
// OUR_ITEMS, INTERSECTION and SMALLER match, because only A is checked; THEIR_ITEMS and ALL_ITEMS
// do not, because B is missing here.
enum MF_ATTRIBUTES_MATCH_TYPE : std::int32_t {
  MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
  MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
  MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
  MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
  MF_ATTRIBUTES_MATCH_SMALLER = 4,
};

// Callers reach these methods by their position in the virtual table, so the declaration order is
// part of the binary contract. IMFMediaType and IMFSample derive from this class and append their
// own slots after these thirty, so inserting, removing or reordering a method here also shifts
// every method of those two.
class IMFAttributes : public IUnknown {
 public:
  // The value is a copy that belongs to the caller, who frees it with PropVariantClear; strings,
  // blobs and interface pointers would leak otherwise.
  virtual HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* other, MF_ATTRIBUTES_MATCH_TYPE type, BOOL* result) = 0;
  // The typed getters do not convert: a key stored as UINT64 fails here even if its value would
  // fit in 32 bits. A missing key gives MF_E_ATTRIBUTENOTFOUND, which callers often treat as "not
  // stated" rather than as an error.
  virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) = 0;
  // The length leaves out the terminating null, so a buffer for GetString needs one character
  // more: "abc" reports 3 and needs a size of 4.
  virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) = 0;
  // The size counts characters, not bytes, and includes room for the terminator; too small a
  // buffer gives E_NOT_SUFFICIENT_BUFFER.
  virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) = 0;
  // The callee allocates the string, and the caller releases it with CoTaskMemFree. The same holds
  // for GetAllocatedBlob.
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) = 0;
  // The pointer comes back with a reference added for the caller, who must release it.
  virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) = 0;
  // The store keeps its own reference to the object until the item is replaced or deleted, so an
  // object that in turn holds the store forms a cycle that neither side's Release ends.
  virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) = 0;
  // Keeps other threads out of the store until UnlockStore, so that a GetCount followed by a
  // GetItemByIndex loop sees one unchanging set of items. Each lock needs its matching unlock.
  virtual HRESULT STDMETHODCALLTYPE LockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) = 0;
  // The destination's earlier items are dropped first: this replaces its contents and does not
  // merge into them.
  virtual HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) = 0;

 protected:
  // Protected and not virtual on purpose: nobody can delete an object through the interface, so
  // its life ends only through Release, and no destructor entry enters the virtual table to push
  // later methods out of place. The other interfaces here follow the same pattern.
  ~IMFAttributes() = default;
};

class IMFMediaType : public IMFAttributes {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) = 0;
  // Types that differ give S_FALSE, which is still a success code, so testing with SUCCEEDED
  // cannot tell equal from unequal. Compare with S_OK, or read the flags to see which parts agree.
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* other, DWORD* flags) = 0;
  // The GUID is passed by value here and in FreeRepresentation, unlike the REFGUID parameters
  // elsewhere; changing it to a reference would alter the calling convention.
  virtual HRESULT STDMETHODCALLTYPE GetRepresentation(GUID representation, LPVOID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID representation, LPVOID value) = 0;

 protected:
  ~IMFMediaType() = default;
};

class IMFMediaBuffer : public IUnknown {
 public:
  // The pointer is valid only until the matching Unlock. maxLength is the capacity and
  // currentLength the part holding valid data, so readers stop at currentLength and writers at
  // maxLength.
  virtual HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* length) = 0;
  // Writing through the locked pointer does not change the valid length; the writer must set it
  // here, no higher than the capacity, or readers see the old amount.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) = 0;

 protected:
  ~IMFMediaBuffer() = default;
};

// A sample is an attribute store plus an ordered list of buffers with a time and duration, so one
// sample's data may be spread over several buffers.
class IMFSample : public IMFAttributes {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) = 0;
  // Times and durations count units of 100 nanoseconds: 10,000,000 is one second.
  virtual HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) = 0;
  // Several buffers are joined into one that takes their place in the sample; a single buffer is
  // handed back as it is. The caller releases the returned reference.
  virtual HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllBuffers() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* buffer) = 0;

 protected:
  ~IMFSample() = default;
};

class IMFAsyncCallback;

// Carries one asynchronous operation from its Begin call to its End call: the caller's state
// object, the outcome, and the object the operation worked on.
class IMFAsyncResult : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetState(IUnknown** state) = 0;
  // The return value is the outcome of the operation itself, not of this call, so a failure code
  // here means that the operation failed.
  virtual HRESULT STDMETHODCALLTYPE GetStatus() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStatus(HRESULT status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObject(IUnknown** object) = 0;
  // Returns a borrowed pointer, unlike GetState: the caller must not release it and may use it
  // only while the result is alive.
  virtual IUnknown* STDMETHODCALLTYPE GetStateNoAddRef() = 0;

 protected:
  ~IMFAsyncResult() = default;
};

// The caller of a Begin method implements this. Invoke normally runs on a work queue thread, so
// state it shares with other threads needs its own protection.
class IMFAsyncCallback : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) = 0;

 protected:
  ~IMFAsyncCallback() = default;
};

enum MFBYTESTREAM_SEEK_ORIGIN : std::int32_t {
  msoBegin = 0,
  msoCurrent = 1,
};
// Bits of the GetCapabilities mask, to be tested with &: a stream that can be read and seeked
// reports at least 0x1 | 0x4 = 0x5.
inline constexpr DWORD MFBYTESTREAM_IS_READABLE = 0x1;
inline constexpr DWORD MFBYTESTREAM_IS_SEEKABLE = 0x4;

class IMFByteStream : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLength(QWORD* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLength(QWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD position) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* endOfStream) = 0;
  // May deliver fewer bytes than asked for, so callers advance by the count in read; zero bytes
  // with success marks the end of the stream.
  virtual HRESULT STDMETHODCALLTYPE Read(BYTE* buffer, ULONG size, ULONG* read) = 0;
  // Returns before the data has arrived, so the buffer must stay alive and untouched until the
  // operation completes. The callback then receives a result carrying the same state, and passes
  // it to EndRead for the byte count.
  virtual HRESULT STDMETHODCALLTYPE BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                              IUnknown* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* result, ULONG* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const BYTE* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                               IUnknown* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult* result, ULONG* written) = 0;
  // The offset is signed, so msoCurrent can move backwards: from position 100, an offset of -20
  // leads to 80.
  virtual HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags,
                                         QWORD* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;

 protected:
  ~IMFByteStream() = default;
};

// Decodes a media source by streams: choose the streams, set the output type of each, then call
// ReadSample repeatedly until the stream flags report the end.
class IMFSourceReader : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD stream, BOOL* selected) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD stream, BOOL selected) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
  // The type may be partial, such as audio and PCM alone; GetCurrentMediaType afterwards returns
  // the complete one with rate, channels and sample size. The reserved pointer must be null.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
  // With GUID_NULL as the format, the position is a VT_I8 in units of 100 nanoseconds, so 30
  // seconds is 300,000,000. The reader may land on an earlier key frame; compare the sample
  // timestamps when the exact place matters.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID format, REFPROPVARIANT position) = 0;
  // Success does not promise a sample: at the end of the stream or in a gap, the pointer comes
  // back null. Check the stream flags and the pointer before use, and release each sample
  // received.
  virtual HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream,
                                               DWORD* streamFlags, LONGLONG* timestamp, IMFSample** sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush(DWORD stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD stream, REFGUID service, REFIID iid,
                                                        LPVOID* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD stream, REFGUID attribute,
                                                             PROPVARIANT* value) = 0;

 protected:
  ~IMFSourceReader() = default;
};

// Source reader stream numbers and the flags ReadSample reports.
inline constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
// These selectors sit at the top of the DWORD range so that they cannot be mistaken for real
// stream indexes, which count up from 0.
inline constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
inline constexpr DWORD MF_SOURCE_READER_ALL_STREAMS = 0xFFFFFFFE;
inline constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFF;
// The flags are bits that can arrive together, for example 0x2 | 0x20 = 0x22, so test them with &
// rather than ==.
inline constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
// After this flag the old format no longer holds: read GetCurrentMediaType again before
// interpreting further samples.
inline constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;

// The Win32 error 122 (0x7A) wrapped as an HRESULT. The cast is needed because the literal exceeds
// a signed 32-bit range; the result is negative, which is what FAILED tests.
inline constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
inline constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36B4u);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
inline constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);

// Attribute keys, media types and interface identifiers.
inline constexpr GUID MF_MT_MAJOR_TYPE = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
inline constexpr GUID MF_MT_SUBTYPE = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = {
    0x37e48bf5, 0x645e, 0x4c5b, {0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a}};
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = {
    0x5faeeae7, 0x0290, 0x4c31, {0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba}};
// For PCM this is the sample rate times the block alignment: 44,100 × 4 = 176,400.
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = {
    0x1aab75c8, 0xcfef, 0x451c, {0xab, 0x95, 0xac, 0x03, 0x4b, 0x8e, 0x17, 0x31}};
// For PCM, the bytes of one sample across all channels: 2 channels × 16 bits / 8 = 4. Buffers
// should be cut at multiples of it, or the channels fall out of step.
inline constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = {
    0x322de230, 0x9eeb, 0x43bd, {0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d}};
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = {
    0xf2deb57f, 0x40fa, 0x4764, {0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69}};
// A UINT64 in units of 100 nanoseconds, read through GetPresentationAttribute with
// MF_SOURCE_READER_MEDIASOURCE as the stream.
inline constexpr GUID MF_PD_DURATION = {0x6c990d33, 0xbb8e, 0x477a, {0x85, 0x98, 0x0d, 0x5d, 0x96, 0xfc, 0xd8, 0x8a}};
inline constexpr GUID MFMediaType_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The first field is the wave format tag, 1 for PCM; the remaining fields are the base shared by
// format GUIDs built from a tag or a four-character code.
inline constexpr GUID MFAudioFormat_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Video media types: the frame size and rate and the pixel aspect ratio are
// pairs packed as (first << 32) | second.
inline constexpr GUID MF_MT_FRAME_SIZE = {0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
// Numerator first, then denominator: 29.97 frames a second is (30000 << 32) | 1001, which keeps
// the rate exact. Check the denominator for zero before dividing.
inline constexpr GUID MF_MT_FRAME_RATE = {0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {
    0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
// Stored as a UINT32 but holds a signed number, so cast it to a 32-bit signed integer before use.
// A stride of -1280, for a bottom-up image, is stored as 0xFFFFFB00.
inline constexpr GUID MF_MT_DEFAULT_STRIDE = {
    0x644b4e48, 0x1e02, 0x4516, {0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {
    0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
// The sample range of a video type's YUV samples (a UINT32 of the values
// below); a type without it leaves the range unsaid.
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = {
    0xc21b8ee5, 0xb956, 0x4071, {0x8d, 0xaf, 0x32, 0x5e, 0xdf, 0x5c, 0xab, 0x11}};
inline constexpr UINT32 MFNominalRange_Unknown = 0;
inline constexpr UINT32 MFNominalRange_0_255 = 1;
// Luma runs from 16 for black to 235 for white, so conversion to full-range RGB must subtract 16
// and stretch by 255/219; treating such samples as 0 to 255 gives washed-out blacks and whites.
inline constexpr UINT32 MFNominalRange_16_235 = 2;
inline constexpr GUID MFMediaType_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Planar 4:2:0: the Y plane, then the U plane, then the V plane.
inline constexpr GUID MFVideoFormat_IYUV = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// QueryInterface compares these identifiers by value, so they must stay equal to the ones that the
// implementing and calling sides use.
inline constexpr IID IID_IMFAttributes = {0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
inline constexpr IID IID_IMFByteStream = {0xad4c1b00, 0x4bf7, 0x422f, {0x91, 0x75, 0x75, 0x66, 0x93, 0xd9, 0x13, 0x0d}};
inline constexpr IID IID_IMFMediaType = {0x44ae0fa8, 0xea31, 0x4109, {0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55}};
inline constexpr IID IID_IMFSample = {0xc40a00f2, 0xb93a, 0x4d80, {0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4}};
inline constexpr IID IID_IMFMediaBuffer = {0x045fa593, 0x8799, 0x42b8, {0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07}};
inline constexpr IID IID_IMFAsyncResult = {0xac6b7889, 0x0740, 0x4d51, {0x86, 0x19, 0x90, 0x59, 0x94, 0xa5, 0x5c, 0xc6}};
inline constexpr IID IID_IMFSourceReader = {0x70ae66f2, 0xc809, 0x4e4f, {0x89, 0x15, 0xbd, 0xcb, 0x40, 0x6b, 0x79, 0x93}};

}  // namespace standin
