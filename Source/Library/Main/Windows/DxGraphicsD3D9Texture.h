// Graph images on Direct3D 9: the device objects made for every texture
// piece, the copying of CPU pixels into those (one level or a mip chain),
// the pools of system-memory surfaces and textures that carry uploads into
// textures the device owns, the screen's depth buffer, filling a drawable
// graph and the lookup of a graph's device texture.
//
// Every device call goes through the call layer; calls a loading thread
// can reach take its `fromLoader` flag.
#pragma once

#include <cstdint>

#include "../DxBaseImage.h"
#include "../DxGraphics.h"
#include "DxGraphicsTextureSets.h"
#include "standin/d3d9.h"

namespace GameLib {

inline constexpr int kD3D9TexturePoolEntries = 2048;
// How many entries of one description may be handed out at once.
inline constexpr int kD3D9PoolSameDescriptionLimit = 16;
// A free pool entry unused for this long is given back to the system.
inline constexpr int kD3D9PoolIdleMilliseconds = 2000;

struct D3D9PoolSurfaceEntry {
  std::uint8_t used;
  std::uint8_t inUse;
  std::int16_t width, height;
  standin::D3DFORMAT format;
  std::int32_t useCount;
  std::int32_t releaseTime;  // library clock, milliseconds
  standin::IDirect3DSurface9* surface;
};

struct D3D9PoolTextureEntry {
  std::uint8_t used;
  std::uint8_t inUse;
  std::uint8_t cubeMap;
  std::uint8_t mipLevels;
  std::int16_t width, height;
  standin::D3DFORMAT format;
  std::int32_t useCount;
  std::int32_t releaseTime;
  // IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map.
  standin::IDirect3DBaseTexture9* texture;
};

struct D3D9TextureStateRecord {
  D3D9PoolSurfaceEntry surfaces[kD3D9TexturePoolEntries]{};
  std::int32_t surfaceCount = 0;
  D3D9PoolTextureEntry textures[kD3D9TexturePoolEntries]{};
  std::int32_t textureCount = 0;
  // The pool contents are logged on the first creation failure only.
  std::int32_t surfaceFailureLogged = 0;
  std::int32_t textureFailureLogged = 0;

  // The screen's depth buffer (the object itself is D3D9Device.depthSurface).
  std::int32_t depthWidth = 0, depthHeight = 0;
  std::int32_t userDepthSizeSet = 0;
  std::int32_t userDepthWidth = 0, userDepthHeight = 0;
  std::int32_t userDepthBitsSet = 0;
  std::int32_t depthBits = 16;

  // Turns a colour (red 2x, green 2y, blue 2z at texel x, y, z) into its
  // brightest colour of the same hue; sampled by the toon outline.
  standin::IDirect3DVolumeTexture9* maxLuminanceVolume = nullptr;

  // 1 when textures may be made in the managed pool.
  std::int32_t managedPoolUsable = 1;
};
inline D3D9TextureStateRecord D3D9TextureState{};

// Makes what is missing of every piece's objects: 0 (also for a software
// image), -1 on the first failure (logged); objects made before it stay.
int Graphics_D3D9_OrigTexture_Create(GraphImageOrig* image, int fromLoader);
// Releases every piece's objects and texture set; 0.
int Graphics_D3D9_OrigTexture_Release(GraphImageOrig* image);
// The surface of face `face` (0 for a flat texture) at mip level `level`
// of a piece's texture set: level 0's is the set's own; a lower level's is
// fetched on first use and kept with the set. Null for a level or face the
// texture lacks, or when the fetch fails.
standin::IDirect3DSurface9* Graphics_D3D9_PieceSurface(D3D9TextureSet* set, const GraphImageOrig& image, int face,
                                                       int level);

// Writes the rectangle `source` of the image (and alpha image, null for
// none) to (destX, destY) of the graph, or of its whole image with
// `wholeImage`. 0 or -1.
int Graphics_D3D9_TransferImageToGraph(const standin::RECT& source, int destX, int destY, int graph,
                                       const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transparent,
                                       int wholeImage, int fromLoader);

// Tells the front end to decode a block image (codes 1-7), or its alpha
// image, first: a
// device image takes codes 1-5 unchanged only into the DXT texture of the
// same code; codes 6-7 and a software image always decode. 0.
int Graphics_D3D9_ImageNeedsConversion(const GraphImageOrig* image, int imageCode, int* convertImage, int alphaCode,
                                       int* convertAlpha);

// Pools. Acquire gives an entry index (held until EndUse) or -1.
int Graphics_D3D9_SysMemSurfacePool_Acquire(int width, int height, standin::D3DFORMAT format, int fromLoader);
// The same from the main thread, waiting for an entry to come free: the
// message pump runs and 1 ms passes between tries; -1 when the program is
// quitting or after `attempts` tries.
int Graphics_D3D9_SysMemSurfacePool_AcquireWaiting(int width, int height, standin::D3DFORMAT format, int attempts);
int Graphics_D3D9_SysMemTexturePool_Acquire(int cubeMap, int width, int height, int mipLevels,
                                            standin::D3DFORMAT format, int fromLoader);
int Graphics_D3D9_SysMemTexturePool_AcquireForImage(const GraphImageOrig* image, int piece, int fromLoader);
// Gives an entry back and stamps its time; -1 for a bad index.
int Graphics_D3D9_TexPoolSurface_EndUse(int index, int fromLoader);
int Graphics_D3D9_TexPoolTexture_EndUse(int index, int fromLoader);
// Releases the free entries unused for 2 s; -1 off the main thread.
int Graphics_D3D9_SysMemSurfacePool_ReleaseIdle();
int Graphics_D3D9_SysMemTexturePool_ReleaseIdle();
// The message pump's turn: both pools' idle release; 0, -1 off the main
// thread.
int Graphics_D3D9_PeriodicRelease();
// Releases a pool's entries, with `onlyFree` only those not in use; 0.
int Graphics_D3D9_SysMemSurfacePool_ReleaseAll(int onlyFree);
int Graphics_D3D9_SysMemTexturePool_ReleaseAll(int onlyFree);
// Releases every entry of both pools; 0.
int Graphics_D3D9_TexPools_ReleaseAll();
// Releases the objects of both pools and keeps their entries, so that a
// device made again can make them anew (device end); 0.
int Graphics_D3D9_TexPools_ReleaseObjects();
// Makes the objects of every used entry again (after a reset); 0 or -1.
int Graphics_D3D9_TexPools_Recreate();

// After the device was made again: the objects of the pools' used entries,
// every graph image's texture objects (those of the old device let go
// first), then through the back end the device copies of vertex and index
// buffer handles (their CPU copies uploaded again) and the user shaders from
// their kept code. 0, or -1 when something could not be made (the rest is
// still made).
int Graphics_D3D9_RestoreDeviceObjects();

// 0 when `depthFormat` can be made as a depth surface on the adapter and
// goes with a target of `targetFormat`; -1 otherwise or without a
// Direct3D object.
int Graphics_D3D9_CheckDepthFormat(standin::UINT adapter, standin::D3DDEVTYPE type, standin::D3DFORMAT adapterFormat,
                                   standin::D3DFORMAT targetFormat, standin::D3DFORMAT depthFormat);

// The screen's depth buffer: the set size, else the screen size rounded
// up to powers of two; 0 or -1.
int Graphics_D3D9_DepthBuffer_Create();
// Makes the brightness volume; 0 or -1 (nothing kept on failure).
int Graphics_D3D9_MaxLuminanceVolume_Create();
standin::IDirect3DBaseTexture9* Graphics_D3D9_MaxLuminanceVolume();
// The pools' objects (their entries kept) and the volume, at the device's end.
void Graphics_D3D9_Texture_ReleaseDeviceObjects();
// Clears the draw target of slot 0 (a graph's face, a shadow map's
// colour graph, else the sub back buffer or the back buffer) in `rect`, or
// all of it, to the background colour, and the depth buffer to 1.0 when
// there is one. The viewport covers the whole target for the clear and
// returns to the draw area. 0, or -1 without a device.
int Graphics_D3D9_ClearDrawTargets(const standin::RECT* rect);
// Copies (x1, y1)-(x2, y2) of a source (mip level `mip` of a graph's face,
// or the draw screen when `source` is null) to (destX, destY) of the graph
// `dest`: a drawable destination by a device copy, another through a
// read-back of the source and a transfer. The caller has checked the
// rectangles against the level's size. 0 or -1.
int Graphics_D3D9_CopyToGraph(GraphHandleData* dest, GraphHandleData* source, int face, int x1, int y1, int x2, int y2,
                              int destX, int destY, int mip = 0);
// Fills every piece of a drawable graph; 0, 2 (not drawable) or -1. The
// record is looked up by the caller (see Graphics_D3D11_FillGraph).
int Graphics_D3D9_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha, int fromLoader = 0);
// The device texture of a graph handle's first piece, or of a shadow map
// handle, or null.
standin::IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graph);
// The device texture of the library's 8 x 8 white graph (made on first
// use), or null.
standin::IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture();

void Graphics_D3D9_Texture_ResetForTests();

}  // namespace GameLib
