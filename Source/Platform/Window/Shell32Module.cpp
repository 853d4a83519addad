// The stand-in's shell32.dll: its export map and the dropped-files
// procedures, which refuse until windows accept dropped files. No drop
// handle is ever handed out, so every query answers 0.
#include <iterator>

#include "Core/BuiltinModules.h"
#include "standin/shell32.h"

namespace standin {

UINT WINAPI DragQueryFileA(HDROP, UINT, LPSTR fileName, UINT length) {
  if (fileName != nullptr && length > 0) fileName[0] = '\0';
  return 0;
}
UINT WINAPI DragQueryFileW(HDROP, UINT, LPWSTR fileName, UINT length) {
  if (fileName != nullptr && length > 0) fileName[0] = u'\0';
  return 0;
}
void WINAPI DragFinish(HDROP) {}
void WINAPI DragAcceptFiles(HWND, BOOL) {}

namespace {

const ProcExport kShell32Exports[] = {
    STANDIN_EXPORT(DragQueryFileA, Refusing),
    STANDIN_EXPORT(DragQueryFileW, Refusing),
    STANDIN_EXPORT(DragFinish, Refusing),
    STANDIN_EXPORT(DragAcceptFiles, Refusing),
};

}  // namespace

const ModuleDefinition& Shell32Module() {
  static const ModuleDefinition module{u"shell32.dll", kShell32Exports, std::size(kShell32Exports)};
  return module;
}

}  // namespace standin
