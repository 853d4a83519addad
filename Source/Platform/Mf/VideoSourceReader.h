// The file-path source reader of the Media Foundation modules (video only).
// Internal to the Media Foundation modules.
#pragma once

#include "standin/mfobjects.h"

namespace standin::mf {

// A reader over the file at the Windows path `url`, or a failure when the
// file is missing or holds no video stream FFmpeg can decode.
HRESULT CreateVideoSourceReader(LPCWSTR url, IMFSourceReader** reader);

}  // namespace standin::mf
