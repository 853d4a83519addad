/*
 * Text, path and small system helpers, most of them free functions without state. Searching coded
 * text rests on one stepping rule, which the replace and erase functions share so that they agree
 * on what counts as an occurrence. Both replace functions run through one template and differ in
 * the search they pass to it. Paths and messages stay UTF-8 until a system call needs UTF-16, and
 * Utf8ToWide then lends a pointer into a ring of ten slots, so a text needed for longer is copied
 * into a string first. The integer ring is the state kept here between calls.
 */
#include "Runtime/Data/RuntimeHelpers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "DxBaseFunc.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/FileReplace.h"
#include "Runtime/Data/RuntimeFormat.h"
#include "Runtime/Data/RuntimeText.h"
#include "standin/crt.h"
#include "standin/kernel32.h"
#include "standin/module.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

constexpr char kRunStart = '\x01';

// Gives 0 when the text ends right after the start byte, so callers that add 1 still move forward.
std::size_t RunLength(const std::string& text, std::size_t at) {
  return at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0u;
}

// Needles of 1 to 3 bytes are searched character by character, stepping
// over control runs, unless they begin with a run's first byte themselves.
bool SearchSkipsRuns(const std::string& needle) { return needle.size() < 4 && needle[0] != kRunStart; }

// Bytes from `at` to the next place the search tries the needle: a whole
// run where it steps over runs, else one.
std::size_t SearchStep(const std::string& text, std::size_t at, bool skipsRuns) {
  return skipsRuns && text[at] == kRunStart ? RunLength(text, at) + 1 : 1;
}

// `text` with each occurrence that `find` gives (from a position on; npos
// when none is left) replaced by `replacement`, the search going on behind
// the occurrence. One pass into one new text.
template <typename Find>
std::string ReplaceEach(const std::string& text, std::size_t length, const std::string& replacement, Find find) {
  // `length` must be above 0, or `done` would stay at the same occurrence and the loop would not
  // end; both callers see to that for an empty needle.
  std::size_t at = find(0);
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (; at != std::string::npos; at = find(done)) {
    out.append(text, done, at - done);
    out += replacement;
    done = at + length;
  }
  out.append(text, done, std::string::npos);
  return out;
}

// A pointer into this ring keeps its text for nine further FormatIntRing calls; the tenth
// overwrites it.
char g_IntRing[10][64];
int g_IntRingIndex = 0;

}  // namespace

std::int32_t DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  return SignedDecimalValue(text.substr(i));
}

std::int32_t SignedDecimalValue(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // The value is held at 2147483648, one above INT_MAX, so the 64-bit product cannot overflow
  // however many digits follow, while the lowest negative number stays reachable. "-2147483649"
  // ends at -2147483648, and "3000000000" is held at 2147483648, then lowered to 2147483647.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<std::int64_t>(INT_MAX) + 1) value = static_cast<std::int64_t>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<std::int32_t>(value);
}

bool ReturnTrue() { return true; }

// A negative `start` counts as 0. `start` should not lie inside a control run, because the search
// reads the bytes from there on as plain text.
int FindInCodedText(const std::string& text, const std::string& needle, int start) {
  if (needle.empty()) return -1;
  std::size_t p = start > 0 ? static_cast<std::size_t>(start) : 0u;
  if (needle.size() >= 4) {
    const std::size_t found = p <= text.size() ? text.find(needle, p) : std::string::npos;
    return found == std::string::npos ? -1 : static_cast<int>(found);
  }
  const bool skipsRuns = SearchSkipsRuns(needle);
  // The continue below still passes through SearchStep, which is what carries the search over a
  // run. In the bytes 01 03 05 'a' 'b' 'a' the needle "a" is found at 5: the run takes bytes 0 to
  // 3, so the 'a' at 3 belongs to it.
  for (; p + needle.size() <= text.size(); p += SearchStep(text, p, skipsRuns)) {
    if (skipsRuns && text[p] == kRunStart) continue;
    if (text.compare(p, needle.size(), needle) == 0) return static_cast<int>(p);
  }
  return -1;
}

// An empty needle makes FindInCodedText answer -1, which returns the text unchanged. Replacing
// "aa" by "a" in "aaa" gives "aa", since the search resumes at byte 2 of the original text.
std::string ReplaceInCodedText(const std::string& text, const std::string& needle, const std::string& replacement) {
  return ReplaceEach(text, needle.size(), replacement, [&](std::size_t from) {
    const int at = FindInCodedText(text, needle, static_cast<int>(from));
    return at < 0 ? std::string::npos : static_cast<std::size_t>(at);
  });
}

void EraseAllInCodedText(std::string& text, const std::string& needle) {
  if (needle.empty()) return;
  const std::size_t length = needle.size(), size = text.size();
  const bool skipsRuns = SearchSkipsRuns(needle);
  // A cut changes what the search saw up to this many bytes before it: the
  // compares that reached into it, and a run whose length byte it took.
  const std::size_t reach = std::max<std::size_t>(length, 2);
  // The text searched is bytes [0, kept) followed by bytes [next, size); the
  // gap between them holds cut bytes. The search stands at `kept`, having
  // found nothing before it; stepStart marks the kept bytes where it tried
  // the needle or stepped over a run.
  char* bytes = text.data();
  // Indexed by position in the kept part; entries at or beyond `kept` are stale until a step is
  // written over them.
  std::vector<bool> stepStart(size);
  std::size_t kept = 0, next = 0;
  while (size - next >= length) {
    if ((!skipsRuns || bytes[next] != kRunStart) && std::memcmp(bytes + next, needle.data(), length) == 0) {
      next += length;
      // The search from the start would walk unchanged up to the first step
      // within reach of the cut, so it goes on from there.
      std::size_t back = kept;
      for (std::size_t at = kept >= reach ? kept - reach + 1 : 0; at < kept; ++at) {
        if (stepStart[at]) {
          back = at;
          break;
        }
      }
      // Handing the kept tail back to the unsearched part lets it join what follows the cut.
      // Erasing "ab" from "aabb" keeps "a", cuts bytes 1 and 2, then moves that "a" next to the
      // last "b", where the next turn cuts the new "ab".
      std::memmove(bytes + next - (kept - back), bytes + back, kept - back);
      next -= kept - back;
      kept = back;
      continue;
    }
    // A run's length byte can promise more than is left, so the step is limited to the remaining
    // bytes.
    const std::size_t step = std::min(SearchStep(text, next, skipsRuns), size - next);
    std::memmove(bytes + kept, bytes + next, step);
    stepStart[kept] = true;
    for (std::size_t i = 1; i < step; ++i) stepStart[kept + i] = false;
    kept += step;
    next += step;
  }
  // Fewer bytes than the needle are left here; they cannot match and close the gap.
  std::memmove(bytes + kept, bytes + next, size - next);
  text.resize(kept + size - next);
}

std::string StripControlRuns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Without a "]" everything to the end of the text is dropped.
  const auto dropThroughBracket = [&] {
    const std::size_t close = text.find(']', i);
    i = close == std::string::npos ? text.size() : close + 1;
  };
  while (i < text.size()) {
    if (text[i] != kRunStart) {
      out += text[i++];
      continue;
    }
    const std::size_t runBytes = RunLength(text, i) + 1;
    // -1 stands for a run cut off before its code byte and falls to the last branch, which just
    // drops it.
    const int code = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : -1;
    if (code == 1) {
      out += '\\';
      // This case takes three bytes whatever the length byte says.
      i = std::min(i + 3, text.size());
    } else if (code == 9) {
      // With a run of 01 02 09, the text after it "abc,def]x" becomes "abcx". Without a comma the
      // rest of the text is kept.
      i = std::min(i + runBytes, text.size());
      while (i < text.size() && text[i] != ',') out += text[i++];
      if (i < text.size()) dropThroughBracket();
    } else if (code == 23 || code == 34) {
      // Stepping over the run first keeps a byte inside it that equals "]" from ending the drop
      // early.
      i = std::min(i + runBytes, text.size());
      dropThroughBracket();
    } else {
      i = std::min(i + runBytes, text.size());
    }
  }
  return out;
}

std::string NormalizePath(const std::string& relativePath, const std::string& baseFolder) {
  // Copied out of the conversion ring, because the loop converts once per folder and could reuse
  // the slot before the last line needs it.
  const std::u16string base = Utf8ToWide(baseFolder.c_str());
  standin::SetCurrentDirectoryW(base.c_str());
  std::string relative = ReplaceAll(relativePath, "\\", "/");
  relative = ReplaceAll(relative, "..", "");
  // Names are appended directly, so `baseFolder` has to end in a separator. With "C:/Game/" and
  // "maps\old\a.txt" the loop makes "C:/Game/maps/", then "C:/Game/maps/old/", and "a.txt" is
  // returned.
  std::string folder = ReplaceAll(baseFolder, "//", "/");
  std::size_t begin = 0;
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', begin)) {
    folder += relative.substr(begin, slash - begin) + "/";
    const std::u16string wide = Utf8ToWide(folder.c_str());
    standin::CreateDirectoryW(wide.c_str(), nullptr);  // an existing folder is fine
    standin::SetCurrentDirectoryW(wide.c_str());
    begin = slash + 1;
  }
  standin::SetCurrentDirectoryW(base.c_str());
  return relative.substr(begin);
}

void CreateFoldersOnPath(const std::string& baseFolder, const std::string& relativePath) {
  // CreateDirectoryW makes one level at a time, so the prefixes go from shortest to longest.
  for (std::size_t at = relativePath.find_first_of("/\\"); at != std::string::npos;
       at = relativePath.find_first_of("/\\", at + 1)) {
    standin::CreateDirectoryW(Utf8ToWide((baseFolder + relativePath.substr(0, at)).c_str()), nullptr);
  }
}

std::string EncodeBase64(const void* bytes, std::size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (bytes == nullptr) return {};
  const auto* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  // Every started group of three bytes gives four characters.
  out.reserve((count + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (count - i == 1) {
    // The missing bytes count as zero bits. The single byte 0x4D gives the indices 19 and 16, so
    // "TQ==".
    const std::uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (count - i == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

const char* FormatIntRing(std::int32_t value) {
  g_IntRingIndex = (g_IntRingIndex + 1) % 10;
  char* slot = g_IntRing[g_IntRingIndex];
  GameLib::FormatString(slot, 64, "%d", value);
  return slot;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty `from` would be found at every position without moving the search on.
  if (from.empty()) return text;
  return ReplaceEach(text, from.size(), to, [&](std::size_t start) { return text.find(from, start); });
}

std::u16string GetExeFolderWide() {
  // Zero-filled, so a failed call leaves an empty path and the result is empty.
  char16_t path[1024] = {};
  standin::GetModuleFileNameW(nullptr, path, 1024);
  std::u16string full = path;
  std::u16string drive;
  if (full.size() >= 2 && full[1] == u':') {
    drive = full.substr(0, 2);
    full.erase(0, 2);
  }
  const std::size_t slash = full.find_last_of(u"\\/");
  std::u16string folder = slash == std::u16string::npos ? std::u16string() : full.substr(0, slash + 1);
  return FormatMessageWide(u"%s%s", drive.c_str(), folder.c_str());
}

std::string GetExeFolderUtf8() {
  const std::u16string folder = GetExeFolderWide();
  return WideToUtf8(folder.c_str());
}

bool CopyTextToClipboard(const std::string& text) {
  if (text.empty() || !standin::OpenClipboard(nullptr)) return false;
  const std::u16string wide = Utf8ToWide(text.c_str());
  // The second size is what the copy below needs, terminator included.
  const std::size_t bytes = std::max(text.size() * 4 + 4, (wide.size() + 1) * sizeof(char16_t));
  standin::HGLOBAL block = standin::GlobalAlloc(standin::GMEM_FIXED, bytes);
  if (block == nullptr) {
    standin::CloseClipboard();
    return false;
  }
  void* target = standin::GlobalLock(block);
  std::memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  standin::GlobalUnlock(block);
  standin::EmptyClipboard();
  // Once SetClipboardData succeeds the system owns the block, so it is freed here only on failure.
  if (standin::SetClipboardData(standin::CF_UNICODETEXT, block) == nullptr) standin::GlobalFree(block);
  standin::CloseClipboard();
  return true;
}

bool WriteTextFile(const std::string& text, const std::string& path, bool crLfLineEnds) {
  // Line ends are converted beforehand because the writer gets finished bytes and a count.
  const std::string content = crLfLineEnds ? standin::ToTextModeCrLf(text) : text;
  if (WriteFileReplacing(Utf8ToWide(path.c_str()), content.data(), content.size())) return true;
  const std::string title = LocalizeMessage(u"書き込みエラー");
  const std::string message = FormatMessageUtf8(
      LocalizeMessage(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), path.c_str());
  const std::u16string wideTitle = Utf8ToWide(title.c_str());
  standin::MessageBoxW(nullptr, Utf8ToWide(message.c_str()), wideTitle.c_str(), standin::MB_OK);
  return false;
}

int GetTextWidthCount(const std::string& text) {
  int width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A character cut off at the end must not be read past the text; a three-byte lead with one
    // byte left counts as one unit.
    if (i + length > text.size()) length = text.size() - i;
    if (length == 1) {
      width += 1;
    } else if (length == 3) {
      // The bytes EF BD B1 give 0xFF71 and count one; E3 81 82 give 0x3042 and count two.
      const std::uint32_t code = ((lead & 0x0Fu) << 12) |
                                 ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      width += (code >= 0xFF66 && code <= 0xFFDF) ? 1 : 2;
    } else {
      width += 2;
    }
    i += length;
  }
  return width;
}

void RuntimeHelpers_ResetForTests() {
  std::memset(g_IntRing, 0, sizeof g_IntRing);
  g_IntRingIndex = 0;
}

}  // namespace GameRuntime
