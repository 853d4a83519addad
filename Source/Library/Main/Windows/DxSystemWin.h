// The system bodies of the library clocks and the local date; declared in
// DxSystem.h, called through the run-time function table.
#pragma once

#include "DxSystem.h"
