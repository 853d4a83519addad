// DXGI-shaped declarations: pixel formats, sample descriptions and the
// factory, adapter, output and swap-chain interfaces that the library's
// Direct3D 11 back end reaches through dxgi.dll.
//
// No module exports DXGI by default. The Direct3D 11 record device
// (standin/d3d11record.h) registers "dxgi.dll" beside "d3d11.dll" with
// factories, adapters and outputs made from a configurable description.
#pragma once

#include "standin/ole32.h"
#include "standin/types.h"

namespace standin {

// Pixel formats, descriptions and COM-style interfaces for reaching a display and presenting to
// it. A caller obtains a factory through one of the creator signatures at the end, walks its
// adapters and their outputs by index, and has the factory build a swap chain for a device and a
// window. Results come back through out-pointers, while the HRESULT tells success from failure.
// The interfaces derive from IUnknown, directly or through an earlier factory, and their protected
// destructors keep callers from deleting them, so lifetime runs through reference counts. Virtual
// methods fix the vtable order, so implementers and callers must be built against the same
// declarations.
enum DXGI_FORMAT : UINT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  // Typeless storage leaves the interpretation to each view: a depth buffer created this way can
  // be written as D32_FLOAT and sampled as R32_FLOAT.
  DXGI_FORMAT_R32_TYPELESS = 39,
  // The list is not in numeric order here, 42 coming before 40 and 41. Every enumerator carries
  // its own value, so moving a line changes nothing, but dropping an "=" would renumber it.
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  // The 24-bit depth family works in the same way: this is the storage format, 45 is the
  // depth-stencil view and 46 reads the depth bits in a shader.
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_A8_UNORM = 65,
  // Block-compressed formats store 4x4 texel blocks, 8 bytes each for BC1 and 16 for BC2, BC3 and
  // BC7. A 256x256 BC1 level has 64 * 64 blocks, which makes 32768 bytes.
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_BC7_UNORM = 98,
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
  DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

// Count 1 with Quality 0 means no multisampling; a Count of 0 is not a valid description.
struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

// A fraction keeps rates exact that an integer cannot hold: 60000/1001 is about 59.94 Hz.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

// DXGI results.
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
// DXGI's enumerators give this for an index past the last item, so a loop that counts up from 0
// takes it as the normal end and not as an error. The cast keeps bit 31 set, which makes the
// HRESULT negative and hence a failure.
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);

// ---- Swap chains -------------------------------------------------------------
inline constexpr UINT DXGI_USAGE_SHADER_INPUT = 0x10;
// Usage values are single bits and combine with OR: a buffer both rendered to and sampled has 0x10
// | 0x20 = 0x30.
inline constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
// With the discard effect the contents of a back buffer are undefined after Present, so each frame
// has to be drawn in full.
inline constexpr UINT DXGI_SWAP_EFFECT_DISCARD = 0;
inline constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
inline constexpr UINT DXGI_SCALING_STRETCH = 0;
inline constexpr UINT DXGI_ALPHA_MODE_UNSPECIFIED = 0;
inline constexpr UINT DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0;
inline constexpr UINT DXGI_MODE_SCALING_UNSPECIFIED = 0;
inline constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
inline constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;
inline constexpr UINT DXGI_GPU_PREFERENCE_UNSPECIFIED = 0;
inline constexpr UINT DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2;

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  UINT SwapEffect;
  UINT Flags;
};

// Unlike DXGI_SWAP_CHAIN_DESC, this has no window, refresh rate or windowed flag.
// CreateSwapChainForHwnd takes the window as a parameter and the other two in
// DXGI_SWAP_CHAIN_FULLSCREEN_DESC.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  UINT Scaling;
  UINT SwapEffect;
  UINT AlphaMode;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  UINT ScanlineOrdering;
  UINT Scaling;
  BOOL Windowed;
};

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  // The two halves form one 64-bit locally unique identifier; compare both when matching an
  // adapter.
  std::uint32_t AdapterLuidLow;
  std::int32_t AdapterLuidHigh;
};

struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  UINT Rotation;
  HANDLE Monitor;
};

// Interface identifiers of the stand-in's DXGI objects. The values are
// our own; code that asks for an interface names it by these constants.
inline constexpr IID IID_IDXGIFactory = {0x5D0A1000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
// The second field numbers the kind of object (1 factory, 2 adapter, 3 output, 4 swap chain, 5
// device) and the last byte tells apart the interfaces of that kind. That byte is not the name's
// suffix: IDXGIFactory2 ends in 3, IDXGIFactory6 in 6.
inline constexpr IID IID_IDXGIFactory1 = {0x5D0A1000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr IID IID_IDXGIFactory2 = {0x5D0A1000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr IID IID_IDXGIFactory6 = {0x5D0A1000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x06}};
inline constexpr IID IID_IDXGIAdapter = {0x5D0A1000, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr IID IID_IDXGIAdapter1 = {0x5D0A1000, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr IID IID_IDXGIAdapter2 = {0x5D0A1000, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
inline constexpr IID IID_IDXGIAdapter3 = {0x5D0A1000, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
inline constexpr IID IID_IDXGIAdapter4 = {0x5D0A1000, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
inline constexpr IID IID_IDXGIOutput = {0x5D0A1000, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr IID IID_IDXGIOutput1 = {0x5D0A1000, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
inline constexpr IID IID_IDXGISwapChain = {0x5D0A1000, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr IID IID_IDXGIDevice1 = {0x5D0A1000, 0x0005, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

class IDXGIOutput : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForVBlank() = 0;

 protected:
  ~IDXGIOutput() = default;
};

class IDXGIAdapter : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;

 protected:
  ~IDXGIAdapter() = default;
};

class IDXGIDevice1 : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT frames) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* frames) = 0;

 protected:
  ~IDXGIDevice1() = default;
};

class IDXGISwapChain : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
  // The surface comes back with a reference that the caller must release. DXGI refuses
  // ResizeBuffers while references to the old buffers are still held.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID iid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // By DXGI's rules a count of 0 keeps the number of buffers, a width or height of 0 takes the
  // window's client size, and DXGI_FORMAT_UNKNOWN keeps the format.
  virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                                  UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) = 0;

 protected:
  ~IDXGISwapChain() = default;
};

class IDXGIFactory : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) = 0;
  // The device is the Direct3D 11 device the swap chain's buffers belong to.
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                                    IDXGISwapChain** swapChain) = 0;

 protected:
  ~IDXGIFactory() = default;
};

// Adds no methods, so its vtable equals that of IDXGIFactory; it differs in its type and its
// identifier.
class IDXGIFactory1 : public IDXGIFactory {
 protected:
  ~IDXGIFactory1() = default;
};

class IDXGIFactory2 : public IDXGIFactory1 {
 public:
  // A null `fullscreen` describes a windowed swap chain, and a null `restrictTo` ties it to no
  // particular output.
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, HWND window,
                                                           const DXGI_SWAP_CHAIN_DESC1* desc,
                                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                                           IDXGIOutput* restrictTo, IDXGISwapChain** swapChain) = 0;

 protected:
  ~IDXGIFactory2() = default;
};

class IDXGIFactory6 : public IDXGIFactory2 {
 public:
  // The index counts through the adapters in the order of the preference, so index 0 is the best
  // match. `iid` selects the interface that is written to `adapter`.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, UINT preference, REFIID iid,
                                                               void** adapter) = 0;

 protected:
  ~IDXGIFactory6() = default;
};

// The signatures of dxgi.dll's factory creators.
using PFN_CREATE_DXGI_FACTORY = HRESULT(WINAPI*)(REFIID iid, void** factory);
using PFN_CREATE_DXGI_FACTORY2 = HRESULT(WINAPI*)(UINT flags, REFIID iid, void** factory);

}  // namespace standin
