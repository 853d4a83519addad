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

}  // namespace d3d11test
