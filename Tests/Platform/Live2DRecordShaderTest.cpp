// The Live2D layer's shader tokens on both record devices: each device
// makes shaders from them (and refuses the other device's, or a name it
// does not know), and its bodies draw hand-worked pixels. The tokens are
// written here from their byte layout, not by the layer's own writer.
#include <gtest/gtest.h>

#include <algorithm>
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

const D3D11_INPUT_ELEMENT_DESC kElements11[2] = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
                                                 {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, 0, 0}};

class Live2DD3D11Test : public d3d11test::RecordDrawTest {
 protected:
  ID3D11Buffer* Vertices() {
    return Buffer(kQuad.data(), static_cast<UINT>(kQuad.size() * sizeof(Vertex)), D3D11_BIND_VERTEX_BUFFER);
  }
  // Clears the bound target and draws the quad with the named shaders,
  // these registers and textures (and samplers, when given).
  void Draw(const char* vertexName, const char* pixelName, const std::vector<float>& vertexRegisters,
            const std::vector<float>& pixelRegisters, ID3D11ShaderResourceView* const views[2], ID3D11Buffer* vertices,
            ID3D11SamplerState* const samplers[2] = nullptr) {
    const std::vector<std::uint8_t> vs = Token(0, 11, vertexName), ps = Token(1, 11, pixelName);
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    ASSERT_EQ(device->CreateInputLayout(kElements11, 2, vs.data(), vs.size(), &layout), S_OK);
    Keep(vertex), Keep(pixel), Keep(layout);
    ID3D11Buffer* constants[2] = {
        Buffer(vertexRegisters.data(), static_cast<UINT>(vertexRegisters.size() * 4), D3D11_BIND_CONSTANT_BUFFER),
        Buffer(pixelRegisters.data(), static_cast<UINT>(pixelRegisters.size() * 4), D3D11_BIND_CONSTANT_BUFFER)};
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView_, clear);
    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->VSSetConstantBuffers(0, 1, &constants[0]);
    context->PSSetConstantBuffers(0, 1, &constants[1]);
    context->PSSetShaderResources(0, 2, views);
    if (samplers != nullptr) context->PSSetSamplers(0, 2, samplers);
    context->IASetInputLayout(layout);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(static_cast<UINT>(kQuad.size()), 0);
  }
};

TEST_F(Live2DD3D11Test, TokensMakeShadersThatDrawHandWorkedPixels) {
  const std::vector<std::uint8_t> other = Token(1, 9, "Live2D_Normal");
  const std::vector<std::uint8_t> unknown = Token(1, 11, "Live2D_Unknown");
  ID3D11PixelShader* refused = nullptr;
  EXPECT_EQ(device->CreatePixelShader(other.data(), other.size(), nullptr, &refused), E_INVALIDARG);
  EXPECT_EQ(device->CreatePixelShader(unknown.data(), unknown.size(), nullptr, &refused), E_INVALIDARG);

  ID3D11Texture2D* target = Target(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM);
  ID3D11ShaderResourceView* views[2] = {View({kTexel}), View({kMask})};
  ID3D11Buffer* vertices = Vertices();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pixel);
    ASSERT_NO_FATAL_FAILURE(Draw(c.vertex, c.pixel, VertexRegisters(), PixelRegisters(c), views, vertices));
    EXPECT_EQ(d3d11record::ReadPixel(target, 0, 0, 0), c.argb);
    EXPECT_EQ(d3d11record::ReadPixel(target, 0, 1, 1), c.argb);
  }
  EXPECT_TRUE(d3d11record::GetRecord().unboundTokens.empty());
}

// A record Direct3D 9 device with a back buffer of `size` x `size`, the
// quad's declaration and no culling; everything it holds is released at
// the end, and the device checks that nothing outlives it.
class Device9 {
 public:
  explicit Device9(UINT size) {
    d3d9record::Register();
    auto create = FromProc<PFN_DIRECT3D_CREATE9>(GetProcAddress(LoadLibraryW(u"d3d9.dll"), "Direct3DCreate9"));
    if (create == nullptr) return;
    d3d_ = create(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = size;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    if (d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
      return;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    made_.push_back(back);
    const D3DVERTEXELEMENT9 elements[3] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->CreateVertexDeclaration(elements, &declaration);
    made_.push_back(declaration);
    device->SetVertexDeclaration(declaration);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, 0);
  }
  ~Device9() {
    if (device != nullptr) {
      device->SetVertexShader(nullptr);
      device->SetPixelShader(nullptr);
      device->SetVertexDeclaration(nullptr);
      for (DWORD i = 0; i < 2; ++i) device->SetTexture(i, nullptr);
      device->SetRenderTarget(0, back);
      for (IUnknown* o : made_) o->Release();
      device->Release();
    }
    if (d3d_ != nullptr) d3d_->Release();
    d3d9record::Unregister();
    EXPECT_EQ(d3d9record::LiveObjects(), 0);
  }
  template <class T>
  T* Keep(T* o) {
    made_.push_back(o);
    return o;
  }
  // Textures 0 and 1 of `width` x `height` texels each (A R G B, rows
  // packed).
  void Textures(UINT width, UINT height, const std::uint32_t* model, const std::uint32_t* mask) {
    for (DWORD i = 0; i < 2; ++i) {
      IDirect3DTexture9* texture = nullptr;
      ASSERT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                D3D_OK);
      Keep(texture);
      D3DLOCKED_RECT locked{};
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
      for (UINT row = 0; row < height; ++row)
        std::memcpy(static_cast<char*>(locked.pBits) + row * static_cast<UINT>(locked.Pitch),
                    (i == 0 ? model : mask) + row * width, width * 4);
      texture->UnlockRect(0);
      device->SetTexture(i, texture);
    }
  }
  // Clears the target and draws the quad with the named shaders.
  void Draw(const char* vertexName, const char* pixelName, const std::vector<float>& vertexRegisters,
            const std::vector<float>& pixelRegisters) {
    const std::vector<std::uint8_t> vs = Token(0, 9, vertexName), ps = Token(1, 9, pixelName);
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vs.data()), &vertex), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(ps.data()), &pixel), D3D_OK);
    Keep(vertex), Keep(pixel);
    device->SetVertexShaderConstantF(0, vertexRegisters.data(), static_cast<UINT>(vertexRegisters.size() / 4));
    device->SetPixelShaderConstantF(0, pixelRegisters.data(), static_cast<UINT>(pixelRegisters.size() / 4));
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad.data(), sizeof(Vertex)), D3D_OK);
  }

  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* back = nullptr;

 private:
  IDirect3D9* d3d_ = nullptr;
  std::vector<IUnknown*> made_;
};

TEST(Live2DD3D9Test, TokensMakeShadersThatDrawHandWorkedPixels) {
  ResetModuleRegistry();
  {
    Device9 d9(2);
    ASSERT_NE(d9.device, nullptr);
    const std::vector<std::uint8_t> other = Token(1, 11, "Live2D_Normal");
    IDirect3DPixelShader9* refused = nullptr;
    EXPECT_EQ(d9.device->CreatePixelShader(reinterpret_cast<const DWORD*>(other.data()), &refused),
              D3DERR_INVALIDCALL);
    ASSERT_NO_FATAL_FAILURE(d9.Textures(1, 1, &kTexel, &kMask));
    ASSERT_EQ(d9.device->BeginScene(), D3D_OK);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.pixel);
      ASSERT_NO_FATAL_FAILURE(d9.Draw(c.vertex, c.pixel, VertexRegisters(), PixelRegisters(c)));
      // The back buffer keeps no alpha.
      const std::vector<std::uint32_t> pixels = d3d9record::ReadPixels(d9.back);
      EXPECT_EQ(pixels[0] & 0xFFFFFFu, c.argb & 0xFFFFFFu);
      EXPECT_EQ(pixels[3] & 0xFFFFFFu, c.argb & 0xFFFFFFu);
    }
    d9.device->EndScene();
    EXPECT_TRUE(d3d9record::GetRecord().unboundTokens.empty());
  }
  ResetModuleRegistry();
}

// One scene on both devices: every shader pair at odd target sizes, with
// the model scaled and moved (once partly past the left edge), 2 x 2 model
// and mask textures sampled by point, a mask set-up rectangle that cuts
// through the target, drawn twice. Direct3D 9 puts pixel centres on whole
// coordinates, so its projection is moved half a pixel up and left, as a
// Direct3D 9 renderer does; then both devices must give the same bytes.
struct Scene {
  UINT width, height;
  float place[4];  // projection: scale x, scale y, move x, move y
  const char* vertex;
  const char* pixel;
};
std::vector<Scene> TwinScenes() {
  const char* pairs[][2] = {{"Live2D_Normal", "Live2D_Normal"},
                            {"Live2D_Masked", "Live2D_Masked"},
                            {"Live2D_Masked", "Live2D_MaskedInverted"},
                            {"Live2D_Normal", "Live2D_NormalPremultipliedAlpha"},
                            {"Live2D_Masked", "Live2D_MaskedPremultipliedAlpha"},
                            {"Live2D_Masked", "Live2D_MaskedInvertedPremultipliedAlpha"},
                            {"Live2D_SetupMask", "Live2D_SetupMask"}};
  const UINT sizes[][2] = {{5, 3}, {4, 4}, {7, 2}};
  const float places[][4] = {{1, 1, 0, 0}, {0.6f, 0.8f, 0.25f, -0.3f}, {0.5f, 0.5f, -0.9f, 0.7f}};
  std::vector<Scene> out;
  for (auto& size : sizes)
    for (auto& place : places)
      for (auto& pair : pairs)
        out.push_back({size[0], size[1], {place[0], place[1], place[2], place[3]}, pair[0], pair[1]});
  return out;
}
// The projection moved by (dx, dy); the clip matrix halves x and moves it.
std::vector<float> TwinVertexRegisters(const Scene& s, float dx, float dy) {
  std::vector<float> r(32, 0.0f);
  r[0] = s.place[0], r[3] = s.place[2] + dx, r[5] = s.place[1], r[7] = s.place[3] + dy, r[10] = r[15] = 1;
  r[16] = 0.5f, r[19] = 0.1f, r[21] = 1, r[26] = r[31] = 1;
  return r;
}
std::vector<float> TwinPixelRegisters(const Scene& s) {
  std::vector<float> r = {1, 0.5f, 1, 0.75f, 0, 1, 0, 0};
  if (std::string(s.pixel) == "Live2D_SetupMask") r = {-0.5f, -1, 0.6f, 0.4f, 0, 1, 0, 0};
  return r;
}
const std::uint32_t kTwinModel[4] = {0xCCFF9933u, 0x80402010u, 0xFF00FF00u, 0x40FFFFFFu};
const std::uint32_t kTwinMask[4] = {0x00006600u, 0xFF00FF00u, 0x00000000u, 0x80338000u};

TEST_F(Live2DD3D11Test, BothDevicesDrawOneSceneAlikeAtOddSizesAndPlaces) {
  const std::vector<Scene> scenes = TwinScenes();
  std::vector<std::vector<std::uint32_t>> drawn11;
  ID3D11ShaderResourceView* views[2] = {};
  for (int i = 0; i < 2; ++i) {
    ID3D11Texture2D* t = Keep(Texture(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
    context->UpdateSubresource(t, 0, nullptr, i == 0 ? kTwinModel : kTwinMask, 8, 16);
    ASSERT_EQ(device->CreateShaderResourceView(t, nullptr, &views[i]), S_OK);
    Keep(views[i]);
  }
  ID3D11SamplerState* sampler = d3d11test::MakePointClampSampler(device);
  ASSERT_NE(sampler, nullptr);
  ID3D11SamplerState* samplers[2] = {Keep(sampler), sampler};
  ID3D11Buffer* vertices = Vertices();
  for (const Scene& s : scenes) {
    ID3D11Texture2D* target = Target(s.width, s.height, DXGI_FORMAT_B8G8R8A8_UNORM);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_NO_FATAL_FAILURE(
          Draw(s.vertex, s.pixel, TwinVertexRegisters(s, 0, 0), TwinPixelRegisters(s), views, vertices, samplers));
      std::vector<std::uint32_t> pixels;
      for (UINT y = 0; y < s.height; ++y)
        for (UINT x = 0; x < s.width; ++x) pixels.push_back(d3d11record::ReadPixel(target, 0, x, y));
      // Something of every shader is drawn: no scene comes out empty.
      EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0u), static_cast<std::ptrdiff_t>(pixels.size()));
      drawn11.push_back(pixels);
    }
  }

  Device9 d9(8);
  ASSERT_NE(d9.device, nullptr);
  ASSERT_NO_FATAL_FAILURE(d9.Textures(2, 2, kTwinModel, kTwinMask));
  for (DWORD i = 0; i < 2; ++i) {
    for (const auto state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
      d9.device->SetSamplerState(i, state, D3DTADDRESS_CLAMP);
    for (const auto state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
      d9.device->SetSamplerState(i, state, D3DTEXF_POINT);
  }
  ASSERT_EQ(d9.device->BeginScene(), D3D_OK);
  for (std::size_t k = 0; k < scenes.size(); ++k) {
    const Scene& s = scenes[k];
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " " + s.pixel + " at " +
                 std::to_string(s.place[2]) + ", " + std::to_string(s.place[3]));
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(d9.device->CreateTexture(s.width, s.height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                       &target, nullptr),
              D3D_OK);
    d9.Keep(target);
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    d9.Keep(surface);
    d9.device->SetRenderTarget(0, surface);
    const float dx = -1.0f / static_cast<float>(s.width), dy = 1.0f / static_cast<float>(s.height);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_NO_FATAL_FAILURE(d9.Draw(s.vertex, s.pixel, TwinVertexRegisters(s, dx, dy), TwinPixelRegisters(s)));
      EXPECT_EQ(d3d9record::ReadPixels(surface), drawn11[k * 2 + pass]) << "pass " << pass;
    }
  }
  d9.device->EndScene();
}

}  // namespace
