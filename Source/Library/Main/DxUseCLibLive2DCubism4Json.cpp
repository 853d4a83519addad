// The reader of JSON documents (model settings, motions, physics): a
// recursive descent over the bytes with a depth limit, every read checked
// against the end, and the first fault reported with its offset.
#include <charconv>
#include <cmath>
#include <cstring>

#include "DxUseCLibLive2DCubism4.h"

namespace GameLib {

namespace {

// Takes raw memory from DXALLOC and constructs the object in place. A null result means that the
// allocation failed and nothing was constructed, and the callers turn it into an out of memory
// fault.
template <typename T>
T* NewValue() {
  void* block = DXALLOC(sizeof(T));
  return block == nullptr ? nullptr : ::new (block) T();
}

// A growable byte buffer on the library heap for string contents.
class ByteBuffer {
 public:
  ~ByteBuffer() {
    if (data_ != nullptr) DXFREE(data_);
  }
  bool Append(const char* bytes, std::size_t count) {
    // The extra byte is for the terminator that each append writes. Appending 64 bytes to an empty
    // buffer needs 65, so the starting capacity of 64 is doubled to 128.
    if (size_ + count + 1 > capacity_) {
      std::size_t wanted = capacity_ == 0 ? 64 : capacity_;
      while (wanted < size_ + count + 1) wanted *= 2;
      // Both failure exits come before any member changes, so the earlier contents stay valid and
      // the destructor still frees them.
      if (wanted > 0x7FFFFFFFu) return false;
      char* block = static_cast<char*>(DXALLOC(wanted));
      if (block == nullptr) return false;
      if (size_ > 0) std::memcpy(block, data_, size_);
      if (data_ != nullptr) DXFREE(data_);
      data_ = block;
      capacity_ = wanted;
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    data_[size_] = 0;
    return true;
  }
  // An empty JSON string appends nothing and leaves data_ null, so callers get an empty literal
  // instead of a null pointer.
  const char* Text() const { return data_ != nullptr ? data_ : ""; }
  std::size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// All the methods share the cursor pos_, which never passes size_, so size_ - pos_ cannot wrap
// around. A method that fails records the fault through Fail, frees what it has built and returns
// null or false, and its caller does the same up to ReadDocument. The cursor and the fault are not
// reset, so one Reader serves one document.
class Reader {
 public:
  Reader(const char* data, std::size_t size) : data_(data), size_(size) {}

  D_JsonValue* ReadDocument(Live2DJsonReadError* error) {
    // A UTF-8 byte order mark is skipped, but fault offsets still count from the first byte of the
    // data, mark included.
    if (size_ >= 3 && std::memcmp(data_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    D_JsonValue* root = ReadValue(0);
    // ReadValue stops right after the value, so "1 2" is noticed only here. The finished tree then
    // has to be deleted, since the caller receives null.
    if (root != nullptr) {
      SkipSpace();
      if (pos_ != size_) {
        Fail("text after the document's value");
        Live2D_DeleteJsonValue(root);
        root = nullptr;
      }
    }
    // The caller's error is written only on failure. Its message points to a string literal, so it
    // outlives the reader.
    if (root == nullptr && error != nullptr) {
      error->offset = failOffset_;
      error->message = failMessage_;
    }
    return root;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t failOffset_ = 0;
  const char* failMessage_ = nullptr;

  // Keeps the first fault, so callers that fail later while unwinding cannot hide the cause. The
  // offset is wherever pos_ stands, which is why some callers move pos_ back first. The null
  // result lets pointer methods return the call directly, while bool methods add ", false".
  std::nullptr_t Fail(const char* message) {
    if (failMessage_ == nullptr) {
      failMessage_ = message;
      failOffset_ = pos_;
    }
    return nullptr;
  }

  void SkipSpace() {
    while (pos_ < size_) {
      const char c = data_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Moves the cursor only on a match, so the words can be tried in turn. What follows is not
  // looked at: "truex" matches here, and the "x" is refused by whoever continues after the value.
  bool Literal(const char* word) {
    const std::size_t length = std::strlen(word);
    if (size_ - pos_ < length || std::memcmp(data_ + pos_, word, length) != 0) return false;
    pos_ += length;
    return true;
  }

  D_JsonValue* ReadValue(int depth) {
    SkipSpace();
    if (pos_ >= size_) return Fail("the document ends where a value should start");
    const char c = data_[pos_];
    if (c == '{' || c == '[') {
      // depth counts the arrays and objects already open around this value, 0 at the root. The
      // limit bounds the recursion and so the stack that a document can use.
      if (depth >= kLive2DJsonMaxDepth) return Fail("arrays and objects nest too deep");
      return c == '{' ? ReadObject(depth + 1) : ReadArray(depth + 1);
    }
    if (c == '"') {
      D_JsonString* value = NewValue<D_JsonString>();
      if (value == nullptr) return Fail("out of memory");
      if (!ReadString(&value->text)) {
        // ReadString has already recorded the fault, so only the half-made value has to go.
        Live2D_DeleteJsonValue(value);
        return nullptr;
      }
      return value;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber();
    // true, false and null are not allocated: the tree points to the shared objects, and one
    // object may appear in it many times.
    D_JsonValue* shared = nullptr;
    if (Literal("true")) {
      shared = Live2D_JsonStatics.trueValue;
    } else if (Literal("false")) {
      shared = Live2D_JsonStatics.falseValue;
    } else if (Literal("null")) {
      shared = Live2D_JsonStatics.nullValue;
    } else {
      return Fail("no value starts with this character");
    }
    // Without this check a null would go up as a failure with no message recorded.
    if (shared == nullptr) return Fail("the shared static values do not exist");
    return shared;
  }

  // Checks the JSON grammar by hand before converting, because std::from_chars alone also accepts
  // forms such as "1." or "inf".
  D_JsonValue* ReadNumber() {
    const std::size_t start = pos_;
    if (data_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const std::size_t first = pos_;
      while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9') ++pos_;
      return pos_ - first;
    };
    if (pos_ >= size_ || !(data_[pos_] >= '0' && data_[pos_] <= '9')) return Fail("a number has no digits");
    // A leading zero must stand alone. For "012" the number ends after the 0, and the caller then
    // refuses the "1" as a missing separator or as text after the value.
    if (data_[pos_] == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (pos_ < size_ && data_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return Fail("a number has no digits after its point");
    }
    if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
      if (digits() == 0) return Fail("a number has no digits in its exponent");
    }
    double number = 0.0;
    // from_chars takes an explicit end, so the document needs no terminator, and it ignores the
    // locale's decimal point.
    const auto [end, ec] = std::from_chars(data_ + start, data_ + pos_, number);
    // A number beyond the range of a double (either way) is a fault, not a
    // silent infinity or zero.
    if (ec != std::errc() || end != data_ + pos_ || !std::isfinite(number)) {
      // Moves back so that the reported offset is the number's first character, not its end.
      pos_ = start;
      return Fail("a number is out of range");
    }
    D_JsonFloat* value = NewValue<D_JsonFloat>();
    if (value == nullptr) return Fail("out of memory");
    value->value = number;
    ByteBuffer text;
    // The number's spelling is kept beside the double: "1.50" gives the value 1.5 and the text
    // "1.50". The copy is needed because AssignText is given no length, and in the document the
    // number has no terminator.
    if (!text.Append(data_ + start, pos_ - start) || D_csmString_AssignText(&value->text, text.Text()) < 0) {
      Live2D_DeleteJsonValue(value);
      return Fail("out of memory");
    }
    return value;
  }

  // Reads four digits at the cursor, so "00e9" gives 14 * 16 + 9 = 233. pos_ moves only after all
  // four are accepted, so a fault is reported at the first digit.
  bool Hex4(std::uint32_t* code) {
    if (size_ - pos_ < 4) return Fail("an escape ends early"), false;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = data_[pos_ + i];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return Fail("an escape holds a character that is not hexadecimal"), false;
      }
      value = value * 16 + digit;
    }
    pos_ += 4;
    *code = value;
    return true;
  }

  // Reads a string from its opening quote into `target`. Control characters
  // and the NUL character (which the string type cannot hold) are faults.
  bool ReadString(D_csmString* target) {
    ++pos_;  // the opening quote
    ByteBuffer bytes;
    for (;;) {
      if (pos_ >= size_) return Fail("a string has no closing quote"), false;
      const char c = data_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
      // negative and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a string holds a control character"), false;
      if (c != '\\') {
        // Runs of plain bytes are copied in one piece.
        const std::size_t first = pos_;
        // The byte at pos_ has passed the tests above, so a run holds at least one byte and the
        // outer loop always advances. The run stops at a quote, backslash or control character,
        // which the next round handles.
        while (pos_ < size_ && data_[pos_] != '"' && data_[pos_] != '\\' &&
               static_cast<unsigned char>(data_[pos_]) >= 0x20)
          ++pos_;
        if (!bytes.Append(data_ + first, pos_ - first)) return Fail("out of memory"), false;
        continue;
      }
      ++pos_;
      if (pos_ >= size_) return Fail("an escape ends early"), false;
      const char e = data_[pos_++];
      char out[4];
      std::size_t outSize = 1;
      switch (e) {
        case '"': out[0] = '"'; break;
        case '\\': out[0] = '\\'; break;
        case '/': out[0] = '/'; break;
        case 'b': out[0] = '\b'; break;
        case 'f': out[0] = '\f'; break;
        case 'n': out[0] = '\n'; break;
        case 'r': out[0] = '\r'; break;
        case 't': out[0] = '\t'; break;
        case 'u': {
          std::uint32_t code = 0;
          if (!Hex4(&code)) return false;
          // A valid pair has its low half consumed in the branch below, so a low half met here has
          // no partner.
          if (code >= 0xDC00 && code <= 0xDFFF) return Fail("a low surrogate stands alone"), false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (size_ - pos_ < 2 || data_[pos_] != '\\' || data_[pos_ + 1] != 'u')
              return Fail("a high surrogate stands alone"), false;
            pos_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate stands alone"), false;
            // Each half carries ten bits. For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          if (code == 0) return Fail("a string holds the NUL character"), false;
          // Encodes the code point as UTF-8 in one to four bytes. For example 0x20AC takes the
          // three-byte branch and becomes E2 82 AC.
          if (code < 0x80) {
            out[0] = static_cast<char>(code);
          } else if (code < 0x800) {
            out[0] = static_cast<char>(0xC0 | (code >> 6));
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            outSize = 2;
          } else if (code < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (code >> 12));
            out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (code & 0x3F));
            outSize = 3;
          } else {
            out[0] = static_cast<char>(0xF0 | (code >> 18));
            out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (code & 0x3F));
            outSize = 4;
          }
          break;
        }
        default:
          // Steps back so that the offset names the character after the backslash.
          --pos_;
          return Fail("an unknown escape"), false;
      }
      if (!bytes.Append(out, outSize)) return Fail("out of memory"), false;
    }
    if (bytes.Size() > 0x7FFFFFFEu) return Fail("a string is too long"), false;
    if (D_csmString_AssignText(target, bytes.Text()) < 0) return Fail("out of memory"), false;
    return true;
  }

  D_JsonValue* ReadArray(int depth) {
    ++pos_;  // '['
    D_JsonArray* array = NewValue<D_JsonArray>();
    if (array == nullptr) return Fail("out of memory");
    SkipSpace();
    if (pos_ < size_ && data_[pos_] == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      D_JsonValue* element = ReadValue(depth);
      if (element == nullptr) break;
      // The array owns an element only once it is stored, so a refused one is deleted separately
      // before the array itself.
      if (!array->elements.PushBack(element)) {
        Live2D_DeleteJsonValue(element);
        Fail("out of memory");
        break;
      }
      SkipSpace();
      if (pos_ >= size_) {
        Fail("an array has no closing bracket");
        break;
      }
      if (data_[pos_] == ']') {
        ++pos_;
        return array;
      }
      if (data_[pos_] != ',') {
        Fail("array elements are not separated by a comma");
        break;
      }
      // A comma demands another value, so "[1,]" fails in ReadValue at the bracket.
      ++pos_;
    }
    Live2D_DeleteJsonValue(array);
    return nullptr;
  }

  D_JsonValue* ReadObject(int depth) {
    ++pos_;  // '{'
    D_JsonMap* map = NewValue<D_JsonMap>();
    if (map == nullptr) return Fail("out of memory");
    SkipSpace();
    if (pos_ < size_ && data_[pos_] == '}') {
      ++pos_;
      return map;
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= size_ || data_[pos_] != '"') {
        Fail("an object member has no key");
        break;
      }
      D_csmString key;
      if (!ReadString(&key)) break;
      SkipSpace();
      if (pos_ >= size_ || data_[pos_] != ':') {
        Fail("an object key is not followed by a colon");
        break;
      }
      ++pos_;
      D_JsonValue* value = ReadValue(depth);
      if (value == nullptr) break;
      // Store takes over the value whether it succeeds or not, so it must not be deleted here.
      if (!Store(map, &key, value)) {
        Fail("out of memory");
        break;
      }
      SkipSpace();
      if (pos_ >= size_) {
        Fail("an object has no closing brace");
        break;
      }
      if (data_[pos_] == '}') {
        ++pos_;
        return map;
      }
      if (data_[pos_] != ',') {
        Fail("object members are not separated by a comma");
        break;
      }
      // The next round insists on a quote, so a comma before the closing brace is a fault.
      ++pos_;
    }
    Live2D_DeleteJsonValue(map);
    return nullptr;
  }

  // Adds a member, replacing the value of a key given before; frees the
  // value when it cannot be stored.
  static bool Store(D_JsonMap* map, D_csmString* key, D_JsonValue* value) {
    // keys and values are parallel arrays matched by index. With "a":1, "b":2, "a":3 the first
    // slot keeps its place and its value becomes 3. The scan covers all earlier members, so the
    // cost grows with the square of their number.
    for (std::int32_t i = 0; i < map->keys.GetSize(); ++i) {
      if (D_csmString_EqualsString(&map->keys[i], key)) {
        Live2D_DeleteJsonValue(map->values[i]);
        map->values[i] = value;
        return true;
      }
    }
    D_csmString* slot = map->keys.EmplaceBack();
    if (slot == nullptr || !map->values.PushBack(value)) {
      if (slot != nullptr) {
        // The key slot was added first, so it is taken off again to keep both arrays equally long.
        map->keys[map->keys.size - 1].~D_csmString();
        --map->keys.size;
      }
      Live2D_DeleteJsonValue(value);
      return false;
    }
    // Replaces the slot's key by ending it and move-constructing the new one in the same storage.
    slot->~D_csmString();
    ::new (static_cast<void*>(slot)) D_csmString(std::move(*key));
    return true;
  }
};

}  // namespace

// Null data with size 0 passes on and fails as an empty document. On success the caller receives
// the whole tree.
D_JsonValue* Live2D_ReadJson(const void* data, std::size_t size, Live2DJsonReadError* error) {
  if (data == nullptr && size != 0) {
    if (error != nullptr) *error = Live2DJsonReadError{0, "no document"};
    return nullptr;
  }
  Reader reader(static_cast<const char*>(data), size);
  return reader.ReadDocument(error);
}

}  // namespace GameLib
