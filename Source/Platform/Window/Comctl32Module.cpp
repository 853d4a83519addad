// The stand-in's comctl32.dll: its export map. The program registers the
// common controls at start-up but never creates one, so the stand-in has no
// control classes to register.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/comctl32.h"

namespace standin {

void WINAPI InitCommonControls() {}

namespace {

const ProcExport kComctl32Exports[] = {
    {"InitCommonControls", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&InitCommonControls)),
     ProcTier::Refusing},
};

}  // namespace

const ModuleDefinition& Comctl32Module() {
  static const ModuleDefinition module{u"comctl32.dll", kComctl32Exports, std::size(kComctl32Exports)};
  return module;
}

}  // namespace standin
