// The opt-in Direct3D 11 record device. Registering it adds a "d3d11.dll"
// module whose D3D11CreateDevice makes an in-memory device: buffers hold
// their bytes and can be mapped and written, state objects keep their
// descriptions, and every draw is kept with a copy of the vertices it read
// and the states bound at that moment. Nothing is rasterised; tests read
// the record. It is not registered by default, so programs never meet it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/d3d11.h"

namespace standin::d3d11record {

// The pipeline state in force when a draw was issued. A slot with no
// object bound keeps a zeroed description and a false `...Bound` flag.
struct BoundState {
  D3D11_PRIMITIVE_TOPOLOGY topology = 0;
  bool rasterizerBound = false;
  D3D11_RASTERIZER_DESC rasterizer{};
  bool blendBound = false;
  D3D11_BLEND_DESC blend{};
  bool depthStencilBound = false;
  D3D11_DEPTH_STENCIL_DESC depthStencil{};
  bool samplerBound[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT]{};
  D3D11_SAMPLER_DESC samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT]{};
  D3D11_VIEWPORT viewport{};
  UINT viewportCount = 0;
  UINT renderTargetCount = 0;
  // Shader-resource slot 0 holds a view (a texture is bound).
  bool textureBound = false;
};

struct RecordedDraw {
  BoundState state;
  UINT stride = 0;
  UINT vertexCount = 0;
  // vertexCount * stride bytes, as the draw read them.
  std::vector<std::uint8_t> vertices;
};

struct Record {
  // One line per context call, e.g. "IASetPrimitiveTopology 2", "Draw 6 0".
  std::vector<std::string> calls;
  std::vector<RecordedDraw> draws;
  // The state bound now.
  BoundState current;
  // Data last written to each constant buffer bound to the vertex (0) or
  // pixel (1) stage, by slot (up to 14 slots).
  std::vector<std::uint8_t> constants[2][14];
};

struct Options {
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
  // D3D11CreateDevice fails with E_FAIL.
  bool failCreateDevice = false;
  // CreateBuffer fails with E_OUTOFMEMORY.
  bool failCreateBuffer = false;
};

// Registers "d3d11.dll" with the record device (replacing an earlier
// registration) and clears the record.
void Register(const Options& options = Options{});
// Removes the module again. Devices already made stay usable.
void Unregister();
// What the devices made since the last Register or Clear have recorded.
Record& GetRecord();
// Forgets the calls and draws (the bound state stays).
void Clear();

}  // namespace standin::d3d11record
