#include "Graphics/RecordD3D9ModelShaders.h"

#include <algorithm>
#include <cmath>

#include "Graphics/RecordModelShading.h"
#include "standin/d3d9record.h"

namespace standin::recordd3d9model {

namespace {

namespace rec = standin::d3d9record;
namespace model = standin::recordmodel;

// The tables, in the order of their groups.
enum Table : UINT {
  kVS,
  kShadowVS,
  kOutlineVS,
  kPS,
  kToonPS,
  kShadowPS,
  kSpecialPS,
  kKindPS,
  kPixelLitVS,
  kPixelLitPS,
  kPixelLitToonPS,
  kTableCount
};
constexpr UINT kSizes[kTableCount] = {3840, 12, 12, 1600, 7680, 1, 1, 9, 48, 6720, 32256};

// Vertex registers (c1, the ambient and emissive colour, is read by the
// pixel stage from its own register).
constexpr UINT kProjection = 2, kView = 6, kFogRegister = 10;
constexpr UINT kMaterialDiffuse = 11, kMaterialSpecular = 12, kOutlineWidth = 42, kColourSwitches = 43;
constexpr UINT kShadowMatrices = 44, kWorld = 94;
// Pixel registers.
constexpr UINT kPixelAmbientEmissive = 1, kPixelPower = 4, kFactor = 5, kFogColour = 8, kShadowParams = 18;
constexpr UINT kPixelLights = 32;
constexpr int kVertexLights = 4;

float Dot4(const float* a, const float p[4]) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + a[3] * p[3]; }

// The vertex's world rows: register rows from c94, or the weighted sum of
// its bones' rows for each bone set the declaration holds.
void WorldRows(const rec::VertexInput& in, float rows[12]) {
  for (int r = 0; r < 3; ++r) std::copy(in.Float(kWorld + r), in.Float(kWorld + r) + 4, rows + r * 4);
  float sum[12] = {};
  bool any = false;
  for (BYTE set = 0; set < 2; ++set) {
    float index[4], weight[4];
    if (!in.Element(D3DDECLUSAGE_BLENDINDICES, set, index) || !in.Element(D3DDECLUSAGE_BLENDWEIGHT, set, weight))
      continue;
    for (int k = 0; k < 4; ++k) {
      if (weight[k] == 0) continue;
      const UINT first = kWorld + static_cast<UINT>(index[k]);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) sum[r * 4 + c] += weight[k] * in.Float(first + static_cast<UINT>(r))[c];
      any = true;
    }
  }
  if (any) std::copy(sum, sum + 12, rows);
}

// Light types packed into one output (two bits a light, lights 0-3 of the
// vertex registers): 1 point, 2 spot, 3 directional.
float PackedVertexLights(const rec::VertexInput& in) {
  int packed = 0;
  for (int i = 0; i < kVertexLights; ++i) {
    const UINT b = static_cast<UINT>(4 + 3 * i);
    if (!in.Bool(b)) continue;
    const int type = in.Bool(b + 2) ? 2 : in.Bool(b + 1) ? 1 : 3;
    packed |= type << (2 * i);
  }
  return static_cast<float>(packed);
}

// What the vertex stage hands on: the diffuse and specular sources as its
// colours; coordinate sets 0 and 1 in tex[0]; the view-space position and
// the fog factor in tex[1]; the view-space normal and the packed light
// types in tex[2]; the view-space tangent and binormal in tex[3] and
// tex[4]; the three shadow-map positions in tex[5]-tex[7].
struct VertexKey {
  int fog = 0;
  bool tangents = false, shadow = false;
  bool lit = false;  // the packed light types are filled in
};

struct Placed {
  float world[4], view[4];
  float rows[12];
};

Placed Place(const rec::VertexInput& in, const VertexKey& key, rec::VertexOutput& out) {
  Placed at{};
  WorldRows(in, at.rows);
  float p[4], n[4];
  in.Element(D3DDECLUSAGE_POSITION, 0, p);
  p[3] = 1;
  in.Element(D3DDECLUSAGE_NORMAL, 0, n);
  n[3] = 0;
  for (int r = 0; r < 3; ++r) at.world[r] = Dot4(at.rows + 4 * r, p);
  at.world[3] = 1;
  const float worldNormal[4] = {Dot4(at.rows, n), Dot4(at.rows + 4, n), Dot4(at.rows + 8, n), 0};
  float normal[3];
  for (UINT r = 0; r < 3; ++r) {
    at.view[r] = Dot4(in.Float(kView + r), at.world);
    normal[r] = Dot4(in.Float(kView + r), worldNormal);
  }
  at.view[3] = 1;
  model::Normalise(normal);
  for (UINT r = 0; r < 4; ++r) out.position[r] = Dot4(in.Float(kProjection + r), at.view);
  for (BYTE set = 0; set < 2; ++set) {
    float uv[4];
    if (in.Element(D3DDECLUSAGE_TEXCOORD, set, uv)) out.tex[0][2 * set] = uv[0], out.tex[0][2 * set + 1] = uv[1];
  }
  std::copy(at.view, at.view + 3, out.tex[1]);
  out.tex[1][3] = model::FogFactor(key.fog, in.Float(kFogRegister), at.view[2]);
  std::copy(normal, normal + 3, out.tex[2]);
  out.tex[2][3] = key.lit ? PackedVertexLights(in) : 0;
  if (key.tangents) {
    const BYTE usages[2] = {D3DDECLUSAGE_TANGENT, D3DDECLUSAGE_BINORMAL};
    for (int v = 0; v < 2; ++v) {
      float axis[4] = {0, 0, 0, 0};
      in.Element(usages[v], 0, axis);
      axis[3] = 0;
      const float world[4] = {Dot4(at.rows, axis), Dot4(at.rows + 4, axis), Dot4(at.rows + 8, axis), 0};
      float view[3];
      for (UINT r = 0; r < 3; ++r) view[r] = Dot4(in.Float(kView + r), world);
      model::Normalise(view);
      std::copy(view, view + 3, out.tex[3 + v]);
    }
  }
  if (key.shadow) {
    for (UINT map = 0; map < static_cast<UINT>(model::kShadowMaps); ++map) {
      float s[4];
      for (UINT r = 0; r < 4; ++r) s[r] = Dot4(in.Float(kShadowMatrices + 4 * map + r), at.world);
      // A point behind the light's projection is outside every map.
      if (s[3] <= 0) s[0] = s[1] = s[2] = -2, s[3] = 1;
      for (int axis = 0; axis < 3; ++axis) out.tex[5 + map][axis] = s[axis] / s[3];
    }
  }
  return at;
}

// The material's colours, or the vertices' where c43 says so.
void Sources(const rec::VertexInput& in, float diffuse[4], float specular[4]) {
  float vertexDiffuse[4], vertexSpecular[4];
  if (!in.Element(D3DDECLUSAGE_COLOR, 0, vertexDiffuse)) std::fill(vertexDiffuse, vertexDiffuse + 4, 1.0f);
  if (!in.Element(D3DDECLUSAGE_COLOR, 1, vertexSpecular)) std::fill(vertexSpecular, vertexSpecular + 4, 0.0f);
  const float* switches = in.Float(kColourSwitches);
  for (int c = 0; c < 4; ++c) {
    diffuse[c] = switches[0] != 0 ? vertexDiffuse[c] : in.Float(kMaterialDiffuse)[c];
    specular[c] = switches[1] != 0 ? vertexSpecular[c] : in.Float(kMaterialSpecular)[c];
  }
}

rec::VertexFunctor ModelVertex(const VertexKey& key) {
  return [key](const rec::VertexInput& in, rec::VertexOutput& out) {
    Place(in, key, out);
    Sources(in, out.diffuse, out.specular);
  };
}

// Light `i` (0-5) of the pixel registers, whose type the shader knows.
model::Light PixelLight(const rec::PixelInput& in, int i, int type) {
  const UINT base = kPixelLights + static_cast<UINT>(7 * i);
  model::Light light;
  light.type = type;
  std::copy(in.Float(base), in.Float(base) + 3, light.position);
  std::copy(in.Float(base + 1), in.Float(base + 1) + 3, light.direction);
  std::copy(in.Float(base + 2), in.Float(base + 2) + 3, light.diffuse);
  std::copy(in.Float(base + 3), in.Float(base + 3) + 3, light.specular);
  std::copy(in.Float(base + 4), in.Float(base + 4) + 3, light.ambient);
  const float* range = in.Float(base + 5);
  const float* cone = in.Float(base + 6);
  light.rangeSquared = range[0];
  light.falloff = range[1];
  light.attenuation[0] = range[2];
  light.attenuation[1] = range[3];
  light.attenuation[2] = cone[0];
  light.cosHalfOuter = cone[1];
  light.spotScale = cone[2];
  return light;
}

// Whether light `light` (0-2) is in the shadow of any map at this pixel:
// c18-c21 hold five floats a map (depth bias, gradation, the switches of
// lights 0-2).
bool InShadow(const rec::PixelInput& in, int light) {
  if (light >= model::kShadowMaps) return false;
  for (int map = 0; map < model::kShadowMaps; ++map) {
    const auto param = [&in, map](int k) {
      const int at = map * 5 + k;
      return in.Float(kShadowParams + static_cast<UINT>(at / 4))[at % 4];
    };
    if (param(2 + light) == 0) continue;
    float u, v;
    if (!model::ShadowMapCoordinates(in.tex[5 + map], &u, &v)) continue;
    float texel[4];
    in.Sample(model::kShadowMapFirstSlot + static_cast<UINT>(map), u, v, texel);
    if (model::Occludes(texel, in.tex[5 + map][2], param(0))) return true;
  }
  return false;
}

// What a model pixel shader stands for.
struct PixelKey {
  model::Look look;
  bool specular = false;
  bool lit = false;
  bool shadow = false;
  int lights6 = -1;  // the six-light combination; -1 the vertex stage's light types
};

bool ModelPixel(const rec::PixelInput& in, const PixelKey& key, float out[4]) {
  model::Surface surface;
  std::copy(in.diffuse, in.diffuse + 4, surface.diffuse);
  if (key.specular) std::copy(in.specular, in.specular + 3, surface.specular);
  const float uv0[2] = {in.tex[0][0], in.tex[0][1]}, uv1[2] = {in.tex[0][2], in.tex[0][3]};
  float texel[4];
  model::MaterialTexel(in, key.look, uv0, uv1, texel);
  if (key.lit) {
    int types[model::kLights] = {};
    if (key.lights6 >= 0) {
      model::SixLightTypes(key.lights6, types);
    } else {
      const long packed = std::lround(in.tex[2][3]);
      for (int i = 0; i < kVertexLights; ++i) types[i] = static_cast<int>((packed >> (2 * i)) & 3);
    }
    float normal[3] = {in.tex[2][0], in.tex[2][1], in.tex[2][2]};
    model::Normalise(normal);
    const float view[3] = {normal[0], normal[1], normal[2]};
    if (key.look.normalMap) model::MapNormal(in, uv0, in.tex[3], in.tex[4], normal);
    std::copy(in.Float(kPixelAmbientEmissive), in.Float(kPixelAmbientEmissive) + 3, surface.ambientEmissive);
    model::LightSums sums;
    for (int i = 0; i < model::kLights; ++i)
      if (types[i] != 0)
        model::AddLight(PixelLight(in, i, types[i]), in.tex[1], normal, in.Float(kPixelPower)[0],
                        key.shadow && InShadow(in, i), sums);
    model::ShadeLit(in, key.look, surface, sums, texel, uv0, view, out);
  } else {
    model::ShadeUnlit(surface, texel, out);
  }
  model::ApplyFog(out, in.tex[1][3], in.Float(kFogColour));
  out[3] *= in.Float(kFactor)[3];
  return true;
}

rec::PixelFunctor ModelPixelBody(const PixelKey& key) {
  return [key](const rec::PixelInput& in, float out[4]) { return ModelPixel(in, key, out); };
}

// Toon digits shared by the index and the per-pixel variant: the specular
// gradation, the diffuse gradation's blend, the sphere map mode (1
// multiplied, 2 added) and type 2, at their places. Type 2 carries no
// gradation blend: its gradation multiplies.
model::Look ToonLook(UINT value, UINT gradationPlace, UINT specularGradationPlace, UINT spherePlace, UINT typePlace) {
  model::Look look;
  look.toon = value / typePlace % 2 != 0 ? 2 : 1;
  look.gradationModulates = look.toon == 2 || value / gradationPlace % 2 != 0;
  look.specularGradation = look.toon == 1 && value / specularGradationPlace % 2 != 0;
  const UINT sphere = value / spherePlace % 3;
  look.sphere = look.toon == 2 ? (sphere == 2 ? 1 : sphere == 1 ? 2 : 0) : 0;
  return look;
}

}  // namespace

void RegisterD3D9ModelShaders() {
  const auto vertex = [](Table table, std::function<rec::VertexFunctor(UINT)> make) {
    rec::RegisterVertexFunctorGroup(kFirstGroup + table, [table, make](UINT index) {
      return index < kSizes[table] ? make(index) : rec::VertexFunctor{};
    });
  };
  const auto pixel = [](Table table, std::function<rec::PixelFunctor(UINT)> make) {
    rec::RegisterPixelFunctorGroup(kFirstGroup + table, [table, make](UINT index) {
      return index < kSizes[table] ? make(index) : rec::PixelFunctor{};
    });
  };
  // Index digits: specular 1, light combination 2 (0: lighting off), fog
  // 40, normal map 160, skinning 320, shadow maps 960.
  vertex(kVS, [](UINT e) {
    VertexKey key;
    key.fog = static_cast<int>(e / 40 % 4);
    key.tangents = e / 160 % 2 != 0;
    key.shadow = e / 960 % 2 != 0;
    key.lit = e / 2 % 20 != 0;
    return ModelVertex(key);
  });
  // Variant digits: fog 1, normal map 4, skinning 8, shadow maps 24.
  vertex(kPixelLitVS, [](UINT e) {
    VertexKey key;
    key.fog = static_cast<int>(e % 4);
    key.tangents = e / 4 % 2 != 0;
    key.shadow = e / 24 % 2 != 0;
    return ModelVertex(key);
  });
  // Outlines: the vertex pushed out along its world normal by the outline
  // width, in the material's (outline) colour.
  vertex(kOutlineVS, [](UINT) {
    return rec::VertexFunctor([](const rec::VertexInput& in, rec::VertexOutput& out) {
      const Placed at = Place(in, VertexKey{}, out);
      float n[4];
      in.Element(D3DDECLUSAGE_NORMAL, 0, n);
      n[3] = 0;
      float normal[3] = {Dot4(at.rows, n), Dot4(at.rows + 4, n), Dot4(at.rows + 8, n)};
      model::Normalise(normal);
      const float width = in.Float(kOutlineWidth)[0];
      const float moved[4] = {at.world[0] + normal[0] * width, at.world[1] + normal[1] * width,
                              at.world[2] + normal[2] * width, 1};
      float view[4] = {0, 0, 0, 1};
      for (UINT r = 0; r < 3; ++r) view[r] = Dot4(in.Float(kView + r), moved);
      for (UINT r = 0; r < 4; ++r) out.position[r] = Dot4(in.Float(kProjection + r), view);
      std::copy(in.Float(kMaterialDiffuse), in.Float(kMaterialDiffuse) + 4, out.diffuse);
      std::fill(out.specular, out.specular + 4, 0.0f);
    });
  });
  // Into a shadow map: the depth z / w.
  vertex(kShadowVS, [](UINT) {
    return rec::VertexFunctor([](const rec::VertexInput& in, rec::VertexOutput& out) {
      Place(in, VertexKey{}, out);
      out.tex[1][0] = out.position[2];
      out.tex[1][1] = out.position[3];
    });
  });
  pixel(kShadowPS, [](UINT) {
    return rec::PixelFunctor([](const rec::PixelInput& in, float out[4]) {
      const float depth = in.tex[1][1] != 0 ? in.tex[1][0] / in.tex[1][1] : 1;
      out[0] = out[1] = out[2] = depth;
      out[3] = 1;
      return true;
    });
  });
  // Plain materials, index digits: specular 1, light classes 2, normal map
  // 20, specular map 40, second texture 80, shadow maps 400.
  pixel(kPS, [](UINT e) {
    PixelKey key;
    key.specular = e % 2 != 0;
    key.lit = e / 2 % 10 != 0;
    key.look.normalMap = e / 20 % 2 != 0;
    key.look.specularMap = e / 40 % 2 != 0;
    key.look.second = static_cast<int>(e / 80 % 5);
    key.shadow = e / 400 % 2 != 0;
    return ModelPixelBody(key);
  });
  // Toon materials: the index's digits below 3,840, shadow maps at 3,840.
  pixel(kToonPS, [](UINT e) {
    PixelKey key;
    key.look = ToonLook(e, 160, 80, 320, 960);
    key.specular = e % 2 != 0;
    key.lit = e / 2 % 10 != 0;
    key.look.normalMap = e / 20 % 2 != 0;
    key.look.specularMap = e / 40 % 2 != 0;
    key.shadow = e / 3840 != 0;
    return ModelPixelBody(key);
  });
  // Per pixel, variant digits: specular 1, six-light combination 2, normal
  // map 168, specular map 336; plain materials: second texture 672, shadow
  // maps 3,360; toon materials: specular gradation 672, gradation blend
  // 1,344, sphere 2,688, type 2 8,064, shadow maps 16,128.
  pixel(kPixelLitPS, [](UINT v) {
    PixelKey key;
    key.specular = v % 2 != 0;
    key.lit = true;
    key.lights6 = static_cast<int>(v / 2 % 84);
    key.look.normalMap = v / 168 % 2 != 0;
    key.look.specularMap = v / 336 % 2 != 0;
    key.look.second = static_cast<int>(v / 672 % 5);
    key.shadow = v / 3360 != 0;
    return ModelPixelBody(key);
  });
  pixel(kPixelLitToonPS, [](UINT v) {
    PixelKey key;
    key.look = ToonLook(v, 1344, 672, 2688, 8064);
    key.specular = v % 2 != 0;
    key.lit = true;
    key.lights6 = static_cast<int>(v / 2 % 84);
    key.look.normalMap = v / 168 % 2 != 0;
    key.look.specularMap = v / 336 % 2 != 0;
    key.shadow = v / 16128 != 0;
    return ModelPixelBody(key);
  });
  // The further special pixel group and the special material kinds 3-8:
  // the material unlit, without fog.
  for (Table unlit : {kSpecialPS, kKindPS}) {
    pixel(unlit, [](UINT) {
      return rec::PixelFunctor([](const rec::PixelInput& in, float out[4]) {
        model::Surface surface;
        std::copy(in.diffuse, in.diffuse + 4, surface.diffuse);
        float texel[4];
        in.Sample(model::kMaterialSlot, in.tex[0][0], in.tex[0][1], texel);
        model::ShadeUnlit(surface, texel, out);
        out[3] *= in.Float(kFactor)[3];
        return true;
      });
    });
  }
}

}  // namespace standin::recordd3d9model
