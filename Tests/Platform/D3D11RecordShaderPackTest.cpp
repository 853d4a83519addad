// Shader packs made by the pack tool: read back through the library's own
// Base64, LZ and archive readers, their blobs make record-device shaders
// bound to the functors the list names; bad lists are refused with their
// line.
#include "D3D11RecordFixture.h"
#include "DxArchive_.h"
#include "DxArchive_Decode.h"
#include "ShaderPack.h"

namespace {

using namespace standin;

// Decodes an embedded pack as the library does: Base64 in place, then LZ.
std::vector<std::uint8_t> Expand(const std::string& text) {
  // Works on a copy, since the decoding below overwrites its input.
  std::string buffer = text;
  // With no output buffer the call only returns the decoded size. That size must be kept, because
  // after decoding in place the string is still as long as the Base64 text and its tail is left
  // over.
  const std::uint32_t size = GameLib::DecodeBase64(buffer.data(), nullptr);
  GameLib::DecodeBase64(buffer.data(), buffer.data());
  // The first pass only measures, and a negative result means bad data. The second pass must
  // produce exactly the measured size; otherwise the caller gets an empty vector, as for a
  // failure.
  const std::int64_t expanded = GameLib::Archive_DecodeLZChecked(buffer.data(), size, nullptr);
  if (expanded < 0) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(expanded));
  if (GameLib::Archive_DecodeLZChecked(buffer.data(), size, out.data()) != expanded) return {};
  return out;
}

using d3d11test::RecordDeviceTest;

TEST_F(RecordDeviceTest, PacksReadBackIntoShadersBoundToTheirFunctors) {
  // A range gives consecutive indices to consecutive positions, so position 2 becomes (7, 11).
  // Positions 0 and 4 of the table stay empty.
  const char* list =
      "# two packs\n"
      "pack base table 6\n"
      "range 1 3 pixel 7 10   # positions 1-3: group 7, indices 10-12\n"
      "entry 5 vertex 7 0\n"
      "pack filters archive\n"
      "file Blur.pso pixel 8 4\n"
      "file Sub/Mix.pso pixel 8 5\n";
  std::vector<shaderpack::Pack> packs;
  std::string error;
  ASSERT_TRUE(shaderpack::ParseList(list, &packs, &error)) << error;
  ASSERT_EQ(packs.size(), 2u);

  // The blob table: six 16-bit sizes (0 for positions 0 and 4), then the
  // four tokens in table order.
  const std::vector<std::uint8_t> table = Expand(shaderpack::EmbeddedText(packs[0]));
  ASSERT_EQ(table.size(), 12u + 4 * 16);
  const std::vector<std::uint8_t> sizes(table.begin(), table.begin() + 12);
  // Sizes are little-endian 16-bit numbers, so 16, 0 is one size of 16 bytes.
  EXPECT_EQ(sizes, (std::vector<std::uint8_t>{0, 0, 16, 0, 16, 0, 16, 0, 0, 0, 16, 0}));
  UINT stage = 0, group = 0, index = 0;
  // Empty positions take no room in the data, so a token's place is its rank among the filled
  // positions. The third token is position 3 with index 10 + 2 = 12, and the fourth is position 5,
  // the vertex shader.
  ASSERT_TRUE(d3d11record::ParseShaderToken(table.data() + 12 + 2 * 16, 16, &stage, &group, &index));
  EXPECT_EQ(std::vector<UINT>({stage, group, index}), std::vector<UINT>({1, 7, 12}));
  ASSERT_TRUE(d3d11record::ParseShaderToken(table.data() + 12 + 3 * 16, 16, &stage, &group, &index));
  EXPECT_EQ(std::vector<UINT>({stage, group, index}), std::vector<UINT>({0, 7, 0}));

  // A pixel shader from position 2 draws with the functor of (7, 11).
  d3d11record::RegisterPixelFunctor(7, 11, [](const d3d11record::PixelInput&, float out[4]) {
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    out[3] = 1.0f;
    return true;
  });
  ID3D11PixelShader* shader = nullptr;
  // The second stored token is position 2, so this shader names the functor (7, 11) registered
  // above.
  ASSERT_EQ(device->CreatePixelShader(table.data() + 12 + 16, 16, nullptr, &shader), S_OK);
  ID3D11Texture2D* target = Texture(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
  context->OMSetRenderTargets(1, &view, nullptr);
  context->PSSetShader(shader, nullptr, 0);
  // The vertex is x, y, z, rhw, a colour word and u, v, already in target pixels, as no vertex
  // shader is bound. (0.5, 0.5) is the centre of pixel (0, 0). The colour is zero, so the green
  // read back can only come from the functor.
  const float point[7] = {0.5f, 0.5f, 0, 1, 0, 0, 0};
  const D3D11_BUFFER_DESC desc{sizeof(point), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{point, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
  const UINT stride = sizeof(point), offset = 0;
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  context->Draw(1, 0);
  EXPECT_EQ(d3d11record::ReadPixel(target, 0, 0, 0), 0xFF00FF00u);
  // Makes the context drop its bindings first, so the releases below give up the last references.
  context->ClearState();
  buffer->Release();
  view->Release();
  target->Release();
  shader->Release();

  // The archive pack opens in memory with the default key and gives its
  // files by name.
  std::vector<std::uint8_t> image = Expand(shaderpack::EmbeddedText(packs[1]));
  ASSERT_FALSE(image.empty());
  GameLib::ArchiveRecord record;
  GameLib::Archive_InitRecord(&record);
  ASSERT_EQ(GameLib::Archive_OpenFromMemory(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  const GameLib::ArchiveDirEntry* dir = nullptr;
  // The lookup also returns the file's directory entry, which the read below needs together with
  // the file entry.
  const GameLib::ArchiveFileEntry* entry = GameLib::Archive_FindFile(&record, "Sub/Mix.pso", &dir);
  ASSERT_NE(entry, nullptr);
  std::uint8_t blob[16] = {};
  ASSERT_EQ(GameLib::Archive_ReadFileData(&record, entry, dir, blob, sizeof(blob)), 16);
  ASSERT_TRUE(d3d11record::ParseShaderToken(blob, 16, &stage, &group, &index));
  EXPECT_EQ(std::vector<UINT>({stage, group, index}), std::vector<UINT>({1, 8, 5}));
  GameLib::Archive_Close(&record);

  // The tool's output names each pack.
  const std::string source = shaderpack::SourceFile(packs);
  EXPECT_NE(source.find("const char kShaderPack_base[] ="), std::string::npos);
  EXPECT_NE(source.find("const char kShaderPack_filters[] ="), std::string::npos);
}

// Parsing needs no device, so this runs without the fixture. The message is compared in full,
// including the line number.
TEST(ShaderPackListTest, BadListsAreRefusedWithTheirLine) {
  struct Case {
    const char* list;
    const char* error;
  };
  const Case cases[] = {
      {"entry 0 pixel 1 0\n", "line 1: 'entry' before the first pack"},
      {"pack a table 0\n", "line 1: expected 'pack <name> table <count 1-65535>' or 'pack <name> archive'"},
      {"pack a table 65536\n", "line 1: expected 'pack <name> table <count 1-65535>' or 'pack <name> archive'"},
      {"pack a-b archive\n", "line 1: a pack name is letters, digits and '_'"},
      {"pack a table 2\npack a archive\n", "line 2: pack 'a' is named twice"},
      {"pack a table 2\n\nentry 2 pixel 1 0\n", "line 3: position past the table"},
      {"pack a table 4\nrange 1 2 pixel 1 0\nentry 2 pixel 1 9\n", "line 3: position 2 is filled twice"},
      {"pack a table 2\nentry 0 hull 1 0\n", "line 2: expected 'entry <position> <stage> <group> <index>'"},
      {"pack a table 2\nentry 0 pixel 1 -1\n", "line 2: expected 'entry <position> <stage> <group> <index>'"},
      {"pack a table 2\nfile x pixel 1 0\n", "line 2: 'file' in a table pack"},
      {"pack a archive\nentry 0 pixel 1 0\n", "line 2: 'entry' in an archive pack"},
      {"pack a archive\nfile x pixel 1 0\nfile x pixel 1 1\n", "line 3: file 'x' is named twice"},
      {"pack a archive\nshader x\n", "line 2: unknown item 'shader'"},
  };
  for (const Case& c : cases) {
    std::vector<shaderpack::Pack> packs;
    std::string error;
    EXPECT_FALSE(shaderpack::ParseList(c.list, &packs, &error)) << c.list;
    EXPECT_EQ(error, c.error) << c.list;
  }
}

}  // namespace
