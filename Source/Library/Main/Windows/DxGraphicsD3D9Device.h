// The Direct3D 9 back end's device: loading d3d9.dll, the Direct3D object
// (extended when the system offers it), the device with its fallbacks, the
// limits and switches read from its caps, the format tables filled by
// probing, the choice of how the back buffer is read back, the half-pixel
// offset check after start-up, and the shut-down.
//
// The start-up keeps trying rather than giving up: an extended device that
// cannot be made forbids the extended interfaces and the loop starts again
// with the plain object; a plain device that cannot be made is tried again
// with 32-bit colour, then at 800 x 600, then at 1024 x 768.
#pragma once

#include <cstdint>

#include "DxGraphicsD3D9Calls.h"
#include "standin/d3d9.h"

namespace GameLib {

// Formats the stand-in header does not name; their numbers are the
// platform's.
inline constexpr standin::D3DFORMAT kD3D9FmtR3G3B2 = 27;
inline constexpr standin::D3DFORMAT kD3D9FmtA8R3G3B2 = 29;
inline constexpr standin::D3DFORMAT kD3D9FmtX4R4G4B4 = 30;
inline constexpr standin::D3DFORMAT kD3D9FmtA2B10G10R10 = 31;
inline constexpr standin::D3DFORMAT kD3D9FmtA2R10G10B10 = 35;
inline constexpr standin::D3DFORMAT kD3D9FmtA8L8 = 51;
inline constexpr standin::D3DFORMAT kD3D9FmtV8U8 = 60;
inline constexpr standin::D3DFORMAT kD3D9FmtL16 = 81;
inline constexpr standin::D3DFORMAT kD3D9FmtDXT2 = standin::MakeFourCC('D', 'X', 'T', '2');
inline constexpr standin::D3DFORMAT kD3D9FmtDXT4 = standin::MakeFourCC('D', 'X', 'T', '4');

inline constexpr int kD3D9DeviceTextChars = 512;

struct D3D9DeviceRecord {
  // 1 when the caps give vertex and pixel shader 2.0 or better.
  std::int32_t hardwareVertexProcessing = 0;
  // The vertex shader version the Direct3D object reported before the
  // device was made (low 16 bits hold the version).
  std::uint32_t vertexShaderVersionBefore = 0;
  standin::D3DCAPS9 caps{};
  std::int32_t vertexShader20 = 0, pixelShader20 = 0, vertexShader30 = 0, pixelShader30 = 0;
  std::int32_t tempRegister = 0;     // the texture-stage temporary register exists
  std::int32_t blendOperations = 0;  // blend operations other than add
  std::int32_t separateAlpha = 0;    // separate alpha blending
  std::int32_t maxTextureBlendStages = 0;
  // Limits the front end reads.
  std::int32_t maxTextureWidth = 0, maxTextureHeight = 0;
  std::int32_t maxPrimitiveCount = 0, maxVertexIndex = 0;
  std::int32_t powerOfTwoOnly = 0, nonPowerOfTwoConditional = 0;
  // The caps record of the stand-in carries no anisotropy limit; the
  // platform's usual highest value stands in.
  std::int32_t maxAnisotropy = 16;

  standin::D3DFORMAT backBufferFormat = standin::D3DFMT_UNKNOWN;
  standin::IDirect3DSurface9* backBuffer = nullptr;
  // The screen's depth surface.
  standin::IDirect3DSurface9* depthSurface = nullptr;
  // 1 when locking the back buffer reads faster than going through a
  // render target.
  std::int32_t useBackBufferLock = 0;
  // Nanoseconds measured by the last pass of the read-method timing (-1
  // when that pass failed).
  std::int64_t lockReadNanoseconds = -1;
  std::int64_t renderTargetReadNanoseconds = -1;

  // Multisampling asked for (count 0 = none), lowered to what the device
  // takes.
  std::int32_t multiSampleCount = 0;
  std::int32_t multiSampleQuality = 0;
  // Shader model of the previous device (below 200 on a first start).
  std::int32_t previousShaderModel = 0;
  // The adapter the device is made on: the display the program chose, else
  // the first.
  std::uint32_t adapter = 0;
  // "Driver description" and the API name, for the front end.
  char16_t deviceDescription[kD3D9DeviceTextChars]{};
  char16_t apiName[32]{};

  // Offsets added to 2-D positions before they reach the device (the shape
  // drawing reads them); the half-pixel check after start-up sets them.
  float drawOffsetX = 0.0f, drawOffsetY = 0.0f, drawOffsetThird = 0.0f;
};
inline D3D9DeviceRecord D3D9Device{};

// Library start-up entry: the device start-up, then the shader constants.
int Graphics_D3D9_Startup();
// The ordered start-up; 0, or -1 with everything released.
int Graphics_D3D9_Start();
// The device with its fallbacks and its set-up; 0, -1, or -2 when the
// extended device failed (extended interfaces are forbidden from then on).
int Graphics_D3D9_CreateDevice();
int D3D9_LoadLibrary();
int D3D9_FreeLibrary();
int D3D9_CreateDirect3D();
int D3D9_ReleaseDirect3D();
// One device attempt with the present settings; 0, -1, or -2 as above.
int D3D9_CreateDevice();
int D3D9_ReleaseDevice();
// After the whole graphics start-up: every cached state issued again and
// the half-pixel check; 0.
int Graphics_D3D9_AfterStartup();
// Before a restore or a screen-mode change.
int Graphics_D3D9_ReleaseDeviceObjects();
int Graphics_D3D9_End();
int Graphics_D3D9_TerminateBackEnd();
// Refused (-1) once the graphics have started; 0.
int Graphics_D3D9_SetUseExtendedDevice(int flag);

// The half-pixel check: draws a filled circle through `drawAndProbe` and
// decides the x offset from what it reports. `drawAndProbe` draws a white
// filled circle at (16, 16) with radius 10 using the current offsets,
// stores the colours at (5, 16) and (26, 16) and clears the square again;
// -1 when it cannot. Returns the x offset chosen.
using D3D9PixelProbe = int (*)(std::uint32_t* left, std::uint32_t* right);
float Graphics_D3D9_ChoosePixelOffset(D3D9PixelProbe drawAndProbe);
// The probe the start-up uses: the front end's own filled circle, pixel
// reads and filled boxes on the current draw target, so every state the
// drawing needs goes through the state cache.
int Graphics_D3D9_ProbeCircle(std::uint32_t* left, std::uint32_t* right);

// The name of a format as the log writes it ("D3DFMT_X8R8G8B8"), or null.
const char16_t* Graphics_D3D9_FormatName(standin::D3DFORMAT format);

void Graphics_D3D9_DeviceResetForTests();

}  // namespace GameLib
