// A Direct3D 11 device for tests that draw through the back end without
// the whole start-up: the device and its immediate context, the common
// vertex buffer and the shared constant buffers, with no adapter, swap
// chain or format table. The module is the stand-in's (the record device
// when a test registered it).
#pragma once

namespace testsupport {

// 0 when the device is there (made now, or already by an earlier call or
// the full start-up); negative when no device can be made (no module, no
// entry point, refused, or the buffers fail), with everything made so far
// let go again.
int StartD3D11Device();

}  // namespace testsupport
