// Resources of the record device: layouts of mips, slices, faces, volumes
// and samples; the creation, Map and copy rules of the device; read-back;
// reference counts; injected faults.
#include <algorithm>
#include <thread>

#include "D3D11RecordFixture.h"

namespace {

using namespace standin;
using d3d11test::RecordDeviceTest;

// Returns n bytes counting up from first. The cast wraps past 255 to 0, so up to 256 bytes all
// differ and a misplaced byte shows. Bytes(16, 100) gives 100 to 115.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

// Rows are packed without padding, so a row pitch is width times pixel size, or blocks across
// times block size. 5x3 RGBA gives 5 * 4 = 20 bytes a row and 60 in all. BC1 at 5x5 rounds up to 2
// blocks each way: 2 * 8 = 16 a row, 32 in all.
TEST_F(RecordDeviceTest, SubresourcesAreLaidOutByMipSliceAndFormat) {
  struct Case {
    const char* name;
    DXGI_FORMAT format;
    UINT width, height, mips, array;
    // Subresources are numbered level + slice * levels: level 1 of slice 1 in a texture of two
    // levels is 1 + 1 * 2 = 3. A level count of 0 in the mips field asks for the full chain.
    UINT subresource;
    UINT rowPitch, depthPitch;
  };
  const Case cases[] = {
      {"rgba 5x3", DXGI_FORMAT_R8G8B8A8_UNORM, 5, 3, 1, 1, 0, 20, 60},
      {"16-bit 3x1", DXGI_FORMAT_B5G6R5_UNORM, 3, 1, 1, 1, 0, 6, 6},
      {"full chain of 8x2, level 2 is 2x1", DXGI_FORMAT_R8G8B8A8_UNORM, 8, 2, 0, 1, 2, 8, 8},
      {"full chain of 8x2, level 3 is 1x1", DXGI_FORMAT_R8G8B8A8_UNORM, 8, 2, 0, 1, 3, 4, 4},
      {"slice 1 level 1 of 4x4 with 2 levels", DXGI_FORMAT_R8_UNORM, 4, 4, 2, 3, 3, 2, 4},
      {"BC1 5x5 is 2x2 blocks of 8 bytes", DXGI_FORMAT_BC1_UNORM, 5, 5, 1, 1, 0, 16, 32},
      {"BC3 level 1 of 8x8 is one block row", DXGI_FORMAT_BC3_UNORM, 8, 8, 2, 1, 1, 16, 16},
      {"float4 2x2", DXGI_FORMAT_R32G32B32A32_FLOAT, 2, 2, 1, 1, 0, 32, 64},
  };
  for (const Case& c : cases) {
    ID3D11Texture2D* t = Texture(c.width, c.height, c.format, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                 c.mips, c.array);
    ASSERT_NE(t, nullptr) << c.name;
    UINT row = 0, depth = 0;
    // A 2D subresource is a single slice, so its whole size must equal the depth pitch.
    EXPECT_EQ(d3d11record::ReadSubresource(t, c.subresource, &row, &depth).size(), c.depthPitch) << c.name;
    EXPECT_EQ(row, c.rowPitch) << c.name;
    EXPECT_EQ(depth, c.depthPitch) << c.name;
    D3D11_TEXTURE2D_DESC desc{};
    t->GetDesc(&desc);
    // GetDesc must report the levels really made, not the 0 that was asked for: 8x2, 4x1, 2x1 and
    // 1x1.
    if (c.mips == 0) {
      EXPECT_EQ(desc.MipLevels, 4u) << c.name << ": the chain of 8x2 has four levels";
    }
    t->Release();
  }
}

// The limits are options of the device, so they are set before Start. Each row then creates one
// texture and compares both the result code and whether an object came back.
TEST_F(RecordDeviceTest, CreationRefusesWhatTheDeviceRefuses) {
  d3d11record::Options options;
  options.refusedFormats = {DXGI_FORMAT_B5G5R5A1_UNORM};
  options.maxSampleCount = 4;
  Start(options);
  struct Case {
    const char* name;
    // The initialisers follow the member order of D3D11_TEXTURE2D_DESC: width, height, mip levels,
    // array size, format, {sample count, quality}, usage, bind flags, CPU access flags, misc
    // flags.
    D3D11_TEXTURE2D_DESC desc;
    bool withData;
    HRESULT expected;
  };
  const UINT srv = D3D11_BIND_SHADER_RESOURCE;
  const UINT rt = D3D11_BIND_RENDER_TARGET;
  const DXGI_FORMAT rgba = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Most refused rows differ from an accepted one in a single respect. A 4x4 chain has three
  // levels (4, 2, 1), so four are too many. 16385 is one past the largest side. 16384 * 16384
  // texels of 16 bytes come to 4 GiB: that description is valid in itself, so the answer is
  // E_OUTOFMEMORY and not E_INVALIDARG.
  const Case cases[] = {
      {"plain", {4, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false, S_OK},
      {"zero width", {0, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false, E_INVALIDARG},
      {"unknown format", {4, 4, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false,
       E_INVALIDARG},
      {"refused format", {4, 4, 1, 1, DXGI_FORMAT_B5G5R5A1_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false,
       E_INVALIDARG},
      {"more mips than the chain", {4, 4, 4, 1, rgba, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false, E_INVALIDARG},
      {"too large", {16385, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false, E_INVALIDARG},
      {"more memory than the device holds",
       {16384, 16384, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, 0}, false,
       E_OUTOFMEMORY},
      {"4 samples", {4, 4, 1, 1, rgba, {4, 0}, D3D11_USAGE_DEFAULT, rt, 0, 0}, false, S_OK},
      {"8 samples past the cap", {4, 4, 1, 1, rgba, {8, 0}, D3D11_USAGE_DEFAULT, rt, 0, 0}, false, E_INVALIDARG},
      {"quality past the levels", {4, 4, 1, 1, rgba, {4, 1}, D3D11_USAGE_DEFAULT, rt, 0, 0}, false, E_INVALIDARG},
      {"samples with mips", {4, 4, 2, 1, rgba, {4, 0}, D3D11_USAGE_DEFAULT, rt, 0, 0}, false, E_INVALIDARG},
      {"cube of six", {4, 4, 1, 6, rgba, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, D3D11_RESOURCE_MISC_TEXTURECUBE},
       false, S_OK},
      {"cube of five", {4, 4, 1, 5, rgba, {1, 0}, D3D11_USAGE_DEFAULT, srv, 0, D3D11_RESOURCE_MISC_TEXTURECUBE},
       false, E_INVALIDARG},
      {"staging with bind flags", {4, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_STAGING, srv, D3D11_CPU_ACCESS_READ, 0},
       false, E_INVALIDARG},
      {"dynamic without CPU write", {4, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_DYNAMIC, srv, 0, 0}, false, E_INVALIDARG},
      {"dynamic with mips", {4, 4, 2, 1, rgba, {1, 0}, D3D11_USAGE_DYNAMIC, srv, D3D11_CPU_ACCESS_WRITE, 0}, false,
       E_INVALIDARG},
      {"immutable without data", {4, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_IMMUTABLE, srv, 0, 0}, false, E_INVALIDARG},
      {"immutable with data", {4, 4, 1, 1, rgba, {1, 0}, D3D11_USAGE_IMMUTABLE, srv, 0, 0}, true, S_OK},
      {"render target of a block format", {4, 4, 1, 1, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, rt, 0, 0},
       false, E_INVALIDARG},
  };
  // 64 bytes fill one 4x4 RGBA level exactly: four rows of 16 bytes, which are the pitches given
  // in the initial data below.
  const std::vector<std::uint8_t> data(64, 7);
  for (const Case& c : cases) {
    const D3D11_SUBRESOURCE_DATA initial{data.data(), 16, 64};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&c.desc, c.withData ? &initial : nullptr, &t), c.expected) << c.name;
    // A refused creation must leave the caller's pointer null, and a successful one must set it.
    EXPECT_EQ(t != nullptr, c.expected == S_OK) << c.name;
    if (t != nullptr) t->Release();
  }
  // Starts at 1 so that the 0 expected after the refused format shows that the call wrote to it.
  UINT support = 1;
  EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_B5G5R5A1_UNORM, &support), E_FAIL);
  EXPECT_EQ(support, 0u);
  ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support), S_OK);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
  // A depth format is usable as a depth-stencil target but never as a render target, while the
  // 16-bit colour format above can be rendered to.
  ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support), S_OK);
  EXPECT_EQ(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
}

// An unsupported combination is no error: the call still returns S_OK and reports 0 levels. With
// the cap at 2, two samples give the configured 3 levels, four give 0, and one sample gives 1
// level whatever the option says. The depth format follows the same rule as colour, and the block
// format has no multisampling.
TEST_F(RecordDeviceTest, MultisampleQualityLevelsFollowTheSampleCap) {
  d3d11record::Options options;
  options.maxSampleCount = 2;
  options.qualityLevels = 3;
  Start(options);
  struct Case {
    DXGI_FORMAT format;
    UINT samples;
    UINT levels;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1}, {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 3}, {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 0}, {DXGI_FORMAT_D16_UNORM, 2, 3},      {DXGI_FORMAT_BC1_UNORM, 2, 0},
  };
  for (const Case& c : cases) {
    // The start value 99 matches no expected count, so a call that wrote nothing would fail the
    // comparison.
    UINT levels = 99;
    EXPECT_EQ(device->CheckMultisampleQualityLevels(c.format, c.samples, &levels), S_OK);
    EXPECT_EQ(levels, c.levels) << c.format << " x" << c.samples;
  }
}

// Map is allowed only when the usage, the CPU access flags and the map type agree. A dynamic
// texture takes discard but neither read nor no-overwrite. A staging texture takes read or write
// as its access flags permit, but no discard even with write access. A default texture takes no
// Map at all.
TEST_F(RecordDeviceTest, MapFollowsUsageAndCpuAccess) {
  struct Case {
    const char* name;
    UINT usage, cpu, bind, mapType;
    HRESULT expected;
  };
  const Case cases[] = {
      {"dynamic discard", D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_SHADER_RESOURCE,
       D3D11_MAP_WRITE_DISCARD, S_OK},
      {"dynamic read", D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_SHADER_RESOURCE, D3D11_MAP_READ,
       E_INVALIDARG},
      {"dynamic texture no-overwrite", D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_BIND_SHADER_RESOURCE,
       D3D11_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"staging read", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, 0, D3D11_MAP_READ, S_OK},
      {"staging write without write access", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, 0, D3D11_MAP_WRITE,
       E_INVALIDARG},
      {"staging read-write", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0,
       D3D11_MAP_READ_WRITE, S_OK},
      {"staging discard", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, 0, D3D11_MAP_WRITE_DISCARD, E_INVALIDARG},
      {"default", D3D11_USAGE_DEFAULT, 0, D3D11_BIND_SHADER_RESOURCE, D3D11_MAP_WRITE, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    ID3D11Texture2D* t = Texture(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, c.bind, c.usage, c.cpu);
    ASSERT_NE(t, nullptr) << c.name;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(t, 0, c.mapType, 0, &mapped), c.expected) << c.name;
    if (c.expected == S_OK) {
      // Four RGBA pixels of 4 bytes each; the mapped rows are packed like the stored ones.
      EXPECT_EQ(mapped.RowPitch, 16u) << c.name;
      // A subresource that is already mapped must refuse a second Map until Unmap, even with the
      // same map type.
      EXPECT_EQ(context->Map(t, 0, c.mapType, 0, &mapped), E_INVALIDARG) << c.name << ": mapped twice";
      context->Unmap(t, 0);
    }
    // One level and one slice leave only subresource 0. In the rows whose map type is valid, the
    // index is the sole reason for the refusal.
    EXPECT_EQ(context->Map(t, 1, c.mapType, 0, &mapped), E_INVALIDARG) << c.name << ": no subresource 1";
    t->Release();
  }
}

TEST_F(RecordDeviceTest, UpdateCopyAndStagingReadBackMoveTheRightBytes) {
  // A 4x4 texture with two array slices of two levels; the box writes a
  // 2x2 corner of slice 1, level 0 (subresource 2).
  ID3D11Texture2D* source = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                    D3D11_USAGE_DEFAULT, 0, 2, 2);
  // CopyResource needs the same size, format, levels and slices on both sides, so this repeats the
  // shape of the source. The bind flags are 0 because a staging texture with bind flags is
  // refused.
  ID3D11Texture2D* staging =
      Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, 2, 2);
  const std::vector<std::uint8_t> corner = Bytes(2 * 8, 100);  // two rows of two pixels
  // The members are left, top, front, right, bottom, back, with the last three exclusive: columns
  // 1 and 2 of rows 2 and 3.
  const D3D11_BOX box{1, 2, 0, 3, 4, 1};
  // The data begins at the corner of the box, not at the corner of the texture, and its pitch of 8
  // bytes is independent of the texture's 16.
  context->UpdateSubresource(source, 2, &box, corner.data(), 8, 0);
  context->CopyResource(staging, source);

  D3D11_MAPPED_SUBRESOURCE mapped{};
  // The CPU cannot map the default-usage source, so its content is checked through the staging
  // copy.
  ASSERT_EQ(context->Map(staging, 2, D3D11_MAP_READ, 0, &mapped), S_OK);
  EXPECT_EQ(mapped.RowPitch, 16u);
  const auto* p = static_cast<const std::uint8_t*>(mapped.pData);
  EXPECT_EQ(p[2 * 16 + 4], 100);   // row 2, pixel 1
  EXPECT_EQ(p[2 * 16 + 11], 107);  // row 2, pixel 2, alpha
  EXPECT_EQ(p[3 * 16 + 4], 108);   // row 3, pixel 1
  EXPECT_EQ(p[2 * 16 + 0], 0);     // pixel 0 untouched
  EXPECT_EQ(p[1 * 16 + 4], 0);     // row 1 untouched
  context->Unmap(staging, 2);
  // Textures created without data read as zero here, so an all-zero slice 0 shows that the update
  // stayed within slice 1.
  EXPECT_EQ(d3d11record::ReadSubresource(staging, 0), std::vector<std::uint8_t>(64, 0)) << "slice 0 untouched";

  // A region copy into level 1 of slice 0 (2x2), and boxes that leave the
  // source or the destination copy nothing.
  ID3D11Texture2D* target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                    D3D11_USAGE_DEFAULT, 0, 2, 2);
  const D3D11_BOX pixel{2, 3, 0, 3, 4, 1};
  // Takes the single pixel (2, 3) of slice 1 to pixel (1, 1) of the target's level 1. In the 16
  // counting bytes, row 3 begins at 108 with pixel 1, so pixel 2 holds 112 to 115, or 0x70 to
  // 0x73. ReadPixel gives them as a little-endian word.
  context->CopySubresourceRegion(target, 1, 1, 0, 0, source, 2, &pixel);
  EXPECT_EQ(d3d11record::ReadPixel(target, 1, 1, 0), 0x73727170u);  // bytes 112..115 of row 3, pixel 2
  // Snapshot taken after the good copy, so that the two refused copies can be shown to change
  // nothing.
  const std::vector<std::uint8_t> before = d3d11record::ReadSubresource(target, 1);
  // The right edge 5 lies past the width of 4. The copy is refused as a whole and not cut down to
  // the column that exists.
  const D3D11_BOX outside{3, 3, 0, 5, 4, 1};
  context->CopySubresourceRegion(target, 1, 0, 0, 0, source, 2, &outside);
  context->CopySubresourceRegion(target, 1, 1, 1, 0, source, 2, &box);  // 2x2 at (1,1) leaves a 2x2 level
  EXPECT_EQ(d3d11record::ReadSubresource(target, 1), before);
  // Counts over the whole log, so exactly two also says that the first region copy was accepted.
  EXPECT_EQ(std::count(d3d11record::GetRecord().calls.begin(), d3d11record::GetRecord().calls.end(),
                       "CopySubresourceRegion refused"),
            2);

  // CopyResource between different shapes is refused the same way.
  ID3D11Texture2D* small = Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  // The 2x2 texture differs from the source in size, level count and slice count.
  context->CopyResource(small, source);
  EXPECT_EQ(d3d11record::GetRecord().calls.back(), "CopyResource refused");
  small->Release();
  target->Release();
  staging->Release();
  source->Release();
}

TEST_F(RecordDeviceTest, VolumeTexturesKeepTheirSlicesPerLevel) {
  D3D11_TEXTURE3D_DESC desc{4, 4, 4, 0, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture3D* volume = nullptr;
  ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &volume), S_OK);
  // Reuses the request's struct: MipLevels goes in as 0 and comes back as 3, for sides of 4, 2 and
  // 1.
  volume->GetDesc(&desc);
  EXPECT_EQ(desc.MipLevels, 3u);
  UINT row = 0, slice = 0;
  // Depth halves along with width and height, and a volume's subresource number is simply its
  // level. Level 1 has 2-byte rows and 4-byte slices, and all its slices are read back together as
  // 8 bytes.
  EXPECT_EQ(d3d11record::ReadSubresource(volume, 1, &row, &slice).size(), 8u);  // 2x2x2
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(slice, 4u);
  const std::uint8_t deep[2] = {9, 10};
  const D3D11_BOX box{1, 1, 1, 2, 2, 3};  // one texel on depth slices 1 and 2 of level 0
  // The box is one texel wide and high and two deep, so both pitches are 1 byte: deep[0] goes to
  // slice 1 and deep[1] to slice 2.
  context->UpdateSubresource(volume, 0, &box, deep, 1, 1);
  const std::vector<std::uint8_t> level0 = d3d11record::ReadSubresource(volume, 0);
  // A texel's offset is z * 16 + y * 4 + x, so (1, 1, 1) is byte 21 and (1, 1, 2) is byte 37.
  EXPECT_EQ(level0[1 * 16 + 1 * 4 + 1], 9);
  EXPECT_EQ(level0[2 * 16 + 1 * 4 + 1], 10);
  // 64 texels less the two written; a byte spilled anywhere else would lower this count.
  EXPECT_EQ(std::count(level0.begin(), level0.end(), 0), 62);
  volume->Release();
}

TEST_F(RecordDeviceTest, ResolveAveragesSamplesAndRefusesSingleSampledSources) {
  ID3D11Texture2D* multi = Texture(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET,
                                   D3D11_USAGE_DEFAULT, 0, 1, 1, 4);
  ID3D11Texture2D* single = Texture(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  ASSERT_NE(multi, nullptr);
  // Red 0, 100, 200, 255 in the four samples of pixel 0; pixel 1 all 40.
  const std::uint8_t reds[4] = {0, 100, 200, 255};
  for (UINT s = 0; s < 4; ++s) {
    // Each sample is written as a full 8-byte image of both pixels. Only the red of pixel 0
    // differs between samples, so the average of the other channels stays exact.
    ASSERT_TRUE(d3d11record::WriteSubresource(multi, 0, {reds[s], 0, 0, 255, 40, 40, 40, 40}, s));
  }
  context->ResolveSubresource(single, 0, multi, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  // (0 + 100 + 200 + 255) / 4 = 138.75, stored as 139.
  EXPECT_EQ(d3d11record::ReadPixel(single, 0, 0, 0), 0xFF00008Bu);
  EXPECT_EQ(d3d11record::ReadPixel(single, 0, 1, 0), 0x28282828u);

  // A single-sampled source, or a format other than the resources', is
  // refused and leaves the destination as it was.
  ID3D11Texture2D* other = Texture(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  context->ResolveSubresource(other, 0, single, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  // Both resources are R8G8B8A8, so naming B8G8R8A8 for the resolve is a mismatch even though the
  // pixel sizes agree.
  context->ResolveSubresource(other, 0, multi, 0, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(d3d11record::ReadSubresource(other, 0), std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(d3d11record::GetRecord().calls.back(), "ResolveSubresource refused");
  // Multisampled resources cannot be updated from the CPU either.
  const std::vector<std::uint8_t> junk(8, 1);
  context->UpdateSubresource(multi, 0, nullptr, junk.data(), 8, 0);
  // Sample 1 still holds its red of 100, where the refused update would have left a 1.
  EXPECT_EQ(d3d11record::ReadSubresource(multi, 0, nullptr, nullptr, 1)[0], 100);
  other->Release();
  single->Release();
  multi->Release();
}

// Follows the reference counts through Release's return value and the number of live objects.
// Views keep their texture alive, and bindings keep the views alive, so the texture must outlast
// the test's own reference to it and go only when the context lets go.
TEST_F(RecordDeviceTest, ViewsAndBindingsHoldTheirResourcesUntilReleased) {
  // The fixture's own objects are already alive, so later counts are taken relative to this.
  const long before = d3d11record::LiveObjects();
  ID3D11Texture2D* texture = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 3);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  ID3D11RenderTargetView* target = nullptr;
  // DXGI_FORMAT_UNKNOWN lets the view take the texture's format, and the first number in the
  // braces is the mip level. The texture has levels 0 to 2, so the view of level 3 further down is
  // refused.
  D3D11_RENDER_TARGET_VIEW_DESC level2{DXGI_FORMAT_UNKNOWN, D3D11_VIEW_DIMENSION_TEXTURE2D, {2, 0, 0, 0}};
  ASSERT_EQ(device->CreateRenderTargetView(texture, &level2, &target), S_OK);
  D3D11_RENDER_TARGET_VIEW_DESC level3{DXGI_FORMAT_UNKNOWN, D3D11_VIEW_DIMENSION_TEXTURE2D, {3, 0, 0, 0}};
  ID3D11RenderTargetView* missing = nullptr;
  EXPECT_EQ(device->CreateRenderTargetView(texture, &level3, &missing), E_INVALIDARG);
  ID3D11DepthStencilView* depth = nullptr;
  EXPECT_EQ(device->CreateDepthStencilView(texture, nullptr, &depth), E_INVALIDARG) << "no depth bind flag";

  // Two references remain, one for each view that was made, so the two refused views left none
  // behind. The texture pointer stays usable below only because of these views.
  EXPECT_EQ(texture->Release(), 2u) << "the views hold the texture";
  // The three objects are the texture and its two views.
  EXPECT_EQ(d3d11record::LiveObjects(), before + 3);
  ID3D11Resource* resource = nullptr;
  // GetResource adds a reference for the caller, which has to be released or the final count would
  // stay too high.
  view->GetResource(&resource);
  EXPECT_EQ(resource, static_cast<ID3D11Resource*>(texture));
  resource->Release();

  // The context holds what is bound, and lets go on ClearState.
  context->PSSetShaderResources(0, 1, &view);
  context->OMSetRenderTargets(1, &target, nullptr);
  const std::vector<std::string>& calls = d3d11record::GetRecord().calls;
  // The log names views by number instead of by address, here in the order they were made, which
  // keeps the expected text the same in every run. The null stands for the depth view.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"PSSetShaderResources 0 1 view 1", "OMSetRenderTargets 1 view 2 null"}));
  const float red[4] = {1, 0, 0, 1};
  context->ClearRenderTargetView(target, red);
  // The one reference left on each view belongs to its binding, so nothing dies yet and the live
  // count below is unchanged.
  EXPECT_EQ(view->Release(), 1u);
  EXPECT_EQ(target->Release(), 1u);
  EXPECT_EQ(d3d11record::LiveObjects(), before + 3);
  // Unbinding drops the last reference to both views; their destruction in turn releases the
  // texture, which brings the count back to the start.
  context->ClearState();
  EXPECT_EQ(d3d11record::LiveObjects(), before);

  // Querying for interfaces counts as well.
  IUnknown* unknown = nullptr;
  ASSERT_EQ(device->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  // Given a non-null start value so that the check below shows a failed query clearing the
  // pointer.
  void* none = &unknown;
  EXPECT_EQ(device->QueryInterface(IID_IDXGIFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

// Creations are counted from the device on: the first buffer is number 2, the second is number 3
// and fails, the third is number 4 and succeeds. The fault hits that one creation and does not
// persist.
TEST_F(RecordDeviceTest, TheChosenCreationFailsAndTheOthersSucceed) {
  d3d11record::Options options;
  options.failCreationAt = 3;  // the device is creation 1
  Start(options);
  const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* first = nullptr;
  ID3D11Buffer* second = nullptr;
  ID3D11Buffer* third = nullptr;
  EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &first), S_OK);
  EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &second), E_OUTOFMEMORY);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &third), S_OK);
  first->Release();
  third->Release();
}

TEST_F(RecordDeviceTest, TheFeatureLevelIsTheFirstRequestedOneAtOrBelowTheCap) {
  struct Case {
    D3D_FEATURE_LEVEL cap;
    std::vector<D3D_FEATURE_LEVEL> asked;
    HRESULT expected;
    // Where creation fails this is 9_1, the value the variable starts with below. A successful
    // call must report the chosen level both here and through GetFeatureLevel.
    D3D_FEATURE_LEVEL level;
  };
  const Case cases[] = {
      {D3D_FEATURE_LEVEL_11_1, {}, S_OK, D3D_FEATURE_LEVEL_11_0},  // the default list stops at 11_0
      {D3D_FEATURE_LEVEL_11_1, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, S_OK, D3D_FEATURE_LEVEL_11_1},
      {D3D_FEATURE_LEVEL_11_0, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, S_OK, D3D_FEATURE_LEVEL_11_0},
      {D3D_FEATURE_LEVEL_10_1, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, DXGI_ERROR_UNSUPPORTED,
       D3D_FEATURE_LEVEL_9_1},
      {D3D_FEATURE_LEVEL_9_3, {}, S_OK, D3D_FEATURE_LEVEL_9_3},
  };
  for (const Case& c : cases) {
    d3d11record::Options options;
    options.featureLevel = c.cap;
    Start(options);
    // Stop drops the fixture's device, but the entry point must stay registered with the options
    // just given, because the creation below looks it up.
    Stop();
    ID3D11Device* made = nullptr;
    ID3D11DeviceContext* madeContext = nullptr;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
    // An empty list passes a count of 0, which selects the default list. With a cap of 9_3 the
    // levels above it are passed over and creation still succeeds, while a list holding only
    // levels above the cap gives DXGI_ERROR_UNSUPPORTED.
    const HRESULT result =
        d3d11test::FindCreateDevice()(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, c.asked.data(),
                                      static_cast<UINT>(c.asked.size()), D3D11_SDK_VERSION, &made, &level,
                                      &madeContext);
    EXPECT_EQ(result, c.expected) << std::hex << c.cap;
    EXPECT_EQ(level, c.level) << std::hex << c.cap;
    EXPECT_EQ(made != nullptr, c.expected == S_OK);
    if (made != nullptr) {
      EXPECT_EQ(made->GetFeatureLevel(), c.level);
      made->Release();
      madeContext->Release();
    }
  }
  // An adapter goes with the unknown driver type only.
  int adapter = 0;
  ID3D11Device* made = nullptr;
  EXPECT_EQ(d3d11test::FindCreateDevice()(&adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, &made, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(made, nullptr);
}

TEST_F(RecordDeviceTest, MissingModulesAndExportsLookAsOnASystemWithoutThem) {
  struct Case {
    const char* name;
    bool d3d11, createDevice, dxgi, factory2;
  };
  // Each row switches off one thing and leaves the others on. Where a module itself is absent, its
  // export flags are not checked.
  const Case cases[] = {
      {"no d3d11.dll", false, true, true, true},
      {"no D3D11CreateDevice", true, false, true, true},
      {"no dxgi.dll", true, true, false, true},
      {"no CreateDXGIFactory2", true, true, true, false},
  };
  for (const Case& c : cases) {
    Stop();
    // Modules registered in an earlier round would still be found by LoadLibraryW, so the registry
    // is emptied before the next set goes in.
    ResetModuleRegistry();
    d3d11record::Options options;
    options.registerD3D11 = c.d3d11;
    options.exportCreateDevice = c.createDevice;
    options.registerDxgi = c.dxgi;
    options.exportCreateFactory2 = c.factory2;
    d3d11record::Register(options);
    HMODULE d3d11 = LoadLibraryW(u"d3d11.dll");
    // Windows ignores letter case in module names, and the lookup must do the same for this
    // spelling.
    HMODULE dxgi = LoadLibraryW(u"DXGI.DLL");
    EXPECT_EQ(d3d11 != nullptr, c.d3d11) << c.name;
    EXPECT_EQ(dxgi != nullptr, c.dxgi) << c.name;
    if (d3d11 != nullptr) {
      EXPECT_EQ(GetProcAddress(d3d11, "D3D11CreateDevice") != nullptr, c.createDevice) << c.name;
    }
    if (dxgi != nullptr) {
      // Leaving out CreateDXGIFactory2 must not take the older export away with it.
      EXPECT_NE(GetProcAddress(dxgi, "CreateDXGIFactory1"), nullptr) << c.name;
      EXPECT_EQ(GetProcAddress(dxgi, "CreateDXGIFactory2") != nullptr, c.factory2) << c.name;
    }
  }
}

TEST_F(RecordDeviceTest, CallsOffTheMainThreadAreCountedByName) {
  std::thread other([this] {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // No resource is needed, because only the recorded name counts; the result of the call is not
    // looked at.
    context->Map(nullptr, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    UINT support = 0;
    device->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &support);
  });
  // The record is read only after the join, so the other thread has finished adding to it.
  other.join();
  // A call from the main thread, which must not appear in the list below.
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(d3d11record::GetRecord().offThreadCalls, (std::vector<std::string>{"Map", "CheckFormatSupport"}));
}

TEST_F(RecordDeviceTest, ShaderTokensNameTheirFunctorAndNothingElseMakesAShader) {
  // The token layout pinned by hand: "RDSH", version 1, stage, group, index.
  const std::vector<std::uint8_t> token = d3d11record::MakeShaderToken(1, 0x0203, 0x04050607);
  EXPECT_EQ(token, (std::vector<std::uint8_t>{'R', 'D', 'S', 'H', 1, 0, 1, 0, 0x03, 0x02, 0, 0, 0x07, 0x06, 0x05,
                                              0x04}));
  UINT stage = 9, group = 9, index = 9;
  ASSERT_TRUE(d3d11record::ParseShaderToken(token.data(), token.size(), &stage, &group, &index));
  EXPECT_EQ(stage, 1u);
  EXPECT_EQ(group, 0x0203u);
  EXPECT_EQ(index, 0x04050607u);

  ID3D11PixelShader* pixel = nullptr;
  EXPECT_EQ(device->CreatePixelShader(token.data(), token.size(), nullptr, &pixel), S_OK);
  ID3D11VertexShader* vertex = nullptr;
  EXPECT_EQ(device->CreateVertexShader(token.data(), token.size(), nullptr, &vertex), E_INVALIDARG)
      << "a pixel token is no vertex shader";
  std::vector<std::uint8_t> broken = token;
  // Spoils only the leading letters. The next attempt uses the good token one byte short, so the
  // signature and the length are each tested alone.
  broken[0] = 'X';
  ID3D11PixelShader* bad = nullptr;
  EXPECT_EQ(device->CreatePixelShader(broken.data(), broken.size(), nullptr, &bad), E_INVALIDARG);
  EXPECT_EQ(device->CreatePixelShader(token.data(), token.size() - 1, nullptr, &bad), E_INVALIDARG);
  EXPECT_EQ(bad, nullptr);
  context->PSSetShader(pixel, nullptr, 0);
  // The log writes group and index in decimal: 0x0203 is 515 and 0x04050607 is 67438087.
  EXPECT_EQ(d3d11record::GetRecord().calls.back(), "PSSetShader 515 67438087");
  pixel->Release();
}

}  // namespace
