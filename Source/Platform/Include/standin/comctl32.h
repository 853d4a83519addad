// Common-controls-shaped declarations of the stand-in (comctl32.dll).
#pragma once

#include "standin/types.h"

namespace standin {

// Registers the common control window classes. The program uses none of
// them, so the stand-in has nothing to register.
void WINAPI InitCommonControls();

}  // namespace standin
