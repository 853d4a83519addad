// A Direct3D 9 record device for the shader tests, packs of a test's own
// made with the pack tool, and the token an entry holds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DxGraphicsSystem.h"
#include "ShaderPack.h"
#include "Windows/DxGraphicsD3D9.h"
#include "Windows/DxGraphicsD3D9Shader.h"
#include "standin/d3d11record.h"
#include "standin/d3d9record.h"
#include "standin/module.h"

namespace d3d9shadertest {

struct Token {
  standin::UINT stage = 99, group = 0, index = 0;
  bool operator==(const Token&) const = default;
};

// The token of a piece of Direct3D 9 code: the record device's six words
// and nothing else.
inline Token TokenOf(const void* code, std::uint32_t size) {
  Token t;
  if (code == nullptr || size != 24) return Token{};
  standin::DWORD words[6];
  std::memcpy(words, code, sizeof words);
  if (!standin::d3d9record::ParseShaderToken(words, &t.stage, &t.group, &t.index)) return Token{};
  return t;
}

// A pack made from a one-pack list, kept writable for the in-place decoding.
struct FixturePack {
  explicit FixturePack(const std::string& list) {
    std::vector<shaderpack::Pack> packs;
    std::string error;
    EXPECT_TRUE(shaderpack::ParseList(list, &packs, &error)) << error;
    const std::string encoded = shaderpack::EmbeddedText(packs.at(0));
    text.assign(encoded.begin(), encoded.end());
    text.push_back('\0');
  }
  GameLib::ShaderPackText Text() { return GameLib::ShaderPackText{text.data(), &state}; }
  std::vector<char> text;
  GameLib::ShaderPackTextState state{};
};

// Resets the shader code before and after each test.
class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    GameLib::Graphics_D3D9_Shader_ResetForTests();
    GameLib::GraphicsSystemFlags.shadersAvailable = 0;
  }
};

// A record device in D3D9DeviceObjects, and shader versions 3.0.
class DeviceShaderTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
    namespace rec = standin::d3d9record;
    rec::Register(rec::DefaultOptions());
    standin::HMODULE module = standin::LoadLibraryW(u"d3d9.dll");
    ASSERT_NE(module, nullptr);
    auto create = standin::FromProc<standin::PFN_DIRECT3D_CREATE9>(standin::GetProcAddress(module, "Direct3DCreate9"));
    ASSERT_NE(create, nullptr);
    GameLib::D3D9DeviceObjects.module = module;
    GameLib::D3D9DeviceObjects.direct3D = create(standin::D3D_SDK_VERSION);
    ASSERT_NE(GameLib::D3D9DeviceObjects.direct3D, nullptr);
    standin::D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 16;
    p.BackBufferHeight = 16;
    p.BackBufferFormat = standin::D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = standin::D3DSWAPEFFECT_COPY;
    p.Windowed = 1;
    ASSERT_EQ(GameLib::D3D9DeviceObjects.direct3D->CreateDevice(0, standin::D3DDEVTYPE_HAL, nullptr,
                                                                standin::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                                                &GameLib::D3D9DeviceObjects.device),
              standin::D3D_OK);
    GameLib::D3D9ShaderSeam.versions = {1, 1, 1, 1};
    rec::Clear();
  }
  void TearDown() override {
    ShaderTest::Reset();
    if (GameLib::D3D9DeviceObjects.device != nullptr) GameLib::D3D9DeviceObjects.device->Release();
    if (GameLib::D3D9DeviceObjects.direct3D != nullptr) GameLib::D3D9DeviceObjects.direct3D->Release();
    if (GameLib::D3D9DeviceObjects.module != nullptr) standin::FreeLibrary(GameLib::D3D9DeviceObjects.module);
    GameLib::Graphics_D3D9_ResetForTests();
    EXPECT_EQ(standin::d3d9record::LiveObjects(), 0);
    standin::d3d9record::Unregister();
  }
  static std::vector<std::string>& Calls() { return standin::d3d9record::GetRecord().calls; }
  static int CountCalls(const std::string& prefix) {
    int n = 0;
    for (const std::string& call : Calls()) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

}  // namespace d3d9shadertest
