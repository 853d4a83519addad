// The stand-in's table of COM classes that CoCreateInstance can make. The
// built-in classes are there from the start; tests may add fakes, take a
// class away (so that its creation fails as on a machine without it) and
// reset the table.
#pragma once

#include "standin/ole32.h"

namespace standin {

// Makes a new object of the class and asks it for `iid`; on failure the
// object pointer stays null.
using ComClassFactory = HRESULT (*)(REFIID iid, void** object);

// Adds a class, or replaces the factory of a class already in the table.
void RegisterComClass(REFCLSID classId, ComClassFactory factory);
// False when the class is not in the table.
bool UnregisterComClass(REFCLSID classId);
// Puts back the built-in classes alone.
void ResetComClassesForTests();

}  // namespace standin
