// The imaging component's factory class, for the COM class table.
#pragma once

#include "standin/wincodec.h"

namespace standin {

// Makes an imaging factory and asks it for `iid`.
HRESULT CreateWicImagingFactory(REFIID iid, void** object);

}  // namespace standin
