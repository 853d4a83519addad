// Direct3D 11 textures behind graph images: the device objects of each
// texture piece of a GraphImageOrig, their creation, the upload of CPU
// images into them (with or without mip maps, with the one-texel edge that
// keeps bilinear sampling from reading stale texels), the shared staging
// buffer of those uploads, and the read-back of a texture level into a
// CPU image.
//
// Every device call goes through the call layer; the calls that a loading
// thread can reach take its `fromLoader` flag and are queued to the main
// thread by the layer.
#pragma once

#include <cstdint>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "DxGraphicsTextureSets.h"
#include "standin/d3d11.h"

namespace GameLib {

// Module state of the texture code.
struct D3D11TextureStateRecord {
  // The staging block of main-thread uploads; grows, never shrinks until
  // Graphics_D3D11_Texture_ReleaseCommonBuffer.
  void* commonBuffer = nullptr;
  std::int32_t commonBufferSize = 0;
  // Samples per pixel of the back buffer's depth buffer (set by the device
  // start-up); an image drawn with a different count needs its own depth.
  std::int32_t backBufferSamples = 1;
};
inline D3D11TextureStateRecord D3D11TextureState{};

// Makes what is missing of every piece's device objects: 0 (also for a
// software image), -1 on the first failure, which is logged; objects made
// before it stay, so a later call completes the image.
int Graphics_D3D11_OrigTexture_Create(GraphImageOrig* image, int fromLoader);
// Releases every piece's objects and texture set (a program's own texture
// is left to the program); main thread. 0.
int Graphics_D3D11_OrigTexture_Release(GraphImageOrig* image);

// Writes the rectangle `source` of the image (and of the alpha image, null
// for none) to (destX, destY) of the graph, or of the graph's whole image
// with `wholeImage`. `transparent`: pixels of the image's transparent
// colour become clear where the texture has alpha and no alpha image is
// given. 0 or -1.
int Graphics_D3D11_TransferImageToGraph(const standin::RECT& source, int destX, int destY, int graph,
                                        const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transparent,
                                        int wholeImage, int fromLoader);

// The per-piece uploads behind it: `source` in the image, `dest` in the
// texture. `textureColor` is the layout of the texture's format (null for
// block-compressed textures, which take only blocks of their own size).
struct D3D11PieceTransfer {
  const GraphImageOrig* image;
  standin::RECT source;
  standin::RECT dest;
  standin::ID3D11Texture2D* texture;
  standin::DXGI_FORMAT format;
  std::int32_t textureWidth, textureHeight;
  std::int32_t usedWidth, usedHeight;
  const BASEIMAGE* baseImage;
  const BASEIMAGE* alphaImage;
  const ColorData* textureColor;
  std::int32_t transparent;
  std::int32_t fromLoader;
};
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const D3D11PieceTransfer& transfer);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const D3D11PieceTransfer& transfer);

// Makes the shared staging block at least `size` bytes. 0 or -1.
int Graphics_D3D11_Texture_SetupCommonBuffer(int size);
void Graphics_D3D11_Texture_ReleaseCommonBuffer();

// Copies level `mip` of array slice `slice` of the texture into a new
// staging texture and maps it; `image` then describes `rect` of it (null:
// the whole level). The caller unmaps and releases *staging. 0 or -1; on
// -1 nothing stays made.
int Graphics_D3D11_ReadBackTexture(standin::ID3D11Texture2D* texture, int slice, int mip, const standin::RECT* rect,
                                   BASEIMAGE* image, standin::ID3D11Texture2D** staging);

// Resolves the multisample texture of the set into its texture, same
// subresource. 0.
int Graphics_D3D11_ResolveOrigTexture(D3D11TextureSet* set, int subresource, standin::DXGI_FORMAT format);

// Frees the staging block and forgets the module state (tests).
void Graphics_D3D11_Texture_ResetForTests();

}  // namespace GameLib
