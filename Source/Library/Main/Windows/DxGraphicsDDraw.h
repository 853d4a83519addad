// The DirectDraw object the software renderer uses only to wait for the
// vertical blank before a present.
//
// Minimal: no "ddraw.dll" is registered with the stand-in, so no object is
// ever made and the waits are skipped. A missing module is not an error
// (the software renderer presents without waiting); a module that is there
// but offers no way to make the object is.
#pragma once

namespace GameLib {

// 0, or -1 when the module exists but the object cannot be made.
int DDraw_CreateForVSync();
// Releases the object and the module; 0.
int DDraw_Release();
// Measures how long a vertical-blank wait takes; 0.
int DDraw_CalibrateVSyncWait();
// Waits for the next vertical blank when the object exists; 0.
int DDraw_WaitVSync();
// True while the module is loaded.
bool DDraw_IsLoaded();

}  // namespace GameLib
