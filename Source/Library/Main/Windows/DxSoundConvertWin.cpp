// The converter's platform decoders: the Audio Compression Manager library
// that decodes compressed WAVE and MP3, and the dispatch among the platform
// decoders.
#include <cstring>

#include "DxSoundConvert.h"
#include "standin/module.h"

namespace GameLib {

namespace {

// The Audio Compression Manager and the functions the decoders call in it;
// all null while it is not loaded.
constexpr const char* kAcmProcNames[8] = {"acmFormatSuggest",       "acmStreamOpen",    "acmStreamClose",
                                          "acmMetrics",             "acmStreamPrepareHeader",
                                          "acmStreamConvert",       "acmStreamUnprepareHeader",
                                          "acmStreamSize"};
struct AcmLibrary {
  standin::HMODULE Module;
  int LoadedHere;
  standin::FARPROC Procs[8];
};
AcmLibrary g_acm;

void ReleaseAcm() {
  if (g_acm.Module != nullptr && g_acm.LoadedHere != 0) standin::FreeLibrary(g_acm.Module);
  std::memset(&g_acm, 0, sizeof(g_acm));
}

}  // namespace

int SoundConvert_StartupPlatform() {
  if (g_acm.Module == nullptr) {
    g_acm.Module = standin::GetModuleHandleW(u"msacm32.dll");
    if (g_acm.Module == nullptr) {
      g_acm.Module = standin::LoadLibraryW(u"msacm32.dll");
      g_acm.LoadedHere = 1;
    }
    if (g_acm.Module == nullptr) {
      ReleaseAcm();
      return -1;
    }
  }
  for (int i = 0; i < 8; ++i) {
    g_acm.Procs[i] = standin::GetProcAddress(g_acm.Module, kAcmProcNames[i]);
    if (g_acm.Procs[i] == nullptr) {
      ReleaseAcm();
      return -1;
    }
  }
  return 0;
}

int SoundConvert_ShutdownPlatform() {
  ReleaseAcm();
  return 0;
}

// Minimal: the platform decoders are not built; every platform set-up fails,
// so streams that only they could read are refused.
int SoundConvert_SetupPlatform(SoundConvertState*, int) { return -1; }
// Minimal: no platform method is ever set up, so these are never reached.
int SoundConvert_StepPlatform(SoundConvertState*) { return -1; }
int SoundConvert_SeekSamplePlatform(SoundConvertState*, std::int64_t) { return 0; }
std::int64_t SoundConvert_GetTotalBytesPlatform(SoundConvertState*) { return 0; }
int SoundConvert_TerminatePlatform(SoundConvertState*) { return 0; }

void SoundConvert_ResetPlatformForTests() { ReleaseAcm(); }

}  // namespace GameLib
