// The stand-in's comctl32.dll: its export map. The one control it has, the
// toolbar, is in Comctl32Toolbar.cpp.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/comctl32.h"

namespace standin {

namespace {

const ProcExport kComctl32Exports[] = {
    {"InitCommonControls", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&InitCommonControls)),
     ProcTier::Emulated},
};

}  // namespace

const ModuleDefinition& Comctl32Module() {
  static const ModuleDefinition module{u"comctl32.dll", kComctl32Exports, std::size(kComctl32Exports)};
  return module;
}

}  // namespace standin
