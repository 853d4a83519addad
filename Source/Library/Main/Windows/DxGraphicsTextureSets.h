// The device objects behind one texture piece of a graph image
// (GraphTexturePiece::texture points to one of these while the image has
// device textures): one record per back end.
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/d3d9.h"

namespace GameLib {

// Direct3D 11.
struct D3D11TextureSet {
  // Only when the image is drawn with more than one sample per pixel.
  standin::ID3D11Texture2D* multisampleTexture;
  // Single-sample texture (or the program's own texture).
  standin::ID3D11Texture2D* texture;
  standin::ID3D11ShaderResourceView* view;
  // Drawable images: one target view per face and level (face * mips +
  // mip), drawing into the multisample texture if the image has one.
  standin::ID3D11RenderTargetView** targetViews;
  std::int32_t targetViewCount;
  // The image's own depth buffer: texture, one view per mip level and the
  // view shaders read it through (none for 16-bit depth).
  standin::ID3D11Texture2D* depthTexture;
  standin::ID3D11DepthStencilView** depthViews;
  std::int32_t depthViewCount;
  standin::ID3D11ShaderResourceView* depthView;
  // The format and size the texture was made in.
  standin::DXGI_FORMAT format;
  std::int32_t width, height;
};

// Direct3D 9.
struct D3D9TextureSet {
  // IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map.
  standin::IDirect3DBaseTexture9* texture;
  // Level 0: the texture's in the first entry, or cube faces 0-5.
  standin::IDirect3DSurface9* surfaces[6];
  standin::IDirect3DSurface9* multisampleTarget;
  standin::IDirect3DSurface9* depthStencil;
  // The levels below the first, each fetched when it is first drawn into
  // or read and kept as long as the texture: face f's level l at
  // f * levels + l - 1 (levelSurfaceCount entries, null until fetched).
  standin::IDirect3DSurface9** levelSurfaces;
  std::int32_t levelSurfaceCount;
};

}  // namespace GameLib
