// The stand-in setting that starts a program on one of the record devices.
//
// STANDIN_GRAPHICS_DEVICE=record-d3d11 registers the Direct3D 11 record
// device ("d3d11.dll" and "dxgi.dll"); record-d3d9 registers the Direct3D
// 9 one ("d3d9.dll"). The DirectDraw object ("ddraw.dll") that paces the
// presents by the vertical blank is registered whatever the setting says,
// so the software renderer waits for the blank too. Each device binds the
// library's shader bodies itself. The library's back-end choice then finds
// the module and draws through it, and the device's Present shows its back
// buffer in the host window as the software path's frames are shown
// (captures and headless frames included). The devices are registered
// without their test journal (emptied at every Present), so a long game
// does not keep every draw.
// Unset or empty leaves the Direct3D modules unregistered, so the software
// renderer draws; any other value is reported on stderr and ignored.
#pragma once

namespace standin {

enum class RecordGraphicsDevice { None, D3D11, D3D9 };

// Reads the setting as `value` (null: unset) says.
RecordGraphicsDevice ParseRecordGraphicsDevice(const char* value);
// Reads STANDIN_GRAPHICS_DEVICE and registers the device it names. Call it
// on the thread that will draw, before the library starts.
RecordGraphicsDevice ApplyRecordGraphicsDeviceSetting();

}  // namespace standin
