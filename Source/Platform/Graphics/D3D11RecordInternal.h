// Shared pieces of the Direct3D 11 record device: the in-memory resources
// and views, the format table and the rasteriser's entry point. Only the
// record device's own files include this.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/RecordBytes.h"
#include "Graphics/RecordJournal.h"
#include "standin/d3d11record.h"

namespace standin::d3d11record::detail {

// Bytes of one pixel, or of one 4 x 4 block for block-compressed formats
// (`blockBytes` set); 0 for a format the device does not know.
struct FormatInfo {
  UINT pixelBytes = 0;
  UINT blockBytes = 0;
  bool depth = false;
  bool renderable = false;
};
FormatInfo Describe(DXGI_FORMAT format);

// One subresource: a mip level of one array slice (or of the whole volume
// for a 3-D texture). Multisampled surfaces keep `samples` whole images one
// after another, sample 0 first.
struct Surface {
  UINT width = 0;
  UINT height = 0;
  UINT depth = 1;
  UINT rowPitch = 0;    // bytes of one row (of blocks for compressed formats)
  UINT rows = 0;        // rows of pixels or of blocks
  UINT depthPitch = 0;  // rowPitch * rows
  UINT samples = 1;
  RecordBytes bytes;
  bool mapped = false;
  UINT mapType = 0;

  std::uint8_t* Sample(UINT sample) { return bytes.data() + static_cast<std::size_t>(sample) * depthPitch * depth; }
};

// The memory behind every resource the device makes.
struct ResourceCore {
  UINT dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT usage = 0;
  UINT bindFlags = 0;
  UINT cpuAccess = 0;
  UINT miscFlags = 0;
  UINT mipLevels = 1;
  UINT arraySize = 1;
  UINT samples = 1;
  std::vector<Surface> subresources;
  ID3D11Resource* self = nullptr;
};

// The record core of a resource made by a record device, or null for any
// other pointer.
ResourceCore* Core(ID3D11Resource* resource);

// What a view sees.
struct ViewCore {
  // Views are numbered from 1 in the order they are made since Register;
  // the journal names bound views by number.
  UINT serial = 0;
  ResourceCore* resource = nullptr;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT firstMip = 0;
  UINT mipLevels = 1;
  UINT firstSlice = 0;
  UINT sliceCount = 1;
};
const ViewCore* View(const void* view);

// A colour as four floats 0..1 (or any float for float formats).
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};
Color LoadTexel(DXGI_FORMAT format, const std::uint8_t* texel);
void StoreTexel(DXGI_FORMAT format, std::uint8_t* texel, const Color& color);
// The first level of `s` (pixels of `format`, its samples averaged) as
// 0xXXRRGGBB words into `out`, width * height of them, rows packed: what a
// swap chain presents.
void ResolveToXrgb(DXGI_FORMAT format, Surface& s, std::uint8_t* out);

// Everything a draw needs beyond the vertices: the state bound now and
// the resources behind the bound views.
struct DrawTarget {
  const ViewCore* renderTarget = nullptr;
  const ViewCore* depth = nullptr;
  const ViewCore* textures[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT]{};
  bool scissorEnable = false;
  D3D11_RECT scissor{};
  FLOAT blendFactor[4]{};
  const D3D11_INPUT_ELEMENT_DESC* layout = nullptr;
  UINT layoutCount = 0;
  const PixelFunctor* pixelShader = nullptr;
  const std::vector<std::uint8_t>* pixelConstants = nullptr;  // 14 slots
  const VertexFunctor* vertexShader = nullptr;
  const std::vector<std::uint8_t>* vertexConstants = nullptr;  // 14 slots
};

// Rasterises one recorded draw into the bound render target.
void Rasterize(const RecordedDraw& draw, const DrawTarget& target);

// The state of the record modules since the last Register.
struct Shared {
  Options options;
  Record record;
  // The journal, bounded within a frame when it is not kept.
  RecordJournal<RecordedDraw, kLatestDraws> journal{record.calls, record.draws};
  std::thread::id mainThread;
  std::mutex threadLock;
  UINT views = 0;
};
extern Shared g_shared;

// Counts objects made or destroyed (LiveObjects).
void LiveAdjust(long delta);
// Adds a journal line.
void Note(const std::string& line);
// Counts a call made off the main thread (and aborts when asked to).
void Guard(const char* method);
// Counts one creation; the injected failure when it is the chosen one.
HRESULT CountCreation();
bool Refused(DXGI_FORMAT format);
Surface MakeSurface(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT samples);
// The bytes MakeSurface would hold, computed without holding them.
std::uint64_t SurfaceBytes(DXGI_FORMAT format, UINT width, UINT height, UINT depth, UINT samples);

// The functor bound to a pixel or vertex token; the built-in (0, 0) one
// for a token without a functor.
// The functor bound to a token, or null.
const PixelFunctor* FindPixelFunctor(UINT group, UINT index);
const VertexFunctor* FindVertexFunctor(UINT group, UINT index);
void RegisterBuiltinFunctors();
// Registers (or leaves out) "dxgi.dll" as the options say.
void RegisterDxgiModule(const Options& options);
// A render-target texture for a swap chain's back buffer.
ID3D11Texture2D* MakeBackBuffer(const D3D11_TEXTURE2D_DESC& desc);

}  // namespace standin::d3d11record::detail
