// The plain Media Foundation objects of the stand-in: an attribute store
// that media types and samples share, a memory buffer and an asynchronous
// result. Internal to the Media Foundation modules.
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "Audio/ComObject.h"
#include "standin/mfobjects.h"

namespace standin::mf {

// The stand-in's one reference-counting base for COM objects.
template <typename Interface>
using RefCounted = ComObject<Interface>;

// Orders keys by their 16 raw bytes, which is all std::map needs: two keys count as the same entry
// exactly when every byte matches. The order itself carries no meaning, so nothing should rely on
// the sequence in which the map holds its items.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The attribute store: 32- and 64-bit integers, doubles, identifiers and
// byte blobs under identifier keys. Strings, objects and variants are not
// kept (E_NOTIMPL).
template <typename Interface>
class Attributes : public RefCounted<Interface> {
 public:
  using Value = std::variant<UINT32, UINT64, double, GUID, std::vector<UINT8>>;

  // Answer receives the identifiers this object responds to. MediaType and Sample override this
  // method to add their own interface; a class that does not, such as AttributeStore, answers to
  // these two.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return this->Answer(iid, {IID_IUnknown, IID_IMFAttributes}, object);
  }
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    std::lock_guard guard(lock_);
    const auto it = items_.find(key);
    if (it == items_.end()) return MF_E_ATTRIBUTENOTFOUND;
    // The entries stand in the order of the alternatives of Value, because index() picks among
    // them: a stored double has index 2 and so gives MF_ATTRIBUTE_DOUBLE. An alternative added to
    // or moved in Value needs the same change here.
    static constexpr MF_ATTRIBUTE_TYPE kTypes[] = {MF_ATTRIBUTE_UINT32, MF_ATTRIBUTE_UINT64, MF_ATTRIBUTE_DOUBLE,
                                                   MF_ATTRIBUTE_GUID, MF_ATTRIBUTE_BLOB};
    // A null type is accepted, so a caller can use this method just to ask whether the key exists.
    if (type != nullptr) *type = kTypes[it->second.index()];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID, REFPROPVARIANT, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes*, MF_ATTRIBUTES_MATCH_TYPE, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return Get(key, value); }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return Get(key, value); }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return Get(key, value); }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return Get(key, value); }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID, LPWSTR, UINT32, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID, LPWSTR*, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override {
    std::vector<UINT8> blob;
    const HRESULT result = Get(key, &blob);
    if (result == S_OK && size != nullptr) *size = static_cast<UINT32>(blob.size());
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) override {
    std::vector<UINT8> blob;
    const HRESULT result = Get(key, &blob);
    if (result != S_OK) return result;
    // A 12-byte blob read with a size of 8 fails here before anything is written, and blobSize
    // stays untouched too; GetBlobSize is the way to learn the size first. A null buffer passes
    // only when the blob is empty.
    if (blob.size() > size || (buffer == nullptr && !blob.empty())) return E_NOT_SUFFICIENT_BUFFER;
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!blob.empty()) std::memcpy(buffer, blob.data(), blob.size());
    if (blobSize != nullptr) *blobSize = static_cast<UINT32>(blob.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID, UINT8**, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
  // Deleting a key that is not there also succeeds.
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override {
    std::lock_guard guard(lock_);
    items_.erase(key);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override {
    std::lock_guard guard(lock_);
    items_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override { return Set(key, value); }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return Set(key, value); }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return Set(key, value); }
  // REFGUID is a reference, so the explicit GUID makes a copy for the store to keep.
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return Set(key, GUID(value)); }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    if (buffer == nullptr && size != 0) return E_POINTER;
    // A size of zero still stores an entry, an empty blob, so the key is found afterwards. The
    // pointer is not read in that case and may be null.
    return Set(key, size == 0 ? std::vector<UINT8>() : std::vector<UINT8>(buffer, buffer + size));
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID, IUnknown*) override { return E_NOTIMPL; }
  // Keeps the mutex held after returning, so other threads wait in every method that takes it
  // until UnlockStore. The same thread must make the matching UnlockStore call, once for each
  // LockStore.
  HRESULT STDMETHODCALLTYPE LockStore() override {
    lock_.lock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockStore() override {
    lock_.unlock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard guard(lock_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32, GUID*, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes*) override { return E_NOTIMPL; }

 protected:
  // Shared by the typed getters. T must be exactly the alternative that was stored, with no
  // conversion between numbers: a key written by SetUINT32 and read by GetUINT64 gives
  // MF_E_INVALIDTYPE, while a missing key gives MF_E_ATTRIBUTENOTFOUND. On either failure the
  // output keeps its old value.
  template <typename T>
  HRESULT Get(REFGUID key, T* value) {
    std::lock_guard guard(lock_);
    const auto it = items_.find(key);
    if (it == items_.end()) return MF_E_ATTRIBUTENOTFOUND;
    const T* held = std::get_if<T>(&it->second);
    if (held == nullptr) return MF_E_INVALIDTYPE;
    // The value is copied out under the lock, so the caller's copy does not change when the key is
    // set again. With a null value the call only checks presence and type.
    if (value != nullptr) *value = *held;
    return S_OK;
  }
  // The type of the argument selects the alternative, and with it the getter that can read the key
  // later. An existing entry is replaced even if it held another type.
  HRESULT Set(REFGUID key, Value value) {
    std::lock_guard guard(lock_);
    items_[key] = std::move(value);
    return S_OK;
  }

 private:
  // Recursive because a thread that has called LockStore goes on to call getters and setters,
  // which lock again; a plain mutex would deadlock there.
  std::recursive_mutex lock_;
  std::map<GUID, Value, GuidLess> items_;
};

class AttributeStore final : public Attributes<IMFAttributes> {};

class MediaType final : public Attributes<IMFMediaType> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IMFAttributes, IID_IMFMediaType}, object);
  }
  HRESULT STDMETHODCALLTYPE GetMajorType(GUID* majorType) override { return GetGUID(MF_MT_MAJOR_TYPE, majorType); }
  HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) override {
    if (compressed == nullptr) return E_POINTER;
    // FALSE needs a stored subtype equal to MFAudioFormat_PCM; when GetGUID fails because no
    // subtype was set, the answer is TRUE.
    GUID subtype{};
    *compressed = GetGUID(MF_MT_SUBTYPE, &subtype) == S_OK && subtype == MFAudioFormat_PCM ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRepresentation(GUID, LPVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID, LPVOID) override { return E_NOTIMPL; }
};

// A buffer in memory of a fixed capacity.
class MemoryBuffer final : public RefCounted<IMFMediaBuffer> {
 public:
  // The vector's size becomes the capacity, and the current length starts equal to it. length_
  // reads the member bytes_, not the moved-from parameter, which works because bytes_ is declared
  // first and so is initialised first.
  explicit MemoryBuffer(std::vector<BYTE> bytes) : bytes_(std::move(bytes)), length_(static_cast<DWORD>(bytes_.size())) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IMFMediaBuffer}, object);
  }
  // Hands out a pointer to the buffer's own storage, without a copy and without taking a mutex.
  // The pointer stays good as long as the object lives, since bytes_ is never resized, and Unlock
  // therefore has nothing to undo.
  HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = bytes_.data();
    if (maxLength != nullptr) *maxLength = static_cast<DWORD>(bytes_.size());
    if (currentLength != nullptr) *currentLength = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = length_;
    return S_OK;
  }
  // Changes only how many bytes count as used; the contents and the capacity stay as they are.
  // With a capacity of 100, a length of 100 is accepted and 101 is refused.
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) override {
    if (length > bytes_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
  DWORD length_;
};

// A sample of one buffer with its time and duration.
class Sample final : public Attributes<IMFSample> {
 public:
  // Takes over the caller's reference to the buffer instead of adding one, so a newly made buffer
  // can be passed straight in. The destructor releases it unconditionally, so the buffer must not
  // be null.
  Sample(IMFMediaBuffer* buffer, LONGLONG time, LONGLONG duration) : buffer_(buffer), time_(time), duration_(duration) {}
  ~Sample() override { buffer_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IMFAttributes, IID_IMFSample}, object);
  }
  HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* flags) override {
    if (flags == nullptr) return E_POINTER;
    *flags = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* time) override {
    if (time == nullptr) return E_POINTER;
    *time = time_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override {
    time_ = time;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    *duration = duration_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) override {
    duration_ = duration;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    return ConvertToContiguousBuffer(buffer);
  }
  // One buffer is contiguous already, so the sample's own buffer is returned rather than a copy,
  // and writes through it change the sample. The caller receives a reference and must release it.
  HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    buffer_->AddRef();
    *buffer = buffer_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveAllBuffers() override { return E_NOTIMPL; }
  // With a single buffer the total is that buffer's current length, not its capacity; the check
  // for a null length is left to the buffer.
  HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* length) override { return buffer_->GetCurrentLength(length); }
  HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer*) override { return E_NOTIMPL; }

 private:
  IMFMediaBuffer* buffer_;
  // Time and duration are in 100-ns units, so a frame at 30 per second lasts 333333.
  LONGLONG time_;
  LONGLONG duration_;
};

// The result of an asynchronous operation: the object it concerns, the
// callback to call when it is done and the caller's state.
class AsyncResult final : public RefCounted<IMFAsyncResult> {
 public:
  // Adds its own reference to each object, unlike Sample, so the caller keeps and still releases
  // those it holds. Any of the three may be null.
  AsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
      : object_(object), callback_(callback), state_(state) {
    if (object_ != nullptr) object_->AddRef();
    if (callback_ != nullptr) callback_->AddRef();
    if (state_ != nullptr) state_->AddRef();
  }
  ~AsyncResult() override {
    if (object_ != nullptr) object_->Release();
    if (callback_ != nullptr) callback_->Release();
    if (state_ != nullptr) state_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Answer(iid, {IID_IUnknown, IID_IMFAsyncResult}, object);
  }
  HRESULT STDMETHODCALLTYPE GetState(IUnknown** state) override {
    if (state == nullptr) return E_POINTER;
    // An operation started without a state reports E_POINTER as well, and the output is not
    // written.
    if (state_ == nullptr) return E_POINTER;
    state_->AddRef();
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStatus() override { return status_; }
  HRESULT STDMETHODCALLTYPE SetStatus(HRESULT status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObject(IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    if (object_ == nullptr) return E_POINTER;
    object_->AddRef();
    *object = object_;
    return S_OK;
  }
  // The pointer is borrowed: the caller must not release it, and it is good only while this result
  // lives. It is null when no state was given.
  IUnknown* STDMETHODCALLTYPE GetStateNoAddRef() override { return state_; }
  // Borrowed in the same way, and null when there is no callback to call.
  IMFAsyncCallback* Callback() const { return callback_; }

 private:
  IUnknown* object_;
  IMFAsyncCallback* callback_;
  IUnknown* state_;
  // The three pointers stay fixed from construction to destruction; the status is the one field
  // that changes, so it is atomic and can be set on one thread and read on another. Until
  // SetStatus is called it reads as success.
  std::atomic<HRESULT> status_{S_OK};
};

}  // namespace standin::mf
