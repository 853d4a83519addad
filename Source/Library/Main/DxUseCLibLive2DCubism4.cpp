// The Live2D framework's string, JSON values, static values and ID table.
#include "DxUseCLibLive2DCubism4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DxChar.h"

namespace GameLib {

// ---- String ----------------------------------------------------------------------------------

namespace {

// Stores UTF-8 text inline or on the library heap, and builds JSON values and an ID table on that
// string. Assigning text drops the old text and both conversion caches, stores the new bytes and
// then sets the hash; the converting getters fill a cache on first request. JSON look-ups that
// find nothing answer with shared static objects. Those must be created before values are used and
// released only after the last JSON tree is gone, because deleting a tree asks its members whether
// they are static. The ID table hands out strings it owns, good until it is destroyed.
void DropCaches(D_csmString* string) {
  if (string->charCache.heap != nullptr) DXFREE(string->charCache.heap);
  if (string->wideCache.heap != nullptr) DXFREE(string->wideCache.heap);
  string->charCache.valid = 0;
  string->charCache.heap = nullptr;
  string->charCache.length = 0;
  std::memset(string->charCache.inlineBuffer, 0, sizeof string->charCache.inlineBuffer);
  string->wideCache.valid = 0;
  string->wideCache.heap = nullptr;
  string->wideCache.length = 0;
  std::memset(string->wideCache.inlineBuffer, 0, sizeof string->wideCache.inlineBuffer);
}

void DropText(D_csmString* string) {
  if (string->heapText != nullptr) DXFREE(string->heapText);
  string->heapText = nullptr;
  string->length = 0;
  string->hash = 0;
  // With heapText null, GetRawString falls back to this buffer, so it has to read as an empty
  // text.
  std::memset(string->inlineText, 0, sizeof string->inlineText);
}

// Stores `length` bytes of text (inline or on the heap); the hash is the
// caller's. -1 leaves the string empty.
int StoreText(D_csmString* string, const char* text, std::int32_t length) {
  // The old text goes first, so a failed allocation leaves a valid empty string with hash 0. For
  // the same reason `text` must not point into this string's own storage.
  DropText(string);
  DropCaches(string);
  if (length <= 0) return 0;
  // A text of 62 bytes takes 63 with its zero and stays inline; one of 63 bytes goes to a heap
  // block of 64.
  if (length > kCsmStringInlineMaxLength) {
    char* block = static_cast<char*>(DXALLOC(static_cast<std::uint32_t>(length) + 1u));
    if (block == nullptr) return -1;
    std::memcpy(block, text, static_cast<std::size_t>(length));
    block[length] = 0;
    string->heapText = block;
  } else {
    std::memcpy(string->inlineText, text, static_cast<std::size_t>(length));
    string->inlineText[length] = 0;
  }
  string->length = length;
  return 0;
}

}  // namespace

D_csmString::D_csmString(const char* text) { D_csmString_AssignText(this, text); }

D_csmString::D_csmString(D_csmString&& other) noexcept
    : heapText(other.heapText), length(other.length), hash(other.hash), charCache(other.charCache),
      wideCache(other.wideCache) {
  std::memcpy(inlineText, other.inlineText, sizeof inlineText);
  // The copied heap pointers now belong to this object. They must be null in the source before the
  // two drops below, which would otherwise free blocks still in use here.
  other.heapText = nullptr;
  other.charCache.heap = nullptr;
  other.wideCache.heap = nullptr;
  DropText(&other);
  DropCaches(&other);
}

D_csmString::~D_csmString() {
  DropText(this);
  DropCaches(this);
}

std::int32_t D_csmString_Hash(const char* text, std::int32_t length) {
  // Unsigned arithmetic gives the 32-bit wrap-around without overflow.
  std::uint32_t h = 0;
  // The first round handles the terminator and leaves h at 0. For "ab" the next two rounds give 98
  // and then 98 * 31 + 97 = 3135.
  for (std::int32_t i = length; i >= 0; --i) {
    // Bytes from 0x80 up count as negative, so 0xE3 adds -29 and not 227. Changing the signedness
    // would change the hash of non-ASCII text.
    const std::int8_t byte = i == length ? 0 : static_cast<std::int8_t>(text[i]);
    h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(byte));
  }
  const auto result = static_cast<std::int32_t>(h);
  return result == -1 ? -2 : result;
}

int D_csmString_AssignText(D_csmString* string, const char* text) {
  const std::int32_t length = text == nullptr ? 0 : Char_StrLength(CharFormat_Utf8, text);
  if (StoreText(string, text, length) < 0) return -1;
  // StoreText has reset the hash to 0, so it can only be set afterwards. D_csmString_EqualsString
  // relies on it matching the text.
  string->hash = length == 0 ? 0 : D_csmString_Hash(text, length);
  return 0;
}

int D_csmString_AssignString(D_csmString* string, const D_csmString* source) {
  // Without this test StoreText would free the source text before copying it.
  if (string == source) return 0;
  if (StoreText(string, source->GetRawString(), source->length) < 0) return -1;
  string->hash = source->hash;
  return 0;
}

bool D_csmString_EqualsText(const D_csmString* string, const char* text) {
  // Null counts as the empty text. It is not read below, because with length 0 the loop does not
  // run.
  const std::int32_t length = text == nullptr ? 0 : Char_StrLength(CharFormat_Utf8, text);
  if (length != string->length) return false;
  const char* own = string->GetRawString();
  for (std::int32_t i = length - 1; i >= 0; --i)
    if (own[i] != text[i]) return false;
  return true;
}

bool D_csmString_EqualsString(const D_csmString* string, const D_csmString* other) {
  // Different hashes settle the answer without reading the text. Equal hashes do not prove
  // equality, so the bytes are still compared.
  if (string->length != other->length || string->hash != other->hash) return false;
  const char* a = string->GetRawString();
  const char* b = other->GetRawString();
  for (std::int32_t i = string->length - 1; i >= 0; --i)
    if (a[i] != b[i]) return false;
  return true;
}

void D_csmString_Clear(D_csmString* string) {
  DropText(string);
  DropCaches(string);
}

const char* D_csmString_GetTextInCharFormat(D_csmString* string) {
  D_csmString::CharCache& cache = string->charCache;
  if (cache.valid == 0) {
    const CharCodeFormat format = GetCharCodeFormat();
    // The call with a null target only measures; the size it returns includes the terminator.
    const int needed =
        Char_ConvertString(string->GetRawString(), string->length, CharFormat_Utf8, nullptr, 0, format);
    // `valid` is still 0 here, so a failed conversion is tried again on the next request.
    if (needed <= 0) return "";
    char* target = cache.inlineBuffer;
    std::size_t targetSize = sizeof cache.inlineBuffer;
    if (needed >= kCsmStringCharCacheBytes) {
      cache.heap = static_cast<char*>(DXALLOC(needed));
      if (cache.heap == nullptr) return "";
      target = cache.heap;
      targetSize = static_cast<std::size_t>(needed);
    }
    const int written =
        Char_ConvertString(string->GetRawString(), string->length, CharFormat_Utf8, target, targetSize, format);
    // Bytes without the terminator, which is one unit of the format.
    const int unit = std::max(1, Char_GetUnitSize(format));
    // With a two-byte unit, 20 written bytes give a length of 18.
    cache.length = written >= unit ? written - unit : 0;
    cache.valid = 1;
  }
  // The text is where the size chose to put it: with units of two or four
  // bytes a length in bytes alone cannot tell the two places apart.
  return cache.heap != nullptr ? cache.heap : cache.inlineBuffer;
}

const char16_t* D_csmString_GetWideText(D_csmString* string) {
  D_csmString::WideCache& cache = string->wideCache;
  if (cache.valid == 0) {
    const CharCodeFormat format = GetWideCharCodeFormat();
    const int needed =
        Char_ConvertString(string->GetRawString(), string->length, CharFormat_Utf8, nullptr, 0, format);
    if (needed <= 0) return u"";
    const int units = needed / 2;
    char16_t* target = cache.inlineBuffer;
    std::size_t targetSize = sizeof cache.inlineBuffer;
    if (units >= kCsmStringWideCacheUnits) {
      cache.heap = static_cast<char16_t*>(DXALLOC(static_cast<std::uint32_t>(units) * 2u));
      if (cache.heap == nullptr) return u"";
      target = cache.heap;
      targetSize = static_cast<std::size_t>(units) * 2u;
    }
    const int written =
        Char_ConvertString(string->GetRawString(), string->length, CharFormat_Utf8, target, targetSize, format);
    cache.length = written > 0 ? written / 2 - 1 : 0;
    cache.valid = 1;
  }
  // 127 units with the terminator fit inline and give length 126; 128 units go to the heap and
  // give 127, which selects the heap here. If the conversion into a heap block fails, length 0
  // selects the untouched inline buffer, an empty text.
  return cache.length < kCsmStringWideCacheUnits - 1 ? cache.inlineBuffer : cache.heap;
}

// ---- JSON values -----------------------------------------------------------------------------

Live2DJsonStaticValues Live2D_JsonStatics{};

const char* D_JsonValue::GetUtf8Text() { return GetText(nullptr, 0).GetRawString(); }
const char* D_JsonValue::GetTextInCharFormat() {
  // Called for its effect on `text`: D_JsonBoolean fills that string only in GetText, and the
  // conversion below reads it.
  GetText(nullptr, 0);
  return D_csmString_GetTextInCharFormat(&text);
}
const char16_t* D_JsonValue::GetWideText() {
  GetText(nullptr, 0);
  return D_csmString_GetWideText(&text);
}
std::int32_t D_JsonValue::ToInt(std::int32_t defaultValue) { return defaultValue; }
float D_JsonValue::ToFloat(float defaultValue) { return defaultValue; }
bool D_JsonValue::ToBoolean(bool defaultValue) { return defaultValue; }
std::int32_t D_JsonValue::GetSize() { return 0; }
D_JsonValueList* D_JsonValue::GetVector(D_JsonValueList* defaultValue) { return defaultValue; }
D_JsonValue* D_JsonValue::GetMap(D_JsonValue* defaultValue) { return defaultValue; }
// This is null until Live2D_CreateStaticJsonValues has run.
const D_csmVector<D_csmString>* D_JsonValue::GetKeys() { return Live2D_JsonStatics.emptyKeys; }
D_JsonValue* D_JsonValue::Element(std::int32_t) { return GetElementMismatch(); }
D_JsonValue* D_JsonValue::Member(const D_csmString&) { return GetElementMismatch(); }
D_JsonValue* D_JsonValue::Member(const char*) { return GetMemberMismatch(); }
bool D_JsonValue::IsError() { return false; }
bool D_JsonValue::IsNull() { return false; }
bool D_JsonValue::IsBool() { return false; }
bool D_JsonValue::IsFloat() { return false; }
bool D_JsonValue::IsString() { return false; }
bool D_JsonValue::IsArray() { return false; }
bool D_JsonValue::IsMap() { return false; }
bool D_JsonValue::EqualsBool(bool) { return false; }
bool D_JsonValue::EqualsInt(std::int32_t) { return false; }
bool D_JsonValue::EqualsFloat(float) { return false; }
bool D_JsonValue::EqualsText(const char*) { return false; }
bool D_JsonValue::EqualsString(const D_csmString&) { return false; }
bool D_JsonValue::IsStaticValue() { return false; }
D_JsonValue* D_JsonValue::SetErrorText(const char*) { return Live2D_JsonStatics.errorValue; }

D_JsonValue* D_JsonValue::GetElementMismatch() { return Live2D_JsonStatics.errorValue; }

D_JsonValue* D_JsonValue::GetMemberMismatch() {
  D_JsonError* error = Live2D_JsonStatics.errorValue;
  // The error value is shared, so the new message replaces the text for everyone who holds it.
  if (error != nullptr) error->SetErrorText("D_JsonError:type mismatch");
  return error;
}

const D_csmString& D_JsonString::GetText(const D_csmString*, std::int32_t) { return text; }

const D_csmString& D_JsonBoolean::GetText(const D_csmString*, std::int32_t) {
  // Assigning drops both conversion caches, so a boolean's text is converted anew on each request.
  D_csmString_AssignText(&text, value != 0 ? "true" : "false");
  return text;
}

const D_csmString& D_JsonNullValue::GetText(const D_csmString*, std::int32_t) { return text; }

const D_csmString& D_JsonFloat::GetText(const D_csmString*, std::int32_t) { return text; }

std::int32_t D_JsonFloat::ToInt(std::int32_t) {
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. Inside the range the cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

D_JsonArray::~D_JsonArray() {
  // The array owns its elements. Nested arrays and maps free their own contents the same way, so
  // the recursion goes as deep as the nesting; shared static values are skipped.
  for (std::int32_t i = 0; i < elements.GetSize(); ++i) Live2D_DeleteJsonValue(elements[i]);
}

const D_csmString& D_JsonArray::GetText(const D_csmString*, std::int32_t) { return text; }

D_JsonValue* D_JsonArray::Element(std::int32_t index) {
  if (index < 0 || index >= elements.GetSize()) return GetElementMismatch();
  return elements[index];
}

D_JsonMap::~D_JsonMap() {
  for (std::int32_t i = 0; i < values.GetSize(); ++i) Live2D_DeleteJsonValue(values[i]);
}

const D_csmString& D_JsonMap::GetText(const D_csmString*, std::int32_t) { return text; }

D_JsonValue* D_JsonMap::Member(const D_csmString& key) {
  // The position found in `keys` is used in `values`, so the two lists must stay in step.
  for (std::int32_t i = 0; i < keys.GetSize(); ++i)
    if (D_csmString_EqualsString(&keys[i], &key)) return values[i];
  // Answering with an object and not a null pointer lets look-ups be chained: a further Member
  // call on the null value gives the shared error value.
  return Live2D_JsonStatics.nullValue;
}

D_JsonValue* D_JsonMap::Member(const char* key) {
  for (std::int32_t i = 0; i < keys.GetSize(); ++i)
    if (D_csmString_EqualsText(&keys[i], key)) return values[i];
  return Live2D_JsonStatics.nullValue;
}

void Live2D_DeleteJsonValue(D_JsonValue* value) {
  // The static test is a virtual call on the object itself, so a shared value must still exist
  // when a container holding it is deleted.
  if (value == nullptr || value->IsStaticValue()) return;
  // The memory comes from the library allocator, so the virtual destructor is run by hand and the
  // block is freed with DXFREE, not with delete.
  value->~D_JsonValue();
  DXFREE(value);
}

namespace {

template <typename T, typename... Args>
T* NewOnLibraryHeap(Args&&... args) {
  void* block = DXALLOC(sizeof(T));
  if (block == nullptr) return nullptr;
  return ::new (block) T(std::forward<Args>(args)...);
}

template <typename T>
void DeleteOnLibraryHeap(T*& object) {
  if (object == nullptr) return;
  object->~T();
  DXFREE(object);
  // The pointer is taken by reference so that the owner's copy is cleared, which makes a second
  // release do nothing.
  object = nullptr;
}

}  // namespace

void Live2D_CreateStaticJsonValues() {
  Live2DJsonStaticValues& s = Live2D_JsonStatics;
  // A second call without a release in between would overwrite these pointers and lose the
  // objects. A failed allocation leaves its pointer null.
  s.trueValue = NewOnLibraryHeap<D_JsonBoolean>(true);
  s.falseValue = NewOnLibraryHeap<D_JsonBoolean>(false);
  s.errorValue = NewOnLibraryHeap<D_JsonError>("ERROR", true);
  s.nullValue = NewOnLibraryHeap<D_JsonNullValue>();
  if (s.nullValue != nullptr) D_csmString_AssignText(&s.nullValue->text, "D_JsonNullValue");
  s.emptyKeys = NewOnLibraryHeap<D_csmVector<D_csmString>>();
}

void Live2D_ReleaseStaticJsonValues() {
  Live2DJsonStaticValues& s = Live2D_JsonStatics;
  DeleteOnLibraryHeap(s.trueValue);
  DeleteOnLibraryHeap(s.falseValue);
  DeleteOnLibraryHeap(s.errorValue);
  DeleteOnLibraryHeap(s.nullValue);
  DeleteOnLibraryHeap(s.emptyKeys);
}

// ---- ID table --------------------------------------------------------------------------------

Live2DIdTable* Live2D_CreateIdTable() {
  auto* table = static_cast<Live2DIdTable*>(DXALLOC(sizeof(Live2DIdTable)));
  if (table == nullptr) return nullptr;
  // The block is raw memory with no constructor run, so the lock, the slots and the count are set
  // by hand.
  CritSect_Init(&table->lock);
  for (D_csmString*& slot : table->slots) slot = nullptr;
  table->count = 0;
  return table;
}

void Live2D_DestroyIdTable(Live2DIdTable* table) {
  if (table == nullptr) return;
  // No thread may still be using the table at this point. The strings freed below are the ones
  // Live2D_GetId handed out, so those pointers end here too.
  CritSect_Delete(&table->lock);
  const std::int32_t count = table->count < kLive2DIdTableSlots ? table->count : kLive2DIdTableSlots;
  for (std::int32_t i = 0; i < count; ++i) DeleteOnLibraryHeap(table->slots[i]);
  table->count = 0;
  DXFREE(table);
}

const D_csmString* Live2D_GetId(Live2DIdTable* table, const char* text) {
  if (table == nullptr) return nullptr;
  // Compared through the key's length and hash first.
  D_csmString key;
  // The key is built before the lock is taken, which keeps its hashing and allocation outside. A
  // null text gives the empty key, which gets an entry like other texts.
  if (D_csmString_AssignText(&key, text) < 0) return nullptr;
  CritSect_Lock(&table->lock, __FILE__, __LINE__);
  const D_csmString* found = nullptr;
  for (std::int32_t i = 0; i < table->count && found == nullptr; ++i)
    if (table->slots[i] != nullptr && D_csmString_EqualsString(table->slots[i], &key)) found = table->slots[i];
  if (found == nullptr && table->count < kLive2DIdTableSlots) {
    // The key dies on return, so the table keeps its own copy. Each entry is a separate allocation
    // and does not move when more are added, so equal texts keep giving the same pointer.
    D_csmString* added = NewOnLibraryHeap<D_csmString>();
    if (added != nullptr && D_csmString_AssignString(added, &key) == 0) {
      // The count rises only once the copy has succeeded, so the slots below it hold finished
      // strings.
      table->slots[table->count++] = added;
      found = added;
    } else {
      DeleteOnLibraryHeap(added);
    }
  }
  CritSect_Unlock(&table->lock);
  return found;
}

}  // namespace GameLib
