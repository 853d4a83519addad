// The Live2D layer's shader tokens on both record devices: each device
// makes shaders from them (and refuses the other device's, or a name it
// does not know), and its bodies draw hand-worked pixels. The tokens are
// written here from their byte layout, not by the layer's own writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3D11RecordFixture.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace {

using namespace standin;

// "L2DS", version 1, stage, Direct3D version, the name and its zero.
std::vector<std::uint8_t> Token(std::uint32_t stage, std::uint32_t api, const std::string& name) {
  std::vector<std::uint8_t> bytes = {'L', '2', 'D', 'S'};
  for (std::uint32_t word : {1u, stage, api})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  // Direct3D 9 reads shader code as words.
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  return bytes;
}

struct Vertex {
  float x, y, u, v;
};
// The whole target in clip space, u and v 0 to 1.
const std::vector<Vertex> kQuad = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1},
                                   {1, 1, 1, 0},  {1, -1, 1, 1}, {-1, -1, 0, 1}};

// The model texel r g b a = 1, 0.6, 0.2, 0.8; the mask's green 0.4; the
// base colour white; the channel green. Drawn plainly the colour is
// multiplied by its alpha: 0.8, 0.48, 0.16, 0.8 (204, 122, 41, 204);
// masked by 0.4 (82, 49, 16, 82) or by 1 - 0.4 (122, 73, 24, 122); the
// premultiplied texel stays as it is. The mask set-up writes the channel
// times the texel's alpha inside its rectangle and nothing outside.
constexpr std::uint32_t kTexel = 0xCCFF9933u;  // A R G B
constexpr std::uint32_t kMask = 0x00006600u;
struct Case {
  const char* vertex;
  const char* pixel;
  float rectangle[4];
  std::uint32_t argb;
};
const Case kCases[] = {
    {"Live2D_Normal", "Live2D_Normal", {}, 0xCCCC7A29u},
    {"Live2D_Masked", "Live2D_Masked", {}, 0x52523110u},
    {"Live2D_Masked", "Live2D_MaskedInverted", {}, 0x7A7A4918u},
    {"Live2D_Normal", "Live2D_NormalPremultipliedAlpha", {}, 0xCCFF9933u},
    {"Live2D_SetupMask", "Live2D_SetupMask", {-1, -1, 1, 1}, 0x0000CC00u},
    {"Live2D_SetupMask", "Live2D_SetupMask", {2, 2, 3, 3}, 0x00000000u},
};

// Identity projection and clip matrix.
std::vector<float> VertexRegisters() {
  std::vector<float> r(32, 0.0f);
  for (int m = 0; m < 2; ++m)
    for (int i = 0; i < 4; ++i) r[m * 16 + i * 5] = 1;
  return r;
}
std::vector<float> PixelRegisters(const Case& c) {
  std::vector<float> r = {1, 1, 1, 1, 0, 1, 0, 0};
  if (std::string(c.pixel) == "Live2D_SetupMask") std::copy(c.rectangle, c.rectangle + 4, r.begin());
  return r;
}

using Live2DD3D11Test = d3d11test::RecordDrawTest;

TEST_F(Live2DD3D11Test, TokensMakeShadersThatDrawHandWorkedPixels) {
  const std::vector<std::uint8_t> other = Token(1, 9, "Live2D_Normal");
  const std::vector<std::uint8_t> unknown = Token(1, 11, "Live2D_Unknown");
  ID3D11PixelShader* refused = nullptr;
  EXPECT_EQ(device->CreatePixelShader(other.data(), other.size(), nullptr, &refused), E_INVALIDARG);
  EXPECT_EQ(device->CreatePixelShader(unknown.data(), unknown.size(), nullptr, &refused), E_INVALIDARG);

  ID3D11Texture2D* target = Target(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM);
  ID3D11ShaderResourceView* views[2] = {View({kTexel}), View({kMask})};
  const std::vector<float> vertexRegisters = VertexRegisters();
  ID3D11Buffer* vertexConstants = Buffer(vertexRegisters.data(), 128, D3D11_BIND_CONSTANT_BUFFER);
  ID3D11Buffer* vertices =
      Buffer(kQuad.data(), static_cast<UINT>(kQuad.size() * sizeof(Vertex)), D3D11_BIND_VERTEX_BUFFER);
  const D3D11_INPUT_ELEMENT_DESC elements[2] = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
                                                {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pixel);
    const std::vector<std::uint8_t> vs = Token(0, 11, c.vertex), ps = Token(1, 11, c.pixel);
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    ASSERT_EQ(device->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), S_OK);
    Keep(vertex), Keep(pixel), Keep(layout);
    const std::vector<float> pixelRegisters = PixelRegisters(c);
    ID3D11Buffer* pixelConstants = Buffer(pixelRegisters.data(), 32, D3D11_BIND_CONSTANT_BUFFER);
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView_, clear);
    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->VSSetConstantBuffers(0, 1, &vertexConstants);
    context->PSSetConstantBuffers(0, 1, &pixelConstants);
    context->PSSetShaderResources(0, 2, views);
    context->IASetInputLayout(layout);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(static_cast<UINT>(kQuad.size()), 0);
    EXPECT_EQ(d3d11record::ReadPixel(target, 0, 0, 0), c.argb);
    EXPECT_EQ(d3d11record::ReadPixel(target, 0, 1, 1), c.argb);
  }
  EXPECT_TRUE(d3d11record::GetRecord().unboundTokens.empty());
}

TEST(Live2DD3D9Test, TokensMakeShadersThatDrawHandWorkedPixels) {
  ResetModuleRegistry();
  d3d9record::Register();
  auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(LoadLibraryW(u"d3d9.dll"), "Direct3DCreate9"));
  ASSERT_NE(create, nullptr);
  IDirect3D9* d3d = create(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = p.BackBufferHeight = 2;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.Windowed = 1;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::vector<IUnknown*> made;
  const std::vector<std::uint8_t> other = Token(1, 11, "Live2D_Normal");
  IDirect3DPixelShader9* refused = nullptr;
  EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(other.data()), &refused), D3DERR_INVALIDCALL);

  for (int i = 0; i < 2; ++i) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint32_t argb = i == 0 ? kTexel : kMask;
    std::memcpy(locked.pBits, &argb, 4);
    texture->UnlockRect(0);
    device->SetTexture(static_cast<DWORD>(i), texture);
    made.push_back(texture);
  }
  const D3DVERTEXELEMENT9 elements[3] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                         D3DDECL_END};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  made.push_back(declaration);
  device->SetVertexDeclaration(declaration);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  const std::vector<float> vertexRegisters = VertexRegisters();
  device->SetVertexShaderConstantF(0, vertexRegisters.data(), 8);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pixel);
    const std::vector<std::uint8_t> vs = Token(0, 9, c.vertex), ps = Token(1, 9, c.pixel);
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs.data()), &vertex), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &pixel), D3D_OK);
    made.push_back(vertex), made.push_back(pixel);
    const std::vector<float> pixelRegisters = PixelRegisters(c);
    device->SetPixelShaderConstantF(0, pixelRegisters.data(), 2);
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad.data(), sizeof(Vertex)), D3D_OK);
    // The back buffer keeps no alpha.
    const std::vector<std::uint32_t> pixels = d3d9record::ReadPixels(back);
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, c.argb & 0xFFFFFFu);
    EXPECT_EQ(pixels[3] & 0xFFFFFFu, c.argb & 0xFFFFFFu);
  }
  device->EndScene();
  EXPECT_TRUE(d3d9record::GetRecord().unboundTokens.empty());
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  for (DWORD i = 0; i < 2; ++i) device->SetTexture(i, nullptr);
  for (IUnknown* o : made) o->Release();
  back->Release();
  device->Release();
  d3d->Release();
  d3d9record::Unregister();
  ResetModuleRegistry();
  EXPECT_EQ(d3d9record::LiveObjects(), 0);
}

}  // namespace
