// The Direct3D 9 vertex declarations: twelve fixed vertex layouts of the
// 2-D and 3-D drawing and 54 model layouts (skinning, tangent space and
// 0-8 texture-coordinate sets).
#include "../DxLog.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Shader.h"

namespace GameLib {

using namespace standin;

// One slot per layout, filled by Graphics_D3D9_VertexDeclaration_Setup and owned here until
// ReleaseAll gives the objects back; an empty slot is null.
D3D9VertexDeclarationsRecord D3D9VertexDeclarations{};

namespace {

// Lays elements out back to back in stream 0.
class ElementList {
 public:
  ElementList(D3DVERTEXELEMENT9* out, int capacity) : out_(out), capacity_(capacity) {}
  ElementList& Add(BYTE usage, BYTE index, BYTE type) {
    // The last place is kept for the end marker that Finish writes. An element that doesn't fit is
    // dropped, but the offset still advances, so the reported vertex size stays that of the whole
    // layout.
    if (count_ < capacity_ - 1) {
      out_[count_++] = D3DVERTEXELEMENT9{0, static_cast<WORD>(offset_), type, D3DDECLMETHOD_DEFAULT, usage, index};
    }
    offset_ += Size(type);
    return *this;
  }
  // The returned count leaves out the end marker and any dropped elements. With a capacity of 0
  // nothing is written, and only the size is of use.
  int Finish(int* vertexSize) {
    if (capacity_ > 0) out_[count_] = D3DDECL_END;
    *vertexSize = offset_;
    return count_;
  }

 private:
  static int Size(BYTE type) {
    switch (type) {
      case D3DDECLTYPE_FLOAT2: return 8;
      case D3DDECLTYPE_FLOAT3: return 12;
      case D3DDECLTYPE_FLOAT4: return 16;
      // A type of another size needs its own case here, or every element after it gets a wrong
      // offset.
      default: return 4;  // colours and UBYTE4
    }
  }
  D3DVERTEXELEMENT9* out_;
  int capacity_;
  int count_ = 0;
  int offset_ = 0;
};

// Four-float screen positions also use POSITION rather than POSITIONT, so Direct3D still runs
// vertex processing on them.
constexpr BYTE kPos = D3DDECLUSAGE_POSITION, kNormal = D3DDECLUSAGE_NORMAL, kColor = D3DDECLUSAGE_COLOR,
               kTex = D3DDECLUSAGE_TEXCOORD, kTangent = D3DDECLUSAGE_TANGENT, kBinormal = D3DDECLUSAGE_BINORMAL,
               kIndices = D3DDECLUSAGE_BLENDINDICES, kWeight = D3DDECLUSAGE_BLENDWEIGHT;
constexpr BYTE kF2 = D3DDECLTYPE_FLOAT2, kF3 = D3DDECLTYPE_FLOAT3, kF4 = D3DDECLTYPE_FLOAT4,
               kRGBA = D3DDECLTYPE_D3DCOLOR, kUB4 = D3DDECLTYPE_UBYTE4;

// The order of the Add calls sets the byte offsets, so it must match the vertex data in memory:
// layout 0 puts position at 0, colour at 16 and texture at 20, 28 bytes in all.
void Fixed(int number, ElementList& e) {
  switch (number) {
    case 0:  // screen-space vertex with one texture
    case 2: e.Add(kPos, 0, kF4).Add(kColor, 0, kRGBA).Add(kTex, 0, kF2); break;
    case 1:  // screen-space vertex without texture
      e.Add(kPos, 0, kF4).Add(kColor, 0, kRGBA);
      break;
    case 3:  // screen-space vertex with two colours and two textures
    case 4: e.Add(kPos, 0, kF4).Add(kColor, 0, kRGBA).Add(kColor, 1, kRGBA).Add(kTex, 0, kF2).Add(kTex, 1, kF2); break;
    case 5: e.Add(kPos, 0, kF3).Add(kColor, 0, kRGBA); break;
    case 6: e.Add(kPos, 0, kF3).Add(kColor, 0, kRGBA).Add(kTex, 0, kF2); break;
    case 7:  // lit 3-D vertex
    case 10:
      e.Add(kPos, 0, kF3)
          .Add(kNormal, 0, kF3)
          .Add(kColor, 0, kRGBA)
          .Add(kColor, 1, kRGBA)
          .Add(kTex, 0, kF2)
          .Add(kTex, 1, kF2);
      break;
    case 8:  // lit 3-D vertex with a second position and tangent space
    case 11:
      e.Add(kPos, 0, kF3)
          .Add(kPos, 1, kF4)
          .Add(kNormal, 0, kF3)
          .Add(kTangent, 0, kF3)
          .Add(kBinormal, 0, kF3)
          .Add(kColor, 0, kRGBA)
          .Add(kColor, 1, kRGBA)
          .Add(kTex, 0, kF2)
          .Add(kTex, 1, kF2);
      break;
    default:  // 9: eight texture-coordinate pairs
      e.Add(kPos, 0, kF4).Add(kColor, 0, kRGBA);
      for (BYTE k = 0; k < 8; ++k) e.Add(kTex, k, kF2);
      break;
  }
}

// The number packs three choices: texture sets + 9 * skinning + 27 * tangent space. Number 50
// gives 50 % 9 = 5 sets, 50 / 9 % 3 = 2 for two index and weight elements, and 50 / 27 = 1 for
// tangent and binormal.
void Model(int number, ElementList& e) {
  const int texCoords = number % 9;
  const int skinning = number / 9 % 3;
  const int tangent = number / 27;
  e.Add(kPos, 0, kF3);
  if (skinning >= 1) e.Add(kIndices, 0, kUB4);
  if (skinning == 2) e.Add(kIndices, 1, kUB4);
  if (skinning >= 1) e.Add(kWeight, 0, kF4);
  if (skinning == 2) e.Add(kWeight, 1, kF4);
  if (tangent) e.Add(kTangent, 0, kF3).Add(kBinormal, 0, kF3);
  e.Add(kNormal, 0, kF3).Add(kColor, 0, kRGBA).Add(kColor, 1, kRGBA);
  // Each set takes four floats (16 bytes) here, against two in the fixed layouts.
  for (int k = 0; k < texCoords; ++k) e.Add(kTex, static_cast<BYTE>(k), kF4);
}

// Slots are nulled as they are released, so this also works on a table that is only partly filled.
void ReleaseAll() {
  for (auto*& d : D3D9VertexDeclarations.fixed) {
    if (d != nullptr) D3D9_ReleaseObject(d, 0);
    d = nullptr;
  }
  for (auto*& d : D3D9VertexDeclarations.model) {
    if (d != nullptr) D3D9_ReleaseObject(d, 0);
    d = nullptr;
  }
}

}  // namespace

int D3D9_VertexDeclarationElements(int number, D3DVERTEXELEMENT9* elements, int capacity, int* vertexSize) {
  *vertexSize = 0;
  // Fixed layouts come first, then the models, so model 50 is number 62. A number outside both
  // ranges leaves the size at 0.
  if (number < 0 || number >= kD3D9FixedDeclarations + kD3D9ModelDeclarations) return -1;
  ElementList list(elements, capacity);
  if (number < kD3D9FixedDeclarations) {
    Fixed(number, list);
  } else {
    Model(number - kD3D9FixedDeclarations, list);
  }
  return list.Finish(vertexSize);
}

int Graphics_D3D9_VertexDeclaration_Setup() {
  // Releasing first keeps a repeated set-up from overwriting pointers to live declarations.
  Graphics_D3D9_VertexDeclaration_Release();
  if (!D3D9_HasDevice()) return -1;
  for (int number = 0; number < kD3D9FixedDeclarations + kD3D9ModelDeclarations; ++number) {
    // The largest layout, the last model, has 18 elements and the end marker, so 24 places are
    // enough.
    D3DVERTEXELEMENT9 elements[24];
    int size = 0;
    D3D9_VertexDeclarationElements(number, elements, 24, &size);
    IDirect3DVertexDeclaration9** slot = number < kD3D9FixedDeclarations
                                             ? &D3D9VertexDeclarations.fixed[number]
                                             : &D3D9VertexDeclarations.model[number - kD3D9FixedDeclarations];
    if (FAILED(D3D9Dev_CreateVertexDeclaration(elements, slot))) {
      *slot = nullptr;
      // The logged number counts across both tables; from 12 on it means a model layout.
      AddLogFormatUTF16(u"頂点データフォーマット No.%d の作成に失敗しました\n", number);
      // One failure undoes the whole set-up, including the declarations already created.
      ReleaseAll();
      return -1;
    }
  }
  return 0;
}

int Graphics_D3D9_VertexDeclaration_Release() {
  if (!D3D9_HasDevice()) return 0;
  // The cached declaration is reset before the objects go, so it can't refer to a released one.
  Graphics_D3D9_Shader_ResetCachedDeclaration();
  ReleaseAll();
  return 0;
}

}  // namespace GameLib
