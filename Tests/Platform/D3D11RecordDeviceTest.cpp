// The opt-in Direct3D 11 record device: absent unless a test registers it,
// and once registered a device that keeps descriptions and the vertices of
// each draw.
#include <gtest/gtest.h>

#include <cstring>

#include "standin/d3d11record.h"
#include "standin/module.h"

namespace {

using namespace standin;

// Drives a Direct3D 11 device obtained the way a program gets one: load the module, look up
// D3D11CreateDevice, call through the pointer. The module can be loaded only between Register and
// Unregister, and both tests reset the module registry around that span because the registration
// is shared state. One test checks this presence and absence; the other creates a device, fills a
// buffer, binds state, draws, and reads back what the record kept. The upper-case name here finds
// the module registered for d3d11.dll, so the lookup ignores case.
PFN_D3D11_CREATE_DEVICE FindCreateDevice() {
  HMODULE module = LoadLibraryW(u"D3D11.DLL");
  return module == nullptr ? nullptr
                           : FromProc<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(module, "D3D11CreateDevice"));
}

TEST(D3D11RecordDeviceTest, NoDirect3D11ModuleExistsUntilATestRegistersOne) {
  ResetModuleRegistry();
  EXPECT_EQ(LoadLibraryW(u"d3d11.dll"), nullptr);
  d3d11record::Register();
  EXPECT_NE(FindCreateDevice(), nullptr);
  d3d11record::Unregister();
  ResetModuleRegistry();
  EXPECT_EQ(LoadLibraryW(u"d3d11.dll"), nullptr);
}

TEST(D3D11RecordDeviceTest, ADrawKeepsTheVerticesItReadAndTheStatesBoundAtThatMoment) {
  ResetModuleRegistry();
  d3d11record::Options options;
  options.featureLevel = D3D_FEATURE_LEVEL_10_1;
  d3d11record::Register(options);
  auto create = FindCreateDevice();
  ASSERT_NE(create, nullptr);
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  D3D_FEATURE_LEVEL level{};
  // The device is configured for 10_1, so a list that holds nothing but 11_0 leaves it no level to
  // give and creation fails.
  const D3D_FEATURE_LEVEL only11 = D3D_FEATURE_LEVEL_11_0;
  EXPECT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &only11, 1, D3D11_SDK_VERSION, &device, &level,
                   &context),
            DXGI_ERROR_UNSUPPORTED);
  // With no list the device picks the level itself, here the configured 10_1.
  ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, &level,
                   &context),
            S_OK);
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_1);

  const D3D11_BUFFER_DESC desc{24, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  const float values[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(mapped.pData, values, sizeof(values));
  context->Unmap(buffer, 0);

  D3D11_RASTERIZER_DESC rasterizer{};
  rasterizer.FillMode = D3D11_FILL_SOLID;
  rasterizer.CullMode = D3D11_CULL_BACK;
  ID3D11RasterizerState* state = nullptr;
  ASSERT_EQ(device->CreateRasterizerState(&rasterizer, &state), S_OK);
  context->RSSetState(state);
  state->Release();  // the context keeps the description, not the object

  // A vertex is two floats, 8 bytes, and the offset skips the first one (1, 2). Draw(2, 0)
  // therefore reads 2 x 8 = 16 bytes, the values 3, 4, 5, 6, so drawn[0] is 3 and drawn[3] is 6.
  const UINT stride = 8;
  const UINT offset = 8;
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  context->Draw(2, 0);

  const d3d11record::Record& record = d3d11record::GetRecord();
  ASSERT_EQ(record.draws.size(), 1u);
  const d3d11record::RecordedDraw& draw = record.draws[0];
  EXPECT_EQ(draw.state.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_TRUE(draw.state.rasterizerBound);
  EXPECT_EQ(draw.state.rasterizer.CullMode, D3D11_CULL_BACK);
  ASSERT_EQ(draw.vertices.size(), 16u);
  float drawn[4];
  std::memcpy(drawn, draw.vertices.data(), sizeof(drawn));
  EXPECT_EQ(drawn[0], 3.0f);
  EXPECT_EQ(drawn[3], 6.0f);
  EXPECT_EQ(record.calls.back(), "Draw 2 0");

  buffer->Release();
  context->Release();
  device->Release();
  d3d11record::Unregister();
  ResetModuleRegistry();
}

}  // namespace
