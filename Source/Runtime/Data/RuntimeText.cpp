#include "Runtime/Data/RuntimeText.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeGlobals.h"
#include "Runtime/Data/RuntimeHelpers.h"
#include "standin/kernel32.h"

namespace GameRuntime {

namespace {

template <typename String>
struct ResultRing {
  std::array<String, 10> slots;
  // A slot's previous buffer when its last refill needed a bigger one. It is
  // freed only at the slot's next refill, so the pointer handed out ten calls
  // earlier never points into freed memory, however much the text grew.
  std::array<String, 10> retired;
  int index = 0;

  String& Next() {
    index = (index + 1) % 10;
    return slots[static_cast<std::size_t>(index)];
  }
  // Refills the next slot with `value`: in place when it fits, else in a new
  // buffer with the old one retired. Returns the slot's text.
  const typename String::value_type* Fill(const String& value) {
    String& slot = Next();
    String& old = retired[static_cast<std::size_t>(index)];
    String().swap(old);
    if (value.size() > slot.capacity()) {
      old.swap(slot);
      slot.reserve(value.size());
    }
    slot.assign(value.data(), value.size());
    return slot.c_str();
  }
  void Reset() {
    for (String& slot : slots) String().swap(slot);
    for (String& slot : retired) String().swap(slot);
    index = 0;
  }
};

ResultRing<std::u16string>& Utf8ToWideRing() {
  static ResultRing<std::u16string> ring;
  return ring;
}
ResultRing<std::string>& WideToUtf8Ring() {
  static ResultRing<std::string> ring;
  return ring;
}
ResultRing<std::string>& WideToCodePageRing() {
  static ResultRing<std::string> ring;
  return ring;
}
ResultRing<std::string>& Utf8ToCodePageRing() {
  static ResultRing<std::string> ring;
  return ring;
}
ResultRing<std::string>& CodePageToUtf8Ring() {
  static ResultRing<std::string> ring;
  return ring;
}
ResultRing<std::string>& CodedTextRing() {
  static ResultRing<std::string> ring;
  return ring;
}
// The wide middle step of CodePageToUtf8, kept between calls.
std::u16string& SharedWide() {
  static std::u16string wide;
  return wide;
}

// Measures, converts into a temporary buffer, then keeps the text. A failed
// measurement (unknown code page, invalid input) gives an empty text.
std::u16string MultiToWide(std::uint32_t codePage, const char* text) {
  std::u16string result;
  if (text == nullptr) return result;
  const int length = standin::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (length <= 0) return result;
  std::vector<char16_t> buffer(static_cast<std::size_t>(length) + 1, u'\0');
  const int written =
      standin::MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), length);
  if (written > 0) result.assign(buffer.data());
  return result;
}

std::string WideToMulti(std::uint32_t codePage, const char16_t* text) {
  std::string result;
  if (text == nullptr) return result;
  const int length =
      standin::WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return result;
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  const int written = standin::WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), length,
                                                   nullptr, nullptr);
  if (written > 0) result.assign(buffer.data());
  return result;
}

// Copies into the slot's own buffer, so a pointer to the slot's text stays
// where it was while the new text fits.
template <typename String>
void Store(String& slot, const String& value) {
  slot.assign(value.data(), value.size());
}

const char16_t* SkipByteOrderMark(const char16_t* text) {
  if (text != nullptr && (text[0] == 0xFEFF || text[0] == 0xFFFE) && text[1] != 0) return text + 1;
  return text;
}

}  // namespace

std::uint32_t LocaleCodePage(const char* locale) {
  if (locale == nullptr) return 0;
  std::string_view text = locale;
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  return static_cast<std::uint32_t>(DecimalValue(text));
}

const char16_t* Utf8ToWide(const char* text) { return Utf8ToWideRing().Fill(MultiToWide(standin::CP_UTF8, text)); }

const char* WideToUtf8(const char16_t* text) { return WideToUtf8Ring().Fill(WideToMulti(standin::CP_UTF8, text)); }

const char* WideToCodePage(const char16_t* text, const char* locale) {
  return WideToCodePageRing().Fill(WideToMulti(LocaleCodePage(locale), SkipByteOrderMark(text)));
}

const char* Utf8ToCodePage(const char* text, const char* locale) {
  const std::u16string wide = MultiToWide(standin::CP_UTF8, text);
  return Utf8ToCodePageRing().Fill(WideToMulti(LocaleCodePage(locale), wide.c_str()));
}

std::string CodePageToUtf8(const char* text, const char* locale, std::int32_t* outLength) {
  std::string& slot = CodePageToUtf8Ring().Next();
  slot.clear();
  if (text != nullptr && text[0] != '\0') {
    SharedWide() = MultiToWide(LocaleCodePage(locale), text);
    Store(slot, WideToMulti(standin::CP_UTF8, SharedWide().c_str()));
  }
  if (outLength != nullptr) *outLength = static_cast<std::int32_t>(slot.size());
  return slot;
}

std::string CodedTextToUtf8(const std::string& text, const char* locale) {
  // Pieces are converted up to an embedded zero byte, as a C string would be.
  const std::string whole = text.c_str();
  if (whole.find('\x01') == std::string::npos) {
    std::string result = CodePageToUtf8(whole.c_str(), locale);
    CodedTextRing().Next() = result;
    return result;
  }
  std::string output;
  output.reserve(whole.size() * 4 + 2);
  std::string pending;
  std::size_t i = 0;
  while (i < whole.size()) {
    const char byte = whole[i];
    if (byte != '\x01') {
      pending += byte;
      ++i;
      continue;
    }
    if (!pending.empty()) {
      output += CodePageToUtf8(pending.c_str(), locale);
      pending.clear();
    }
    const unsigned length = i + 1 < whole.size() ? static_cast<unsigned char>(whole[i + 1]) : 0u;
    if (length >= 16) {
      std::string result = CodePageToUtf8(whole.c_str(), locale);
      CodedTextRing().Next() = result;
      return result;
    }
    // The run's L + 1 bytes, cut at the end of a truncated text.
    const std::size_t runBytes = std::min<std::size_t>(length + 1u, whole.size() - i);
    output.append(whole, i, runBytes);
    i += runBytes;
  }
  if (!pending.empty()) output += CodePageToUtf8(pending.c_str(), locale);
  CodedTextRing().Next() = output;
  return output;
}

bool IsValidUtf8(const char* text) {
  if (text == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    int continuation = 0;
    if (*p < 0x80) {
      continuation = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      continuation = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      continuation = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      continuation = 3;
    } else {
      return false;
    }
    ++p;
    for (int k = 0; k < continuation; ++k, ++p)
      if ((*p & 0xC0) != 0x80) return false;  // the terminator fails here too
  }
  return true;
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name relative to a folder: no drive, stream or root at its head and no
// NUL inside (the system would cut the name there).
bool IsRelativeName(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  if (!path.empty() && IsSeparator(path[0])) return false;  // absolute or network path
  return path.find(':') == std::string::npos;               // drive or stream name
}

bool PassesTextRules(const std::string& path) {
  if (!IsRelativeName(path)) return false;
  if (path.find('%') != std::string::npos) return false;  // environment expansion
  if (path.find("..", 1) != std::string::npos) return false;
  if (path.find(".\\") != std::string::npos || path.find("./") != std::string::npos) return false;
  // The tests above leave one name that climbs out: ".." alone. A "."
  // component they let through ("." or "Save/.") stays where it is.
  return path != "..";
}

// Walks the components as the file system resolves them ("." stays where
// it is, ".." steps back, empty components vanish): false when a step
// would leave the folder the name starts in. Links are not followed: a
// link the folder holds is part of the folder.
bool StaysBelowStart(const std::string& path) {
  std::size_t depth = 0;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = begin;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component(path.data() + begin, end - begin);
    if (component == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    begin = end + 1;
  }
  return true;
}

bool GameFolderExists() {
  const std::string& folder = GameFolderPath();
  const standin::DWORD attributes = standin::GetFileAttributesW(Utf8ToWide(folder.empty() ? "." : folder.c_str()));
  return attributes != standin::INVALID_FILE_ATTRIBUTES && (attributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Folder paths are kept to what a 260-character buffer holds with the
// added separator; a longer path is refused rather than cut into another
// path.
constexpr std::size_t kFolderPathChars = 260;

std::u16string WithTrailingBackslash(const char16_t* path) {
  std::u16string text = path;
  if (text.empty() || (text.back() != u'\\' && text.back() != u'/')) text += u'\\';
  return text;
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x == u'/') x = u'\\';
    if (y == u'/') y = u'\\';
    if (x != y) return false;
  }
  return true;
}

// Copies a file over any file of the same name, through a temporary file.
bool CopyFileReplacing(const std::u16string& from, const std::u16string& to) {
  standin::HANDLE file =
      standin::CreateFileW(from.c_str(), standin::GENERIC_READ, standin::FILE_SHARE_READ, nullptr,
                           standin::OPEN_EXISTING, standin::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == standin::INVALID_HANDLE_VALUE) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  bool ok = true;
  for (;;) {
    standin::DWORD read = 0;
    if (!standin::ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  standin::CloseHandle(file);
  return ok && WriteFileReplacing(to, bytes.data(), bytes.size());
}

int MoveFolderContentsCore(const std::u16string& source, const std::u16string& destination) {
  if (source.size() >= kFolderPathChars || destination.size() >= kFolderPathChars) return 0;
  if (standin::GetFileAttributesW(source.c_str()) == standin::INVALID_FILE_ATTRIBUTES) return 0;
  if (EqualsNoCase(source, destination)) return 0;
  standin::CreateDirectoryW(destination.c_str(), nullptr);

  standin::WIN32_FIND_DATAW entry{};
  standin::HANDLE find = standin::FindFirstFileW((source + u"*").c_str(), &entry);
  if (find == standin::INVALID_HANDLE_VALUE) return 1;
  int result = 1;
  do {
    const std::u16string name = entry.cFileName;
    if (name.empty() || name[0] == u'.') continue;
    const std::u16string from = source + name;
    const std::u16string to = destination + name;
    if ((entry.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (MoveFolderContentsCore(from + u"\\", to + u"\\") == 0) {
        result = 0;
        break;
      }
      standin::RemoveDirectoryW(from.c_str());
    } else {
      if (!CopyFileReplacing(from, to)) {
        result = 0;
        break;
      }
      standin::DeleteFileW(from.c_str());
    }
  } while (standin::FindNextFileW(find, &entry));
  standin::FindClose(find);
  return result;
}

// Deletes what `folder` (ending in a separator) holds, depth first; a
// sub-folder goes once it is empty. A link goes as itself and is never
// followed, so nothing outside the folder is touched. False when something
// stayed.
bool DeleteFolderContents(const std::u16string& folder) {
  standin::WIN32_FIND_DATAW entry{};
  standin::HANDLE find = standin::FindFirstFileW((folder + u"*").c_str(), &entry);
  if (find == standin::INVALID_HANDLE_VALUE) return true;
  bool all = true;
  do {
    const std::u16string name = entry.cFileName;
    if (name.empty() || name == u"." || name == u"..") continue;
    const std::u16string path = folder + name;
    const bool link = (entry.dwFileAttributes & standin::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((entry.dwFileAttributes & standin::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      all = (link || DeleteFolderContents(path + u"\\")) && standin::RemoveDirectoryW(path.c_str()) && all;
    } else {
      all = standin::DeleteFileW(path.c_str()) && all;
    }
  } while (standin::FindNextFileW(find, &entry));
  standin::FindClose(find);
  return all;
}

}  // namespace

bool DeleteDirectoryTree(const char16_t* folder) {
  if (folder == nullptr || *folder == u'\0') return false;
  return DeleteFolderContents(WithTrailingBackslash(folder));
}

bool IsPathInsideGameFolder(const std::string& path) { return PassesTextRules(path) && GameFolderExists(); }

bool ResolvesInsideGameFolder(const std::string& path) {
  return IsRelativeName(path) && StaysBelowStart(path) && GameFolderExists();
}

int MoveFolderContents(const char16_t* source, const char16_t* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  return MoveFolderContentsCore(WithTrailingBackslash(source), WithTrailingBackslash(destination));
}

void RuntimeText_ResetForTests() {
  Utf8ToWideRing().Reset();
  WideToUtf8Ring().Reset();
  WideToCodePageRing().Reset();
  Utf8ToCodePageRing().Reset();
  CodePageToUtf8Ring().Reset();
  CodedTextRing().Reset();
  std::u16string().swap(SharedWide());
}

}  // namespace GameRuntime
