// The mask screen on the devices. The front end keeps the mask as a CPU
// byte image (DxMask.h); each Direct3D back end keeps two objects beside it:
//   - the mask image texture, a device copy of those bytes (a one-channel
//     texture on Direct3D 11, the alpha byte of each texel on Direct3D 9,
//     whose texture is rounded up to powers of two);
//   - the mask screen, a render-target texture that drawing goes to while
//     the mask is on.
// A masked draw is bracketed by prepare and apply: prepare copies the real
// target's rectangle into the mask screen, the draw lands on the mask
// screen, and apply copies the rectangle back onto the real target,
// keeping only the pixels the mask lets through.
//
// Each operation has one body per API; DeviceGraphicsBackend's Mask*
// overrides (../DxGraphicsBackendDeviceMask.cpp) pick the body of the API in
// use.
#pragma once

#include <cstdint>

#include "standin/d3d11.h"
#include "standin/d3d9.h"
#include "standin/types.h"

namespace GameLib {

struct ShadowMapHandleData;

// How the mask is read. The front end's mask image decides by default; a
// mask graph (a graph handle) lends one of its channels instead.
struct DeviceMaskSettingsRecord {
  // Mask values other than 0 let drawing through, instead of the value 0.
  std::int32_t reverse = 0;
  // A graph lending one channel as the mask (0: none) and which one (the
  // selector counts alpha as 0, then red, green and blue). The next apply
  // forgets a graph that has since been deleted.
  std::int32_t maskGraph = 0;
  std::int32_t maskGraphChannel = 0;
};
inline DeviceMaskSettingsRecord DeviceMaskSettings{};

// ---- Direct3D 11 --------------------------------------------------------------------------------

struct D3D11MaskRecord {
  // The mask image texture (R8, the mask's size) and its view.
  standin::ID3D11Texture2D* imageTexture = nullptr;
  standin::ID3D11ShaderResourceView* imageView = nullptr;
  // The mask screen (the screen's format, the mask's size): what drawing is
  // redirected to while the mask is on.
  standin::ID3D11Texture2D* screenTexture = nullptr;
  standin::ID3D11ShaderResourceView* screenView = nullptr;
  standin::ID3D11RenderTargetView* screenTargetView = nullptr;
  std::int32_t width = 0, height = 0;
  // The real target remembered by prepare for the matching apply.
  standin::ID3D11Texture2D* realTexture = nullptr;
  standin::ID3D11ShaderResourceView* realView = nullptr;
  standin::ID3D11RenderTargetView* realTargetView = nullptr;
  // The mask screen of before a growth, until its contents are copied.
  standin::ID3D11Texture2D* oldScreenTexture = nullptr;
  standin::ID3D11ShaderResourceView* oldScreenView = nullptr;
  standin::ID3D11RenderTargetView* oldScreenTargetView = nullptr;
};
inline D3D11MaskRecord D3D11Mask{};

// The textured-quad copy pass of the back end: copies `sourceRect` of the
// source into `destRect` of the destination through its render-target
// view, sampling point-wise or bilinearly, optionally alpha-blending, with
// the given shaders (null: the plain copy's) and a second texture read over
// `secondRect`. Rectangles may be null for "the whole texture". 0 or -1.
using D3D11MaskCopyFn = int (*)(standin::ID3D11Texture2D* source, standin::ID3D11ShaderResourceView* sourceView,
                                const standin::RECT* sourceRect, standin::ID3D11Texture2D* dest,
                                standin::ID3D11RenderTargetView* destView, const standin::RECT* destRect,
                                int bilinear, int alphaBlend, standin::ID3D11VertexShader* vertexShader,
                                standin::ID3D11PixelShader* pixelShader, standin::ID3D11Texture2D* second,
                                standin::ID3D11ShaderResourceView* secondView, const standin::RECT* secondRect);
// What the screen draws into (the sub back buffer if one exists, otherwise
// the main window's back buffer); 0, or -1 when nothing fits.
using D3D11MaskScreenTargetFn = int (*)(standin::ID3D11Texture2D** texture, standin::ID3D11ShaderResourceView** view,
                                        standin::ID3D11RenderTargetView** targetView);
// A shadow map's colour texture and render-target view; 0 or -1.
using D3D11MaskShadowMapTargetFn = int (*)(ShadowMapHandleData* shadowMap, standin::ID3D11Texture2D** texture,
                                           standin::ID3D11RenderTargetView** targetView);

// Functions of other modules the mask code calls through. The defaults: the
// copy does a plain same-size copy with CopySubresourceRegion and refuses
// anything with a shader or a change of size; the screen is the main
// output window's back buffer; a shadow map has no target.
struct D3D11MaskSeamsRecord {
  D3D11MaskCopyFn simpleCopy = nullptr;
  D3D11MaskScreenTargetFn screenTarget = nullptr;
  D3D11MaskShadowMapTargetFn shadowMapTarget = nullptr;
};
inline D3D11MaskSeamsRecord D3D11MaskSeams{};

int Graphics_D3D11_Mask_CreateTextures(int width, int height);
// Moves the mask screen aside for a growth and releases the mask image
// texture; the next create makes both anew at the new size.
int Graphics_D3D11_Mask_KeepForResize();
int Graphics_D3D11_Mask_CopyAfterResize(int oldWidth, int oldHeight);
int Graphics_D3D11_Mask_Prepare(const standin::RECT& rect);
int Graphics_D3D11_Mask_Apply(const standin::RECT& rect);
int Graphics_D3D11_Mask_FillImage(int value);
int Graphics_D3D11_Mask_Redirect();
// Uploads the rectangle of the CPU mask image, clipped to the draw area and
// to the mask; an empty rectangle does nothing.
int Graphics_D3D11_Mask_UploadImage(const standin::RECT& rect);
int Graphics_D3D11_Mask_ReleaseTextures();
// The mask screen's texture and render-target view when drawing goes to it
// (the mask is on and the mask screen exists): the draw-target choice binds
// them in place of the chosen target. False otherwise.
bool Graphics_D3D11_Mask_RedirectTarget(standin::ID3D11Texture2D** texture,
                                        standin::ID3D11RenderTargetView** targetView);
// What drawing goes to with the mask off (a shadow map, the draw-target
// graph or the screen), whether or not the mask screen stands in for it:
// operations that work on the target itself (the clears) use it. False when
// there is none.
bool Graphics_D3D11_Mask_RealTarget(standin::ID3D11Texture2D** texture, standin::ID3D11RenderTargetView** targetView);

// ---- Direct3D 9 ---------------------------------------------------------------------------------

struct D3D9MaskRecord {
  // The mask image texture (mask values in the alpha byte of each texel)
  // and the mask screen with its level-0 surface; both of the power-of-two
  // size below.
  standin::IDirect3DTexture9* imageTexture = nullptr;
  standin::IDirect3DTexture9* screenTexture = nullptr;
  standin::IDirect3DSurface9* screenSurface = nullptr;
  std::int32_t textureWidth = 0, textureHeight = 0;
  // The real target and the mask surface remembered by prepare.
  standin::IDirect3DSurface9* realSurface = nullptr;
  standin::IDirect3DSurface9* maskSurface = nullptr;
  // The objects of before a growth, until their contents are copied.
  standin::IDirect3DTexture9* oldImageTexture = nullptr;
  standin::IDirect3DTexture9* oldScreenTexture = nullptr;
  standin::IDirect3DSurface9* oldScreenSurface = nullptr;
};
inline D3D9MaskRecord D3D9Mask{};

// A shadow map's surface on Direct3D 9 (null: none).
using D3D9MaskShadowMapSurfaceFn = standin::IDirect3DSurface9* (*)(ShadowMapHandleData* shadowMap);
struct D3D9MaskSeamsRecord {
  D3D9MaskShadowMapSurfaceFn shadowMapSurface = nullptr;
};
inline D3D9MaskSeamsRecord D3D9MaskSeams{};

int Graphics_D3D9_Mask_CreateTextures(int width, int height);
int Graphics_D3D9_Mask_KeepForResize();
int Graphics_D3D9_Mask_CopyAfterResize(int oldWidth, int oldHeight);
int Graphics_D3D9_Mask_Prepare(const standin::RECT& rect);
int Graphics_D3D9_Mask_Apply(const standin::RECT& rect);
int Graphics_D3D9_Mask_FillImage(int value);
int Graphics_D3D9_Mask_Redirect();
int Graphics_D3D9_Mask_UploadImage(const standin::RECT& rect);
int Graphics_D3D9_Mask_ReleaseTextures();
// The mask screen's surface when drawing goes to it, else null.
standin::IDirect3DSurface9* Graphics_D3D9_Mask_RedirectSurface();

// Both records, the settings and the seams back to program start (tests):
// the objects the records hold are released, the state caches are left
// alone.
void Graphics_DeviceMask_ResetForTests();
void Graphics_D3D9_Mask_ReleaseObjectsForTests();

}  // namespace GameLib
