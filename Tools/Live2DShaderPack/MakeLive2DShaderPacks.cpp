// Writes the Live2D layer's two shader packs (Direct3D 9 and Direct3D 11)
// as the library keeps them: a DX archive of the shader tokens, keyed with
// the archive's default key, LZ-packed and written as size-prefixed Base64
// text. Made with the encoders of the test-side archive writer, which follow
// the format descriptions; the library only ever decodes the packs.
#include <cstdio>
#include <fstream>
#include <string>

#include "DxLive2DCubism4Shaders.h"
#include "Support/DxArchiveWriter.h"

namespace {

using testsupport::Bytes;

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Token(const GameLib::Live2DShaderName& shader, std::uint32_t api) {
  std::string token(GameLib::kLive2DShaderTokenMagic, 4);
  PutU32(token, GameLib::kLive2DShaderTokenVersion);
  PutU32(token, shader.stage);
  PutU32(token, api);
  token += shader.name;
  token += '\0';
  return token;
}

std::string PackText(std::uint32_t api) {
  testsupport::ArchiveBuilder builder;
  for (const GameLib::Live2DShaderName& shader : GameLib::kLive2DShaders)
    builder.AddFile(std::string(shader.name) + GameLib::Live2DShaderExtension(shader.stage), Token(shader, api),
                    {.lz = true});
  return testsupport::EncodeSizedBase64(testsupport::EncodeArchiveLZ(builder.Build().bytes));
}

void WriteArray(std::string& out, const char* name, const std::string& text) {
  // Not const: the library decodes the text in place on first use.
  out += std::string("char ") + name + "[] =";
  for (std::size_t i = 0; i < text.size(); i += 96) out += "\n    \"" + text.substr(i, 96) + "\"";
  out += ";\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.inc\n", argv[0]);
    return 2;
  }
  std::string out = "// Made at build time by Tools/Live2DShaderPack/MakeLive2DShaderPacks.cpp.\n";
  WriteArray(out, "Live2D_ShaderPackD3D9", PackText(9));
  WriteArray(out, "Live2D_ShaderPackD3D11", PackText(11));
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  return file.good() ? 0 : 1;
}
