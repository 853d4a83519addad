// The Direct3D 11 filters that read neighbourhoods or a second graph, on the
// record device: the Gaussian's constants, values worked by hand and its
// edge fill; the channel mix and YUV against the software filters; the
// channel-mix shader choice, the resampling corners, the YUV constants and
// the three passes of the ambient occlusion.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsFilter.h"
#include "DxHandle.h"
#include "DxMath.h"
#include "Library/D3D11Start/D3D11StartFixture.h"
#include "Windows/DxGraphicsD3D11Screen.h"
#include "Windows/DxGraphicsD3D11ShaderBank.h"
#include "Windows/DxGraphicsD3D11StateCache.h"
#include "Windows/DxGraphicsDeviceFilter.h"
#include "Windows/DxGraphicsTextureSets.h"

namespace {

using namespace d3d11start;

constexpr int kFilterGroup = 301;  // the filter archive's token group
constexpr int kBankGroup = 201;    // the channel-mix bank's token group
constexpr int kGaussToken = 1;     // 8, 16, 32 pixels at 1, 2, 3
constexpr int kYuvToken = 35;      // four variants
constexpr int kBicubicToken = 39;
constexpr int kLanczosToken = 40;
constexpr int kSsaoToken = 41;  // three passes
constexpr int kMixBaseToken = 77;
constexpr int kMixNamedFirst = 79, kMixNamedLast = 110;

constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return a << 24 | b << 16 | g << 8 | r;
}

class FilterTestBackend : public DeviceGraphicsBackend {
 public:
  int CreateShader(ShaderHandleData* shader, int kind, const void* code, int size, int) override {
    if (kind != 1) return -1;
    ID3D11PixelShader* object = nullptr;
    if (FAILED(D3D11Dev_CreatePixelShaderDirect(code, static_cast<SIZE_T>(size), nullptr, &object))) return -1;
    shader->backendData = shader->backendStorage;
    std::memcpy(shader->backendStorage, &object, sizeof(object));
    return 0;
  }
  int ReleaseShader(ShaderHandleData* shader) override {
    if (shader->backendData == nullptr) return 0;
    ID3D11PixelShader* object = nullptr;
    std::memcpy(&object, shader->backendData, sizeof(object));
    if (object != nullptr) D3D11Dev_ReleasePixelShader(object, 0);
    shader->backendData = nullptr;
    return 0;
  }
  int CopyGraphRect(GraphHandleData* dest, GraphHandleData*, int sourceHandle, int, int, int, int, int x1, int y1,
                    int x2, int y2, int destX, int destY) override {
    return Graphics_D3D11_CopyToGraph(dest->header.Handle, sourceHandle, 0, RECT{x1, y1, x2, y2}, destX, destY);
  }
};

// What the filter shaders saw, by token.
struct Seen {
  std::vector<int> tokens;
  std::vector<std::vector<float>> constants;
  std::vector<std::vector<float>> uv;  // the first pixel's two coordinate pairs
  int acrossPixels = 0;                // pixels the Gaussian's horizontal pass shaded
};
Seen seen;

std::vector<float> ConstantsOf(const rec::PixelInput& in) {
  const std::vector<std::uint8_t>& b = in.Constants(3);
  return std::vector<float>(rec::ConstantFloats(b), rec::ConstantFloats(b) + b.size() / 4);
}

// One entry per draw: a pixel with the token and constants of the last
// entry belongs to the same draw.
void Note(int token, const rec::PixelInput& in) {
  std::vector<float> constants = ConstantsOf(in);
  if (!seen.tokens.empty() && seen.tokens.back() == token && seen.constants.back() == constants) return;
  seen.tokens.push_back(token);
  seen.constants.push_back(std::move(constants));
  std::vector<float> pairs;
  for (int i = 0; i < 2; ++i) {
    pairs.push_back(in.uv[i][0]);
    pairs.push_back(in.uv[i][1]);
  }
  seen.uv.push_back(pairs);
}

// The Gaussian as its shaders compute it: the centre at w0 and, for each
// further weight, one bilinear read on each side at the tap offset.
bool GaussFunctor(int taps, const rec::PixelInput& in, float out[4]) {
  Note(kGaussToken + (taps == 4 ? 0 : (taps == 8 ? 1 : 2)), in);
  const std::vector<float> k = ConstantsOf(in);
  if (k.size() < 48) return false;
  if (k[18] != 0.0f) ++seen.acrossPixels;
  float c[4];
  in.Sample(0, in.uv[0][0], in.uv[0][1], c);
  for (int i = 0; i < 4; ++i) out[i] = k[0] * c[i];
  for (int j = 1; j < taps; ++j) {
    const float du = k[16 + j * 2];
    const float dv = k[16 + j * 2 + 1];
    float a[4];
    float b[4];
    in.Sample(0, in.uv[0][0] + du, in.uv[0][1] + dv, a);
    in.Sample(0, in.uv[0][0] - du, in.uv[0][1] - dv, b);
    for (int i = 0; i < 4; ++i) out[i] += k[j] * (a[i] + b[i]);
  }
  return true;
}

// The channel mix: output channel i is selector floor(c0[i]) of the source
// (0-3) or of the second graph (4-7); other codes give 0.
bool MixFunctor(int token, const rec::PixelInput& in, float out[4]) {
  Note(token, in);
  const std::vector<float> k = ConstantsOf(in);
  if (k.size() < 4) return false;
  float s[4];
  float b[4];
  in.Sample(0, in.uv[0][0], in.uv[0][1], s);
  in.Sample(1, in.uv[1][0], in.uv[1][1], b);
  for (int i = 0; i < 4; ++i) {
    const int select = static_cast<int>(std::floor(k[i]));
    out[i] = select >= 0 && select < 4 ? s[select] : (select >= 4 && select < 8 ? b[select - 4] : 0.0f);
  }
  return true;
}

class D3D11NeighbourhoodFilterTest : public D3D11StartTest {
 protected:
  void SetUp() override {
    Graphics_ResetForTests();
    Handle_ResetForTests();
    Window_ResetForTests();
    Filter_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    D3D11StartTest::SetUp();
    Prepare({});
    seen = Seen{};
    const int taps[3] = {4, 8, 16};
    for (int v = 0; v < 3; ++v) {
      const int n = taps[v];
      rec::RegisterPixelFunctor(kFilterGroup, static_cast<UINT>(kGaussToken + v),
                                [n](const rec::PixelInput& in, float out[4]) { return GaussFunctor(n, in, out); });
    }
    // Tokens that only note what they saw and write their own index as red.
    auto marker = [](int token) {
      return [token](const rec::PixelInput& in, float out[4]) {
        Note(token, in);
        out[0] = static_cast<float>(token) / 255.0f;
        out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return true;
      };
    };
    for (int t = kYuvToken; t <= kSsaoToken + 2; ++t) rec::RegisterPixelFunctor(kFilterGroup, t, marker(t));
    for (int t : {kMixBaseToken, kMixBaseToken + 1}) {
      rec::RegisterPixelFunctor(kFilterGroup, t,
                                [t](const rec::PixelInput& in, float out[4]) { return MixFunctor(t, in, out); });
    }
    for (int t = kMixNamedFirst; t <= kMixNamedLast; ++t) {
      rec::RegisterPixelFunctor(kFilterGroup, t,
                                [t](const rec::PixelInput& in, float out[4]) { return MixFunctor(t, in, out); });
    }
    for (int t = 0; t < 512; ++t) {
      rec::RegisterPixelFunctor(kBankGroup, t,
                                [t](const rec::PixelInput& in, float out[4]) { return MixFunctor(1000 + t, in, out); });
    }
    ASSERT_EQ(Graphics_D3D11_Startup(), 0);
    ASSERT_EQ(Graphics_D3D11_AfterStartup(), 0);
    ASSERT_EQ(Graphics_RegisterHandleTypes(), 0);
    GraphicsSetupState.setUp = 1;
    UseDevice();
  }
  void TearDown() override {
    Graphics_TerminateHandleTypes();
    Graphics_InstallBackend(nullptr);
    Graphics_ResetForTests();
    Handle_ResetForTests();
    FilterShaders_Reset();
    Graphics_DeviceFilter_ResetForTests();
    Filter_ResetForTests();
    D3D11StartTest::TearDown();
    Window_ResetForTests();
  }
  void UseDevice() {
    GraphicsApiSelector = kGraphicsApiD3D11;
    ScreenModeSettings.colorBits = 32;
    GraphicsSystemFlags.shadersAvailable = 1;
    Graphics_InstallBackend(&backend_);
  }

  static int MakeGraph(int width, int height, bool drawable) {
    GraphSetupParams p;
    Graphics_InitGraphSetupParams(&p);
    p.alphaChannel = 1;
    p.drawable = drawable ? 1 : 0;
    p.drawableAlpha = 1;
    const int graph = Handle_Add(HandleType_Graph, 0, -1);
    if (graph < 0) return -1;
    if (Graphics_SetupGraphHandle(p, graph, width, height, p.alphaChannel, 0, 0, 0, -1) < 0) return -1;
    return graph;
  }
  static D3D11TextureSet* SetOf(int graph) {
    return static_cast<D3D11TextureSet*>(GetGraphHandleData(graph)->image->pieces[0].texture);
  }
  template <typename F>
  static void Fill(int graph, F pixel) {
    ID3D11Texture2D* texture = SetOf(graph)->texture;
    UINT pitch = 0;
    std::vector<std::uint8_t> bytes = rec::ReadSubresource(texture, 0, &pitch);
    ASSERT_FALSE(bytes.empty());
    const UINT rows = static_cast<UINT>(bytes.size()) / pitch;
    for (UINT y = 0; y < rows; ++y) {
      for (UINT x = 0; x < pitch / 4; ++x) {
        const std::uint32_t v = pixel(static_cast<int>(x), static_cast<int>(y));
        std::memcpy(&bytes[y * pitch + x * 4], &v, 4);
      }
    }
    ASSERT_TRUE(rec::WriteSubresource(texture, 0, bytes));
  }
  static std::uint32_t Pixel(int graph, int x, int y) {
    return rec::ReadPixel(SetOf(graph)->texture, 0, static_cast<UINT>(x), static_cast<UINT>(y));
  }
  static int Kind(GraphFilterType type) { return static_cast<int>(type); }

  // Runs `filter` on the software path over graphs made from `argb`
  // (0xAARRGGBB) and gives the result as device texels (0xAABBGGRR).
  std::vector<std::uint32_t> Software(int w, int h, const std::function<std::uint32_t(int, int)>& argb,
                                      const std::function<std::uint32_t(int, int)>& blendArgb,
                                      const std::function<int(int, int, int)>& filter) {
    Graphics_InstallBackend(nullptr);
    GraphicsApiSelector = kGraphicsApiNone;
    GraphicsSystemFlags.shadersAvailable = 0;
    BaseImage_InitModule();
    auto graphOf = [&](const std::function<std::uint32_t(int, int)>& f) {
      BASEIMAGE image{};
      if (BaseImage_CreateARGB8(w, h, &image) != 0) return -1;
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
        for (int x = 0; x < w; ++x) row[x] = f(x, y);
      }
      const int graph = CreateGraphFromBaseImage(&image, nullptr);
      BaseImage_Free(&image);
      return graph;
    };
    const int source = graphOf(argb);
    const int blend = graphOf(blendArgb);
    const int dest = graphOf(argb);
    std::vector<std::uint32_t> out;
    EXPECT_GE(source, 0);
    EXPECT_GE(dest, 0);
    EXPECT_EQ(filter(source, blend, dest), 0);
    const MEMIMG& soft = GetGraphHandleData(dest)->softImage;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = soft.pixels + static_cast<std::ptrdiff_t>(y) * soft.shared->pitch + x * 4;
        out.push_back(Rgba(p[2], p[1], p[0], p[3]));
      }
    }
    DeleteGraphHandle(source);
    DeleteGraphHandle(blend);
    DeleteGraphHandle(dest);
    BaseImage_ResetModuleForTests();
    UseDevice();
    return out;
  }
  static std::uint32_t ToTexel(std::uint32_t argb) {
    return Rgba((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
  }
  void ExpectNear(int graph, int w, int h, const std::vector<std::uint32_t>& want, int tolerance) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t got = Pixel(graph, x, y);
        const std::uint32_t exp = want[static_cast<std::size_t>(y) * w + x];
        for (int c = 0; c < 4; ++c) {
          EXPECT_NEAR(static_cast<int>((got >> (8 * c)) & 0xFF), static_cast<int>((exp >> (8 * c)) & 0xFF), tolerance)
              << x << "," << y << " channel " << c;
        }
      }
    }
  }

  FilterTestBackend backend_;
};

// ---- Gaussian --------------------------------------------------------------------------------------

// Strength 100 gives v = 1: weights exp(-j^2 / 2) over 1 + 2 (e^-0.5 +
// e^-2 + e^-4.5) = 2.505948, worked by hand; the taps sit at 0, 1.5, 3.5
// and 5.5 texels of the 8 x 4 texture, across in pass 0 and down in pass 1.
TEST_F(D3D11NeighbourhoodFilterTest, GaussianConstantsOfBothPasses) {
  const int a = MakeGraph(8, 4, true);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 8, 100), 0);
  ASSERT_EQ(seen.tokens, (std::vector<int>{kGaussToken, kGaussToken}));
  const float weights[4] = {0.399050f, 0.242036f, 0.054005f, 0.004433f};
  struct Tap {
    int j;
    float texels;
  } const taps[] = {{0, 0.0f}, {1, 1.5f}, {2, 3.5f}, {3, 5.5f}, {15, 29.5f}};
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<float>& k = seen.constants[static_cast<std::size_t>(pass)];
    ASSERT_GE(k.size(), 48u);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(k[j], weights[j], 1e-5f) << pass << " w" << j;
    for (const Tap& t : taps) {
      const float across = pass == 0 ? t.texels / 8.0f : 0.0f;
      const float down = pass == 1 ? t.texels / 4.0f : 0.0f;
      EXPECT_FLOAT_EQ(k[16 + t.j * 2], across) << pass << " tap " << t.j;
      EXPECT_FLOAT_EQ(k[16 + t.j * 2 + 1], down) << pass << " tap " << t.j;
    }
  }
  float offsets[16];
  Graphics_Filter_GaussTapOffsets(offsets);
  EXPECT_FLOAT_EQ(offsets[15], 29.5f);
  // The width picks the variant; anything else is refused before drawing.
  seen = Seen{};
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 32, 100), 0);
  EXPECT_EQ(seen.tokens, (std::vector<int>{kGaussToken + 2, kGaussToken + 2}));
  FilterPassInfo info{};
  info.passSource = a;
  info.passDest = b;
  info.sourceRect = RECT{0, 0, 8, 4};
  EXPECT_EQ(Graphics_D3D11_Filter_Gauss(&info, 12, FilterGaussKernel.weights), -1);
  info.passSource = 12345;
  EXPECT_EQ(Graphics_D3D11_Filter_Gauss(&info, 8, FilterGaussKernel.weights), -1);
}

// Values worked by hand for width 8 and strength 250 (v = 2.5: weights
// 0.2586, 0.2117, 0.1162, 0.0427), edges clamped, on a 16 x 8 image that
// fills its texture:
// - alpha 255 - 9x across: at x = 0 the taps read 255 on the left and the
//   pairs (246, 237), (228, 219), (210, 201) on the right: 246.3;
// - alpha 255 - 20y down: at y = 3 the pairs (215, 235) / (175, 155),
//   (255, 255) / (135, 115), (255, 255) / (115, 115): 192.95.
TEST_F(D3D11NeighbourhoodFilterTest, GaussianGivesTheKernelWorkedByHand) {
  struct Case {
    std::uint32_t (*alpha)(int, int);
    int x, y;
    int want;
  } const cases[] = {
      {[](int x, int) { return static_cast<std::uint32_t>(255 - 9 * x); }, 0, 5, 246},
      {[](int, int y) { return static_cast<std::uint32_t>(255 - 20 * y); }, 9, 3, 193},
  };
  for (const Case& c : cases) {
    const int a = MakeGraph(16, 8, false);
    const int b = MakeGraph(16, 8, true);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    Fill(a, [&](int x, int y) { return Rgba(10, 20, 30, c.alpha(x, y)); });
    ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::Gauss), 8, 250), 0);
    const std::uint32_t got = Pixel(b, c.x, c.y);
    EXPECT_EQ(static_cast<int>(got >> 24), c.want) << c.x << "," << c.y;
    EXPECT_EQ(got & 0xFFFFFFu, Rgba(10, 20, 30, 0)) << "a uniform channel stays as it was";
  }
}

// A short image in a taller work texture (16 x 6 in 16 x 8, 16 x 33 in
// 16 x 64, and 16 x 4 placed at row 5 of a 16 x 16 graph): after the
// horizontal pass the rows below the image repeat its own last row, and
// the rows above it its first row, already blurred across, as the software
// filter continues the image. Those rows are copies of the edge rows: the
// pass shades the image's pixels and no more, whatever the gap (shading
// the gap cost as much as that many more rows of the image).
// An image that reaches the bottom of its texture gets no fill.
TEST_F(D3D11NeighbourhoodFilterTest, GaussianFillsBeyondAShortImage) {
  struct Case {
    int height, destY, destHeight, textureHeight;
  } const cases[] = {{6, 0, 6, 8}, {33, 0, 33, 64}, {4, 5, 16, 16}};
  for (const Case& c : cases) {
    const int a = MakeGraph(16, c.height, false);
    const int b = MakeGraph(16, c.destHeight, true);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    Fill(a, [](int x, int y) { return Rgba(x * 15, y * 7, 77, 200); });
    seen = Seen{};
    ASSERT_EQ(ApplyGraphFilterRectBlt(a, b, 0, 0, 16, c.height, 0, c.destY, Kind(GraphFilterType::Gauss), 8, 100), 0);
    EXPECT_EQ(seen.acrossPixels, 16 * c.height) << c.height;
    const int work = DeviceFilterTrace.passDest[0];
    int tw = 0, th = 0;
    ASSERT_EQ(GetGraphTextureSize(work, &tw, &th), 0);
    ASSERT_EQ(th, c.textureHeight);
    const int first = c.destY;
    const int last = c.destY + c.height - 1;
    for (int x = 0; x < 16; ++x) {
      const std::uint32_t top = Pixel(work, x, first);
      const std::uint32_t bottom = Pixel(work, x, last);
      if (x == 0 || x == 15) {
        EXPECT_NE(bottom, Rgba(x * 15, (c.height - 1) * 7, 77, 200)) << "the edge columns are blurred";
      }
      for (int y = 0; y < first; ++y) ASSERT_EQ(Pixel(work, x, y), top) << c.height << ": " << x << "," << y;
      for (int y = last + 1; y < th; ++y) ASSERT_EQ(Pixel(work, x, y), bottom) << c.height << ": " << x << "," << y;
    }
  }

  const int full = MakeGraph(16, 8, false);
  const int out = MakeGraph(16, 8, true);
  ASSERT_GT(full, 0);
  rec::Clear();
  ASSERT_EQ(ApplyGraphFilterBlt(full, out, Kind(GraphFilterType::Gauss), 8, 100), 0);
  EXPECT_EQ(rec::GetRecord().draws.size(), 2u);  // the two passes and nothing else
}

// ---- Channel mix -------------------------------------------------------------------------------

TEST_F(D3D11NeighbourhoodFilterTest, ChannelMixShaderChoice) {
  struct Case {
    int r, g, b, a, pma;
    int group, index, swapped;
    int sr, sg, sb, sa;
    const char* name;  // named and general variants
  } const cases[] = {
      {0, 1, 2, 3, 0, kFsRgbaMixBank, 54, 0, 0, 1, 2, 3, ""},  // identity: 27 x 2
      {0, 1, 2, 3, 1, kFsRgbaMixBank, 55, 0, 0, 1, 2, 3, ""},
      {4, 5, 6, 7, 0, kFsRgbaMixBank, 54, 1, 0, 1, 2, 3, ""},
      {3, 3, 3, 3, 0, kFsRgbaMixBank, 510, 0, 3, 3, 3, 3, ""},
      {0, 0, 0, 7, 0, kFsRgbaMixNamed, 3 * 2, 0, 0, 0, 0, 7, "RGBAMix_SRSRSRBA.pso"},
      {4, 4, 4, 3, 0, kFsRgbaMixNamed, 3 * 2, 1, 0, 0, 0, 7, "RGBAMix_SRSRSRBA.pso"},
      {6, 6, 6, 0, 1, kFsRgbaMixNamed, (2 * 4 + 0) * 2 + 1, 1, 2, 2, 2, 4, "RGBAMix_SBSBSBBR_PMA.pso"},
      {0, 1, 2, 5, 0, kFsRgbaMixNamed, 24 + 2, 0, 0, 1, 2, 5, "RGBAMix_SRSGSBBG.pso"},
      {4, 5, 6, 2, 0, kFsRgbaMixNamed, 24 + 4, 1, 0, 1, 2, 6, "RGBAMix_SRSGSBBB.pso"},
      {3, 3, 3, 7, 0, kFsRgbaMixBase, 0, 0, 3, 3, 3, 7, "RGBAMix_Base.pso"},
      {0, 4, 1, 5, 1, kFsRgbaMixBase, 1, 0, 0, 4, 1, 5, "RGBAMix_Base_PMA.pso"},
      {8, 1, 2, 3, 0, kFsRgbaMixBase, 0, 0, 8, 1, 2, 3, "RGBAMix_Base.pso"},
  };
  for (const Case& c : cases) {
    const RgbaMixChoice got = Graphics_Filter_ChooseRgbaMix(c.r, c.g, c.b, c.a, c.pma);
    const std::string what = std::to_string(c.r) + std::to_string(c.g) + std::to_string(c.b) + std::to_string(c.a);
    EXPECT_EQ(got.group, c.group) << what;
    EXPECT_EQ(got.index, c.index) << what;
    EXPECT_EQ(got.swapped, c.swapped) << what;
    EXPECT_EQ(std::vector<int>(got.select, got.select + 4), (std::vector<int>{c.sr, c.sg, c.sb, c.sa})) << what;
    EXPECT_STREQ(got.name, c.name) << what;
  }
}

// Each selector pattern reaches its shader kind and gives the software
// channel mix; the run's graphs are as they were afterwards.
TEST_F(D3D11NeighbourhoodFilterTest, ChannelMixMatchesTheSoftwareFilter) {
  constexpr int kW = 4, kH = 2;
  auto src = [](int x, int y) {
    return static_cast<std::uint32_t>((200 - 10 * x) << 24 | (x * 60) << 16 | (y * 90) << 8 | 33);
  };
  auto bl = [](int x, int y) {
    return static_cast<std::uint32_t>((50 + 20 * y) << 24 | 111 << 16 | (x * 50) << 8 | (255 - x * 40));
  };
  struct Case {
    int r, g, b, a;
    int token;
  } const cases[] = {
      {0, 1, 2, 3, 1000 + 54},
      {4, 5, 6, 7, 1000 + 54},
      {2, 1, 0, 3, 1000 + ((2 * 4 + 1) * 4 + 0) * 4 * 2 + 6},
      {0, 0, 0, 7, 85},
      {4, 4, 4, 3, 85},
      {4, 5, 6, 1, 105},
      {3, 7, 1, 4, kMixBaseToken},
  };
  const int a = MakeGraph(kW, kH, false);
  const int blend = MakeGraph(kW, kH, false);
  const int b = MakeGraph(kW, kH, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(blend, 0);
  ASSERT_GT(b, 0);
  Fill(a, [&](int x, int y) { return ToTexel(src(x % kW, y % kH)); });
  Fill(blend, [&](int x, int y) { return ToTexel(bl(x % kW, y % kH)); });
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> want = Software(kW, kH, src, bl, [&](int s, int bg, int d) {
      return ApplyGraphFilterCore(1, s, bg, d, 255, static_cast<int>(GraphBlendType::RGBAMix), 0, 0, kW, kH, 0, 0, 0, 0,
                                  0, 0, 0, 0, c.r, c.g, c.b, c.a);
    });
    seen = Seen{};
    ASSERT_EQ(ApplyGraphFilterCore(1, a, blend, b, 255, static_cast<int>(GraphBlendType::RGBAMix), 0, 0, kW, kH, 0, 0,
                                   0, 0, 0, 0, 0, 0, c.r, c.g, c.b, c.a),
              0);
    ASSERT_EQ(seen.tokens.size(), 1u) << c.r << c.g << c.b << c.a;
    EXPECT_EQ(seen.tokens[0], c.token) << c.r << c.g << c.b << c.a;
    ExpectNear(b, kW, kH, want, 0);
  }
  // The swap is undone on the caller's record.
  FilterPassInfo info{};
  info.blendFlag = 1;
  info.passSource = a;
  info.blendGraph = blend;
  info.passDest = b;
  info.sourceRect = RECT{0, 0, kW, kH};
  ASSERT_EQ(Graphics_D3D11_Filter_RgbaMix(&info, 4, 5, 6, 7, 0), 0);
  EXPECT_EQ(info.passSource, a);
  EXPECT_EQ(info.blendGraph, blend);

  // A bank entry without code fails without drawing; so does a named
  // variant whose file the archive lacks.
  const ShaderCodeEntry kept = ShaderCodeBank.filter[56];
  ShaderCodeBank.filter[56] = ShaderCodeEntry{nullptr, 0};
  rec::Clear();
  EXPECT_EQ(Graphics_D3D11_Filter_RgbaMix(&info, 0, 1, 3, 0, 0), -1);
  ShaderCodeBank.filter[56] = kept;
  ShaderCodeBank.filterArchiveSize = 0;
  EXPECT_EQ(Graphics_D3D11_Filter_RgbaMix(&info, 1, 1, 1, 6, 0), -1);
  EXPECT_TRUE(rec::GetRecord().draws.empty());
  EXPECT_EQ(info.passSource, a);
}

// ---- Resampling and YUV ----------------------------------------------------------------------------

// The whole source texture maps onto (0, 0)-(W, H) of the target whatever
// the destination position; the corners carry the layouts' coordinate pairs.
TEST_F(D3D11NeighbourhoodFilterTest, ResamplingCornersAndConstants) {
  float pairs[64];
  Graphics_Filter_ResampleCoords(0, 4, 8, pairs);
  // Bicubic, corner (1, 1): u - 1.5 / 4 with v - 1.5 / 8 first, u - 0.5 / 4
  // with v + 1.5 / 8 last.
  EXPECT_FLOAT_EQ(pairs[48 + 0], 1.0f - 0.375f);
  EXPECT_FLOAT_EQ(pairs[48 + 1], 1.0f - 0.1875f);
  EXPECT_FLOAT_EQ(pairs[48 + 14], 1.0f - 0.125f);
  EXPECT_FLOAT_EQ(pairs[48 + 15], 1.0f + 0.1875f);
  Graphics_Filter_ResampleCoords(1, 4, 8, pairs);
  // Lanczos-3, corner (0, 0): u - 0.5 / 4 throughout, v from -2.5 / 8 to
  // 2.5 / 8, the last two pairs empty.
  EXPECT_FLOAT_EQ(pairs[0], -0.125f);
  EXPECT_FLOAT_EQ(pairs[1], -2.5f / 8.0f);
  EXPECT_FLOAT_EQ(pairs[10], -0.125f);
  EXPECT_FLOAT_EQ(pairs[11], 2.5f / 8.0f);
  EXPECT_FLOAT_EQ(pairs[12], 0.0f);

  const int a = MakeGraph(4, 4, false);
  const int b = MakeGraph(16, 16, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  struct Case {
    GraphFilterType kind;
    int token;
    float step;
  } const cases[] = {{GraphFilterType::Bicubic, kBicubicToken, 0.5f},
                     {GraphFilterType::Lanczos3, kLanczosToken, 0.25f}};
  for (const Case& c : cases) {
    Fill(b, [](int, int) { return Rgba(1, 2, 3, 4); });
    seen = Seen{};
    ASSERT_EQ(ApplyGraphFilterRectBlt(a, b, 0, 0, 4, 4, 5, 5, Kind(c.kind), 8, 6), 0);
    ASSERT_EQ(seen.tokens, std::vector<int>{c.token});
    const std::vector<float>& k = seen.constants[0];
    EXPECT_FLOAT_EQ(k[0], 4.0f);
    EXPECT_FLOAT_EQ(k[1], 4.0f);
    EXPECT_FLOAT_EQ(k[2], c.step);
    // 8 x 6 written at the origin; (5, 5) onwards only where that reaches.
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool inside = x < 8 && y < 6;
        EXPECT_EQ(Pixel(b, x, y) & 0xFF, inside ? static_cast<std::uint32_t>(c.token) : 1u) << x << "," << y;
      }
    }
  }
}

TEST_F(D3D11NeighbourhoodFilterTest, YuvVariantsAndConstants) {
  const int y = MakeGraph(8, 4, false);     // 8 x 4 in an 8 x 4 texture
  const int uv = MakeGraph(3, 2, false);    // 3 x 2 in a 4 x 2 texture
  const int half = MakeGraph(4, 2, false);  // fills its texture
  const int out = MakeGraph(8, 4, true);
  ASSERT_GT(y, 0);
  ASSERT_GT(uv, 0);
  ASSERT_GT(out, 0);
  int utw = 0, uth = 0;
  ASSERT_EQ(GetGraphTextureSize(uv, &utw, &uth), 0);
  const float ux = 3.0f / static_cast<float>(utw);
  struct Case {
    GraphFilterType kind;
    int uvGraph;
    int token;
    std::vector<float> c0;
  } const cases[] = {
      {GraphFilterType::YuvToRgb, -1, kYuvToken, {}},
      {GraphFilterType::YuvToRgbUV, half, kYuvToken + 1, {1.0f, 1.0f, 0.5f, 0.5f}},
      {GraphFilterType::YuvToRgbRightAlpha, -1, kYuvToken + 2, {0.0f, 0.0f, 0.5f, 0.0f}},
      {GraphFilterType::YuvToRgbUVRightAlpha, uv, kYuvToken + 3, {ux, 2.0f / static_cast<float>(uth), 0.5f, ux * 0.5f}},
  };
  for (const Case& c : cases) {
    seen = Seen{};
    FilterPassInfo info{};
    info.kind = Kind(c.kind);
    info.passSource = y;
    info.passDest = out;
    info.sourceRect = RECT{0, 0, 8, 4};
    ASSERT_EQ(Graphics_D3D11_Filter_YuvToRgb(&info, c.uvGraph), 0);
    ASSERT_EQ(seen.tokens, std::vector<int>{c.token});
    for (std::size_t i = 0; i < c.c0.size(); ++i) EXPECT_FLOAT_EQ(seen.constants[0][i], c.c0[i]) << c.token << " " << i;
  }
}

// With a chroma graph of half the size: luma from the source's blue, U and
// V from the chroma graph's blue and green at the source position scaled by
// c0.xy, full-range BT.601; against the software filter.
TEST_F(D3D11NeighbourhoodFilterTest, YuvWithChromaGraphMatchesTheSoftwareFilter) {
  rec::RegisterPixelFunctor(kFilterGroup, kYuvToken + 1, [](const rec::PixelInput& in, float out[4]) {
    const std::vector<float> k = ConstantsOf(in);
    if (k.size() < 4) return false;
    float y[4];
    float c[4];
    in.Sample(0, in.uv[0][0], in.uv[0][1], y);
    in.Sample(1, in.uv[0][0] * k[0], in.uv[0][1] * k[1], c);
    // The studio-range conversion every movie frame takes, on the bytes
    // the two graphs hold.
    const auto byte = [](float f) { return static_cast<int>(std::lround(f * 255.0f)); };
    const int luma = byte(y[2]);
    const int u = byte(c[2]);
    const int v = byte(c[1]);
    constexpr YuvRange r = YuvRange::Studio;
    const std::int32_t rgb[3] = {YuvTerms::Luma(luma, r) + YuvTerms::RedFromV(v, r),
                                 YuvTerms::Luma(luma, r) + YuvTerms::GreenFromU(u, r) + YuvTerms::GreenFromV(v, r),
                                 YuvTerms::Luma(luma, r) + YuvTerms::BlueFromU(u, r)};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(YuvTerms::Channel(rgb[i])) / 255.0f;
    out[3] = 1.0f;
    return true;
  });
  constexpr int kW = 8, kH = 4;
  auto luma = [](int x, int y) { return static_cast<std::uint32_t>(0xFF000000u | (x * 30 + y * 7) % 256); };
  auto chroma = [](int x, int y) {
    return static_cast<std::uint32_t>(0xFF000000u | (60u + 50u * x) << 8 | (200u - 40u * y - 20u * x));
  };
  // The software side needs both graphs at their own sizes.
  Graphics_InstallBackend(nullptr);
  GraphicsApiSelector = kGraphicsApiNone;
  GraphicsSystemFlags.shadersAvailable = 0;
  BaseImage_InitModule();
  auto graphOf = [](int w, int h, auto f) {
    BASEIMAGE image{};
    if (BaseImage_CreateARGB8(w, h, &image) != 0) return -1;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image.Pixels) + y * image.Pitch);
      for (int x = 0; x < w; ++x) row[x] = f(x, y);
    }
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    BaseImage_Free(&image);
    return graph;
  };
  const int softY = graphOf(kW, kH, luma);
  const int softUv = graphOf(kW / 2, kH / 2, chroma);
  const int softOut = graphOf(kW, kH, luma);
  ASSERT_GE(softY, 0);
  ASSERT_GE(softUv, 0);
  ASSERT_EQ(ApplyGraphFilterBlt(softY, softOut, Kind(GraphFilterType::YuvToRgbUV), softUv), 0);
  std::vector<std::uint32_t> want;
  const MEMIMG& soft = GetGraphHandleData(softOut)->softImage;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = soft.pixels + static_cast<std::ptrdiff_t>(y) * soft.shared->pitch + x * 4;
      want.push_back(Rgba(p[2], p[1], p[0], p[3]));
    }
  }
  DeleteGraphHandle(softY);
  DeleteGraphHandle(softUv);
  DeleteGraphHandle(softOut);
  BaseImage_ResetModuleForTests();
  UseDevice();

  const int y = MakeGraph(kW, kH, false);
  const int uv = MakeGraph(kW / 2, kH / 2, false);
  const int out = MakeGraph(kW, kH, true);
  ASSERT_GT(y, 0);
  ASSERT_GT(uv, 0);
  ASSERT_GT(out, 0);
  Fill(y, [&](int x, int yy) { return ToTexel(luma(x % kW, yy % kH)); });
  Fill(uv, [&](int x, int yy) { return ToTexel(chroma(x % (kW / 2), yy % (kH / 2))); });
  ASSERT_EQ(ApplyGraphFilterBlt(y, out, Kind(GraphFilterType::YuvToRgbUV), uv), 0);
  ExpectNear(out, kW, kH, want, 0);
}

// ---- Ambient occlusion -------------------------------------------------------------------------------

TEST_F(D3D11NeighbourhoodFilterTest, AmbientOcclusionRunsThreePasses) {
  GraphSetupParams p;
  Graphics_InitGraphSetupParams(&p);
  p.drawable = 1;
  p.drawableDepthBuffer = 1;
  const int depth = Handle_Add(HandleType_Graph, 0, -1);
  ASSERT_GT(depth, 0);
  ASSERT_EQ(Graphics_SetupGraphHandle(p, depth, 8, 4, 0, 0, 0, 0, -1), 0);
  // The graph's 16-bit depth buffer has a shader view of its own.
  D3D11TextureSet* depthSet = SetOf(depth);
  ASSERT_NE(depthSet->depthTexture, nullptr);
  ASSERT_NE(depthSet->depthView, nullptr);
  const int a = MakeGraph(8, 4, true);
  const int b = MakeGraph(8, 4, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  GraphicsDrawState.nearZ = 2.0;
  GraphicsDrawState.farZ = 300.0;
  GraphicsDrawState.projectionF = Matrix4x4F{};
  for (int i = 0; i < 4; ++i) GraphicsDrawState.projectionF.m[i][i] = static_cast<float>(i + 2);
  GraphicsDrawState.projectionF.m[3][2] = 7.0f;  // lands in register 4 (column 2), element 3
  ASSERT_EQ(ApplyGraphFilterBlt(a, b, Kind(GraphFilterType::SSAO), depth, 0.25, 0.5, 0.75, 1.0, 0x00FF8000, 0.6), 0);
  ASSERT_EQ(seen.tokens, (std::vector<int>{kSsaoToken, kSsaoToken + 1, kSsaoToken + 2}));
  const std::vector<float>& c0 = seen.constants[0];
  ASSERT_GE(c0.size(), 74u * 4);
  const float head[8] = {0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 300.0f, 8.0f, 4.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c0[i], head[i]) << i;
  EXPECT_FLOAT_EQ(c0[2 * 4 + 0], 2.0f);
  EXPECT_FLOAT_EQ(c0[4 * 4 + 3], 7.0f);
  EXPECT_FLOAT_EQ(c0[4 * 4 + 2], 4.0f);
  EXPECT_FLOAT_EQ(c0[6 * 4 + 0], 0.5f);  // the inverse's first column
  EXPECT_FLOAT_EQ(c0[10 * 4 + 0], -0.079099f);
  const float blur[8] = {0.1f, 0, 0, 0, 8.0f, 4.0f, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(seen.constants[1][i], blur[i]) << i;
  const float mix[5] = {1.0f, 128.0f / 255.0f, 0.0f, 0.0f, 0.6f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(seen.constants[2][i], mix[i]) << i;

  FilterPassInfo info{};
  info.passSource = a;
  info.passDest = b;
  info.sourceRect = RECT{0, 0, 8, 4};
  // Without a depth graph there is nothing to read occlusion from.
  EXPECT_EQ(Graphics_D3D11_Filter_Ssao(&info, 12345, 1, 2, 3, 4, 0x00FF8000u, 0.5f, a), -1);

  const float* kernel = Graphics_Filter_SsaoKernel();
  for (int i = 0; i < 64; ++i) {
    const float* v = kernel + i * 4;
    const float t = static_cast<float>(i) / 64.0f;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.1f + 0.9f * t * t, 2e-4f) << i;
    EXPECT_GE(v[2], 0.0f) << i;
    EXPECT_EQ(v[3], 1.0f) << i;
  }
  EXPECT_FLOAT_EQ(kernel[0], -0.079099f);
  EXPECT_FLOAT_EQ(kernel[6], 0.000505f);
}

}  // namespace
