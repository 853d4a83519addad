// A record device made through d3d11.dll as a program makes it, released
// at the end of each test, which then checks that every object of the
// record device is gone (so a leaked reference fails the test that leaked).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "standin/d3d11record.h"
#include "standin/module.h"

namespace d3d11test {

using namespace standin;

inline PFN_D3D11_CREATE_DEVICE FindCreateDevice() {
  HMODULE module = LoadLibraryW(u"d3d11.dll");
  return module == nullptr ? nullptr
                           : FromProc<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(module, "D3D11CreateDevice"));
}

// A sampler that takes the nearest texel and holds the edge texels past
// the edges; null when the device refuses it.
inline ID3D11SamplerState* MakePointClampSampler(ID3D11Device* device) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  desc.MaxLOD = 1000;
  ID3D11SamplerState* sampler = nullptr;
  return device->CreateSamplerState(&desc, &sampler) == S_OK ? sampler : nullptr;
}

class RecordDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(d3d11record::Options{}); }

  void Start(const d3d11record::Options& options) {
    Stop();
    ResetModuleRegistry();
    live_ = d3d11record::LiveObjects();
    d3d11record::Register(options);
    auto create = FindCreateDevice();
    ASSERT_NE(create, nullptr);
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, &level,
                     &context),
              S_OK);
  }

  void Stop() {
    if (context != nullptr) context->Release();
    if (device != nullptr) device->Release();
    context = nullptr;
    device = nullptr;
  }

  void TearDown() override {
    Stop();
    d3d11record::Unregister();
    ResetModuleRegistry();
    EXPECT_EQ(d3d11record::LiveObjects(), live_) << "a record object outlived the test";
  }

  ID3D11Texture2D* Texture(UINT width, UINT height, DXGI_FORMAT format, UINT bind, UINT usage = D3D11_USAGE_DEFAULT,
                           UINT cpu = 0, UINT mips = 1, UINT array = 1, UINT samples = 1) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mips;
    desc.ArraySize = array;
    desc.Format = format;
    desc.SampleDesc = {samples, 0};
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = cpu;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
  }

  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;

 private:
  long live_ = 0;
};

// A device for drawing tests: the objects a test keeps are released, and
// the context's state cleared, before the device goes.
class RecordDrawTest : public RecordDeviceTest {
 protected:
  void TearDown() override {
    context->ClearState();
    for (IUnknown* o : made_) o->Release();
    made_.clear();
    RecordDeviceTest::TearDown();
  }
  template <class T>
  T* Keep(T* o) {
    made_.push_back(o);
    return o;
  }
  // A view of a one-row texture of these texels (A R G B).
  ID3D11ShaderResourceView* View(const std::vector<std::uint32_t>& texels) {
    const UINT width = static_cast<UINT>(texels.size());
    ID3D11Texture2D* t = Keep(Texture(width, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
    context->UpdateSubresource(t, 0, nullptr, texels.data(), width * 4, width * 4);
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(t, nullptr, &view), S_OK);
    return Keep(view);
  }
  ID3D11Buffer* Buffer(const void* bytes, UINT size, UINT bind) {
    const D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{bytes, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
    return Keep(buffer);
  }

  // A target bound with `depthView_`, cleared to transparent black, with
  // no culling and the viewport over all of it.
  ID3D11Texture2D* Target(UINT width, UINT height, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
    ID3D11Texture2D* target = Keep(Texture(width, height, format, D3D11_BIND_RENDER_TARGET));
    ID3D11RenderTargetView* view = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
    Keep(view);
    context->OMSetRenderTargets(1, &view, depthView_);
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view, clear);
    Rasterizer(true);
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    context->RSSetViewports(1, &viewport);
    target_ = target;
    targetView_ = view;
    return target;
  }

  void Rasterizer(bool depthClip, UINT cull = D3D11_CULL_NONE) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = cull;
    desc.DepthClipEnable = depthClip;
    ID3D11RasterizerState* state = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
    context->RSSetState(state);
    state->Release();
  }

  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* targetView_ = nullptr;
  ID3D11DepthStencilView* depthView_ = nullptr;

 private:
  std::vector<IUnknown*> made_;
};

}  // namespace d3d11test
