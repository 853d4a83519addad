// Registers the stand-in's built-in modules. The optional libraries whose
// absence the library handles itself (the property system, Uniscribe and
// the desktop window manager) are left out on purpose, so that loading them
// fails and the library's own "missing" paths run.
#include "Core/BuiltinModules.h"

#include "Audio/AudioClasses.h"
#include "standin/midiplayer.h"
#include "standin/msacm.h"
#include "standin/optional.h"

namespace standin {

void RegisterBuiltinModules() {
  for (const ModuleDefinition* module :
       {&Ws2_32Module(), &Imm32Module(), &WinmmModule(), &Kernel32Module(), &Ole32Module(), &OleAut32Module(),
        &Comctl32Module(), &User32Module(), &Gdi32Module(), &Advapi32Module(), &Shell32Module(), &NtdllModule(),
        &ShcoreModule(), &XInputModule(), &DInput8Module(), &DSoundModule(), &XAudio2Module(), &X3DAudioModule(),
        &WininetModule()}) {
    RegisterModule(*module);
  }
  // The MIDI player exists only when built with FluidSynth and a sound font
  // is installed.
#ifdef STANDIN_MIDI_PLAYER
  if (const ModuleDefinition* midi = MidiPlayerModule()) RegisterModule(*midi);
#endif
  // The audio compression library exists only when built with libmpg123.
#ifdef STANDIN_ACM
  if (const ModuleDefinition* acm = AcmModule()) RegisterModule(*acm);
#endif
  // Media Foundation exists only when built with FFmpeg.
#ifdef STANDIN_MEDIA_FOUNDATION
  RegisterModule(MfplatModule());
  RegisterModule(MfreadwriteModule());
#endif
}

}  // namespace standin
