// The device formats each back end chose for the front end's colour-format
// indices (0-50) and depth indices (0 16-bit, 1 24-bit, 2 32-bit). Both
// tables are filled once when a device starts, by probing it; a zero entry
// (DXGI_FORMAT_UNKNOWN / D3DFMT_UNKNOWN) means no texture of that index can
// be made on this device.
#pragma once

#include "standin/d3d9.h"
#include "standin/dxgi.h"

namespace GameLib {

inline constexpr int kColorFormatIndexCount = 51;
inline constexpr int kDepthFormatIndexCount = 3;

// A Direct3D 11 depth row: the texture is made in `texture`, read by
// shaders through `view` and drawn into through `depthView`.
// The records are plain aggregates: `{}` fills them with zeros, which is
// DXGI_FORMAT_UNKNOWN and D3DFMT_UNKNOWN.
struct D3D11DepthFormatRow {
  standin::DXGI_FORMAT texture;
  standin::DXGI_FORMAT view;
  standin::DXGI_FORMAT depthView;
};

struct D3D11FormatTableRecord {
  standin::DXGI_FORMAT screen;
  standin::DXGI_FORMAT color[kColorFormatIndexCount]{};
  D3D11DepthFormatRow depth[kDepthFormatIndexCount]{};
};
inline D3D11FormatTableRecord D3D11FormatTable{};

struct D3D9FormatTableRecord {
  standin::D3DFORMAT screen;
  standin::D3DFORMAT color[kColorFormatIndexCount]{};
  standin::D3DFORMAT depth[kDepthFormatIndexCount]{};
};
inline D3D9FormatTableRecord D3D9FormatTable{};

}  // namespace GameLib
