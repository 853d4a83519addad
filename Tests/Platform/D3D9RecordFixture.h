// A Direct3D 9 record device with a 2 x 2 back buffer, made through
// d3d9.dll as a program makes it, culling and fixed-function lighting
// off. The objects a test keeps are released, and every binding undone,
// before the device goes; the test then checks that no record object is
// left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "standin/d3d9record.h"
#include "standin/module.h"

namespace d3d9test {

using namespace standin;

// Registers the record device afresh and makes a windowed one through
// d3d9.dll as a program does: an X8R8G8B8 back buffer of `width` x
// `height` (*back), with a D24S8 depth buffer when `depth` is set.
inline void MakeRecordDevice(UINT width, UINT height, bool depth, IDirect3D9** d3d, IDirect3DDevice9** device,
                             IDirect3DSurface9** back) {
  ResetModuleRegistry();
  d3d9record::Register();
  auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(LoadLibraryW(u"d3d9.dll"), "Direct3DCreate9"));
  ASSERT_NE(create, nullptr);
  *d3d = create(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.Windowed = 1;
  if (depth) {
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
  }
  ASSERT_EQ((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, device), D3D_OK);
  ASSERT_EQ((*device)->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back), D3D_OK);
}

class RecordDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeRecordDevice(2, 2, false, &d3d_, &device_, &back_));
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
  }
  void TearDown() override {
    if (device_ != nullptr) {
      device_->SetVertexShader(nullptr);
      device_->SetPixelShader(nullptr);
      device_->SetVertexDeclaration(nullptr);
      for (DWORD s = 0; s < 16; ++s) device_->SetTexture(s, nullptr);
    }
    for (IUnknown* o : made_) o->Release();
    if (back_ != nullptr) back_->Release();
    if (device_ != nullptr) device_->Release();
    if (d3d_ != nullptr) d3d_->Release();
    d3d9record::Unregister();
    ResetModuleRegistry();
    EXPECT_EQ(d3d9record::LiveObjects(), 0);
  }

  template <class T>
  T* Keep(T* o) {
    made_.push_back(o);
    return o;
  }
  // A one-row managed texture of these texels (A R G B).
  IDirect3DTexture9* Texture(const std::vector<std::uint32_t>& texels) {
    const UINT width = static_cast<UINT>(texels.size());
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(width, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, texels.data(), width * 4);
    t->UnlockRect(0);
    return Keep(t);
  }
  // Binds shaders made from the tokens and this declaration.
  void Bind(const D3DVERTEXELEMENT9* elements, UINT vsGroup, UINT vsIndex, UINT psGroup, UINT psIndex) {
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    const std::vector<DWORD> vs = d3d9record::MakeShaderToken(0, vsGroup, vsIndex);
    const std::vector<DWORD> ps = d3d9record::MakeShaderToken(1, psGroup, psIndex);
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(vs.data(), &vertex), D3D_OK);
    EXPECT_EQ(device_->CreatePixelShader(ps.data(), &pixel), D3D_OK);
    device_->SetVertexDeclaration(Keep(declaration));
    device_->SetVertexShader(Keep(vertex));
    device_->SetPixelShader(Keep(pixel));
  }
  // Clears to `clear`, draws the triangle list and gives back buffer
  // pixels (0, 0) and (1, 0) without alpha.
  template <class Vertex>
  std::pair<std::uint32_t, std::uint32_t> DrawList(const std::vector<Vertex>& vertices, D3DCOLOR clear) {
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3), vertices.data(),
                                       sizeof(Vertex)),
              D3D_OK);
    device_->EndScene();
    const std::vector<std::uint32_t> pixels = d3d9record::ReadPixels(back_);
    return {pixels[0] & 0xFFFFFFu, pixels[1] & 0xFFFFFFu};
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;

 private:
  std::vector<IUnknown*> made_;
};

}  // namespace d3d9test
