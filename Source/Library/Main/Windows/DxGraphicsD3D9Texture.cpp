// Direct3D 9 textures of graph images: creation, uploads, the system-memory
// pools, the depth buffer, fills and the texture lookup.
#include "DxGraphicsD3D9Texture.h"
#include "DxGraphicsD3D9Ops.h"
#include "../DxGraphicsColorMath.h"

#include "DxGraphicsImageTransfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "../DxGraphicsBackend.h"
#include "../DxHandle.h"
#include "../DxLog.h"
#include "../DxMemory.h"
#include "../DxModel.h"
#include "../DxSystem.h"
#include "../DxThread.h"
#include "../RuDSyncLoad.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D9.h"
#include "DxGraphicsD3D9Calls.h"
#include "DxGraphicsD3D9Device.h"
#include "DxGraphicsD3D9Draw.h"
#include "DxGraphicsD3D9StateCache.h"
#include "DxGraphicsFormatTables.h"
#include "DxWinAPI.h"
#include "DxWindow.h"

namespace GameLib {

using namespace standin;

namespace {

// Turns graph images into Direct3D 9 textures and moves pixels into and out of them. CreatePiece
// builds the objects of one piece, and an upload enters through
// Graphics_D3D9_TransferImageToGraph, which finds the pieces a rectangle meets. From there the
// pixels take a route chosen by whether the graph is drawable, whether its texture is managed and
// whether the whole piece is written. Device-pool textures are filled through two pools of
// system-memory surfaces and textures kept in the shared record that S() returns, and an acquired
// pool entry must be given back with its EndUse call. Batched drawing is flushed before pixels
// change, and after a device is replaced Graphics_D3D9_RestoreDeviceObjects remakes what the
// handles describe.
D3D9TextureStateRecord& S() { return D3D9TextureState; }

// The pointer is taken by reference and set to null, so a second Drop of the same field does
// nothing. Several callers rely on this, since they drop fields that may never have been filled.
template <class T>
void Drop(T*& object, int fromLoader) {
  if (object != nullptr) D3D9_ReleaseObject(object, fromLoader);
  object = nullptr;
}

// Draws what has been gathered so far, 2D vertices first and then a queued model draw, so that
// draw calls already made still see the old texels. Code that changes a texture or reads a target
// calls this first.
void Flush(int fromLoader) {
  RunDeviceCall(fromLoader, [] {
    Graphics_D3D9_FlushVertices(0);
    if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
    return 0;
  });
}

// A level count of 0 in the image counts as 1, so loops and level sizes built on MipCount have at
// least one level.
int FaceCount(const GraphImageOrig& image) { return image.desc.cubeMap != 0 ? 6 : 1; }
int MipCount(const GraphImageOrig& image) { return std::max(1, static_cast<int>(image.mipLevels)); }

// An index outside the table gives D3DFMT_UNKNOWN instead of a read past its end.
// Graphics_D3D9_OrigTexture_Create takes that value as "no usable format" and refuses.
D3DFORMAT TableFormat(const GraphImageOrig& image) {
  if (image.formatIndex < 0 || image.formatIndex >= kColorFormatIndexCount) return D3DFMT_UNKNOWN;
  return D3D9FormatTable.color[image.formatIndex];
}

// The result is compared with the FormatCode of an image's ColorData, so the numbers must stay in
// step with those codes. 0 means the texture is not block compressed and pixels are converted
// rather than copied as blocks.
int DxtCode(D3DFORMAT format) {
  if (format == D3DFMT_DXT1) return 1;
  if (format == kD3D9FmtDXT2) return 2;
  if (format == D3DFMT_DXT3) return 3;
  if (format == kD3D9FmtDXT4) return 4;
  if (format == D3DFMT_DXT5) return 5;
  return 0;
}

// ---- Pools ---------------------------------------------------------------------------------------

void LogAllocationTotals(const char16_t* format, HRESULT hr, int width, int height, D3DFORMAT f) {
  // The total counts in 32 unsigned bits: past 2 GiB an int would show it
  // negative.
  const long long bytes = GetMemAllocTotalSize();
  // The byte total is passed twice, once as it is and once divided by 1024. A format string given
  // here must take its arguments in this order: one unsigned, three ints, the allocation count,
  // then two long long values.
  AddLogFormatUTF16(format, static_cast<unsigned>(hr), width, height, static_cast<int>(f), GetMemAllocCount(), bytes,
                    bytes / 1024);
}

// Creates the object from the description already in the entry, so the entry must be filled first.
// The caller sets the pointer to null when this fails.
HRESULT MakePoolSurface(D3D9PoolSurfaceEntry& e) {
  return D3D9Dev_CreateOffscreenPlainSurfaceDirect(static_cast<UINT>(e.width), static_cast<UINT>(e.height), e.format,
                                                   D3DPOOL_SYSTEMMEM, &e.surface, nullptr);
}

// Like MakePoolSurface, this works from the description in the entry. A cube map is square, so
// only its width is passed. The creation calls need a pointer of the exact texture type, which is
// why a typed local is filled first and then stored in the entry's base pointer.
HRESULT MakePoolTexture(D3D9PoolTextureEntry& e) {
  HRESULT hr;
  if (e.cubeMap != 0) {
    IDirect3DCubeTexture9* cube = nullptr;
    hr = D3D9Dev_CreateCubeTextureDirect(static_cast<UINT>(e.width), e.mipLevels, D3DUSAGE_DYNAMIC, e.format,
                                         D3DPOOL_SYSTEMMEM, &cube, nullptr);
    e.texture = hr == D3D_OK ? cube : nullptr;
  } else {
    IDirect3DTexture9* plain = nullptr;
    hr = D3D9Dev_CreateTextureDirect(static_cast<UINT>(e.width), static_cast<UINT>(e.height), e.mipLevels,
                                     D3DUSAGE_DYNAMIC, e.format, D3DPOOL_SYSTEMMEM, &plain, nullptr);
    e.texture = hr == D3D_OK ? plain : nullptr;
  }
  // On failure the entry's texture is already null here, so only the error code has to be handled.
  return hr;
}

// Gives the surface and the texture pointer one common name and type, so the pool templates below
// can test, release and clear either kind of entry.
IUnknown*& Object(D3D9PoolSurfaceEntry& e) { return reinterpret_cast<IUnknown*&>(e.surface); }
IUnknown*& Object(D3D9PoolTextureEntry& e) { return reinterpret_cast<IUnknown*&>(e.texture); }

// Releases the object and blanks the whole entry, including its used flag and counters. It does
// not touch the pool's count, so a caller that clears a used entry has to lower it or set it
// itself.
template <class Entry>
void ClearEntry(Entry& e) {
  if (Object(e) != nullptr) Object(e)->Release();
  e = Entry{};
}

// Entries in use are passed over because someone still holds their index. An entry that is being
// filled has its used flag still at 0 and is passed over too, which PoolAcquire needs when it
// calls this halfway through.
template <class Entry>
void ReleaseFree(Entry* entries, std::int32_t& count) {
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
    if (entries[i].used != 0 && entries[i].inUse == 0) {
      ClearEntry(entries[i]);
      --count;
    }
  }
}

// The shared walk of both pools: `same` tells a matching description,
// `fill` writes the description into a new entry, `make` creates its
// object, `logFailure` reports a failed creation.
template <class Entry, class Same, class Fill, class Make, class LogFailure>
int PoolAcquire(Entry* entries, std::int32_t& count, Same same, Fill fill, Make make, LogFailure logFailure) {
  // Counts the entries of this description that are handed out already.
  int busy = 0;
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
    Entry& e = entries[i];
    if (e.used == 0 || !same(e)) continue;
    // An idle entry can have a null object after Graphics_D3D9_TexPools_ReleaseObjects, which
    // keeps the description and drops the object. It is made again here on demand, before the
    // entry is handed out.
    if (e.inUse == 0 && Object(e) == nullptr && make(e) != D3D_OK) {
      // Kept over a device end and not made again: the entry goes.
      Object(e) = nullptr;
      e = Entry{};
      --count;
      continue;
    }
    if (e.inUse == 0) {
      e.inUse = 1;
      ++e.useCount;
      return i;
    }
    // A new entry is made only when no idle match exists and fewer than the limit are busy, so a
    // description never has more entries than the limit. Reaching it therefore means that no idle
    // match lies further on. The -1 makes a waiting caller try again later instead of letting one
    // size fill the pool.
    if (++busy >= kD3D9PoolSameDescriptionLimit) return -1;
  }
  int index = -1;
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
    if (entries[i].used == 0) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    // Full: the idle entry used least often goes (the last one on a tie).
    int fewest = 0;
    // With idle use counts 3, 1, 1 in slots 0 to 2, slot 0 is taken first, slot 1 replaces it
    // because 1 <= 3, and slot 2 replaces that because 1 <= 1. Slots in use are never candidates,
    // and when all are in use the result is -1.
    for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
      const Entry& e = entries[i];
      if (e.inUse != 0) continue;
      if (index < 0 || e.useCount <= fewest) {
        index = i;
        fewest = e.useCount;
      }
    }
    if (index < 0) return -1;
    ClearEntry(entries[index]);
    --count;
  }
  Entry& e = entries[index];
  // The description goes in before the object is made, because both creation and the failure log
  // read it from the entry.
  fill(e);
  e.useCount = 1;
  HRESULT hr = make(e);
  if (hr != D3D_OK) {
    Object(e) = nullptr;
    logFailure(hr, e);
    // The free entries hold system memory: give it back and try once more.
    ReleaseFree(entries, count);
    fill(e);
    e.useCount = 1;
    hr = make(e);
    if (hr != D3D_OK) {
      logFailure(hr, e);
      e = Entry{};
      return -1;
    }
  }
  // The flags and the count change only after the object exists, so a failed creation leaves
  // neither a used entry nor a wrong count behind.
  e.used = 1;
  e.inUse = 1;
  ++count;
  return index;
}

// Gives an entry back without releasing its object, so the next request with the same description
// can take it over. The release time stored here starts the idle period that PoolReleaseIdle
// measures. The flags change inside RunDeviceCall, as they do on acquiring. An index out of range,
// such as the -1 of a failed acquire, is refused.
template <class Entry>
int PoolEndUse(Entry* entries, int index, int fromLoader) {
  if (index < 0 || index >= kD3D9TexturePoolEntries) return -1;
  return RunDeviceCall(fromLoader, [entries, index] {
    entries[index].inUse = 0;
    entries[index].releaseTime = GetMilliSecondCount();
    return 0;
  });
}

// Runs on the main thread only and returns -1 elsewhere. It drops entries that have lain unused
// for the idle limit or longer; those in use stay however old their last release time is.
template <class Entry>
int PoolReleaseIdle(Entry* entries, std::int32_t& count) {
  if (ASyncLoad_IsMainThread() == 0) return -1;
  const int now = GetMilliSecondCount();
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
    Entry& e = entries[i];
    if (e.used == 0 || e.inUse != 0 || MilliSecondsBetween(e.releaseTime, now) < kD3D9PoolIdleMilliseconds) continue;
    ClearEntry(e);
    --count;
  }
  return 0;
}

// Waits for a pool entry: while none can be had the main thread runs the
// message pump (its window, and the loading threads' requests that give
// entries back), 1 ms apart, until the program quits. Without the pump a
// wait that never ends could not be ended by closing the window either.
template <class Acquire>
int AcquireWaiting(Acquire acquire) {
  for (;;) {
    // The entry is tried for before the quit flags are looked at, so one that is free is still
    // handed out while the program is ending.
    const int index = acquire();
    if (index >= 0) return index;
    if (WindowState.quitRequested != 0 || GetQuitFlag() != 0) return -1;
    // A loading thread skips the pump and only sleeps between tries. A negative pump result ends
    // the wait like a quit request.
    if (ASyncLoad_IsMainThread() != 0 && ProcessWindowMessagesCore() < 0) return -1;
    WinAPI_EnsureLoaded();
    if (WinAPIData.SleepFunc != nullptr) WinAPIData.SleepFunc(1);
  }
}

// ---- Creation ---------------------------------------------------------------------------------------

int CreatePiece(GraphImageOrig& image, GraphTexturePiece& piece, D3DFORMAT format, int fromLoader) {
  // Builds the device objects of one piece. The texture, its level 0 surfaces and the multisample
  // surface are kept when they exist; the depth surface is dropped and made anew on each call for
  // a drawable plain texture. A failure returns at once and leaves what was made in the set, where
  // Graphics_D3D9_OrigTexture_Release finds it.
  D3D9TextureSet* set = PieceTextureSet<D3D9TextureSet>(piece);
  if (set == nullptr) return -1;
  const bool drawable = image.desc.drawable != 0;
  const bool cube = image.desc.cubeMap != 0;
  // The extended device has no managed pool.
  if (S().managedPoolUsable == 0 || D3D9_IsDirect3D9Ex() != 0) image.desc.passThrough5 = 0;

  if (drawable && !cube) {
    D3DMULTISAMPLE_TYPE type = 0;
    DWORD quality = 0;
    if (image.desc.multisampleCount != 0) {
      type = image.desc.multisampleCount;
      quality = image.desc.multisampleQuality;
      // Type and quality go in by address, and the code below tests the type that comes back, not
      // the count asked for.
      D3D9_CheckMultiSample(format, &type, &quality, 0, fromLoader);
    }
    // The multisample surface is one level, and drawing at the others
    // would bypass it: such a graph is refused, as Direct3D 11 refuses a
    // multisample texture with mip levels.
    if (type != 0 && MipCount(image) > 1) {
      AddLogTextUTF16(u"書き込み専用サーフェスの作成に失敗しました\n");
      return -1;
    }
    if (type != 0 && set->multisampleTarget == nullptr) {
      if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(piece.textureWidth), static_cast<UINT>(piece.textureHeight),
                                     format, type, quality, 0, &set->multisampleTarget, nullptr,
                                     fromLoader) != D3D_OK) {
        set->multisampleTarget = nullptr;
        AddLogTextUTF16(u"書き込み専用サーフェスの作成に失敗しました\n");
        return -1;
      }
    }
    const bool backMultisampled = D3D9Device.multiSampleCount != 0;
    // Direct3D 9 wants the depth surface to have the same multisampling as the target. A piece
    // therefore gets its own when the image asks for one, or when just one of the back buffer and
    // the piece is multisampled. With a plain back buffer and a plain piece and no request,
    // depthStencil stays null.
    const bool ownDepth = image.hasDepthBuffer != 0 || (backMultisampled && type == 0) ||
                          (!backMultisampled && type != 0);
    Drop(set->depthStencil, fromLoader);
    if (ownDepth) {
      // The clamp keeps a depth format out of range from reading past the table of depth formats.
      const int row = std::clamp(static_cast<int>(image.depthFormat), 0, kDepthFormatIndexCount - 1);
      if (D3D9Dev_CreateDepthStencilSurface(static_cast<UINT>(piece.textureWidth),
                                            static_cast<UINT>(piece.textureHeight), D3D9FormatTable.depth[row], type,
                                            quality, 0, &set->depthStencil, nullptr, fromLoader) != D3D_OK) {
        set->depthStencil = nullptr;
        AddLogTextUTF16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
        return -1;
      }
    }
  }

  if (set->texture == nullptr) {
    const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
    // A render target has to live in the default pool, so the managed pool is taken only for
    // pieces that are not drawable, even when the flag is set.
    const D3DPOOL pool = image.desc.passThrough5 != 0 && !drawable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    const UINT levels = static_cast<UINT>(MipCount(image));
    if (cube) {
      IDirect3DCubeTexture9* made = nullptr;
      if (D3D9Dev_CreateCubeTexture(static_cast<UINT>(piece.textureWidth), levels, usage, format, pool, &made, nullptr,
                                    fromLoader) != D3D_OK ||
          made == nullptr) {
        AddLogTextUTF16(u"キューブマップテクスチャの作成に失敗しました\n");
        return -1;
      }
      set->texture = made;
    } else {
      IDirect3DTexture9* made = nullptr;
      if (D3D9Dev_CreateTexture(static_cast<UINT>(piece.textureWidth), static_cast<UINT>(piece.textureHeight), levels,
                                usage, format, pool, &made, nullptr, fromLoader) != D3D_OK ||
          made == nullptr) {
        AddLogTextUTF16(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
      set->texture = made;
    }
  }

  // The level 0 surfaces are fetched once and kept, six for a cube map and one otherwise. Targets,
  // fills and copies use them directly. Those already present are skipped, so a repeated call
  // takes no second reference.
  if (cube) {
    auto* texture = static_cast<IDirect3DCubeTexture9*>(set->texture);
    for (int f = 0; f < 6; ++f) {
      if (set->surfaces[f] != nullptr) continue;
      if (D3D9CubeTex_GetCubeMapSurface(texture, static_cast<D3DCUBEMAP_FACES>(f), 0, &set->surfaces[f], fromLoader) !=
          D3D_OK) {
        set->surfaces[f] = nullptr;
        AddLogTextUTF16(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
  } else if (set->surfaces[0] == nullptr) {
    if (D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(set->texture), 0, &set->surfaces[0], fromLoader) !=
        D3D_OK) {
      set->surfaces[0] = nullptr;
      AddLogTextUTF16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
  }

  if (drawable) {
    // New device memory has no defined content, so a drawable piece starts out as transparent
    // black. For a plain texture the other five slots are null and are skipped.
    for (IDirect3DSurface9* surface : set->surfaces) {
      if (surface != nullptr) D3D9Dev_ColorFill(surface, nullptr, 0, fromLoader);
    }
  }
  return 0;
}

// ---- Uploads ------------------------------------------------------------------------------------------

// One piece upload: `source` in the image, `dest` in the piece texture.
struct PieceTransfer {
  // ConvertFace reads only image, baseImage, alphaImage, textureColor and transparent. The
  // drawable route fills just those and leaves the remaining fields zero, so a new field used
  // there has to be set on that route as well.
  const GraphImageOrig* image;
  int pieceIndex;
  const GraphTexturePiece* piece;
  D3D9TextureSet* set;
  D3DFORMAT format;
  RECT source;
  RECT dest;
  const BASEIMAGE* baseImage;
  const BASEIMAGE* alphaImage;
  // May be null for a format without a colour description. The block-copy branches do not read it,
  // while the converting branches check it first.
  const ColorData* textureColor;
  int transparent;
  int fromLoader;
};

// Converts one face and level of the source into memory whose first byte is the top-left texel of
// the written rectangle, not of the texture. For a blend graph the converted texels then get a
// second pass in place, over an area of the source rectangle's size. -1 means the conversion
// failed and that pass was not run.
int ConvertFace(const PieceTransfer& t, int face, void* dest, int pitch, const RECT& source, int level = 0) {
  if (ConvertImageFaceToTexture(*t.baseImage, t.alphaImage, face, t.textureColor, t.transparent,
                                t.image->transparentColor, dest, pitch, source, level) < 0)
    return -1;
  if (t.image->desc.blendGraph != 0)
    SpreadBlendLevel(*t.textureColor, dest, pitch, source.right - source.left, source.bottom - source.top);
  return 0;
}

// Where the bytes of one face level go: the texture's own level when it
// can be locked (managed or system-memory textures), else a pooled
// system-memory surface that is copied into the level afterwards.
class LevelWriter {
 public:
  LevelWriter(IDirect3DBaseTexture9* texture, bool cube, bool direct, D3DFORMAT format, int fromLoader)
      : texture_(texture), cube_(cube), direct_(direct), format_(format), fromLoader_(fromLoader) {}

  // Locks `rect` of (face, level), whose size is width x height. 0 or -1.
  int Lock(int face, int level, int width, int height, const RECT& rect, D3DLOCKED_RECT* locked) {
    // Unlock takes no arguments, so the place is remembered here. One writer therefore serves one
    // lock at a time, and Lock and Unlock must alternate.
    face_ = face;
    level_ = level;
    rect_ = rect;
    if (direct_) {
      const HRESULT hr =
          cube_ ? D3D9CubeTex_LockRect(static_cast<IDirect3DCubeTexture9*>(texture_), static_cast<D3DCUBEMAP_FACES>(face),
                                       static_cast<UINT>(level), locked, &rect, 0, fromLoader_)
                : D3D9Tex_LockRect(static_cast<IDirect3DTexture9*>(texture_), static_cast<UINT>(level), locked, &rect,
                                   0, fromLoader_);
      if (hr != D3D_OK) {
        AddLogTextUTF16(u"テクスチャのロックに失敗しました\n");
        return -1;
      }
      return 0;
    }
    const int fromLoader = fromLoader_;
    const D3DFORMAT format = format_;
    // The pooled surface has the size of the whole level, not of the rectangle. The same
    // coordinates then hold in both, and requests for different parts of one level share a pool
    // description.
    pooled_ = AcquireWaiting([&] {
      return Graphics_D3D9_SysMemSurfacePool_Acquire(width, height, format, fromLoader);
    });
    if (pooled_ < 0) {
      AddLogTextUTF16(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
      return -1;
    }
    if (D3D9Surface_LockRect(S().surfaces[pooled_].surface, locked, &rect, 0, fromLoader_) != D3D_OK) {
      // Without this the entry would stay in use for good and count against the limit for its
      // description.
      Graphics_D3D9_TexPoolSurface_EndUse(pooled_, fromLoader_);
      pooled_ = -1;
      AddLogTextUTF16(u"テクスチャのロックに失敗しました\n");
      return -1;
    }
    return 0;
  }

  // With a pooled surface this is the step that brings the bytes into the texture, so its result
  // matters as much as that of Lock. In the direct case it only unlocks.
  int Unlock() {
    if (direct_) {
      if (cube_) {
        D3D9CubeTex_UnlockRect(static_cast<IDirect3DCubeTexture9*>(texture_), static_cast<D3DCUBEMAP_FACES>(face_),
                               static_cast<UINT>(level_), fromLoader_);
      } else {
        D3D9Tex_UnlockRect(static_cast<IDirect3DTexture9*>(texture_), static_cast<UINT>(level_), fromLoader_);
      }
      return 0;
    }
    IDirect3DSurface9* staging = S().surfaces[pooled_].surface;
    // The surface must be unlocked before the copy, since Direct3D 9 refuses to update from a
    // locked one.
    D3D9Surface_UnlockRect(staging, fromLoader_);
    IDirect3DSurface9* level = nullptr;
    HRESULT hr =
        cube_ ? D3D9CubeTex_GetCubeMapSurface(static_cast<IDirect3DCubeTexture9*>(texture_),
                                              static_cast<D3DCUBEMAP_FACES>(face_), static_cast<UINT>(level_), &level,
                                              fromLoader_)
              : D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(texture_), static_cast<UINT>(level_), &level,
                                        fromLoader_);
    // Starts as failure, so a level that cannot be fetched needs no branch of its own.
    int result = -1;
    if (hr == D3D_OK && level != nullptr) {
      const POINT at{rect_.left, rect_.top};
      result = D3D9Dev_UpdateSurface(staging, &rect_, level, &at, fromLoader_) == D3D_OK ? 0 : -1;
      // Fetching a level adds a reference, which is given back here whether the copy worked or
      // not.
      D3D9_ReleaseObject(level, fromLoader_);
    }
    // The pool entry goes back on success and on failure alike.
    Graphics_D3D9_TexPoolSurface_EndUse(pooled_, fromLoader_);
    pooled_ = -1;
    return result;
  }

 private:
  IDirect3DBaseTexture9* texture_;
  bool cube_;
  bool direct_;
  D3DFORMAT format_;
  int fromLoader_;
  int pooled_ = -1;
  int face_ = 0, level_ = 0;
  RECT rect_{};
};

// Logged when a block-compressed texture is given an image of another code, or only a part of
// itself. The two upload functions then skip the copy and do not report an error.
constexpr const char16_t* kBlockIntoPart = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// Measures against the texture's size, not the part of it the image fills: a destination of 0, 0,
// 100, 100 in a 128 x 128 texture is not whole.
bool IsWholeTexture(const PieceTransfer& t) {
  return t.dest.left == 0 && t.dest.top == 0 && t.dest.right == t.piece->textureWidth &&
         t.dest.bottom == t.piece->textureHeight;
}

// Writes level 0 of each face. A block-compressed texture takes the image's blocks as they are;
// other formats are converted pixel by pixel and padded at the image's edge.
int Graphics_D3D9_BltBaseImageToTexture(const PieceTransfer& t, LevelWriter& writer) {
  const BASEIMAGE& image = *t.baseImage;
  const int faces = FaceCount(*t.image);
  const int destWidth = t.dest.right - t.dest.left;
  const int destHeight = t.dest.bottom - t.dest.top;
  const int texW = t.piece->textureWidth, texH = t.piece->textureHeight;
  const int imageCode = image.ColorData.FormatCode;
  const int textureCode = DxtCode(t.format);
  for (int f = 0; f < faces; ++f) {
    if (textureCode != 0) {
      if (imageCode != textureCode || !IsWholeTexture(t)) {
        AddLogTextUTF16(kBlockIntoPart);
        continue;
      }
      D3DLOCKED_RECT locked{};
      const RECT all{0, 0, texW, texH};
      if (writer.Lock(f, 0, texW, texH, all, &locked) < 0) return -1;
      // Rows of 4 x 4 blocks, read at the image's own block pitch.
      const int bits = image.ColorData.ColorBits;
      // A 4 x 4 block holds 16 pixels, so it takes bits * 16 / 8 = bits * 2 bytes. At 4 bits per
      // pixel a block is 8 bytes, and an image 100 pixels wide has 25 blocks, or 200 bytes, in a
      // row.
      const std::int64_t imageRow = static_cast<std::int64_t>((image.Width + 3) / 4) * bits * 2;
      const std::int64_t faceBytes = static_cast<std::int64_t>(image.Width) * image.Height * bits / 8;
      // The offset goes face, then block row, then block column. At 4 bits a source corner of left
      // 4, top 8 lies two block rows down and 8 bytes in. The divisions by 4 drop a remainder, so
      // the copy starts on a block boundary.
      const auto* from = static_cast<const std::uint8_t*>(image.Pixels) + f * faceBytes +
                         (t.source.top / 4) * imageRow + (t.source.left / 4) * bits * 2;
      const int rowBytes = (texW + 3) / 4 * bits * 2;
      // Row by row, because the pitch of the locked level may be larger than the bytes in a row of
      // blocks.
      for (int by = 0; by < (texH + 3) / 4; ++by) {
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(by) * locked.Pitch,
                    from + by * imageRow, static_cast<std::size_t>(rowBytes));
      }
      if (writer.Unlock() < 0) return -1;
      continue;
    }
    if (t.textureColor == nullptr) return -1;
    // One more column or row where the texture runs on past the image, so
    // that bilinear sampling at the image's edge reads the edge again.
    const bool right = t.piece->width < texW && t.dest.right == t.piece->width;
    const bool down = t.piece->height < texH && t.dest.bottom == t.piece->height;
    // An image 100 wide in a texture 128 wide, written up to column 100, locks up to column 101.
    // The extra texel has to be inside the locked rectangle, as nothing outside it may be written.
    const RECT rect{t.dest.left, t.dest.top, t.dest.right + (right ? 1 : 0), t.dest.bottom + (down ? 1 : 0)};
    D3DLOCKED_RECT locked{};
    if (writer.Lock(f, 0, texW, texH, rect, &locked) < 0) return -1;
    auto* base = static_cast<std::uint8_t*>(locked.pBits);
    const int px = t.textureColor->PixelBytes;
    // The locked pointer stands at the rectangle's corner, so x and y count from there and not
    // from the texture's corner.
    auto at = [&](int x, int y) { return base + static_cast<std::ptrdiff_t>(y) * locked.Pitch + x * px; };
    int result = ConvertFace(t, f, base, locked.Pitch, t.source) < 0 ? -1 : 0;
    if (result == 0) {
      // Copies the last converted row into the row below it. Column and row numbers equal to the
      // width and height address the padding.
      if (down) std::memcpy(at(0, destHeight), at(0, destHeight - 1), static_cast<std::size_t>(destWidth) * px);
      if (right && (px == 2 || px == 4)) {
        for (int y = 0; y < destHeight; ++y) std::memcpy(at(destWidth, y), at(destWidth - 1, y), px);
      }
      // The row copy stops at the image's width and the column copy at its height, so neither
      // reaches the corner texel. It is filled separately.
      if (right && down) std::memcpy(at(destWidth, destHeight), at(destWidth - 1, destHeight - 1), px);
    }
    // Unlocks after a failed conversion too, otherwise the level would stay locked or the pool
    // entry in use. The earlier failure is kept in the result.
    if (writer.Unlock() < 0) result = -1;
    if (result < 0) return -1;
  }
  return 0;
}

int Graphics_D3D9_BltBaseImageToTexture_MipMap(const PieceTransfer& t, LevelWriter& writer) {
  const BASEIMAGE& image = *t.baseImage;
  const int faces = FaceCount(*t.image);
  const int mips = MipCount(*t.image);
  const int texW = t.piece->textureWidth, texH = t.piece->textureHeight;
  const int textureCode = DxtCode(t.format);
  if (textureCode != 0) {
    // The blocks cannot be scaled here, so the image must bring at least as many levels as the
    // texture has.
    if (image.ColorData.FormatCode != textureCode || !IsWholeTexture(t) || image.MipCount < mips) {
      AddLogTextUTF16(kBlockIntoPart);
      return 0;
    }
    const int bits = image.ColorData.ColorBits;
    const auto* from = static_cast<const std::uint8_t*>(image.Pixels);
    for (int f = 0; f < faces; ++f) {
      // Walks the image's levels, not the texture's. The data lies face after face with the levels
      // packed behind each other, so levels the texture lacks must still be stepped over to find
      // the next face. With 5 levels in the image and 3 in the texture, levels 3 and 4 only move
      // the pointer.
      for (int level = 0; level < image.MipCount; ++level) {
        const int w = std::max(1, texW >> level), h = std::max(1, texH >> level);
        // Rounds up to whole blocks, as even a 1 x 1 level fills one. A texture 8 pixels wide has
        // 2 blocks across at level 0 and 1 block at each level after that.
        const int across = (w + 3) / 4, blocksDown = (h + 3) / 4;
        const int rowBytes = across * bits * 2;
        if (level < mips) {
          D3DLOCKED_RECT locked{};
          const RECT all{0, 0, w, h};
          if (writer.Lock(f, level, w, h, all, &locked) < 0) return -1;
          for (int by = 0; by < blocksDown; ++by) {
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(by) * locked.Pitch,
                        from + static_cast<std::ptrdiff_t>(by) * rowBytes, static_cast<std::size_t>(rowBytes));
          }
          if (writer.Unlock() < 0) return -1;
        }
        from += static_cast<std::ptrdiff_t>(rowBytes) * blocksDown;
      }
    }
    return 0;
  }
  if (t.textureColor == nullptr) return -1;
  const int px = t.textureColor->PixelBytes;
  const int stageWidth = SmallestPowerOfTwoAtLeast(t.source.right - t.source.left);
  const int stageHeight = SmallestPowerOfTwoAtLeast(t.source.bottom - t.source.top);
  // Twice the first level is room for a whole chain of halved levels. A 64 x 64 level at 4 bytes
  // takes 16384 bytes, its chain down to 1 x 1 takes 21844, and 32768 are allocated. A strip one
  // texel wide comes nearest to the bound: 64 + 32 + ... + 1 = 127 of 128 texels.
  auto* block = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::int64_t>(stageWidth) * px * stageHeight * 2));
  if (block == nullptr) {
    AddLogTextUTF16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  int result = 0;
  for (int f = 0; f < faces && result == 0; ++f) {
    // MakeMipLevels is given two callbacks: this one turns source pixels of a level into texture
    // texels, the other puts a finished level into the texture.
    auto convert = [&](int level, std::uint8_t* dest, int pitch, const RECT& rect) {
      return ConvertFace(t, f, dest, pitch, rect, level);
    };
    auto upload = [&](int level, const std::uint8_t* pixels, int pitch) {
      const int lw = std::max(1, texW >> level), lh = std::max(1, texH >> level);
      const RECT rect = MipLevelRect(t.dest, level, texW, texH);
      D3DLOCKED_RECT locked{};
      if (writer.Lock(f, level, lw, lh, rect, &locked) < 0) return -1;
      // Takes the smaller of the rectangle and the working level in both directions, so the copy
      // neither reads past the working level nor writes outside the locked area when the two are
      // rounded differently.
      const int rows = std::min(static_cast<int>(rect.bottom - rect.top), std::max(1, stageHeight >> level));
      const int bytes = std::min(static_cast<int>(rect.right - rect.left), std::max(1, stageWidth >> level)) * px;
      for (int y = 0; y < rows; ++y) {
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                    pixels + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(bytes));
      }
      return writer.Unlock();
    };
    result = MakeMipLevels(block, image, t.alphaImage, *t.textureColor, t.source, mips, convert, upload);
  }
  // A failed level comes back through the result instead of an early return, so the block is freed
  // on that road too.
  DXFREE(block);
  return result;
}

// A non-drawable piece: through a pooled system-memory texture when the
// whole piece is written into a device-owned texture, else into the
// texture itself (managed) or through pooled surfaces.
int TransferPiece(const PieceTransfer& t) {
  const bool cube = t.image->desc.cubeMap != 0;
  const bool managed = t.image->desc.passThrough5 != 0;
  const bool mip = MipCount(*t.image) >= 2;
  // Direct3D's UpdateTexture copies a system-memory texture with its levels in one call, without a
  // destination rectangle. It is used only when the piece is written in full; for a part, the
  // staging texture's other texels would be old content of the pool.
  if (!managed && IsWholeTexture(t)) {
    const int fromLoader = t.fromLoader;
    const int index = AcquireWaiting([&] {
      return Graphics_D3D9_SysMemTexturePool_AcquireForImage(t.image, t.pieceIndex, fromLoader);
    });
    if (index < 0) return -1;
    IDirect3DBaseTexture9* staging = S().textures[index].texture;
    // The staging texture is in system memory and can be locked itself, so the writer runs in
    // direct mode even though the target texture cannot be locked.
    LevelWriter writer(staging, cube, true, t.format, t.fromLoader);
    int result =
        mip ? Graphics_D3D9_BltBaseImageToTexture_MipMap(t, writer) : Graphics_D3D9_BltBaseImageToTexture(t, writer);
    // A failed conversion is not sent on to the device, but the pool entry is returned either way.
    if (result == 0 && D3D9Dev_UpdateTexture(staging, t.set->texture, t.fromLoader) != D3D_OK) result = -1;
    Graphics_D3D9_TexPoolTexture_EndUse(index, t.fromLoader);
    return result;
  }
  // A managed texture is locked directly. A partial write into a default-pool texture goes level
  // by level through pooled surfaces, which can be copied to a given place.
  LevelWriter writer(t.set->texture, cube, managed, t.format, t.fromLoader);
  return mip ? Graphics_D3D9_BltBaseImageToTexture_MipMap(t, writer) : Graphics_D3D9_BltBaseImageToTexture(t, writer);
}

}  // namespace

// ---- Creation and release -----------------------------------------------------------------------------

int Graphics_D3D9_OrigTexture_Create(GraphImageOrig* image, int fromLoader) {
  if (!D3D9_HasDevice() || image == nullptr) return -1;
  // An image without device textures has nothing to make here, and that counts as success.
  if (image->desc.deviceImage == 0) return 0;
  const D3DFORMAT format = TableFormat(*image);
  if (format == D3DFMT_UNKNOWN) {
    AddLogTextUTF16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  for (int i = 0; i < image->pieceCount; ++i) {
    if (CreatePiece(*image, image->pieces[i], format, fromLoader) < 0) return -1;
  }
  return 0;
}

// Frees the device objects and then the set itself, and clears the piece's pointer. A second call
// finds nothing to do, and a later create starts from an empty set. Null images and images without
// device textures are accepted.
int Graphics_D3D9_OrigTexture_Release(GraphImageOrig* image) {
  if (image == nullptr || image->desc.deviceImage == 0 || image->pieces == nullptr) return 0;
  for (int i = 0; i < image->pieceCount; ++i) {
    auto* set = static_cast<D3D9TextureSet*>(image->pieces[i].texture);
    if (set == nullptr) continue;
    for (IDirect3DSurface9*& surface : set->surfaces) Drop(surface, 0);
    // The array is present only when Graphics_D3D9_PieceSurface was asked for a level below the
    // first. Slots that were never fetched are null, which Drop accepts.
    for (int l = 0; l < set->levelSurfaceCount; ++l) Drop(set->levelSurfaces[l], 0);
    if (set->levelSurfaces != nullptr) DXFREE(set->levelSurfaces);
    set->levelSurfaces = nullptr;
    set->levelSurfaceCount = 0;
    Drop(set->multisampleTarget, 0);
    Drop(set->depthStencil, 0);
    Drop(set->texture, 0);
    DXFREE(set);
    image->pieces[i].texture = nullptr;
  }
  return 0;
}

// Returns the surface of one face and level, or null when it does not exist or cannot be fetched.
// The set keeps the reference, so the caller must not release it. Lower levels are fetched on
// first request and kept until the texture is released.
IDirect3DSurface9* Graphics_D3D9_PieceSurface(D3D9TextureSet* set, const GraphImageOrig& image, int face, int level) {
  const bool cube = image.desc.cubeMap != 0;
  const int levels = MipCount(image);
  if (set == nullptr || face < 0 || face >= (cube ? 6 : 1) || level < 0 || level >= levels) return nullptr;
  if (level == 0) return set->surfaces[face];
  if (set->texture == nullptr) return nullptr;
  if (set->levelSurfaces == nullptr) {
    const int count = (cube ? 6 : 1) * (levels - 1);
    set->levelSurfaces =
        static_cast<IDirect3DSurface9**>(DXCALLOC(static_cast<std::size_t>(count) * sizeof(IDirect3DSurface9*)));
    if (set->levelSurfaces == nullptr) return nullptr;
    set->levelSurfaceCount = count;
  }
  // Level 0 is held in surfaces, so each face has levels - 1 slots here. A cube map with 4 levels
  // has 18 slots, and face 2 at level 3 uses slot 2 * 3 + 3 - 1 = 8.
  IDirect3DSurface9*& kept = set->levelSurfaces[face * (levels - 1) + level - 1];
  if (kept != nullptr) return kept;
  const HRESULT got =
      cube ? D3D9CubeTex_GetCubeMapSurface(static_cast<IDirect3DCubeTexture9*>(set->texture),
                                           static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level), &kept, 0)
           : D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(set->texture), static_cast<UINT>(level), &kept, 0);
  // A failed fetch leaves the slot null, so the next request tries again.
  if (got != D3D_OK) kept = nullptr;
  return kept;
}

// ---- Transfers ---------------------------------------------------------------------------------------

namespace {

// A multisampled piece is drawn into through its own surface, copied over
// the texture each time the graph stops being a target: a rectangle
// written into the texture is copied into that surface as well, or the
// next copy would wipe it. The surface takes no upload, only a copy
// between device surfaces, which belongs to the main thread.
int CopyIntoMultisampleSurface(const D3D9TextureSet* set, const RECT& rect, int fromLoader) {
  // A set without a multisample surface has nothing to keep in step, so this is a success and
  // callers need not test for it.
  if (set == nullptr || set->multisampleTarget == nullptr) return 0;
  if (set->surfaces[0] == nullptr) return -1;
  return RunDeviceCall(fromLoader, [&] {
    return D3D9Dev_StretchRect(set->surfaces[0], &rect, set->multisampleTarget, &rect, D3DTEXF_NONE) == D3D_OK ? 0
                                                                                                              : -1;
  });
}

// A drawable piece written through a system-memory texture of the piece's
// size when no system-memory surface can be had. The texture starts as a
// read-back of what the piece holds, so the whole-level copy keeps the
// texels outside the written rectangle.
int DrawableThroughTexture(const PieceTransfer& conv, GraphTexturePiece* piece, const RECT& inTexture,
                           const RECT& inImage, D3DFORMAT format, int fromLoader) {
  auto* set = piece != nullptr ? static_cast<D3D9TextureSet*>(piece->texture) : nullptr;
  if (set == nullptr || set->texture == nullptr || set->surfaces[0] == nullptr) return -1;
  IDirect3DTexture9* staging = nullptr;
  if (D3D9Dev_CreateTexture(static_cast<UINT>(piece->textureWidth), static_cast<UINT>(piece->textureHeight), 1, 0,
                            format, D3DPOOL_SYSTEMMEM, &staging, nullptr, fromLoader) != D3D_OK) {
    AddLogTextUTF16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    return -1;
  }
  IDirect3DSurface9* level = nullptr;
  // Failing to fetch the level or to lock it leaves this at -1, so both end as a failed transfer
  // and are logged below.
  int result = -1;
  if (D3D9Tex_GetSurfaceLevel(staging, 0, &level, fromLoader) == D3D_OK) {
    // (The read-back is a main-thread call; a loading thread's write keeps
    // only what it writes.)
    if (fromLoader == 0) D3D9Dev_GetRenderTargetData(set->surfaces[0], level);
    D3DLOCKED_RECT locked{};
    // Only the written rectangle is locked and converted; the texels around it keep what the
    // read-back brought.
    if (D3D9Surface_LockRect(level, &locked, &inTexture, 0, fromLoader) == D3D_OK) {
      result = ConvertFace(conv, 0, locked.pBits, locked.Pitch, inImage) < 0 ? -1 : 0;
      D3D9Surface_UnlockRect(level, fromLoader);
    }
    // The level is unlocked by now, as the update requires. The multisample surface is brought up
    // to date afterwards because it copies from the texture.
    if (result == 0 && D3D9Dev_UpdateTexture(staging, set->texture, fromLoader) != D3D_OK) result = -1;
    if (result == 0 && CopyIntoMultisampleSurface(set, inTexture, fromLoader) < 0) result = -1;
    if (result != 0) AddLogTextUTF16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
    Drop(level, fromLoader);
  }
  Drop(staging, fromLoader);
  return result;
}

}  // namespace

int Graphics_D3D9_TransferImageToGraph(const RECT& source, int destX, int destY, int graph, const BASEIMAGE* image,
                                       const BASEIMAGE* alphaImage, int transparent, int wholeImage,
                                       int fromLoader) {
  if (!D3D9_HasDevice()) return -1;
  // Draws made before this call must still show the graph's old content, so the batch goes out
  // before any of its texels change.
  Flush(fromLoader);
  const int width = source.right - source.left;
  const int height = source.bottom - source.top;
  // An empty rectangle is a success with nothing written, and it returns before the handle or the
  // image is looked at.
  if (width <= 0 || height <= 0) return 0;
  GraphHandleData* data = GetGraphHandleData(graph, fromLoader);
  if (data == nullptr || data->image == nullptr || image == nullptr || image->Pixels == nullptr) return -1;
  GraphImageOrig* orig = data->image;
  if (orig->desc.deviceImage == 0 || !ImageContainsRect(*image, source)) return -1;
  const int faces = FaceCount(*orig);
  // A cube map graph is filled on all six faces in one call, so the image must supply them all.
  if (faces > 1 && image->FaceCount < faces) return -1;
  const int code = image->ColorData.FormatCode;
  // Codes 1 to 5 are the block-compressed ones that DxtCode can match. The split into pieces is
  // told, as such data moves only in whole 4 x 4 blocks.
  const int blocks = code >= 1 && code <= 5 ? 1 : 0;
  const D3DFORMAT format = TableFormat(*orig);
  const ColorData* textureColor = Graphics_D3D9_FormatColorData(format);

  // The pieces the destination meets, with the rectangles in texture and
  // image.
  struct Met {
    GraphTexturePiece* piece;
    int index;
    RECT inTexture, inImage;
  };
  // The pieces are gathered before anything is written, because the drawable route has to know how
  // many were met before it can choose its fallback.
  std::vector<Met> met;
  ForEachTransferPiece(data, source, destX, destY, wholeImage, blocks,
                       [&](GraphTexturePiece* piece, const RECT& inTexture, const RECT& inImage) {
                         met.push_back(Met{piece, static_cast<int>(piece - orig->pieces), inTexture, inImage});
                         return 0;
                       });

  if (orig->desc.drawable != 0) {
    // Drawable textures live in device memory only: the source is staged
    // in system-memory surfaces, one per face, then copied in.
    if (textureColor == nullptr) return -1;
    // Starts out all null, so the clean-up at the end can run over the full list after a failure
    // at any face.
    std::vector<IDirect3DSurface9*> staged(static_cast<std::size_t>(faces), nullptr);
    int result = 0;
    PieceTransfer conv{};
    conv.image = orig;
    conv.baseImage = image;
    conv.alphaImage = alphaImage;
    conv.textureColor = textureColor;
    conv.transparent = transparent;
    for (int f = 0; f < faces && result == 0; ++f) {
      // The staging surface has the size of the source rectangle, not of the image. Its corner is
      // the rectangle's corner, which the copy below has to allow for.
      if (D3D9Dev_CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height), format,
                                              D3DPOOL_SYSTEMMEM, &staged[f], nullptr, fromLoader) != D3D_OK) {
        staged[f] = nullptr;
        // A one-face image of one piece can go through a system-memory
        // texture instead.
        if (faces == 1 && orig->pieceCount <= 1 && met.size() <= 1) {
          return met.empty()
                     ? 0
                     : DrawableThroughTexture(conv, met[0].piece, met[0].inTexture, met[0].inImage, format, fromLoader);
        }
        AddLogTextUTF16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        result = -1;
        break;
      }
      D3DLOCKED_RECT locked{};
      if (D3D9Surface_LockRect(staged[f], &locked, nullptr, 0, fromLoader) != D3D_OK) {
        result = -1;
        break;
      }
      // The surface is unlocked after a failed conversion as well; the result then stops both
      // loops.
      if (ConvertFace(conv, f, locked.pBits, locked.Pitch, source) < 0) result = -1;
      D3D9Surface_UnlockRect(staged[f], fromLoader);
    }
    for (const Met& m : met) {
      if (result != 0) break;
      auto* set = m.piece != nullptr ? static_cast<D3D9TextureSet*>(m.piece->texture) : nullptr;
      if (set == nullptr) {
        result = -1;
        break;
      }
      // Moves the piece's part from image coordinates to those of the staging surface. With a
      // source rectangle starting at x = 10, a part starting at x = 74 is found at 64.
      const RECT from{m.inImage.left - source.left, m.inImage.top - source.top, m.inImage.right - source.left,
                      m.inImage.bottom - source.top};
      const POINT at{m.inTexture.left, m.inTexture.top};
      for (int f = 0; f < faces; ++f) {
        if (set->surfaces[f] == nullptr ||
            D3D9Dev_UpdateSurface(staged[f], &from, set->surfaces[f], &at, fromLoader) != D3D_OK ||
            (f == 0 && CopyIntoMultisampleSurface(set, m.inTexture, fromLoader) < 0)) {
          AddLogTextUTF16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
          result = -1;
          break;
        }
      }
    }
    for (IDirect3DSurface9*& s : staged) Drop(s, fromLoader);
    return result;
  }

  for (const Met& m : met) {
    auto* set = m.piece != nullptr ? static_cast<D3D9TextureSet*>(m.piece->texture) : nullptr;
    if (set == nullptr || set->texture == nullptr) return -1;
    PieceTransfer t{};
    t.image = orig;
    t.pieceIndex = m.index;
    t.piece = m.piece;
    t.set = set;
    t.format = format;
    t.source = m.inImage;
    t.dest = m.inTexture;
    t.baseImage = image;
    t.alphaImage = alphaImage;
    t.textureColor = textureColor;
    t.transparent = transparent;
    t.fromLoader = fromLoader;
    // Pieces are written one after the other, and a failure stops there: those before it keep
    // their new content.
    if (TransferPiece(t) < 0) return -1;
  }
  return 0;
}

// Tells a loader whether an image or its alpha image must be decoded before the transfer. The
// answers come back through the pointers, either of which may be null, and the return value is 0
// in every case.
int Graphics_D3D9_ImageNeedsConversion(const GraphImageOrig* image, int imageCode, int* convertImage, int alphaCode,
                                       int* convertAlpha) {
  const bool device = image != nullptr && image->desc.deviceImage != 0;
  const int textureCode = image != nullptr ? DxtCode(TableFormat(*image)) : 0;
  auto needs = [&](int code) {
    // Codes outside 1 to 7 have nothing to decode. A code 5 image for a DXT5 texture gives 0,
    // since its blocks are copied as they are, and for a DXT1 texture gives 1. An image without
    // device textures gives 1 for any code from 1 to 7.
    if (code < 1 || code > 7) return 0;
    // No Direct3D 9 texture stores codes 6 and 7: those are always decoded.
    if (device && code <= 5) return code != textureCode ? 1 : 0;
    return 1;
  };
  if (convertImage != nullptr) *convertImage = needs(imageCode);
  if (convertAlpha != nullptr) *convertAlpha = needs(alphaCode);
  return 0;
}

// ---- Pools ---------------------------------------------------------------------------------------

int Graphics_D3D9_SysMemSurfacePool_Acquire(int width, int height, D3DFORMAT format, int fromLoader) {
  // The entries keep width and height in 16 signed bits. A larger size would be cut off when
  // stored and could then match the wrong request, so it is refused first.
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return -1;
  return RunDeviceCall(fromLoader, [=] {
    return PoolAcquire(
        S().surfaces, S().surfaceCount,
        [&](const D3D9PoolSurfaceEntry& e) { return e.width == width && e.height == height && e.format == format; },
        [&](D3D9PoolSurfaceEntry& e) {
          e.width = static_cast<std::int16_t>(width);
          e.height = static_cast<std::int16_t>(height);
          e.format = format;
        },
        MakePoolSurface,
        [](HRESULT hr, const D3D9PoolSurfaceEntry& e) {
          LogAllocationTotals(
              u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d "
              u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%lldByte(%lldKByte)",
              hr, e.width, e.height, e.format);
          // The full listing of the pool is written once, as this is reached again on each failed
          // try of a waiting caller. The single line above it is written each time.
          if (S().surfaceFailureLogged != 0) return;
          S().surfaceFailureLogged = 1;
          // The first refusal lists the pool as it stands.
          LogAllocationTotals(
              u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d "
              u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%lldByte(%lldKByte)",
              hr, e.width, e.height, e.format);
          AddLogFormatUTF16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d",
                            S().surfaceCount);
          for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
            const D3D9PoolSurfaceEntry& p = S().surfaces[i];
            if (p.used == 0) continue;
            AddLogFormatUTF16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, p.inUse, p.useCount,
                              p.width, p.height, static_cast<int>(p.format));
          }
        });
  });
}

int Graphics_D3D9_SysMemSurfacePool_AcquireWaiting(int width, int height, D3DFORMAT format, int attempts) {
  int index = -1;
  // Acquires at most `attempts` times and pauses between tries: with 3, there are three tries and
  // two sleeps. The request is made as the main thread's own, so this is not for loading threads.
  for (int attempt = 1; (index = Graphics_D3D9_SysMemSurfacePool_Acquire(width, height, format, 0)) < 0; ++attempt) {
    // Entries come free as loading threads give them back (their requests
    // run in the message pump); the wait ends when the program ends or
    // after a bounded number of tries.
    if (attempt >= attempts || ProcessWindowMessagesCore() < 0) return -1;
    Thread_Sleep(1);
  }
  return index;
}

int Graphics_D3D9_SysMemTexturePool_Acquire(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                            int fromLoader) {
  // The size limit comes from the 16-bit fields of the entry, and the level limit of 255 from its
  // 8-bit level count.
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || mipLevels < 0 || mipLevels > 255) return -1;
  // Any nonzero flag becomes 1, so the comparison with the stored value works whatever the caller
  // uses for true.
  const std::uint8_t cube = cubeMap != 0 ? 1 : 0;
  return RunDeviceCall(fromLoader, [=] {
    return PoolAcquire(
        S().textures, S().textureCount,
        [&](const D3D9PoolTextureEntry& e) {
          return e.cubeMap == cube && e.width == width && e.height == height && e.mipLevels == mipLevels &&
                 e.format == format;
        },
        [&](D3D9PoolTextureEntry& e) {
          e.cubeMap = cube;
          e.width = static_cast<std::int16_t>(width);
          e.height = static_cast<std::int16_t>(height);
          e.mipLevels = static_cast<std::uint8_t>(mipLevels);
          e.format = format;
        },
        MakePoolTexture,
        [](HRESULT hr, const D3D9PoolTextureEntry& e) {
          const char16_t* failure = e.cubeMap != 0
                                        ? u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x "
                                          u"SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
                                          u"総確保メモリサイズ:%lldByte(%lldKByte)"
                                        : u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d "
                                          u"SizeY:%d Format:%d 総メモリ確保数:%d "
                                          u"総確保メモリサイズ:%lldByte(%lldKByte)";
          LogAllocationTotals(failure, hr, e.width, e.height, e.format);
          if (S().textureFailureLogged != 0) return;
          S().textureFailureLogged = 1;
          // The first refusal lists the pool as it stands, under the line
          // once more.
          LogAllocationTotals(failure, hr, e.width, e.height, e.format);
          AddLogFormatUTF16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", S().textureCount);
          for (int i = 0; i < kD3D9TexturePoolEntries; ++i) {
            const D3D9PoolTextureEntry& p = S().textures[i];
            if (p.used == 0) continue;
            AddLogFormatUTF16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                              p.inUse, p.useCount, p.cubeMap, p.width, p.height, p.mipLevels,
                              static_cast<int>(p.format));
          }
        });
  });
}

// Asks for the piece's full texture size, its level count and its table format. The staging
// texture then matches the piece's own texture, which UpdateTexture needs.
int Graphics_D3D9_SysMemTexturePool_AcquireForImage(const GraphImageOrig* image, int piece, int fromLoader) {
  if (image == nullptr || piece < 0 || piece >= image->pieceCount) return -1;
  const GraphTexturePiece& p = image->pieces[piece];
  return Graphics_D3D9_SysMemTexturePool_Acquire(image->desc.cubeMap, p.textureWidth, p.textureHeight,
                                                 MipCount(*image), TableFormat(*image), fromLoader);
}

int Graphics_D3D9_TexPoolSurface_EndUse(int index, int fromLoader) {
  return PoolEndUse(S().surfaces, index, fromLoader);
}
int Graphics_D3D9_TexPoolTexture_EndUse(int index, int fromLoader) {
  return PoolEndUse(S().textures, index, fromLoader);
}
int Graphics_D3D9_SysMemSurfacePool_ReleaseIdle() { return PoolReleaseIdle(S().surfaces, S().surfaceCount); }
int Graphics_D3D9_SysMemTexturePool_ReleaseIdle() { return PoolReleaseIdle(S().textures, S().textureCount); }

int Graphics_D3D9_PeriodicRelease() {
  // Both pools are swept before the results are looked at, so a refusal by one does not keep the
  // other from its turn.
  const int surfaces = Graphics_D3D9_SysMemSurfacePool_ReleaseIdle();
  const int textures = Graphics_D3D9_SysMemTexturePool_ReleaseIdle();
  return surfaces < 0 || textures < 0 ? -1 : 0;
}

namespace {

template <class Entry>
int PoolReleaseAll(Entry* entries, std::int32_t& count, int onlyFree) {
  // With onlyFree 0 even entries in use are cleared, and an index someone still holds then names a
  // blank entry. This form is for the end of the pools, the other one for giving memory back while
  // transfers may be running.
  if (onlyFree != 0) {
    ReleaseFree(entries, count);
    return 0;
  }
  for (int i = 0; i < kD3D9TexturePoolEntries; ++i) ClearEntry(entries[i]);
  count = 0;
  return 0;
}

}  // namespace

int Graphics_D3D9_SysMemSurfacePool_ReleaseAll(int onlyFree) {
  return PoolReleaseAll(S().surfaces, S().surfaceCount, onlyFree);
}
int Graphics_D3D9_SysMemTexturePool_ReleaseAll(int onlyFree) {
  return PoolReleaseAll(S().textures, S().textureCount, onlyFree);
}

int Graphics_D3D9_TexPools_ReleaseAll() {
  Graphics_D3D9_SysMemSurfacePool_ReleaseAll(0);
  return Graphics_D3D9_SysMemTexturePool_ReleaseAll(0);
}

// Drops the objects but keeps the descriptions, the flags and the counts, unlike
// Graphics_D3D9_TexPools_ReleaseAll. That lets the same entries be filled again for the next
// device, by the function below or on demand in PoolAcquire.
int Graphics_D3D9_TexPools_ReleaseObjects() {
  auto release = [](auto& entries) {
    for (auto& e : entries) {
      if (Object(e) != nullptr) Object(e)->Release();
      Object(e) = nullptr;
    }
  };
  release(S().surfaces);
  release(S().textures);
  return 0;
}

// Makes an object for each used entry that has none. A failure does not stop the walk: the entry
// stays with a null object, and PoolAcquire tries once more when it is next wanted.
int Graphics_D3D9_TexPools_Recreate() {
  int result = 0;
  for (auto& e : S().surfaces) {
    if (e.used == 0 || e.surface != nullptr) continue;
    if (MakePoolSurface(e) != D3D_OK) {
      e.surface = nullptr;
      result = -1;
    }
  }
  for (auto& e : S().textures) {
    if (e.used == 0 || e.texture != nullptr) continue;
    if (MakePoolTexture(e) != D3D_OK) {
      e.texture = nullptr;
      result = -1;
    }
  }
  return result;
}

// ---- Restore after a new device ----------------------------------------------------------------

int Graphics_D3D9_RestoreDeviceObjects() {
  if (!D3D9_HasDevice()) return -1;
  // From here on a failure is only noted in the result. The remaining objects are still rebuilt,
  // so one that cannot be made does not take the others with it.
  int result = Graphics_D3D9_TexPools_Recreate();
  // Neither the batch nor its kept set-up (issued again after the rebuild)
  // may name a texture of the old device.
  Graphics_D3D9_ForgetBatchTextures();
  // Several graphs may share one image; it is remade once.
  // The restore road has let the queued loads finish; the tables are walked
  // under their locks.
  std::vector<const GraphImageOrig*> remade;
  Handle_ForEachLocked(HandleType_Graph, [&](int handle) {
    auto* graph = reinterpret_cast<GraphHandleData*>(Handle_GetData(handle));
    if (graph == nullptr || graph->image == nullptr || graph->image->desc.deviceImage == 0) return;
    GraphImageOrig* image = graph->image;
    // Without this check the second graph of a shared image would release the textures just made
    // for the first. The linear search keeps the walk simple at the price of time when there are
    // many images.
    if (std::find(remade.begin(), remade.end(), image) != remade.end()) return;
    remade.push_back(image);
    // The objects still held belong to the old device.
    Graphics_D3D9_OrigTexture_Release(image);
    // This brings back the textures but not their pixels. Drawable ones are cleared by the
    // creation, and the others have to be loaded again.
    if (Graphics_D3D9_OrigTexture_Create(image, 0) < 0) result = -1;
  });
  GraphicsBackend& backend = Graphics_Backend();
  for (const int type : {HandleType_VertexBuffer, HandleType_IndexBuffer}) {
    Handle_ForEachLocked(type, [&](int handle) {
      auto* buffer = reinterpret_cast<BufferHandleData*>(Handle_GetData(handle));
      // A buffer can be rebuilt because its handle keeps a copy of the contents. The old device
      // buffer is let go first, then all elements from 0 to count are sent again.
      if (buffer == nullptr || buffer->data == nullptr || buffer->count <= 0) return;
      backend.ReleaseBufferHandle(buffer);
      const int made = type == HandleType_VertexBuffer
                           ? backend.UploadVertexData(buffer, 0, buffer->data, buffer->count)
                           : backend.UploadIndexData(buffer, 0, buffer->data, buffer->count);
      if (made < 0) result = -1;
    });
  }
  Handle_ForEachLocked(HandleType_Shader, [&](int handle) {
    auto* shader = reinterpret_cast<ShaderHandleData*>(Handle_GetData(handle));
    // A shader is rebuilt from the code kept in its handle; one without kept code is passed over.
    if (shader == nullptr || shader->code == nullptr || shader->codeSize <= 0) return;
    backend.ReleaseShader(shader);
    if (backend.CreateShader(shader, shader->kind, shader->code, shader->codeSize, 0) < 0) result = -1;
  });
  Handle_ForEachLocked(HandleType_ShadowMap, [&](int handle) {
    auto* shadowMap = reinterpret_cast<ShadowMapHandleData*>(Handle_GetData(handle));
    if (shadowMap == nullptr || shadowMap->width <= 0 || shadowMap->height <= 0) return;
    // The size and settings stay in the handle when the device objects are released, and the new
    // ones are made from them.
    backend.ReleaseShadowMap(shadowMap);
    if (Graphics_D3D9_CreateShadowMap(shadowMap) < 0) result = -1;
  });
  return result;
}

// ---- Depth buffer, fill, lookup -----------------------------------------------------------------------

int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) {
  // Two questions are put to Direct3D: whether the adapter takes the format as a depth surface at
  // all, and whether it can be paired with the given target format. Both must succeed for 0.
  if (D3D9DeviceObjects.direct3D == nullptr) return -1;
  if (D3D9_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) !=
      D3D_OK)
    return -1;
  return D3D9_CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_DepthBuffer_Create() {
  if (!D3D9_HasDevice()) return -1;
  Drop(D3D9Device.depthSurface, 0);
  AddLogTextUTF16(u"Ｚバッファを作成します.... ");
  D3D9TextureStateRecord& s = S();
  int width = 0, height = 0;
  // A size set by the user counts only when both sides are positive. Otherwise the screen size is
  // raised to powers of two: 640 x 480 gives 1024 x 512.
  if (s.userDepthSizeSet != 0 && s.userDepthWidth > 0 && s.userDepthHeight > 0) {
    width = s.userDepthWidth;
    height = s.userDepthHeight;
  } else {
    int screenW = 0, screenH = 0;
    GetMainScreenSize(&screenW, &screenH);
    width = SmallestPowerOfTwoAtLeast(std::max(1, screenW));
    height = SmallestPowerOfTwoAtLeast(std::max(1, screenH));
  }
  int row = 0;
  if (s.userDepthBitsSet != 0) {
    // 24 bits select row 1, 32 bits row 2 and any other value row 0. When no depth was set, row 0
    // is used and the record is brought to 16.
    row = s.depthBits == 24 ? 1 : s.depthBits == 32 ? 2 : 0;
  } else {
    s.depthBits = 16;
  }
  // A row without a supported format falls back to D3DFMT_D16, so creation is always tried with a
  // real format.
  const D3DFORMAT format = D3D9FormatTable.depth[row] != D3DFMT_UNKNOWN ? D3D9FormatTable.depth[row] : D3DFMT_D16;
  if (D3D9Dev_CreateDepthStencilSurfaceDirect(static_cast<UINT>(width), static_cast<UINT>(height), format,
                                              static_cast<D3DMULTISAMPLE_TYPE>(D3D9Device.multiSampleCount),
                                              static_cast<DWORD>(D3D9Device.multiSampleQuality), 1,
                                              &D3D9Device.depthSurface, nullptr) != D3D_OK) {
    D3D9Device.depthSurface = nullptr;
    AddLogTextUTF16(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  // The size is recorded only once the surface exists. After a failure the record still holds the
  // former size, while the surface pointer is null.
  s.depthWidth = width;
  s.depthHeight = height;
  // Clear acts on the bound depth surface, so the new one is bound first. 1.0 is the far end of
  // the depth range, so the first thing drawn passes the usual less-or-equal test.
  D3D9Dev_SetDepthStencilSurface(D3D9Device.depthSurface);
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  AddLogTextUTF16(u"成功\n");
  return 0;
}

int Graphics_D3D9_FillGraph(GraphHandleData* data, int red, int green, int blue, int alpha, int fromLoader) {
  if (!D3D9_HasDevice()) return -1;
  if (data == nullptr || data->image == nullptr) return -1;
  // 2 is kept apart from the error value -1: the graph is valid but has no drawable texture, and
  // nothing has been filled.
  if (data->image->desc.drawable == 0) return 2;
  // The batch and the scene belong to the main thread: a loader's fill (a
  // movie graph's first one) is run there.
  return RunDeviceCall(fromLoader, [&] {
    // Earlier draws must land before the fill, not on top of it, and the scene they opened is
    // closed before the surface is filled.
    Flush(0);
    Graphics_D3D9_EndSceneIfOpen();
    auto clamp = [](int v) { return static_cast<D3DCOLOR>(std::clamp(v, 0, 255)); };
    // Each value is limited to 0..255 before the shift, or it would run into the channel beside
    // it. Alpha 255, red 300, green 0 and blue 16 give 0xFFFF0010.
    const D3DCOLOR color = clamp(alpha) << 24 | clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
    GraphDrawPiece* pieces = GraphDrawPieces(data);
    for (int i = 0; i < data->drawPieceCount; ++i) {
      const GraphDrawPiece& p = pieces[i];
      auto* set = p.texture != nullptr ? static_cast<D3D9TextureSet*>(p.texture->texture) : nullptr;
      if (set == nullptr || set->surfaces[0] == nullptr) continue;
      // The fill covers the handle's own part of the texture. For a sub-graph that shares its
      // parent's texture, the rest of the parent stays as it was.
      const RECT rect{p.srcX, p.srcY, p.srcX + p.width, p.srcY + p.height};
      D3D9Dev_ColorFillDirect(set->surfaces[0], &rect, color);
      // A multisampled graph is drawn into through its own surface, which
      // is copied over the texture when it stops being a target: it takes
      // the fill too.
      if (set->multisampleTarget != nullptr) D3D9Dev_ColorFillDirect(set->multisampleTarget, &rect, color);
    }
    return 0;
  });
}

// ---- Clear and copy ---------------------------------------------------------------------------------

namespace {

// The first draw piece's texture set of a device graph.
D3D9TextureSet* FirstSet(GraphHandleData* graph, int* offsetX = nullptr, int* offsetY = nullptr) {
  // The offsets are written only when a texture piece is found, so callers set them to 0
  // beforehand. They give the graph's place inside its texture, which is not 0 for a sub-graph.
  if (graph == nullptr || graph->image == nullptr || graph->drawPieceCount <= 0) return nullptr;
  const GraphDrawPiece& piece = GraphDrawPieces(graph)[0];
  if (piece.texture == nullptr) return nullptr;
  if (offsetX != nullptr) *offsetX = piece.srcX;
  if (offsetY != nullptr) *offsetY = piece.srcY;
  return static_cast<D3D9TextureSet*>(piece.texture->texture);
}

// A face out of range, or one without a surface, falls back to face 0. A plain texture therefore
// answers for any face number.
IDirect3DSurface9* FaceSurface(const D3D9TextureSet* set, int face) {
  if (set == nullptr) return nullptr;
  return set->surfaces[face >= 0 && face < 6 && set->surfaces[face] != nullptr ? face : 0];
}

// The screen the draw calls reach: the sub back buffer when there is one.
IDirect3DSurface9* ScreenSurface() {
  return D3D9Present.subSurface != nullptr ? D3D9Present.subSurface : D3D9Device.backBuffer;
}

// The surface drawing goes to: a graph's face at the mip level of slot 0.
IDirect3DSurface9* DrawTargetSurface() {
  // Tries the draw target as a graph, then as a shadow map, whose colour graph is used, and takes
  // the screen when it is neither. The surface is borrowed and not to be released. The result can
  // be null, for instance for a level that the graph does not have.
  const int target = GraphicsDrawState.drawTarget;
  const int face = GraphicsDrawState.targetSurface[0];
  const int mip = GraphicsDrawState.targetMip[0];
  if (GraphHandleData* graph = GetGraphHandleData(target); graph != nullptr) {
    if (mip > 0) return Graphics_D3D9_PieceSurface(FirstSet(graph), *graph->image, face, mip);
    return FaceSurface(FirstSet(graph), face);
  }
  if (ShadowMapHandleData* shadow = GetShadowMapHandleData(target); shadow != nullptr) {
    return FaceSurface(FirstSet(GetGraphHandleData(shadow->textures[0])), 0);
  }
  return ScreenSurface();
}

}  // namespace

int Graphics_D3D9_ClearDrawTargets(const RECT* rect) {
  if (!D3D9_HasDevice()) return -1;
  IDirect3DSurface9* surface = DrawTargetSurface();
  // What was drawn before the clear has to reach the target first, even if the clear then finds no
  // surface and returns.
  Flush(0);
  Graphics_D3D9_EndSceneIfOpen();
  if (surface == nullptr) return 0;
  D3D9StateCacheRecord& c = D3D9StateCache;
  // The clear reaches the bound target; another one bound for the time
  // being (the mask screen's) is put back afterwards.
  // (A target the cache never set is the device's first one, the back
  // buffer.)
  IDirect3DSurface9* bound = c.renderTarget[0] != nullptr ? c.renderTarget[0] : D3D9Device.backBuffer;
  // These calls go straight to the device and leave the mirror unchanged. Whatever is altered here
  // must therefore be put back before returning, or later setters would compare with values the
  // device no longer has.
  if (bound != surface) D3D9Dev_SetRenderTarget(0, surface);
  // A sub-graph target is its part of the parent's surface, with the mask
  // on as well: the clear goes to the target itself, not the mask screen.
  int originX = 0;
  int originY = 0;
  Graphics_TargetGraphOrigin(&originX, &originY);
  const RECT place{originX, originY, originX, originY};
  D3DVIEWPORT9 whole{};
  // Direct3D's clear is limited to the viewport, so this viewport marks out the area to be
  // cleared: the target's own part of the surface.
  whole.X = static_cast<DWORD>(place.left);
  whole.Y = static_cast<DWORD>(place.top);
  whole.Width = static_cast<DWORD>(std::max(GraphicsDrawState.targetWidth, 0));
  whole.Height = static_cast<DWORD>(std::max(GraphicsDrawState.targetHeight, 0));
  whole.MaxZ = 1.0f;
  // When no target size is known, the whole surface is taken.
  if (whole.Width == 0 || whole.Height == 0) {
    D3DSURFACE_DESC desc{};
    D3D9Surface_GetDesc(surface, &desc);
    whole.Width = desc.Width;
    whole.Height = desc.Height;
  }
  D3D9Dev_SetViewport(&whole);
  const std::int32_t* bg = GraphicsScreenSettings.backgroundColor;
  // The alpha is fixed at 255 and the mask keeps each colour value in its own byte. A background
  // of 0, 0, 128 becomes 0xFF000080.
  const D3DCOLOR colour = 0xFF000000u | static_cast<D3DCOLOR>(bg[0] & 0xFF) << 16 |
                          static_cast<D3DCOLOR>(bg[1] & 0xFF) << 8 | static_cast<D3DCOLOR>(bg[2] & 0xFF);
  // Asking for a depth clear without a depth surface makes the whole call fail, so the flag is
  // added only when there is one.
  const DWORD flags = D3DCLEAR_TARGET | (D3D9Device.depthSurface != nullptr ? D3DCLEAR_ZBUFFER : 0);
  // The device's clear keeps inside the scissor rectangle, which the draw
  // region set: the clear fills the target whatever the region.
  D3D9Dev_SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  if (rect != nullptr) {
    // The caller's rectangle counts from the target's corner, so the sub-graph's origin is added
    // to get surface coordinates.
    const D3DRECT r{rect->left + originX, rect->top + originY, rect->right + originX, rect->bottom + originY};
    D3D9Dev_Clear(1, &r, flags, colour, 1.0f, 0);
  } else {
    D3D9Dev_Clear(0, nullptr, flags, colour, 1.0f, 0);
  }
  D3D9Dev_SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  if (bound != surface && bound != nullptr) D3D9Dev_SetRenderTarget(0, bound);
  // Back to the draw area's viewport.
  D3D9Dev_SetViewport(&c.viewport);
  return 0;
}

int Graphics_D3D9_CopyToGraph(GraphHandleData* dest, GraphHandleData* source, int face, int x1, int y1, int x2, int y2,
                              int destX, int destY, int mip) {
  // Copies a rectangle of a graph, or of the screen when the source is null, into another graph at
  // the same size. Between device surfaces it is a direct copy. For a plain destination the pixels
  // come back through system memory and go out again as an ordinary image upload.
  if (!D3D9_HasDevice() || dest == nullptr || dest->image == nullptr || x1 >= x2 || y1 >= y2) return -1;
  Flush(0);
  Graphics_D3D9_EndSceneIfOpen();
  IDirect3DSurface9* from = nullptr;
  // A level below the first is a surface of its own, released on return.
  struct LevelSurface {
    IDirect3DSurface9* surface = nullptr;
    ~LevelSurface() {
      if (surface != nullptr) D3D9_ReleaseObject(surface, 0);
    }
  } level;
  int sourceX = 0, sourceY = 0;
  if (source != nullptr) {
    const D3D9TextureSet* set = FirstSet(source, &sourceX, &sourceY);
    if (set != nullptr && mip > 0) {
      const HRESULT hr =
          source->image->desc.cubeMap != 0
              ? D3D9CubeTex_GetCubeMapSurface(static_cast<IDirect3DCubeTexture9*>(set->texture),
                                              static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(mip),
                                              &level.surface, 0)
              : D3D9Tex_GetSurfaceLevel(static_cast<IDirect3DTexture9*>(set->texture), static_cast<UINT>(mip),
                                        &level.surface, 0);
      if (hr != D3D_OK) level.surface = nullptr;
      from = level.surface;
      // A sub-graph's place in the texture shrinks with the level.
      sourceX >>= mip;
      sourceY >>= mip;
    } else if (set != nullptr) {
      // The multisample surface comes first because drawing goes there, and the texture only
      // catches up when the graph stops being the target.
      from = set->multisampleTarget != nullptr ? set->multisampleTarget : FaceSurface(set, face);
    }
  } else {
    from = ScreenSurface();
  }
  if (from == nullptr) return -1;
  const RECT sourceRect{x1 + sourceX, y1 + sourceY, x2 + sourceX, y2 + sourceY};

  int offsetX = 0, offsetY = 0;
  D3D9TextureSet* destSet = FirstSet(dest, &offsetX, &offsetY);
  if (dest->image->desc.drawable != 0) {
    if (destSet == nullptr || destSet->surfaces[0] == nullptr) return -1;
    // The destination is built with the source's width and height, so the copy does no scaling and
    // needs no filter.
    const RECT destRect{destX + offsetX, destY + offsetY, destX + offsetX + (x2 - x1), destY + offsetY + (y2 - y1)};
    if (D3D9Dev_StretchRect(from, &sourceRect, destSet->surfaces[0], &destRect, D3DTEXF_NONE) != D3D_OK) return -1;
    return CopyIntoMultisampleSurface(destSet, destRect, 0);
  }

  // A plain graph: the source is read back through a system-memory surface
  // of its whole size and written into the graph like any image.
  D3DSURFACE_DESC desc{};
  if (D3D9Surface_GetDesc(from, &desc) != D3D_OK) return -1;
  if (source != nullptr && (desc.Usage & D3DUSAGE_RENDERTARGET) == 0) {
    // A texture no draw call writes cannot be read back as a target; it is
    // locked where it lies, at the face and level asked for.
    BASEIMAGE image{};
    // The handle's own coordinates are passed here, not those moved by the sub-graph's offset,
    // since the call is given the handle and not a surface.
    if (Graphics_LockDrawTarget(RECT{x1, y1, x2, y2}, &image, source->header.Handle, face, mip, 1, 0) != 0) return -1;
    const RECT all{0, 0, x2 - x1, y2 - y1};
    const int copied = Graphics_D3D9_TransferImageToGraph(all, destX, destY, dest->header.Handle, &image, nullptr, 0, 0, 0);
    // The lock lasts until the upload has read the pixels, and it is released before the result is
    // returned.
    Graphics_UnlockDrawTarget();
    return copied;
  }
  IDirect3DSurface9* resolved = nullptr;
  IDirect3DSurface9* readable = from;
  if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
    // A multisampled surface cannot be read back; it is resolved first.
    if (D3D9Dev_CreateRenderTargetDirect(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved,
                                         nullptr) != D3D_OK)
      return -1;
    if (D3D9Dev_StretchRect(from, nullptr, resolved, nullptr, D3DTEXF_NONE) != D3D_OK) {
      resolved->Release();
      return -1;
    }
    // From here on the same code reads either the source itself or its resolved copy. Only the
    // copy belongs to this function.
    readable = resolved;
  }
  int result = -1;
  // Direct3D reads a target back only into a system-memory surface of the same size and format.
  // The whole surface is therefore fetched, and just the wanted rectangle is locked.
  const int pooled = Graphics_D3D9_SysMemSurfacePool_Acquire(static_cast<int>(desc.Width),
                                                             static_cast<int>(desc.Height), desc.Format, 0);
  if (pooled >= 0) {
    IDirect3DSurface9* copy = S().surfaces[pooled].surface;
    D3DLOCKED_RECT locked{};
    const ColorData* colour = Graphics_D3D9_FormatColorData(desc.Format);
    if (colour != nullptr && D3D9Dev_GetRenderTargetData(readable, copy) == D3D_OK &&
        D3D9Surface_LockRectDirect(copy, &locked, &sourceRect, D3DLOCK_READONLY) == D3D_OK) {
      // The image points into the locked surface and owns no memory. The upload has to finish
      // before the unlock, and the pool entry goes back after that.
      BASEIMAGE image{};
      image.ColorData = *colour;
      image.Width = x2 - x1;
      image.Height = y2 - y1;
      image.Pitch = locked.Pitch;
      image.Pixels = locked.pBits;
      const RECT all{0, 0, image.Width, image.Height};
      result = Graphics_D3D9_TransferImageToGraph(all, destX, destY, dest->header.Handle, &image, nullptr, 0, 0, 0);
      D3D9Surface_UnlockRectDirect(copy);
    }
    Graphics_D3D9_TexPoolSurface_EndUse(pooled, 0);
  }
  if (resolved != nullptr) resolved->Release();
  return result;
}

// Returns a borrowed pointer to the texture of the image's first piece; further pieces are not
// reachable this way. Null stands for an unknown handle or an image without device textures.
IDirect3DBaseTexture9* Graphics_D3D9_GraphTexture(int graph) {
  if (graph >= 0 && HandleTypeOf(graph) == HandleType_ShadowMap) {
    // A shadow map set as a shader texture is read through its colour
    // texture.
    const ShadowMapHandleData* shadow = GetShadowMapHandleData(graph);
    const D3D9ShadowMapObjects* objects = shadow != nullptr ? Graphics_D3D9_ShadowMapObjectsOf(shadow) : nullptr;
    return objects != nullptr ? objects->texture : nullptr;
  }
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr || data->image->pieces == nullptr || data->image->pieceCount <= 0) {
    return nullptr;
  }
  auto* set = static_cast<D3D9TextureSet*>(data->image->pieces[0].texture);
  return set != nullptr ? set->texture : nullptr;
}

int Graphics_D3D9_MaxLuminanceVolume_Create() {
  if (!D3D9_HasDevice()) return -1;
  Drop(S().maxLuminanceVolume, 0);
  IDirect3DVolumeTexture9* volume = nullptr;
  IDirect3DVolumeTexture9* source = nullptr;
  // Both volumes are dropped on each failure path. The pointers start as null and are set back to
  // null when a creation fails, so this works whichever step went wrong.
  auto fail = [&](const char16_t* message) {
    AddLogTextUTF16(message);
    Drop(volume, 0);
    Drop(source, 0);
    return -1;
  };
  if (D3D9Dev_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr) != D3D_OK) {
    volume = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  // A default-pool volume cannot be locked, so the texels are written into a system-memory twin
  // and copied over. At 128 x 128 x 128 texels of 4 bytes each of the two takes 8 MiB, and the
  // twin is released once the copy is made.
  if (D3D9Dev_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr) !=
      D3D_OK) {
    source = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  D3DLOCKED_BOX locked{};
  const D3DBOX box{0, 0, 128, 128, 0, 128};
  if (D3D9VolTex_LockBox(source, 0, &locked, &box, 0) != D3D_OK) {
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  }
  // Rows and slices can be padded, so both pitches are passed along with the pointer.
  Graphics_FillMaxLuminanceTexels(locked.pBits, locked.RowPitch, locked.SlicePitch);
  D3D9VolTex_UnlockBox(source, 0);
  if (D3D9Dev_UpdateTextureDirect(source, volume) != D3D_OK) {
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  Drop(source, 0);
  // Stored only after everything has worked. Until then the record holds null, which is also what
  // Graphics_D3D9_MaxLuminanceVolume returns after a failure.
  S().maxLuminanceVolume = volume;
  return 0;
}

IDirect3DBaseTexture9* Graphics_D3D9_MaxLuminanceVolume() { return S().maxLuminanceVolume; }

void Graphics_D3D9_Texture_ReleaseDeviceObjects() {
  // The pool entries keep their descriptions, so they can be made again on the next device. The
  // volume is simply dropped and has to be created again.
  Graphics_D3D9_TexPools_ReleaseObjects();
  Drop(S().maxLuminanceVolume, 0);
}

IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture() {
  const int graph = Graphics_GetWhiteTextureGraph();
  // A white graph that has not been made gives null here instead of a lookup with a handle of 0 or
  // less.
  return graph > 0 ? Graphics_D3D9_GraphTexture(graph) : nullptr;
}

void Graphics_D3D9_Texture_ResetForTests() {
  // The objects are released before the record is overwritten; in the other order their pointers
  // would be lost and the objects never freed.
  Graphics_D3D9_TexPools_ReleaseAll();
  Graphics_D3D9_Texture_ReleaseDeviceObjects();
  D3D9TextureState = D3D9TextureStateRecord{};
}

}  // namespace GameLib
