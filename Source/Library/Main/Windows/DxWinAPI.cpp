// The run-time Win32 function table: loading by name, release, the wide
// probe and the text buffer of the W-or-A wrappers. The wrappers themselves
// are in DxWinAPIWrappers.cpp.
#include "DxWinAPI.h"

#include "DxChar.h"
#include "DxMemory.h"

namespace GameLib {

WinAPIFunctionTable WinAPIData;

namespace {

constexpr std::uint32_t kWideProbeUnits = 1024;

// Stores the looked-up procedure in its field, cast back to its real type.
template <typename Field>
void LookUp(Field& field, standin::HMODULE module, const char* name) {
  field = standin::FromProc<Field>(standin::GetProcAddress(module, name));
}

}  // namespace

int WinAPI_LoadFunctions() {
  WinAPIFunctionTable& t = WinAPIData;
  if (t.TableLoaded) return 0;

#define GAMELIB_WINAPI_LOOKUP(name) LookUp(t.name##Func, module, #name);
#define GAMELIB_WINAPI_LOAD_LIBRARY(id, file, procs, always)          \
  {                                                                    \
    if (t.id##DLL == nullptr) t.id##DLL = standin::LoadLibraryW(file); \
    const standin::HMODULE module = t.id##DLL;                        \
    if ((always) || module != nullptr) {                               \
      procs(GAMELIB_WINAPI_LOOKUP)                                     \
    }                                                                  \
  }
  GAMELIB_WINAPI_LIBRARIES(GAMELIB_WINAPI_LOAD_LIBRARY)
#undef GAMELIB_WINAPI_LOAD_LIBRARY
#undef GAMELIB_WINAPI_LOOKUP

  // Wide probe: a system without working W procedures leaves the buffer as
  // it was. Without GetCurrentDirectoryW at all, wide calls are not usable.
  t.WideUsable = 0;
  if (t.GetCurrentDirectoryWFunc != nullptr) {
    char16_t probe[kWideProbeUnits];
    probe[0] = 0xFFFF;
    t.GetCurrentDirectoryWFunc(kWideProbeUnits, probe);
    t.WideUsable = probe[0] != 0xFFFF ? 1 : 0;
  }

  t.TableLoaded = 1;
  return 0;
}

int WinAPI_ReleaseFunctions() {
  WinAPIFunctionTable& t = WinAPIData;
  if (!t.TableLoaded) return 0;

#define GAMELIB_WINAPI_CLEAR(name) t.name##Func = nullptr;
#define GAMELIB_WINAPI_FREE_LIBRARY(id, file, procs, always) \
  if (t.id##DLL != nullptr) {                                \
    standin::FreeLibrary(t.id##DLL);                         \
    t.id##DLL = nullptr;                                     \
  }                                                          \
  procs(GAMELIB_WINAPI_CLEAR)
  GAMELIB_WINAPI_LIBRARIES(GAMELIB_WINAPI_FREE_LIBRARY)
#undef GAMELIB_WINAPI_FREE_LIBRARY
#undef GAMELIB_WINAPI_CLEAR

  t.WideUsable = 0;
  t.TableLoaded = 0;
  return 0;
}

void WinAPI_EnsureLoaded() {
  if (WinAPIData.TableLoaded) return;
  WinAPI_LoadFunctions();
  if (WinAPIData.SetProcessDpiAwarenessFunc != nullptr)
    WinAPIData.SetProcessDpiAwarenessFunc(standin::PROCESS_SYSTEM_DPI_AWARE);
}

WinAPI_NarrowText::WinAPI_NarrowText(const char16_t* text, int units) {
  // Null, and integer resources or atoms in place of a text, pass unchanged.
  if (reinterpret_cast<std::uintptr_t>(text) < 0x10000) {
    text_ = reinterpret_cast<const char*>(text);
    return;
  }
  const CharCodeFormat wide = GetWideCharCodeFormat();
  const std::uint64_t count = static_cast<std::uint64_t>(units < 0 ? Char_StrLength(wide, text) : units);
  const std::uint64_t bytes = count * 6 + 16;
  if (bytes > 0x7FFFFFFF) {
    ok_ = false;
    return;
  }
  bytes_ = static_cast<std::uint32_t>(bytes);
  char* buffer = stack_;
  if (bytes_ > kStackBytes) {
    heap_ = static_cast<char*>(DXALLOC(bytes_));
    if (heap_ == nullptr) {
      ok_ = false;
      return;
    }
    buffer = heap_;
  }
  buffer[0] = 0;
  Char_ConvertString(text, units < 0 ? -1 : units, wide, buffer, bytes_, GetCharCodeFormat());
  text_ = buffer;
}

int WinAPI_NarrowText::Length() const {
  if (reinterpret_cast<std::uintptr_t>(text_) < 0x10000) return 0;
  return Char_StrLength(GetCharCodeFormat(), text_);
}

WinAPI_NarrowText::~WinAPI_NarrowText() {
  if (heap_ != nullptr) DXFREE(heap_);
}

}  // namespace GameLib
