#include "Core/PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <map>
#include <mutex>
#include <cstdint>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace standin::core {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A cached folder listing, read when the folder had last changed at `mtime`:
// upper-cased name -> name on disk.
struct Listing {
  timespec mtime{};
  std::map<std::u16string, std::string> byUpper;
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, Listing> g_cache;
constexpr std::size_t kMaxCachedFolders = 4096;

// The folder's modification time is stamped from a clock that ticks in
// steps, so a change right after a listing was read may leave it as it was.
// A listing read at `now` is kept only when every later change must stamp
// another time: a few ticks of the system's coarse clock after a stamp with
// a fraction of a second, two seconds after a stamp of whole seconds (a file
// system that keeps two-second steps). `now` is read before the listing.
constexpr std::int64_t kFineSettleNanoseconds = 50'000'000;
constexpr std::int64_t kCoarseSettleNanoseconds = 2'000'000'000;

bool Settled(const timespec& mtime, const timespec& now) {
  const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - mtime.tv_sec) * 1'000'000'000 +
                           (static_cast<std::int64_t>(now.tv_nsec) - mtime.tv_nsec);
  return age >= (mtime.tv_nsec != 0 ? kFineSettleNanoseconds : kCoarseSettleNanoseconds);
}

// Paths resolved before: the host prefix and the caller's components as
// spelled (an exact spelling on disk wins over others) -> the host path
// found. A hit is checked with one lstat of the result instead of a look-up
// per component; anything the stand-in creates, deletes or renames empties
// the cache, so a changed spelling is found anew.
std::mutex g_resolvedMutex;
std::unordered_map<std::string, std::string> g_resolved;
constexpr std::size_t kMaxResolvedPaths = 4096;

// The same results by the caller's own text of an absolute path (no
// current folder involved), so that a path asked for again skips splitting
// and spelling it; emptied together with the cache above.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
};
std::unordered_map<std::u16string, std::string, TextHash, std::equal_to<>> g_resolvedByText;

void ForgetResolvedPaths() {
  std::lock_guard lock(g_resolvedMutex);
  g_resolved.clear();
  g_resolvedByText.clear();
}

// "Z:\..." without a trailing separator: its resolution depends on its text
// alone.
bool KeyedByText(std::u16string_view path) {
  return path.size() >= 4 && (path[0] == u'Z' || path[0] == u'z') && path[1] == u':' &&
         (path[2] == u'\\' || path[2] == u'/') && path.back() != u'\\' && path.back() != u'/';
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// One UTF-16 unit upper-cased on its own (simple mapping; surrogates and
// units whose upper case lies beyond them stay as they are).
char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 upper = u_toupper(static_cast<UChar32>(c));
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

// Whether the name on disk `name` upper-cases to `upperName`. Names of
// plain ASCII (nearly all of them) are compared in place, a byte being a
// unit; others are converted as a listing converts them.
bool NameMatches(std::string_view name, std::u16string_view upperName) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return UpperCaseName(Utf8ToWide(name)) == upperName;
  if (name.size() != upperName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (UpperUnit(static_cast<unsigned char>(name[i])) != upperName[i]) return false;
  return true;
}

// Of the entries in `d` whose names match `upperName`, the smallest (two
// names that differ only in case: the choice must not depend on the order
// of the folder's entries).
std::optional<std::string> ScanFor(DIR* d, std::u16string_view upperName) {
  std::optional<std::string> best;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !NameMatches(name, upperName)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  return best;
}

// Finds an entry of `dir` whose name equals `upperName` without regard to
// case; the name on disk, or nothing.
std::optional<std::string> FindCaseInsensitive(const std::string& dir, const std::u16string& upperName) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = g_cache.find(dir);
    if (it != g_cache.end() && SameTime(it->second.mtime, st.st_mtim)) {
      auto found = it->second.byUpper.find(upperName);
      if (found == it->second.byUpper.end()) return std::nullopt;
      return found->second;
    }
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  // A folder that changes all the time (a shared temporary folder) is seldom
  // settled: each look-up in it walks the entries for the one name asked
  // for instead of building a listing that would be thrown away.
  if (!Settled(st.st_mtim, now)) {
    std::optional<std::string> found = ScanFor(d, upperName);
    closedir(d);
    return found;
  }
  Listing listing;
  listing.mtime = st.st_mtim;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    auto [slot, inserted] = listing.byUpper.try_emplace(UpperCaseName(Utf8ToWide(name)), name);
    if (!inserted && std::string(name) < slot->second) slot->second = name;
  }
  closedir(d);
  std::optional<std::string> result;
  if (auto found = listing.byUpper.find(upperName); found != listing.byUpper.end()) result = found->second;
  std::lock_guard lock(g_cacheMutex);
  if (g_cache.size() >= kMaxCachedFolders) g_cache.clear();
  g_cache.insert_or_assign(dir, std::move(listing));
  return result;
}

void SetError(DWORD* error, DWORD code) {
  if (error != nullptr) *error = code;
}

// Characters that no Windows file or folder name may hold: control
// characters and < > : " | ? *. A Linux file system would take them, but a
// name made with them could not be named again the Windows way.
bool HasInvalidNameCharacter(std::u16string_view part) {
  for (char16_t c : part) {
    if (c < 0x20) return true;
    switch (c) {
      case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*': return true;
      default: break;
    }
  }
  return false;
}

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      extra = 1, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3, cp = b0 & 0x07, minimum = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::u16string UpperCaseName(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = UpperUnit(c);
  return out;
}

std::optional<std::string> ResolveHostPath(std::u16string_view windowsPath, PathUse use, DWORD* error,
                                           bool* unchecked) {
  if (unchecked != nullptr) *unchecked = false;
  const bool byText = KeyedByText(windowsPath);
  if (byText) {
    std::unique_lock lock(g_resolvedMutex);
    auto hit = g_resolvedByText.find(windowsPath);
    if (hit != g_resolvedByText.end()) {
      std::string cached = hit->second;
      lock.unlock();
      if (unchecked != nullptr) {
        *unchecked = true;
        return cached;
      }
      struct stat st {};
      if (lstat(cached.c_str(), &st) == 0) return cached;
      lock.lock();
      // Gone: the full look-up below finds what the path names now.
      g_resolvedByText.erase(std::u16string(windowsPath));
    }
  }
  std::u16string path(windowsPath);
  for (char16_t& c : path)
    if (c == u'/') c = u'\\';
  if (path.empty()) {
    SetError(error, ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }

  bool absolute = false;
  std::u16string_view rest = path;
  if (rest.size() >= 2 && rest[1] == u':') {
    if (rest[0] != u'Z' && rest[0] != u'z') {
      SetError(error, ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    rest.remove_prefix(2);
    absolute = !rest.empty() && rest[0] == u'\\';
  } else if (rest.size() >= 2 && rest[0] == u'\\' && rest[1] == u'\\') {
    // Network (UNC) and device paths have no counterpart here.
    SetError(error, ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  } else {
    absolute = rest[0] == u'\\';
  }

  // Lexical normalisation first, as the system does before any look-up.
  std::vector<std::string> components;  // components already spelled as on disk
  std::size_t resolvedCount = 0;
  if (!absolute) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
      SetError(error, ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    std::string_view cwd = buffer;
    std::size_t start = 0;
    while (start < cwd.size()) {
      std::size_t end = cwd.find('/', start);
      if (end == std::string_view::npos) end = cwd.size();
      if (end > start) components.emplace_back(cwd.substr(start, end - start));
      start = end + 1;
    }
    resolvedCount = components.size();
  }
  std::vector<std::u16string> pending;  // the caller's components after the resolved ones
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == u".") continue;
    if (HasInvalidNameCharacter(part)) {
      SetError(error, ERROR_INVALID_NAME);
      return std::nullopt;
    }
    if (part == u"..") {
      if (!pending.empty()) {
        pending.pop_back();
      } else if (resolvedCount > 0) {
        --resolvedCount;
        components.pop_back();
      }
      continue;
    }
    pending.emplace_back(part);
  }

  // "name\" names a folder: a file reached that way is refused.
  const bool trailingSeparator = !pending.empty() && rest.back() == u'\\';

  std::string host = "/";
  for (const std::string& c : components) host = JoinHost(host, c);

  std::string cacheKey = host;
  for (const std::u16string& part : pending) {
    cacheKey.push_back('\0');
    cacheKey += WideToUtf8(part);
  }
  {
    std::unique_lock lock(g_resolvedMutex);
    auto hit = g_resolved.find(cacheKey);
    if (hit != g_resolved.end()) {
      const std::string cached = hit->second;
      lock.unlock();
      if (unchecked != nullptr && !trailingSeparator) {
        *unchecked = true;
        return cached;
      }
      struct stat st {};
      if (lstat(cached.c_str(), &st) == 0) {
        if (!trailingSeparator) {
          if (byText) {
            lock.lock();
            g_resolvedByText.insert_or_assign(std::u16string(windowsPath), cached);
          }
          return cached;
        }
        if (stat(cached.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return cached;
      }
      lock.lock();
      g_resolved.erase(cacheKey);
    }
  }

  for (std::size_t i = 0; i < pending.size(); ++i) {
    const bool last = i + 1 == pending.size();
    const std::string spelled = WideToUtf8(pending[i]);
    std::string candidate = JoinHost(host, spelled);
    struct stat st {};
    bool found = lstat(candidate.c_str(), &st) == 0;
    if (!found) {
      if (auto actual = FindCaseInsensitive(host, UpperCaseName(pending[i]))) {
        candidate = JoinHost(host, *actual);
        found = lstat(candidate.c_str(), &st) == 0;
      }
    }
    if (!found) {
      if (last && use == PathUse::ForCreate) return candidate;
      SetError(error, last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    if (!last || trailingSeparator) {
      struct stat target {};
      if (stat(candidate.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
        SetError(error, last ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
        return std::nullopt;
      }
    }
    host = std::move(candidate);
  }
  std::lock_guard lock(g_resolvedMutex);
  if (g_resolved.size() >= kMaxResolvedPaths) g_resolved.clear();
  if (g_resolvedByText.size() >= kMaxResolvedPaths) g_resolvedByText.clear();
  g_resolved.insert_or_assign(std::move(cacheKey), host);
  if (byText) g_resolvedByText.insert_or_assign(std::u16string(windowsPath), host);
  return host;
}

std::u16string HostPathToWindows(std::string_view hostPath) {
  std::u16string out = u"Z:";
  std::u16string wide = Utf8ToWide(hostPath);
  for (char16_t& c : wide)
    if (c == u'/') c = u'\\';
  // Collapse repeated separators and drop a trailing one (except the root).
  for (char16_t c : wide) {
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out.push_back(c);
  }
  if (out.size() > 3 && out.back() == u'\\') out.pop_back();
  if (out.size() == 2) out.push_back(u'\\');
  return out;
}

void InvalidateDirectoryCache(std::string_view hostDirectory) {
  std::string key(hostDirectory);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  {
    std::lock_guard lock(g_cacheMutex);
    g_cache.erase(key);
  }
  ForgetResolvedPaths();
}

void ResetDirectoryCache() {
  {
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
  }
  ForgetResolvedPaths();
}

std::string HostParentDirectory(std::string_view hostPath) {
  std::string path(hostPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace standin::core
