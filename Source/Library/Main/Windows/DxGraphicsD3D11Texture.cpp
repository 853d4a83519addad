// Direct3D 11 textures of graph images: creation of each piece's objects,
// uploads with and without mip maps, the staging block, read-back.
#include "DxGraphicsD3D11Texture.h"

#include "DxGraphicsD3D11Device.h"
#include "DxGraphicsImageTransfer.h"

#include <algorithm>
#include <cstring>

#include "../DxLog.h"
#include "../DxMemory.h"
#include "../DxModel.h"
#include "DxGraphicsCallQueue.h"
#include "DxGraphicsD3D11.h"
#include "DxGraphicsD3D11Calls.h"
#include "DxGraphicsD3D11Ops.h"
#include "DxGraphicsD3D11Screen.h"
#include "DxGraphicsFormatTables.h"

namespace GameLib {

using namespace standin;

namespace {

// Draws the pending batch and a queued model draw before the device's
// contents change; a loading thread has the main thread do it.
void Flush(int fromLoader) {
  // The vertex batch goes first and the queued model draw after it. Both must reach the device
  // before an upload, or they would be drawn with the new texels.
  RunDeviceCall(fromLoader, [] {
    Graphics_D3D11_FlushVertices(-1, 0);
    if (MV1_HasQueuedDraw()) MV1_FlushQueuedDraw();
    return 0;
  });
}

// ---- CPU layouts of the texture formats --------------------------------------------------------

// Whether two CPU layouts store texels alike.
bool SameLayout(const ColorData& a, const ColorData& b) {
  // Compares the channel masks as well as the sizes: two 32-bit layouts with red and blue swapped
  // have equal sizes but differ here. Equal layouts let an image's own levels be copied without
  // conversion.
  return a.FormatCode == b.FormatCode && a.ChannelCount == b.ChannelCount && a.ChannelBits == b.ChannelBits &&
         a.FloatFlag == b.FloatFlag && a.PixelBytes == b.PixelBytes && a.RedMask == b.RedMask &&
         a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask;
}

// Codes 1 to 7 take the block paths below, where sizes are counted in 4x4 blocks; any other code
// is handled texel by texel.
bool IsBlockCode(int code) { return code >= 1 && code <= 7; }

// A block image goes up unchanged only into a texture of blocks of the
// same size; anything else would misread it (the front end decodes such
// images first).
bool BlocksFit(const BASEIMAGE& image, DXGI_FORMAT format) {
  int blockBytes = 0;
  switch (static_cast<int>(format)) {
    case DXGI_FORMAT_BC1_UNORM: blockBytes = 8; break;
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC7_UNORM:
    case DXGI_FORMAT_BC7_UNORM_SRGB:
      blockBytes = 16;
      break;
    default: return false;
  }
  // A block holds 16 texels, so its bytes are 16 * bits / 8, which is bits * 2. An image of 4 bits
  // per texel gives 8 and fits BC1; one of 8 bits gives 16 and fits the others.
  return image.ColorData.ColorBits * 2 == blockBytes;
}

// ---- Creation -----------------------------------------------------------------------------------------

int FaceCount(const GraphImageOrig& image) { return image.desc.cubeMap != 0 ? 6 : 1; }
// A stored count of 0 is treated as one level, so loops and allocations sized by it are never
// empty.
int MipCount(const GraphImageOrig& image) { return std::max(1, static_cast<int>(image.mipLevels)); }

// Releases the views one by one, then the array. Null elements are skipped, which lets it clean up
// an array that was only partly filled when creation failed.
template <class T>
void ReleaseViewArray(T**& views, std::int32_t& count, int (*release)(T*)) {
  if (views == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (views[i] != nullptr) release(views[i]);
  }
  DXFREE(views);
  views = nullptr;
  count = 0;
}

// Gives the release call the signature that `ReleaseViewArray` expects.
int ReleaseDsv(ID3D11DepthStencilView* view) { return D3D11Dev_ReleaseDepthStencilViewDirect(view); }

// Takes the depth objects down completely, views before texture, and leaves all fields null so
// that `CreateDepth` can start afresh.
void ReleaseDepth(D3D11TextureSet* set) {
  ReleaseViewArray(set->depthViews, set->depthViewCount, ReleaseDsv);
  // A view still bound to a pixel-shader slot is unbound first.
  if (set->depthView != nullptr) Graphics_D3D11_UnbindAndReleaseSRV(set->depthView);
  set->depthView = nullptr;
  if (set->depthTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(set->depthTexture);
  set->depthTexture = nullptr;
}

// Describes both the plain texture and its multisampled partner; only the sample arguments differ
// between the two calls. A cube map is an array of six slices with the cube flag set.
D3D11_TEXTURE2D_DESC PieceDesc(const GraphImageOrig& image, const GraphTexturePiece& piece, DXGI_FORMAT format,
                               UINT samples, UINT quality) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = static_cast<UINT>(piece.textureWidth);
  d.Height = static_cast<UINT>(piece.textureHeight);
  d.MipLevels = static_cast<UINT>(MipCount(image));
  d.ArraySize = static_cast<UINT>(FaceCount(image));
  d.Format = format;
  d.SampleDesc = DXGI_SAMPLE_DESC{samples, quality};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = image.desc.drawable != 0 ? D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE
                                         : D3D11_BIND_SHADER_RESOURCE;
  d.MiscFlags = image.desc.cubeMap != 0 ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
  return d;
}

// The drawable image's own depth buffer: made when missing, kept when it
// is there already (its views then still see it).
int CreateDepth(const GraphImageOrig& image, const GraphTexturePiece& piece, D3D11TextureSet* set, UINT samples,
                UINT quality, int fromLoader) {
  // Both parts must be present to be kept. If only one is there, it is released and the pair is
  // made again.
  if (set->depthTexture != nullptr && set->depthViews != nullptr) return 0;
  ReleaseDepth(set);
  // Keeps a format index outside the table from reading past it. The shader view in `CreatePiece`
  // repeats this clamp, so both use the same row.
  const int row = std::clamp(static_cast<int>(image.depthFormat), 0, kDepthFormatIndexCount - 1);
  const D3D11DepthFormatRow& formats = D3D11FormatTable.depth[row];
  const bool depth16 = formats.texture == DXGI_FORMAT_D16_UNORM;
  D3D11_TEXTURE2D_DESC d{};
  d.Width = static_cast<UINT>(piece.textureWidth);
  d.Height = static_cast<UINT>(piece.textureHeight);
  d.MipLevels = static_cast<UINT>(MipCount(image));
  d.ArraySize = 1;
  d.Format = formats.texture;
  d.SampleDesc = DXGI_SAMPLE_DESC{samples, quality};
  d.Usage = D3D11_USAGE_DEFAULT;
  // A D16 texture is made for depth only, and `CreatePiece` makes no shader view of it either.
  d.BindFlags = depth16 ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
  if (D3D11Dev_CreateTexture2D(&d, nullptr, &set->depthTexture, fromLoader) != S_OK) {
    // Some devices cannot read a multisampled depth buffer: write-only then.
    d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    set->depthTexture = nullptr;
    if (D3D11Dev_CreateTexture2D(&d, nullptr, &set->depthTexture, fromLoader) != S_OK) {
      set->depthTexture = nullptr;
      AddLogTextUTF16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
      return -1;
    }
  }
  const int mips = MipCount(image);
  // One view per mip level. The elements must start out null, because the cleanup releases every
  // element that is not.
  set->depthViews = static_cast<ID3D11DepthStencilView**>(DXCALLOC(sizeof(ID3D11DepthStencilView*) * mips));
  if (set->depthViews == nullptr) {
    AddLogTextUTF16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  // Set before the views are made, so that after a failure halfway `ReleaseDepth` still covers
  // those that exist.
  set->depthViewCount = mips;
  for (int m = 0; m < mips; ++m) {
    D3D11_DEPTH_STENCIL_VIEW_DESC v{};
    v.Format = formats.depthView;
    // A view's dimension has to match its texture: a multisampled texture cannot be viewed as a
    // plain 2D one.
    v.ViewDimension = samples > 1 ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D;
    v.Range.MostDetailedMip = static_cast<UINT>(m);
    if (D3D11Dev_CreateDepthStencilView(set->depthTexture, &v, &set->depthViews[m], fromLoader) != S_OK) {
      set->depthViews[m] = nullptr;
      AddLogTextUTF16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  return 0;
}

// Fills a table with one view for each face and level. Slots that already hold a view are kept, so
// a repeated call makes only the missing ones.
int CreateTargetViews(const GraphImageOrig& image, const GraphTexturePiece& piece, D3D11TextureSet* set,
                      DXGI_FORMAT format, UINT samples, int fromLoader) {
  const int faces = FaceCount(image);
  const int mips = MipCount(image);
  if (set->targetViews == nullptr) {
    set->targetViews =
        static_cast<ID3D11RenderTargetView**>(DXCALLOC(sizeof(ID3D11RenderTargetView*) * faces * mips));
    if (set->targetViews == nullptr) {
      AddLogTextUTF16(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
      return -1;
    }
    set->targetViewCount = faces * mips;
  }
  // Drawing goes to the multisampled texture when there is one; the plain texture then gets its
  // contents by resolving.
  ID3D11Texture2D* target = set->multisampleTexture != nullptr ? set->multisampleTexture : set->texture;
  for (int f = 0; f < faces; ++f) {
    for (int m = 0; m < mips; ++m) {
      // Levels of one face lie together. With 3 levels, face 2 at level 1 is slot 2 * 3 + 1 = 7,
      // the same numbering Direct3D uses for subresources.
      ID3D11RenderTargetView*& slot = set->targetViews[f * mips + m];
      if (slot != nullptr) continue;
      D3D11_RENDER_TARGET_VIEW_DESC v{};
      v.Format = format;
      v.Range.MostDetailedMip = static_cast<UINT>(m);
      if (image.desc.cubeMap != 0) {
        v.ViewDimension = D3D11_VIEW_DIMENSION_TEXTURE2DARRAY;
        v.Range.FirstArraySlice = static_cast<UINT>(f);
        // Each view covers a single face, so a draw reaches just that side of the cube.
        v.Range.ArraySize = 1;
      } else {
        v.ViewDimension = samples > 1 ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D;
      }
      if (D3D11Dev_CreateRenderTargetView(target, &v, &slot, fromLoader) != S_OK) {
        slot = nullptr;
        AddLogFormatUTF16(u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                          static_cast<int>(format), piece.textureWidth, piece.textureHeight);
        return -1;
      }
    }
  }
  return 0;
}

// Builds the piece step by step: textures, target views, depth, shader views, then the clear. Most
// steps test whether their object exists, so the method can complete a partly made piece. On
// failure it returns -1 and leaves what was made in the set for
// `Graphics_D3D11_OrigTexture_Release`.
int CreatePiece(GraphImageOrig& image, GraphTexturePiece& piece, DXGI_FORMAT format, UINT samples, UINT quality,
                int fromLoader) {
  D3D11TextureSet* set = PieceTextureSet<D3D11TextureSet>(piece);
  if (set == nullptr) return -1;
  const bool drawable = image.desc.drawable != 0;
  int viewMips = MipCount(image);
  bool cubeView = image.desc.cubeMap != 0;

  // Format, level count and cube flag come from the texture itself here, not from the image, and
  // no target views or depth buffer are made for it.
  if (image.userTexture != nullptr) {
    // The program's texture is viewed as it was made.
    set->texture = static_cast<ID3D11Texture2D*>(image.userTexture);
    D3D11_TEXTURE2D_DESC own{};
    D3D11Tex2D_GetDesc(set->texture, &own);
    format = own.Format;
    viewMips = static_cast<int>(std::max(1u, own.MipLevels));
    cubeView = (own.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    set->format = own.Format;
    set->width = static_cast<std::int32_t>(own.Width);
    set->height = static_cast<std::int32_t>(own.Height);
  } else {
    set->format = format;
    set->width = piece.textureWidth;
    set->height = piece.textureHeight;
    // A multisampled piece owns two textures: this one is drawn into, and the single-sample one
    // below is what shaders read and uploads write.
    if (samples > 1 && set->multisampleTexture == nullptr) {
      const D3D11_TEXTURE2D_DESC d = PieceDesc(image, piece, format, samples, quality);
      if (D3D11Dev_CreateTexture2D(&d, nullptr, &set->multisampleTexture, fromLoader) != S_OK) {
        set->multisampleTexture = nullptr;
        AddLogTextUTF16(u"マルチサンプルテクスチャの作成に失敗しました\n");
        return -1;
      }
    }
    if (set->texture == nullptr) {
      const D3D11_TEXTURE2D_DESC d = PieceDesc(image, piece, format, 1, 0);
      if (D3D11Dev_CreateTexture2D(&d, nullptr, &set->texture, fromLoader) != S_OK) {
        set->texture = nullptr;
        AddLogTextUTF16(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
    }
    if (drawable) {
      if (CreateTargetViews(image, piece, set, format, samples, fromLoader) < 0) return -1;
      const int backSamples = D3D11TextureState.backBufferSamples;
      // A depth buffer must have the same sample count as the target it is used with. With a back
      // buffer of 1 sample and an image of 4, the image needs its own; with 1 and 1 it does not,
      // unless it asks for one.
      const bool ownDepth =
          image.hasDepthBuffer != 0 || (backSamples <= 1 && samples > 1) || (backSamples > 1 && samples == 1);
      if (ownDepth) {
        if (CreateDepth(image, piece, set, samples, quality, fromLoader) < 0) return -1;
      } else {
        // Drops a depth buffer left over from an earlier call once the image no longer needs it.
        ReleaseDepth(set);
      }
    }
  }

  if (set->view == nullptr) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = format;
    v.ViewDimension = cubeView ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_VIEW_DIMENSION_TEXTURE2D;
    // Covers all levels; for the program's own texture that is the count just read from it.
    v.Range.MipLevels = static_cast<UINT>(viewMips);
    if (D3D11Dev_CreateShaderResourceView(set->texture, &v, &set->view, fromLoader) != S_OK) {
      set->view = nullptr;
      AddLogFormatUTF16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        static_cast<int>(format), piece.textureWidth, piece.textureHeight);
      return -1;
    }
  }

  if (set->depthTexture != nullptr && set->depthView == nullptr) {
    const int row = std::clamp(static_cast<int>(image.depthFormat), 0, kDepthFormatIndexCount - 1);
    const D3D11DepthFormatRow& formats = D3D11FormatTable.depth[row];
    // The texture, its depth view and its shader view may each need a different format, so the
    // table row keeps the three apart.
    if (formats.texture != DXGI_FORMAT_D16_UNORM) {
      // Shaders may read the depth where the device allows it; a refusal
      // only means they cannot.
      D3D11_SHADER_RESOURCE_VIEW_DESC v{};
      v.Format = formats.view;
      v.ViewDimension = samples > 1 ? D3D11_VIEW_DIMENSION_TEXTURE2DMS : D3D11_VIEW_DIMENSION_TEXTURE2D;
      v.Range.MipLevels = static_cast<UINT>(MipCount(image));
      if (D3D11Dev_CreateShaderResourceView(set->depthTexture, &v, &set->depthView, fromLoader) != S_OK) {
        set->depthView = nullptr;
      }
    }
  }

  // New textures have undefined contents, so a drawable image starts as transparent black with the
  // depth at its farthest, 1.0.
  if (drawable) {
    static constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static constexpr float kFarDepth = 1.0f;
    // A piece on the program's own texture has had no target views made above, so its contents are
    // not wiped here.
    for (int i = 0; set->targetViews != nullptr && i < set->targetViewCount; ++i) {
      if (set->targetViews[i] != nullptr) D3D11Ctx_ClearRenderTargetView(set->targetViews[i], kClear, fromLoader);
    }
    for (int i = 0; set->depthViews != nullptr && i < set->depthViewCount; ++i) {
      if (set->depthViews[i] != nullptr) {
        // Only depth is cleared; the stencil flag is not passed.
        D3D11Ctx_ClearDepthStencilView(set->depthViews[i], D3D11_CLEAR_DEPTH, &kFarDepth, 0, fromLoader);
      }
    }
  }
  return 0;
}

// ---- Uploads ------------------------------------------------------------------------------------------

// The staging memory of one upload: the shared block on the main thread,
// a block of its own on a loading thread.
class Staging {
 public:
  // `data()` stays null when the size is out of range or no memory is to be had, and callers must
  // test it. Sizes are computed in 64 bits and limited to 0x7FFFFFFF, because the shared block's
  // size is an `int`.
  Staging(std::int64_t size, int fromLoader, const char16_t* failure) : own_(fromLoader != 0) {
    if (size <= 0 || size > 0x7FFFFFFF) {
      AddLogTextUTF16(failure);
      return;
    }
    // The shared block has no lock, so a loading thread must not write into it while the main
    // thread may be using it.
    if (own_) {
      data_ = static_cast<std::uint8_t*>(DXALLOC(size));
      if (data_ == nullptr) AddLogTextUTF16(failure);
    } else if (Graphics_D3D11_Texture_SetupCommonBuffer(static_cast<int>(size)) == 0) {
      data_ = static_cast<std::uint8_t*>(D3D11TextureState.commonBuffer);
    }
  }
  // Only a private block is freed. The shared one stays for the next upload, and a later request
  // for a bigger one replaces it, so two uses on the main thread must not overlap.
  ~Staging() {
    if (own_ && data_ != nullptr) DXFREE(data_);
  }
  // A copy would free the same private block twice.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  bool own_;
  std::uint8_t* data_ = nullptr;
};

// Writes one box of one subresource. The depth pitch is 0 because a 2D texture has no further
// slices to step over.
int Update(ID3D11Texture2D* texture, int subresource, const D3D11_BOX& box, const void* data, std::int64_t rowPitch,
           int fromLoader) {
  return D3D11Ctx_UpdateSubresource(texture, static_cast<UINT>(subresource), &box, data, static_cast<UINT>(rowPitch),
                                    0, fromLoader);
}

// Converts the source rectangle of one face into `dest` (rows `pitch`
// bytes apart) in the texture's layout.
int ConvertFace(const D3D11PieceTransfer& t, int face, std::uint8_t* dest, int pitch, const RECT& source,
                int level = 0) {
  if (ConvertImageFaceToTexture(*t.baseImage, t.alphaImage, face, t.textureColor, t.transparent,
                                t.image->transparentColor, dest, pitch, source, level) < 0)
    return -1;
  // A blend graph needs one more pass over the converted texels, done in place before they are
  // uploaded.
  if (t.image->desc.blendGraph != 0)
    SpreadBlendLevel(*t.textureColor, dest, pitch, source.right - source.left, source.bottom - source.top);
  return 0;
}

// Compares with the texture's full size, not the used part: an image 100 wide in a texture 128
// wide does not count as whole.
bool IsWholeTexture(const D3D11PieceTransfer& t) {
  return t.dest.left == 0 && t.dest.top == 0 && t.dest.right == t.textureWidth && t.dest.bottom == t.textureHeight;
}

constexpr const char16_t* kBlockIntoPart = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// A multisampled piece is drawn into through its own texture, resolved
// into the texture it is drawn from each time the graph stops being a
// target: a rectangle written into the latter is drawn into the former as
// well, or the next resolve would wipe it. A multisample texture takes no
// upload, so the rectangle goes over as a quad, on the main thread.
int CopyIntoMultisampleTexture(const D3D11TextureSet* set, const RECT& rect, int fromLoader) {
  // An ordinary piece has nothing to copy, which is a success.
  if (set == nullptr || set->multisampleTexture == nullptr) return 0;
  // Without the view to read from or the first target view to draw into, the two textures would
  // drift apart, so this is reported.
  if (set->view == nullptr || set->targetViews == nullptr || set->targetViews[0] == nullptr) return -1;
  return RunDeviceCall(fromLoader, [&] {
    // Source and destination rectangles are the same, so the texels keep their place and size.
    return Graphics_D3D11_SimpleCopy(set->texture, set->view, &rect, set->multisampleTexture, set->targetViews[0],
                                     &rect, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  });
}

}  // namespace

// ---- Creation and release -----------------------------------------------------------------------------

int Graphics_D3D11_OrigTexture_Create(GraphImageOrig* image, int fromLoader) {
  if (!Graphics_D3D11_HasDevice() || image == nullptr) return -1;
  // An image kept without a device texture needs nothing here and counts as done.
  if (image->desc.deviceImage == 0) return 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  // An index outside the table leaves the format unknown. That is an error below, except for the
  // program's own texture, which brings its format along.
  if (image->formatIndex >= 0 && image->formatIndex < kColorFormatIndexCount) {
    format = D3D11FormatTable.color[image->formatIndex];
  }
  if (image->userTexture == nullptr && format == DXGI_FORMAT_UNKNOWN) {
    AddLogTextUTF16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  UINT samples = 1;
  UINT quality = 0;
  // Cube maps, program textures and devices below feature level 10.0 stay at one sample.
  if (image->userTexture == nullptr && image->desc.multisampleCount != 0 && image->desc.cubeMap == 0 &&
      D3D11Device.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
    samples = image->desc.multisampleCount;
    quality = image->desc.multisampleQuality;
    D3D11Dev_CheckMultiSample(format, &samples, &quality, 0, fromLoader);
    // The check may lower the count. At 1 or below, the values go back to 1 and 0, the only pair
    // valid for a plain texture, and `CreatePiece` then makes no second texture.
    if (samples <= 1) {
      samples = 1;
      quality = 0;
    }
  }
  // Direct3D 11 has no managed pool.
  image->desc.passThrough5 = 0;
  for (int i = 0; i < image->pieceCount; ++i) {
    // Stops at the first failing piece; the pieces before it keep their objects until the image is
    // released.
    if (CreatePiece(*image, image->pieces[i], format, samples, quality, fromLoader) < 0) return -1;
  }
  return 0;
}

// Releases each piece's views, then its textures, then the set itself. The image and its array of
// pieces remain.
int Graphics_D3D11_OrigTexture_Release(GraphImageOrig* image) {
  if (image == nullptr || image->desc.deviceImage == 0 || image->pieces == nullptr) return 0;
  for (int i = 0; i < image->pieceCount; ++i) {
    auto* set = static_cast<D3D11TextureSet*>(image->pieces[i].texture);
    if (set == nullptr) continue;
    ReleaseDepth(set);
    ReleaseViewArray(set->targetViews, set->targetViewCount, D3D11Dev_ReleaseRenderTargetView);
    // A view still bound for sampling is taken out of its slot before it goes.
    if (set->view != nullptr) Graphics_D3D11_UnbindAndReleaseSRV(set->view);
    // A texture supplied by the program belongs to the program and is not released.
    if (set->texture != nullptr && set->texture != image->userTexture) D3D11Dev_ReleaseTexture2DDirect(set->texture);
    if (set->multisampleTexture != nullptr) D3D11Dev_ReleaseTexture2DDirect(set->multisampleTexture);
    DXFREE(set);
    // With the pointer cleared, a second release skips this piece.
    image->pieces[i].texture = nullptr;
  }
  return 0;
}

// ---- Transfers ---------------------------------------------------------------------------------------

int Graphics_D3D11_TransferImageToGraph(const RECT& source, int destX, int destY, int graph, const BASEIMAGE* image,
                                        const BASEIMAGE* alphaImage, int transparent, int wholeImage,
                                        int fromLoader) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // Comes before any texel is changed, so draws issued earlier still see the old picture.
  Flush(fromLoader);
  const int width = source.right - source.left;
  const int height = source.bottom - source.top;
  // An empty or inverted rectangle is no error; nothing is uploaded.
  if (width <= 0 || height <= 0) return 0;
  // On the main thread a pending load of the graph completes first.
  GraphHandleData* data = GetGraphHandleData(graph, fromLoader);
  if (data == nullptr || data->image == nullptr || image == nullptr || image->Pixels == nullptr) return -1;
  GraphImageOrig* orig = data->image;
  if (orig->desc.deviceImage == 0) return -1;
  const int blocks = IsBlockCode(image->ColorData.FormatCode) ? 1 : 0;

  // Called for each piece the rectangle touches, with that piece's part in texture and in image
  // coordinates. It gathers what the two upload methods need, runs one of them, and then brings
  // the multisampled partner up to date.
  auto run = [&](GraphTexturePiece* piece, const RECT& inTexture, const RECT& inImage) {
    auto* set = piece != nullptr ? static_cast<D3D11TextureSet*>(piece->texture) : nullptr;
    if (set == nullptr || set->texture == nullptr) return -1;
    D3D11PieceTransfer t{};
    t.image = orig;
    t.source = inImage;
    t.dest = inTexture;
    t.texture = set->texture;
    t.format = set->format;
    t.textureWidth = piece->textureWidth;
    t.textureHeight = piece->textureHeight;
    // The used size can be smaller than the texture's; the upload without mip maps uses the
    // difference to decide on edge texels.
    t.usedWidth = piece->width;
    t.usedHeight = piece->height;
    t.baseImage = image;
    t.alphaImage = alphaImage;
    t.textureColor = Graphics_D3D11_GetColorDataOfFormat(set->format);
    t.transparent = transparent;
    t.fromLoader = fromLoader;
    // A graph with two or more levels needs all of them written, since the smaller ones do not
    // follow a change of level 0.
    const int written = orig->mipLevels < 2 ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(t)
                                            : Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(t);
    // The partner is left alone when the upload failed.
    if (written < 0) return written;
    return CopyIntoMultisampleTexture(set, inTexture, fromLoader);
  };
  return ForEachTransferPiece(data, source, destX, destY, wholeImage, blocks, run);
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const D3D11PieceTransfer& t) {
  const BASEIMAGE& image = *t.baseImage;
  const int faces = FaceCount(*t.image);
  // A cube map needs an image with all six faces, since each face is read from its own.
  if (faces > 1 && image.FaceCount < faces) return -1;
  // The rectangle must lie within the image, or the reads below would leave its pixel memory.
  if (!ImageContainsRect(image, t.source)) return -1;
  const int destWidth = t.dest.right - t.dest.left;
  const int destHeight = t.dest.bottom - t.dest.top;
  if (destWidth <= 0 || destHeight <= 0) return 0;

  if (IsBlockCode(image.ColorData.FormatCode)) {
    // Blocks go up unchanged, and only over a whole texture.
    if (!BlocksFit(image, t.format)) return -1;
    const int bitsPerPixel = image.ColorData.ColorBits;
    // Blocks are counted with partial ones rounded up: 10 texels across make (10 + 3) / 4 = 3
    // blocks, which at 4 bits per texel is 3 * 4 * 2 = 24 bytes per row of blocks.
    const std::int64_t imageRowBytes = static_cast<std::int64_t>((image.Width + 3) / 4) * bitsPerPixel * 2;
    const std::int64_t faceBytes = static_cast<std::int64_t>(image.Width) * image.Height * bitsPerPixel / 8;
    for (int f = 0; f < faces; ++f) {
      // A partial destination is logged and skipped, yet the method still returns 0.
      if (!IsWholeTexture(t)) {
        AddLogTextUTF16(kBlockIntoPart);
        continue;
      }
      // Rows of blocks are read at the image's own pitch from the block of
      // the source rectangle, so every piece of a wide image gets its own
      // part.
      const auto* from = static_cast<const std::uint8_t*>(image.Pixels) + f * faceBytes +
                         (t.source.top / 4) * imageRowBytes + (t.source.left / 4) * bitsPerPixel * 2;
      // With a single level, the face number is the subresource index, so `f` is passed on
      // directly.
      const D3D11_BOX box{0, 0, 0, static_cast<UINT>(t.textureWidth), static_cast<UINT>(t.textureHeight), 1};
      Update(t.texture, f, box, from, imageRowBytes, t.fromLoader);
    }
    return 0;
  }
  // Needed only from here on: blocks are copied as they are, while other images are converted into
  // this layout.
  if (t.textureColor == nullptr) return -1;

  const int pixelBytes = t.textureColor->PixelBytes;
  // True when the texture goes on past the image and this rectangle touches the image's edge. For
  // an image 100 wide in a texture 128 wide, a rectangle ending at 100 qualifies and one ending at
  // 60 does not.
  const bool right = t.usedWidth < t.textureWidth && t.dest.right == t.usedWidth;
  const bool down = t.usedHeight < t.textureHeight && t.dest.bottom == t.usedHeight;
  // Leaves room for the extra column. An image 100 wide at 4 bytes per texel gives (100 + 1) * 4 =
  // 404 bytes per row.
  const int rowBytes = (std::max(t.usedWidth, destWidth) + (right ? 1 : 0)) * pixelBytes;
  const int rows = std::max(t.usedHeight, destHeight) + (down ? 1 : 0);
  Staging staging(static_cast<std::int64_t>(rowBytes) * rows, t.fromLoader,
                  u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_"
                  u"NoMipMapBlt]\n");
  std::uint8_t* buffer = staging.data();
  if (buffer == nullptr) return -1;
  // Address of a texel in the staging block. The row offset is widened first, so that a large
  // block does not overflow an `int`.
  auto at = [&](int x, int y) { return buffer + static_cast<std::ptrdiff_t>(y) * rowBytes + x * pixelBytes; };
  for (int f = 0; f < faces; ++f) {
    if (ConvertFace(t, f, buffer, rowBytes, t.source) < 0) return -1;
    // One texel more to the right and below where the texture goes on
    // past the image: bilinear sampling at the image's edge reads it.
    if (down) std::memcpy(at(0, destHeight), at(0, destHeight - 1), static_cast<std::size_t>(destWidth) * pixelBytes);
    // Repeats each row's last texel in the column after it, reading texels that `ConvertFace` has
    // just written.
    if (right) {
      for (int y = 0; y < destHeight; ++y) std::memcpy(at(destWidth, y), at(destWidth - 1, y), pixelBytes);
    }
    // The corner is covered by neither the row copy nor the column copy, so it gets its own.
    if (right && down) std::memcpy(at(destWidth, destHeight), at(destWidth - 1, destHeight - 1), pixelBytes);
    // Grows by the same extra column and row, so the repeated texels are uploaded along with the
    // rectangle.
    const D3D11_BOX box{static_cast<UINT>(t.dest.left),
                        static_cast<UINT>(t.dest.top),
                        0,
                        static_cast<UINT>(t.dest.right + (right ? 1 : 0)),
                        static_cast<UINT>(t.dest.bottom + (down ? 1 : 0)),
                        1};
    Update(t.texture, f, box, buffer, rowBytes, t.fromLoader);
  }
  return 0;
}

// Takes one of two ways: levels stored in the image are uploaded directly if image and texture
// match exactly; otherwise the levels are made from the source rectangle, which needs a format
// that can be converted.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const D3D11PieceTransfer& t) {
  const BASEIMAGE& image = *t.baseImage;
  const int faces = FaceCount(*t.image);
  const int mips = MipCount(*t.image);
  if (faces > 1 && image.FaceCount < faces) return -1;
  if (!ImageContainsRect(image, t.source)) return -1;
  const bool blocks = IsBlockCode(image.ColorData.FormatCode);

  // The image brings its own levels: they go up as they are. Only an image
  // that is exactly this texture qualifies, in the texture's own layout.
  if (blocks && !BlocksFit(image, t.format)) return -1;
  // Block images count as matching here because the test above has already turned away those that
  // do not fit.
  const bool sameTexels = blocks || (t.textureColor != nullptr && SameLayout(image.ColorData, *t.textureColor));
  // The image must also carry at least as many levels as the texture, or some would be left
  // unwritten.
  if (IsWholeTexture(t) && image.MipCount >= mips && sameTexels && image.Width == t.textureWidth &&
      image.Height == t.textureHeight && t.source.left == 0 && t.source.top == 0) {
    const auto* from = static_cast<const std::uint8_t*>(image.Pixels);
    const int bitsPerPixel = image.ColorData.ColorBits;
    const int pixelBytes = image.ColorData.PixelBytes;
    for (int f = 0; f < faces; ++f) {
      // Runs over the image's levels, not the texture's, because the pointer has to pass all of
      // them to reach the next face.
      for (int level = 0; level < image.MipCount; ++level) {
        // Sides halve per level and stop at 1: a texture of 8 by 2 goes 8x2, 4x1, 2x1, 1x1.
        const int w = std::max(1, t.textureWidth >> level);
        const int h = std::max(1, t.textureHeight >> level);
        std::int64_t rowPitch = 0;
        std::int64_t size = 0;
        // A level smaller than a block still takes a whole one. At 4 bits per texel, an 8x8 level
        // is 2 rows of 16 bytes, and the 4x4, 2x2 and 1x1 levels are 8 bytes each.
        if (blocks) {
          const int across = (w + 3) / 4;
          const int down = (h + 3) / 4;
          rowPitch = static_cast<std::int64_t>(across) * bitsPerPixel * 2;
          size = rowPitch * down;
        } else {
          rowPitch = static_cast<std::int64_t>(w) * pixelBytes;
          size = rowPitch * h;
        }
        // Levels past the texture's own are skipped over, so that each face
        // starts where the image keeps it.
        if (level < mips) {
          const D3D11_BOX box{0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
          Update(t.texture, f * mips + level, box, from, rowPitch, t.fromLoader);
        }
        // Levels are stored without gaps, so the next one starts right after this one's bytes.
        from += size;
      }
    }
    return 0;
  }
  // Blocks that did not qualify above cannot be scaled into levels here. The message is logged and
  // the call ends with 0, nothing having been uploaded.
  if (blocks) {
    AddLogTextUTF16(kBlockIntoPart);
    return 0;
  }
  if (t.textureColor == nullptr) return -1;

  // The working size is the source rounded up to powers of two. A source of 100 by 60 at 4 bytes
  // gives a pitch of 128 * 4 = 512 and 64 rows, 32768 bytes.
  const int pitch = SmallestPowerOfTwoAtLeast(t.source.right - t.source.left) * t.textureColor->PixelBytes;
  const std::int64_t one = static_cast<std::int64_t>(pitch) * SmallestPowerOfTwoAtLeast(t.source.bottom - t.source.top);
  // Room for two images of that size. The same block serves all faces in turn.
  Staging staging(one * 2, t.fromLoader, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
  if (staging.data() == nullptr) return -1;
  for (int f = 0; f < faces; ++f) {
    // Supplies `MakeMipLevels` with texels of the current face; the face number is captured, so
    // both callbacks are made anew on each pass.
    auto convert = [&](int level, std::uint8_t* dest, int destPitch, const RECT& rect) {
      return ConvertFace(t, f, dest, destPitch, rect, level);
    };
    // Moves the destination rectangle to the given level and uploads there. The index steps over
    // the `mips` levels of each earlier face.
    auto upload = [&](int level, const std::uint8_t* pixels, int rowPitch) {
      const RECT r = MipLevelRect(t.dest, level, t.textureWidth, t.textureHeight);
      const D3D11_BOX box{static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
                          static_cast<UINT>(r.bottom), 1};
      Update(t.texture, f * mips + level, box, pixels, rowPitch, t.fromLoader);
      return 0;
    };
    if (MakeMipLevels(staging.data(), image, t.alphaImage, *t.textureColor, t.source, mips, convert, upload) < 0)
      return -1;
  }
  return 0;
}

// ---- Staging block ------------------------------------------------------------------------------------

int Graphics_D3D11_Texture_SetupCommonBuffer(int size) {
  D3D11TextureStateRecord& s = D3D11TextureState;
  if (size < 0) return -1;
  // The block only grows, so a smaller request reuses it. A size of 0 succeeds even when no block
  // exists.
  if (s.commonBufferSize >= size) return 0;
  // The old contents are not carried over, and pointers to the old block are dead after this.
  if (s.commonBuffer != nullptr) DXFREE(s.commonBuffer);
  s.commonBuffer = DXALLOC(size);
  if (s.commonBuffer == nullptr) {
    // A size left at its old value would make the next call report a block that is gone.
    s.commonBufferSize = 0;
    AddLogTextUTF16(
        u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  s.commonBufferSize = size;
  return 0;
}

// The size goes back to 0 with the pointer, so the next upload allocates a new block.
void Graphics_D3D11_Texture_ReleaseCommonBuffer() {
  D3D11TextureStateRecord& s = D3D11TextureState;
  if (s.commonBuffer != nullptr) DXFREE(s.commonBuffer);
  s.commonBuffer = nullptr;
  s.commonBufferSize = 0;
}

// ---- Read-back ----------------------------------------------------------------------------------------

int Graphics_D3D11_ReadBackTexture(ID3D11Texture2D* texture, int slice, int mip, const RECT* rect, BASEIMAGE* image,
                                   ID3D11Texture2D** staging) {
  // Here `staging` itself is not yet written; past this test it is null on every failure.
  if (!Graphics_D3D11_HasDevice() || texture == nullptr || image == nullptr || staging == nullptr) return -1;
  *staging = nullptr;
  // Pending draws may target this very texture, so they have to be carried out before it is read.
  Flush(0);
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Tex2D_GetDesc(texture, &desc);
  if (mip < 0 || slice < 0 || static_cast<UINT>(mip) >= desc.MipLevels || static_cast<UINT>(slice) >= desc.ArraySize) {
    return -1;
  }
  // Size of the requested level: 256 wide at level 3 is 256 >> 3 = 32, and a side never falls
  // below 1.
  const int width = std::max(1, static_cast<int>(desc.Width) >> mip);
  const int height = std::max(1, static_cast<int>(desc.Height) >> mip);
  // Without a rectangle the whole level is read.
  const RECT area = rect != nullptr ? *rect : RECT{0, 0, width, height};
  // The mapping covers the level only: a rectangle outside it is refused.
  const ColorData* layout = Graphics_D3D11_GetColorDataOfFormat(desc.Format);
  // Also refuses a format with no known CPU layout, since the caller could not interpret the
  // bytes, and an empty rectangle.
  if (layout == nullptr || area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
      area.right > width || area.bottom > height) {
    return -1;
  }

  // Samples are averaged into a single-sample texture of the level's size
  // first. The staging texture holds the rectangle only, so a read of a
  // few pixels never copies the whole level.
  const UINT subresource = static_cast<UINT>(mip + slice * static_cast<int>(desc.MipLevels));
  ID3D11Texture2D* resolved = nullptr;
  if (desc.SampleDesc.Count > 1) {
    // Has one level and one slice, so whatever was asked for ends up in its subresource 0.
    D3D11_TEXTURE2D_DESC single{};
    single.Width = static_cast<UINT>(width);
    single.Height = static_cast<UINT>(height);
    single.MipLevels = 1;
    single.ArraySize = 1;
    single.Format = desc.Format;
    single.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    single.Usage = D3D11_USAGE_DEFAULT;
    if (D3D11Dev_CreateTexture2DDirect(&single, nullptr, &resolved) != S_OK) {
      AddLogTextUTF16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    // The plain copy further down cannot turn several samples into one, which is why this step
    // comes first.
    D3D11Ctx_ResolveSubresource(resolved, 0, texture, subresource, desc.Format);
  }

  D3D11_TEXTURE2D_DESC readable{};
  readable.Width = static_cast<UINT>(area.right - area.left);
  readable.Height = static_cast<UINT>(area.bottom - area.top);
  readable.MipLevels = 1;
  readable.ArraySize = 1;
  readable.Format = desc.Format;
  readable.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  // The CPU can map a staging texture for reading, which it cannot do with a default one.
  readable.Usage = D3D11_USAGE_STAGING;
  readable.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (D3D11Dev_CreateTexture2DDirect(&readable, nullptr, staging) != S_OK) {
    *staging = nullptr;
    // The helper texture is not needed by the caller and must not be left behind on this path
    // either.
    if (resolved != nullptr) D3D11Dev_ReleaseTexture2DDirect(resolved);
    AddLogTextUTF16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
    return -1;
  }
  const D3D11_BOX box{static_cast<UINT>(area.left),  static_cast<UINT>(area.top),    0,
                      static_cast<UINT>(area.right), static_cast<UINT>(area.bottom), 1};
  // Reads subresource 0 of the resolved texture, or the requested one of the original. The box is
  // in level coordinates, and the result starts at 0, 0.
  D3D11Ctx_CopySubresourceRegion(*staging, 0, 0, 0, 0, resolved != nullptr ? resolved : texture,
                                 resolved != nullptr ? 0 : subresource, &box);
  // May go straight after the copy was issued: the runtime keeps a resource alive until the device
  // has finished with it.
  if (resolved != nullptr) D3D11Dev_ReleaseTexture2DDirect(resolved);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // With no flags the call waits until the copy is done, so the bytes are complete when it
  // returns.
  if (D3D11Ctx_MapDirect(*staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
    D3D11Dev_ReleaseTexture2DDirect(*staging);
    *staging = nullptr;
    AddLogTextUTF16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
    return -1;
  }
  // The image only borrows the mapped memory. The caller has to unmap and release `*staging` once
  // it has finished with `Pixels`, and not before.
  image->ColorData = *layout;
  image->Width = area.right - area.left;
  image->Height = area.bottom - area.top;
  // Rows can be padded, so the next row must be reached by this pitch and not by width times bytes
  // per texel.
  image->Pitch = static_cast<std::int32_t>(mapped.RowPitch);
  image->Pixels = mapped.pData;
  image->MipCount = 0;
  image->FaceCount = 0;
  return 0;
}

// Brings the texture that shaders read up to date with what was drawn. A set without a
// multisampled partner needs no resolve and returns 0.
int Graphics_D3D11_ResolveOrigTexture(D3D11TextureSet* set, int subresource, DXGI_FORMAT format) {
  if (set == nullptr || set->multisampleTexture == nullptr || set->texture == nullptr) return 0;
  // Both textures were described with the same levels and faces, so one index names the same part
  // in each.
  D3D11Ctx_ResolveSubresource(set->texture, static_cast<UINT>(subresource), set->multisampleTexture,
                              static_cast<UINT>(subresource), format);
  return 0;
}

void Graphics_D3D11_Texture_ResetForTests() {
  // The block is freed before the record is overwritten, or its pointer would be lost.
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  D3D11TextureState = D3D11TextureStateRecord{};
}

}  // namespace GameLib
