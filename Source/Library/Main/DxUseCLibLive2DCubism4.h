// The small part of the Live2D framework the library keeps: its string with
// cached character-code conversions, its vector, the JSON values with their
// shared static values and a reader for JSON documents, and the table that
// owns the ID strings. All memory comes from the library allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "DxMemory.h"
#include "DxThread.h"

namespace GameLib {

// ---- String ----------------------------------------------------------------------------------

inline constexpr int kCsmStringInlineBytes = 64;     // a text of up to 62 bytes stays inline
inline constexpr int kCsmStringInlineMaxLength = 62;
inline constexpr int kCsmStringCharCacheBytes = 64;
inline constexpr int kCsmStringWideCacheUnits = 128;

class D_csmString {
 public:
  D_csmString() = default;
  // An empty or null text gives the empty string; so does a text whose heap
  // copy cannot be allocated.
  explicit D_csmString(const char* text);
  D_csmString(const D_csmString&) = delete;
  D_csmString& operator=(const D_csmString&) = delete;
  // Takes the other's text and caches, leaving it empty (vector growth).
  D_csmString(D_csmString&& other) noexcept;
  virtual ~D_csmString();

  const char* GetRawString() const { return heapText != nullptr ? heapText : inlineText; }
  std::int32_t GetLength() const { return length; }
  std::int32_t GetHash() const { return hash; }

  char* heapText = nullptr;  // set only for texts past the inline limit
  std::int32_t length = 0;   // UTF-8 bytes before the zero
  std::int32_t hash = 0;
  char inlineText[kCsmStringInlineBytes] = {};
  struct CharCache {
    std::uint8_t valid = 0;
    char* heap = nullptr;
    std::int32_t length = 0;  // converted bytes, terminator not counted
    char inlineBuffer[kCsmStringCharCacheBytes] = {};
  } charCache;
  struct WideCache {
    std::uint8_t valid = 0;
    char16_t* heap = nullptr;
    std::int32_t length = 0;  // converted units, terminator not counted
    char16_t inlineBuffer[kCsmStringWideCacheUnits] = {};
  } wideCache;
};

// The hash of `length` bytes: from the terminator (index `length`, a zero)
// down to index 0, h = h * 31 + the byte as a signed value, with 32-bit
// wrap-around; -1 is stored as -2.
std::int32_t D_csmString_Hash(const char* text, std::int32_t length);
// 0, or -1 when the heap copy cannot be had (the string is then empty).
int D_csmString_AssignText(D_csmString* string, const char* text);
int D_csmString_AssignString(D_csmString* string, const D_csmString* source);
bool D_csmString_EqualsText(const D_csmString* string, const char* text);
bool D_csmString_EqualsString(const D_csmString* string, const D_csmString* other);
void D_csmString_Clear(D_csmString* string);
// The text in the library's current char-string (or wide) format, converted
// on first request and kept until the text changes. An empty text when the
// conversion fails.
const char* D_csmString_GetTextInCharFormat(D_csmString* string);
const char16_t* D_csmString_GetWideText(D_csmString* string);

// ---- Vector ----------------------------------------------------------------------------------

// A growable array on the library allocator. Elements are destroyed in place
// when the vector is cleared; an element type without a destructor of its
// own makes clearing a plain free of the array.
template <typename T>
class D_csmVector {
 public:
  D_csmVector() = default;
  D_csmVector(const D_csmVector&) = delete;
  D_csmVector& operator=(const D_csmVector&) = delete;
  virtual ~D_csmVector() { Clear(); }

  std::int32_t GetSize() const { return size; }
  T& operator[](std::int32_t index) { return ptr[index]; }
  const T& operator[](std::int32_t index) const { return ptr[index]; }

  // Appends a default-constructed element; null when memory is short.
  T* EmplaceBack() {
    if (size == capacity && !Grow()) return nullptr;
    T* element = ::new (static_cast<void*>(ptr + size)) T();
    ++size;
    return element;
  }
  bool PushBack(T value) {
    T* element = EmplaceBack();
    if (element == nullptr) return false;
    *element = std::move(value);
    return true;
  }
  void Clear() {
    for (std::int32_t i = 0; i < size; ++i) ptr[i].~T();
    if (ptr != nullptr) DXFREE(ptr);
    ptr = nullptr;
    size = 0;
    capacity = 0;
  }

  T* ptr = nullptr;
  std::int32_t size = 0;
  std::int32_t capacity = 0;

 private:
  bool Grow() {
    // Doubling from 8; the block size must fit the allocator's 32 bits.
    const std::uint64_t wanted = capacity == 0 ? 8u : static_cast<std::uint64_t>(capacity) * 2u;
    if (wanted > 0x7FFFFFFFu || wanted * sizeof(T) > 0xFFFFFFFFu) return false;
    T* block = static_cast<T*>(DXALLOC(wanted * sizeof(T)));
    if (block == nullptr) return false;
    for (std::int32_t i = 0; i < size; ++i) {
      ::new (static_cast<void*>(block + i)) T(std::move(ptr[i]));
      ptr[i].~T();
    }
    if (ptr != nullptr) DXFREE(ptr);
    ptr = block;
    capacity = static_cast<std::int32_t>(wanted);
    return true;
  }
};

// ---- JSON values -----------------------------------------------------------------------------

class D_JsonValue;
using D_JsonValueList = D_csmVector<D_JsonValue*>;

// The base of every JSON value. The answers of the base are those of a
// value of no particular kind: defaults, false, and the shared error value
// for look-ups.
class D_JsonValue {
 public:
  D_JsonValue() = default;
  D_JsonValue(const D_JsonValue&) = delete;
  D_JsonValue& operator=(const D_JsonValue&) = delete;
  virtual ~D_JsonValue() = default;

  // The value as text; both arguments are kept for callers and ignored.
  virtual const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) = 0;
  virtual const char* GetUtf8Text();
  virtual const char* GetTextInCharFormat();
  virtual const char16_t* GetWideText();
  virtual std::int32_t ToInt(std::int32_t defaultValue);
  virtual float ToFloat(float defaultValue);
  virtual bool ToBoolean(bool defaultValue);
  virtual std::int32_t GetSize();
  virtual D_JsonValueList* GetVector(D_JsonValueList* defaultValue);
  virtual D_JsonValue* GetMap(D_JsonValue* defaultValue);
  virtual const D_csmVector<D_csmString>* GetKeys();
  // Look-ups: the element at an index, the member of a key. A value that
  // holds neither answers with the shared error value.
  virtual D_JsonValue* Element(std::int32_t index);
  virtual D_JsonValue* Member(const D_csmString& key);
  virtual D_JsonValue* Member(const char* key);
  virtual bool IsError();
  virtual bool IsNull();
  virtual bool IsBool();
  virtual bool IsFloat();
  virtual bool IsString();
  virtual bool IsArray();
  virtual bool IsMap();
  virtual bool EqualsBool(bool value);
  virtual bool EqualsInt(std::int32_t value);
  virtual bool EqualsFloat(float value);
  virtual bool EqualsText(const char* text);
  virtual bool EqualsString(const D_csmString& text);
  // Static values are shared and never deleted by their holders.
  virtual bool IsStaticValue();
  virtual D_JsonValue* SetErrorText(const char* text);

  D_csmString text;

 protected:
  D_JsonValue* GetElementMismatch();
  D_JsonValue* GetMemberMismatch();
};

class D_JsonString : public D_JsonValue {
 public:
  D_JsonString() = default;
  explicit D_JsonString(const char* value) : D_JsonValue() { D_csmString_AssignText(&text, value); }
  const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) override;
  bool IsString() override { return true; }
  bool EqualsText(const char* value) override { return D_csmString_EqualsText(&text, value); }
  bool EqualsString(const D_csmString& value) override { return D_csmString_EqualsString(&text, &value); }
};

class D_JsonError : public D_JsonString {
 public:
  D_JsonError() = default;
  D_JsonError(const char* message, bool isStatic) : D_JsonString(message), staticFlag(isStatic ? 1 : 0) {}
  bool IsError() override { return true; }
  bool IsStaticValue() override { return staticFlag != 0; }
  D_JsonValue* SetErrorText(const char* message) override {
    D_csmString_AssignText(&text, message);
    return this;
  }
  std::uint8_t staticFlag = 0;
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(bool v) : value(v ? 1 : 0) {}
  const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) override;
  bool ToBoolean(bool) override { return value != 0; }
  bool IsBool() override { return true; }
  bool EqualsBool(bool v) override { return (value != 0) == v; }
  bool IsStaticValue() override { return true; }
  std::uint8_t value = 0;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) override;
  bool IsNull() override { return true; }
  bool IsStaticValue() override { return true; }
};

// The kinds only the reader makes: numbers, arrays and objects.
class D_JsonFloat : public D_JsonValue {
 public:
  const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) override;
  // Saturates at the int32 range; NaN cannot occur (the reader makes none).
  std::int32_t ToInt(std::int32_t defaultValue) override;
  float ToFloat(float) override { return static_cast<float>(value); }
  bool IsFloat() override { return true; }
  bool EqualsInt(std::int32_t v) override { return value == static_cast<double>(v); }
  bool EqualsFloat(float v) override { return static_cast<float>(value) == v; }
  double value = 0.0;
};

class D_JsonArray : public D_JsonValue {
 public:
  ~D_JsonArray() override;
  const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) override;
  std::int32_t GetSize() override { return elements.GetSize(); }
  D_JsonValueList* GetVector(D_JsonValueList*) override { return &elements; }
  // An index outside the array gives the shared error value.
  D_JsonValue* Element(std::int32_t index) override;
  bool IsArray() override { return true; }
  D_JsonValueList elements;
};

// An object keeps its members in document order; a key given twice keeps
// the later value.
class D_JsonMap : public D_JsonValue {
 public:
  ~D_JsonMap() override;
  const D_csmString& GetText(const D_csmString* defaultValue, std::int32_t indent) override;
  std::int32_t GetSize() override { return keys.GetSize(); }
  D_JsonValue* GetMap(D_JsonValue*) override { return this; }
  const D_csmVector<D_csmString>* GetKeys() override { return &keys; }
  // A missing key gives the shared null value.
  D_JsonValue* Member(const D_csmString& key) override;
  D_JsonValue* Member(const char* key) override;
  bool IsMap() override { return true; }
  D_csmVector<D_csmString> keys;
  D_JsonValueList values;  // values[i] belongs to keys[i]
};

// Destroys and frees a value unless it is a static one (null is allowed).
void Live2D_DeleteJsonValue(D_JsonValue* value);

// The shared static values: null until created.
struct Live2DJsonStaticValues {
  D_JsonBoolean* trueValue = nullptr;
  D_JsonBoolean* falseValue = nullptr;
  D_JsonError* errorValue = nullptr;
  D_JsonNullValue* nullValue = nullptr;
  D_csmVector<D_csmString>* emptyKeys = nullptr;
};
extern Live2DJsonStaticValues Live2D_JsonStatics;

void Live2D_CreateStaticJsonValues();
void Live2D_ReleaseStaticJsonValues();

// ---- JSON reader -----------------------------------------------------------------------------

inline constexpr int kLive2DJsonMaxDepth = 256;  // nested arrays and objects

struct Live2DJsonReadError {
  std::size_t offset = 0;        // byte of the document where reading stopped
  const char* message = nullptr; // what was wrong, in English
};

// Reads a JSON document (UTF-8, an optional byte-order mark, RFC 8259
// grammar). The literals true, false and null give the shared static values,
// which must exist. Returns the root value, or null with `error` filled when
// the document is damaged, nests deeper than the limit, or memory is short.
D_JsonValue* Live2D_ReadJson(const void* data, std::size_t size, Live2DJsonReadError* error);

// ---- ID table --------------------------------------------------------------------------------

inline constexpr int kLive2DIdTableSlots = 65536;

struct Live2DIdTable {
  D_csmString* slots[kLive2DIdTableSlots];
  std::int32_t count;
  CriticalSectionInfo lock;
};

// Null when memory is short.
Live2DIdTable* Live2D_CreateIdTable();
void Live2D_DestroyIdTable(Live2DIdTable* table);
// The table's string equal to `text`, added when missing; null when the
// table is full or memory is short.
const D_csmString* Live2D_GetId(Live2DIdTable* table, const char* text);

}  // namespace GameLib
