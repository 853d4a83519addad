// The Direct3D 9 shader-constant manager and the light-colour constants.
//
// Every register of every kind has one supplier: the highest enabled set
// that uses (or has just written) it. The device holds the supplier's value;
// writes, withdrawals and layer changes send only the registers whose value
// the device should now change.
#include <cstring>

#include "../DxGraphicsSystem.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Shader.h"

namespace GameLib {

using namespace standin;

ShaderConstantLayers D3D9ShaderConstants{};

namespace {

// Registers and bytes per register of each kind: vertex float, integer and
// boolean, then the pixel kinds.
constexpr int kRegisters[kShaderConstKinds] = {256, 16, 16, 224, 16, 16};
constexpr int kUnitSize[kShaderConstKinds] = {16, 16, 4, 16, 16, 4};

bool ValidRange(const ShaderConstantLayers* m, int kind, int set, int first, int count) {
  return kind >= 0 && kind < kShaderConstKinds && set >= 0 && set < kShaderConstSets && first >= 0 && count >= 0 &&
         first <= m->registerCount[kind] && count <= m->registerCount[kind] - first;
}

// Sends registers [first, end) of a kind from each one's supplier, one call
// per run of registers that have a supplier. With `zeroUnsupplied` a
// register without one is sent as zeros in the same run instead of being
// skipped.
void SendFromSuppliers(ShaderConstantLayers* m, int kind, int first, int end, bool zeroUnsupplied = false) {
  const int unit = m->unitSize[kind];
  std::uint8_t gathered[kShaderConstRegisters * 16];
  int r = first;
  while (r < end) {
    if (!zeroUnsupplied && m->supplier[kind][r] == kShaderConstNoSet) {
      ++r;
      continue;
    }
    const int start = r;
    for (; r < end && (zeroUnsupplied || m->supplier[kind][r] != kShaderConstNoSet); ++r) {
      const std::uint8_t supplier = m->supplier[kind][r];
      std::uint8_t* at = gathered + (r - start) * unit;
      if (supplier == kShaderConstNoSet)
        std::memset(at, 0, static_cast<std::size_t>(unit));
      else
        std::memcpy(at, m->values[kind][supplier] + r * unit, static_cast<std::size_t>(unit));
    }
    Graphics_D3D9_ShaderConst_ApplyToDevice(m, kind, start, gathered, r - start);
  }
}

}  // namespace

void Graphics_D3D9_ShaderConst_Init(ShaderConstantLayers* m) {
  std::memset(m, 0, sizeof(*m));
  std::memset(m->supplier, kShaderConstNoSet, sizeof(m->supplier));
  std::memset(m->applied, kShaderConstNoSet, sizeof(m->applied));
  for (int k = 0; k < kShaderConstKinds; ++k) {
    m->registerCount[k] = kRegisters[k];
    m->unitSize[k] = kUnitSize[k];
  }
}

int Graphics_D3D9_ShaderConst_UseArea_Update(ShaderConstUseAreaList* list, int add, int first, int count) {
  if (count == 0) return 0;
  if (first < 0 || count < 0 || first > 0xFFFF || count > 0xFFFF - first) return -1;
  const int end = first + count;
  ShaderConstUseArea out[kShaderConstMaxAreas + 1];
  int n = 0;
  if (add) {
    // Ranges wholly before or after stay; every range that overlaps or
    // touches the new one is swallowed by it.
    int start = first, stop = end;
    bool placed = false;
    for (int i = 0; i < list->count; ++i) {
      const ShaderConstUseArea a = list->areas[i];
      if (a.end < start) {
        out[n++] = a;
      } else if (a.start > stop) {
        if (!placed) {
          out[n++] = {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(stop)};
          placed = true;
        }
        out[n++] = a;
      } else {
        start = a.start < start ? a.start : start;
        stop = a.end > stop ? a.end : stop;
      }
      if (n > kShaderConstMaxAreas) return -1;
    }
    if (!placed) out[n++] = {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(stop)};
  } else {
    for (int i = 0; i < list->count; ++i) {
      const ShaderConstUseArea a = list->areas[i];
      if (a.end <= first || a.start >= end) {
        out[n++] = a;
      } else {
        if (a.start < first) out[n++] = {a.start, static_cast<std::uint16_t>(first)};
        if (n > kShaderConstMaxAreas) return -1;
        if (a.end > end) out[n++] = {static_cast<std::uint16_t>(end), a.end};
      }
      if (n > kShaderConstMaxAreas) return -1;
    }
  }
  if (n > kShaderConstMaxAreas) return -1;
  std::memcpy(list->areas, out, sizeof(ShaderConstUseArea) * static_cast<std::size_t>(n));
  list->count = n;
  return 0;
}

int Graphics_D3D9_ShaderConst_Write(ShaderConstantLayers* m, int kind, int set, int first, const void* values,
                                    int count, int markUse) {
  if (!ValidRange(m, kind, set, first, count) || (values == nullptr && count != 0)) return -1;
  if (count == 0) return 0;
  if (markUse && Graphics_D3D9_ShaderConst_UseArea_Update(&m->useArea[kind][set], 1, first, count) < 0) return -1;
  const int unit = m->unitSize[kind];
  std::memcpy(m->values[kind][set] + first * unit, values, static_cast<std::size_t>(count) * unit);
  std::memset(m->written[kind][set] + first, 1, static_cast<std::size_t>(count));
  if (!m->setEnabled[set]) return 0;
  bool higherKept = false;
  for (int r = first; r < first + count; ++r) {
    std::uint8_t& supplier = m->supplier[kind][r];
    if (supplier != kShaderConstNoSet && supplier > set) {
      higherKept = true;
    } else {
      supplier = static_cast<std::uint8_t>(set);
    }
    // The device gets the supplier's value now, so a later layer change
    // compares against it.
    m->applied[kind][r] = supplier;
  }
  if (higherKept) {
    SendFromSuppliers(m, kind, first, first + count);
  } else {
    Graphics_D3D9_ShaderConst_ApplyToDevice(m, kind, first, values, count);
  }
  return 0;
}

int Graphics_D3D9_ShaderConst_Release(ShaderConstantLayers* m, int kind, int set, int first, int count) {
  if (!ValidRange(m, kind, set, first, count)) return -1;
  if (count == 0) return 0;
  if (Graphics_D3D9_ShaderConst_UseArea_Update(&m->useArea[kind][set], 0, first, count) < 0) return -1;
  std::memset(m->written[kind][set] + first, 0, static_cast<std::size_t>(count));
  // The registers this set supplied fall to the highest lower enabled set
  // that has a value for them (a switched-off set supplies nothing), and
  // only those are sent again. One left with no supplier is sent as zeros,
  // so no shader reads the withdrawn set's value from it later.
  int r = first;
  const int end = first + count;
  while (r < end) {
    if (m->supplier[kind][r] != set) {
      ++r;
      continue;
    }
    const int start = r;
    for (; r < end && m->supplier[kind][r] == set; ++r) {
      std::uint8_t& supplier = m->supplier[kind][r];
      supplier = kShaderConstNoSet;
      for (int lower = set - 1; lower >= 0; --lower) {
        if (m->setEnabled[lower] && m->written[kind][lower][r]) {
          supplier = static_cast<std::uint8_t>(lower);
          break;
        }
      }
      m->applied[kind][r] = supplier;
    }
    SendFromSuppliers(m, kind, start, r, true);
  }
  return 0;
}

int Graphics_D3D9_ShaderConst_SetLayers(ShaderConstantLayers* m, std::uint32_t mask) {
  if (!D3D9_HasDevice()) return -1;
  mask &= (1u << kShaderConstSets) - 1;
  if (mask == m->enableMask) return 0;
  m->enableMask = mask;
  for (int s = 0; s < kShaderConstSets; ++s) m->setEnabled[s] = (mask >> s) & 1;
  for (int k = 0; k < kShaderConstKinds; ++k) {
    std::uint8_t next[kShaderConstRegisters];
    std::memset(next, kShaderConstNoSet, sizeof(next));
    for (int s = 0; s < kShaderConstSets; ++s) {
      if (!m->setEnabled[s]) continue;
      const ShaderConstUseAreaList& list = m->useArea[k][s];
      for (int i = 0; i < list.count; ++i) {
        const int end = list.areas[i].end < m->registerCount[k] ? list.areas[i].end : m->registerCount[k];
        for (int r = list.areas[i].start; r < end; ++r) next[r] = static_cast<std::uint8_t>(s);
      }
    }
    std::memcpy(m->supplier[k], next, sizeof(next));
    // Runs of registers whose supplier changed to a set are sent.
    int r = 0;
    while (r < m->registerCount[k]) {
      if (next[r] == m->applied[k][r] || next[r] == kShaderConstNoSet) {
        ++r;
        continue;
      }
      const int start = r;
      while (r < m->registerCount[k] && next[r] != m->applied[k][r] && next[r] != kShaderConstNoSet) ++r;
      SendFromSuppliers(m, k, start, r);
    }
    std::memcpy(m->applied[k], next, sizeof(next));
  }
  return 0;
}

void Graphics_D3D9_ShaderConst_ApplyToDevice(ShaderConstantLayers* m, int kind, int first, const void* values,
                                             int count) {
  if (kind < 0 || kind >= kShaderConstKinds || count <= 0) return;
  const int unit = m->unitSize[kind];
  // The values may be the copy itself (a re-send): move, not copy.
  std::memmove(m->deviceValues[kind] + first * unit, values, static_cast<std::size_t>(count) * unit);
  if (!GraphicsSystemFlags.shadersAvailable || !D3D9_HasDevice()) return;
  const void* sent = m->deviceValues[kind] + first * unit;
  const UINT at = static_cast<UINT>(first), n = static_cast<UINT>(count);
  switch (kind) {
    case 0: D3D9Dev_SetVertexShaderConstantF(at, static_cast<const float*>(sent), n); break;
    case 1: D3D9Dev_SetVertexShaderConstantI(at, static_cast<const INT*>(sent), n); break;
    case 2: D3D9Dev_SetVertexShaderConstantB(at, static_cast<const BOOL*>(sent), n); break;
    case 3: D3D9Dev_SetPixelShaderConstantF(at, static_cast<const float*>(sent), n); break;
    case 4: D3D9Dev_SetPixelShaderConstantI(at, static_cast<const INT*>(sent), n); break;
    default: D3D9Dev_SetPixelShaderConstantB(at, static_cast<const BOOL*>(sent), n); break;
  }
}

// ---- Light colours ------------------------------------------------------------------------

namespace {

void Multiply(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float out[4]) {
  out[0] = a.r * b.r;
  out[1] = a.g * b.g;
  out[2] = a.b * b.b;
  out[3] = a.a * b.a;
}

}  // namespace

void Graphics_D3D9_UpdateLightColorConstants() {
  D3D9ShaderLightingState s{};
  Graphics_D3D9_Shader_ReadLightingState(&s);
  ShaderConstantLayers* m = &D3D9ShaderConstants;
  int highest = -1;
  for (int i = 0; i < 6; ++i) {
    if (s.lightEnabled[i]) highest = i;
  }
  for (int slot = 0; slot <= highest; ++slot) {
    if (!s.lightEnabled[slot]) continue;
    float ambient[4];
    Multiply(s.lightAmbient[slot], s.materialAmbient, ambient);
    if (slot < 4) {
      Graphics_D3D9_ShaderConst_Write(m, 0, 0, 18 + 7 * slot, ambient, 1, 1);
      Graphics_D3D9_ShaderConst_Write(m, 3, 0, 11 + 3 * slot, ambient, 1, 1);
    }
    Graphics_D3D9_ShaderConst_Write(m, 3, 0, 36 + 7 * slot, ambient, 1, 1);
  }
  float global[4];
  Multiply(s.globalAmbient, s.materialAmbient, global);
  global[0] += s.materialEmissive.r;
  global[1] += s.materialEmissive.g;
  global[2] += s.materialEmissive.b;
  global[3] += s.materialEmissive.a;
  Graphics_D3D9_ShaderConst_Write(m, 0, 0, 1, global, 1, 1);
  Graphics_D3D9_ShaderConst_Write(m, 3, 0, 1, global, 1, 1);
}

}  // namespace GameLib
