// System information for the log (library version, processor count, the
// system's version with the version code the library compares against) and
// COM start and end on the main thread.
#include "DxBaseFunc.h"
#include "DxLog.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

using namespace standin;

// Fills the system fields of WindowState while writing them to the log, and keeps one COM
// initialisation balanced through a flag. LogSystemInformation collects the version into a
// VersionFacts, turns it into a name word and a code through NameNt or, without ntdll's answer, a
// series of AtLeast probes, then stores code and text. GetWindowsVersionCode only reads that
// stored code, so it reflects detection only after LogSystemInformation has run. StartComLibrary
// and EndComLibrary share comStarted.
constexpr char16_t kLibraryVersion[] = u"3.24a";

struct VersionFacts {
  DWORD platform = 0;
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  char16_t servicePack[128] = {};
};

// True when the system is at least major.minor (build left open).
bool AtLeast(DWORD major, DWORD minor, BYTE condition) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  // The caller must have checked VerSetConditionMaskFunc for null. The first mask is fed into the
  // second call so that both fields carry the condition, which also decides about equality: for
  // 10.0, VER_GREATER_EQUAL accepts 10.0 itself and VER_GREATER does not.
  ULONGLONG mask = WinAPIData.VerSetConditionMaskFunc(0, VER_MAJORVERSION, condition);
  mask = WinAPIData.VerSetConditionMaskFunc(mask, VER_MINORVERSION, condition);
  return WinAPI_VerifyVersionInfo(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

// The name word and code of an NT system by major and minor version; false
// for a version the list does not name.
bool NameNt(const VersionFacts& v, const char16_t** word, int* code) {
  if (v.major == 3) {
    *word = u"NT 3.51";
    *code = 260;
  } else if (v.major == 4) {
    *word = u"4.0";
    *code = 261;
  } else if (v.major == 5 && v.minor == 0) {
    *word = u"2000";
    *code = 262;
  } else if (v.major == 5 && v.minor == 1) {
    *word = u"XP";
    *code = 263;
  } else if (v.major == 6 && v.minor <= 4) {
    // The branch condition keeps the index within 0 to 4. Version 6.1 gives "7" and 265; 6.4 gives
    // "10" and 268, the same code as 10.0.
    static const char16_t* const kWords[] = {u"Vista", u"7", u"8", u"8.1", u"10"};
    *word = kWords[v.minor];
    *code = 264 + static_cast<int>(v.minor);
  } else if (v.major == 10 && v.minor == 0) {
    // Windows 11 still reports version 10.0, so only the build separates them: 19045 gives 268,
    // 22000 gives 269.
    const bool eleven = v.build >= 22000;
    *word = eleven ? u"11" : u"10";
    *code = eleven ? 269 : 268;
  } else {
    // Neither output is written here, so the caller's initial word and code survive.
    return false;
  }
  return true;
}

}  // namespace

int LogSystemInformation() {
  WinAPI_EnsureLoaded();
  AddLogTextUTF16(u"システムの情報を出力します\n");
  IncreaseLogIndent();
  AddLogFormatUTF16(u"ZOvazez Ver%s", kLibraryVersion);

  SYSTEM_INFO system{};
  if (WinAPIData.GetSystemInfoFunc != nullptr) WinAPIData.GetSystemInfoFunc(&system);
  WindowState.processorCount = static_cast<std::int32_t>(system.dwNumberOfProcessors);
  AddLogFormatUTF16(u"論理プロセッサの数 : %d", WindowState.processorCount);

  AddLogTextUTF16(u"ＯＳ  ");
  char16_t description[kSystemTextUnits];
  // The StrCopySafeW and StrConcatSafeW calls take the room in bytes, FormatWideString below in
  // char16_t units.
  StrCopySafeW(description, sizeof description, u"Windows");
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  VersionFacts v;
  if (WinAPI_GetVersionEx(&info)) {
    v.platform = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = info.dwBuildNumber;
    StrCopySafeW(v.servicePack, sizeof v.servicePack, info.szCSDVersion);
  }
  const char16_t* word = nullptr;
  // A version that no branch names keeps the code already stored.
  int code = WindowState.windowsVersion;
  if (v.platform == 0) {
    word = u"3.1";
    code = 0;
  } else if (v.platform == 1) {
    if (v.minor == 0) {
      // The first letter of the service pack string tells the releases apart; the code is 1 for
      // both.
      word = v.servicePack[0] == u'C' ? u"95OSR2" : u"95";
      code = 1;
    } else if (v.minor == 10) {
      word = v.servicePack[0] == u'A' ? u"98SE" : u"98";
      code = 2;
    } else if (v.minor == 90) {
      word = u"Me";
      code = 3;
    }
  } else if (v.platform == 2 && v.major >= 6 && v.minor >= 2 && WinAPIData.RtlGetVersionFunc != nullptr) {
    // The answer given to programs without a newer compatibility
    // declaration: the true version comes from ntdll.
    RTL_OSVERSIONINFOW truth{};
    truth.dwOSVersionInfoSize = sizeof truth;
    // If this call fails, v keeps the GetVersionEx answer and NameNt works from that.
    if (WinAPIData.RtlGetVersionFunc(&truth) == STATUS_SUCCESS) {
      v.major = truth.dwMajorVersion;
      v.minor = truth.dwMinorVersion;
      v.build = truth.dwBuildNumber;
      StrCopySafeW(v.servicePack, sizeof v.servicePack, truth.szCSDVersion);
    }
    NameNt(v, &word, &code);
  } else if (v.platform == 2 && v.major >= 6 && v.minor >= 2 && WinAPIData.VerifyVersionInfoWFunc != nullptr &&
             WinAPIData.VerSetConditionMaskFunc != nullptr) {
    // The build and service pack belong to the compatibility answer, so they are dropped and the
    // text gets no build part.
    v.build = 0;
    v.servicePack[0] = 0;
    // Probes run from newest to oldest because each also accepts later systems; with 6.3 first,
    // Windows 10 would be named 8.1.
    if (AtLeast(10, 0, VER_GREATER)) {
      word = u"10 After";
      code = 268;
    } else if (AtLeast(10, 0, VER_GREATER_EQUAL) || AtLeast(6, 4, VER_GREATER_EQUAL)) {
      word = u"10";
      code = 268;
    } else if (AtLeast(6, 3, VER_GREATER_EQUAL)) {
      word = u"8.1";
      code = 267;
    } else {
      word = u"8";
      code = 266;
    }
  } else if (v.platform == 2) {
    // Versions such as 6.1 and 10.0 arrive here, their minor number being below 2, and are named
    // from the GetVersionEx answer.
    NameNt(v, &word, &code);
  }
  if (word != nullptr) StrConcatSafeW(description, sizeof description, word);
  WindowState.windowsVersion = code;

  // With a build the text reads like "Windows7 ( Build 7601 Service Pack 1 )"; build 0 means
  // unknown.
  if (v.build != 0) {
    FormatWideString(WindowState.systemText, kSystemTextUnits, u"%s ( Build %d %s )", description,
                     static_cast<int>(v.build), v.servicePack);
  } else {
    FormatWideString(WindowState.systemText, kSystemTextUnits, u"%s", description);
  }
  AddLogFormatUTF16(u"%s", WindowState.systemText);

  // Stored as a fixed value, without asking the system.
  WindowState.directXVersion = 0x70000;
  TIMECAPS caps{};
  if (WinAPIData.timeGetDevCapsFunc != nullptr) WinAPIData.timeGetDevCapsFunc(&caps, sizeof caps);
  if (WinAPIData.timeBeginPeriodFunc != nullptr) WinAPIData.timeBeginPeriodFunc(caps.wPeriodMin);
  DecreaseLogIndent();
  return 0;
}

int GetWindowsVersionCode() { return WindowState.windowsVersion; }

// Returns -1 only when COM is already started. A failed initialisation also returns 0 but leaves
// comStarted at 0, so a later call tries again.
int StartComLibrary() {
  if (WindowState.comStarted != 0) return -1;
  WinAPI_EnsureLoaded();
  AddLogTextUTF16(u"ＣＯＭの初期化... ");
  const HRESULT result = WinAPIData.CoInitializeExFunc != nullptr
                             ? WinAPIData.CoInitializeExFunc(nullptr, COINIT_APARTMENTTHREADED)
                             : E_NOTIMPL;
  // S_FALSE, for a thread already initialised, passes as success and rightly sets the flag, since
  // it too needs a matching CoUninitialize.
  if (FAILED(result)) {
    AddLogTextUTF16(u"失敗\n");
    return 0;
  }
  AddLogTextUTF16(u"成功\n");
  WindowState.comStarted = 1;
  return 0;
}

// Must run on the thread that called StartComLibrary, as COM initialisation is counted per thread.
// Without a successful start it returns -1 and leaves COM alone.
int EndComLibrary() {
  if (WindowState.comStarted == 0) return -1;
  if (WinAPIData.CoUninitializeFunc != nullptr) WinAPIData.CoUninitializeFunc();
  AddLogTextUTF16(u"ＣＯＭを終了... 完了\n");
  WindowState.comStarted = 0;
  return 0;
}

}  // namespace GameLib
