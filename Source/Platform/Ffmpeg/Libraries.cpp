// See Libraries.h.
#include "Ffmpeg/Libraries.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace standin::ffmpeg {

namespace {

#define STANDIN_FFMPEG_TEXT(x) #x
// `major` is macro-expanded before it reaches STANDIN_FFMPEG_TEXT, so a major version of 59 gives
// "libavutil.so.59"; applying # here directly would give the macro's name instead.
#define STANDIN_FFMPEG_SONAME(name, major) "lib" name ".so." STANDIN_FFMPEG_TEXT(major)

// Each library by the major version of the headers the stand-in was built
// with, those another needs first.
constexpr const char* kLibraries[] = {
    STANDIN_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    STANDIN_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    STANDIN_FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    STANDIN_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    STANDIN_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

// Written only inside LoadLibraries' one-time initialiser and read-only once g_loaded is true, so
// readers need no lock.
Functions g_functions;
std::atomic<bool> g_loaded{false};

}  // namespace

std::string OpenLibraries(std::span<const char* const> names, Functions* out) {
  std::vector<void*> handles;
  for (const char* name : names) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the symbols out of the global scope, hence the lookups through the handles.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      // The text is copied before the dlclose calls, which may overwrite dlerror's buffer.
      std::string reason =
          std::string("cannot open ") + name + " (" + (error != nullptr ? error : "unknown error") + ")";
      for (void* opened : handles) dlclose(opened);
      return reason;
    }
    handles.push_back(handle);
  }
  // The libraries stay open for the life of the process: decoders made from
  // them may outlive any one reader.
  const auto find = [&handles](const char* name) -> void* {
    for (void* handle : handles)
      if (void* address = dlsym(handle, name)) return address;
    return nullptr;
  };
  Functions found;
// Expands once for each listed function, `name` serving as both the member and the symbol looked
// up; the return leaves OpenLibraries itself at the first miss.
#define STANDIN_FFMPEG_FIND(name)                                        \
  found.name = reinterpret_cast<decltype(found.name)>(find(#name));      \
  if (found.name == nullptr) {                                           \
    for (void* opened : handles) dlclose(opened);                        \
    return std::string("no function " #name " in the libraries opened"); \
  }
  STANDIN_FFMPEG_FUNCTIONS(STANDIN_FFMPEG_FIND)
#undef STANDIN_FFMPEG_FIND
  *out = found;
  return {};
}

bool LoadLibraries() {
  // The static's initialiser runs once, with concurrent callers waiting for it, and a failure is
  // kept as well.
  static const bool loaded = [] {
    const std::string reason = OpenLibraries(kLibraries, &g_functions);
    if (!reason.empty()) {
      std::fprintf(stderr, "movie, sound and image decoding through FFmpeg unavailable: %s\n", reason.c_str());
      return false;
    }
    // FFmpeg's own messages would go to the standard error stream.
    g_functions.av_log_set_level(AV_LOG_QUIET);
    // Stored last: the release pairs with the acquire in Loaded, so a thread that sees true also
    // sees the filled table. Av() would abort before this point, so the log call uses g_functions
    // directly.
    g_loaded.store(true, std::memory_order_release);
    return true;
  }();
  return loaded;
}

bool Loaded() { return g_loaded.load(std::memory_order_acquire); }

const Functions& Av() {
  if (!Loaded()) {
    std::fprintf(stderr, "stand-in fault: an FFmpeg function was called before the libraries were opened\n");
    std::abort();
  }
  return g_functions;
}

}  // namespace standin::ffmpeg
