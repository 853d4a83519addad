// The Direct3D 9 record device (standin/d3d9record.h): the Direct3D object
// with its configurable adapter, the devices, and every resource kind with
// the pool rules the library depends on. Resources keep their bytes in
// memory; a surface of a texture shares its level's storage. Drawing is
// handed to the rasteriser of D3D9Raster.h.
#include "standin/d3d9record.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Core/WaitableCount.h"
#include "Graphics/D3D9Formats.h"
#include "Graphics/D3D9Raster.h"
#include "Graphics/D3D9RecordShaders.h"
#include "Graphics/RecordBytes.h"
#include "Graphics/RecordJournal.h"
#include "Graphics/RecordLive2DShaders.h"
#include "Host/Api/Host.h"
#include "Window/WindowManager.h"
#include "standin/module.h"

namespace standin::d3d9record {

namespace {

namespace fmt = d3d9formats;

// The settings the last Register call put in place. Devices read them at each call rather than
// copying them, so objects already made follow the new caps and formats after another Register.
// RecordDirect3D::Make also takes entries out of createDeviceResults, so the list shrinks as
// devices are asked for.
Options g_options;

// The plain surfaces refused by the option that fails them, for tests that
// wait for a caller to meet the refusal.
core::WaitableCount& Refusals() {
  // Made on first use and never deleted, so a thread that is still waiting on the count at exit
  // does not find it destroyed.
  static auto* const refused = new core::WaitableCount;
  return *refused;
}
// Besides being what GetRecord hands out, this is working state: the shader constants live here
// and not in a device, so two devices share one set and Register, which replaces the record, puts
// them back to empty.
Record g_record;
// Device loss: the number of losses so far and whether the display is
// gone right now. A device made before the latest loss is lost or needs
// a reset.
std::uint64_t g_lossEpoch = 0;
bool g_lostNow = false;

// The journal, bounded within a frame when it is not kept.
RecordJournal<RecordedDraw, kLatestDraws> g_journal(g_record.calls, g_record.draws);

// CreateTexture, the draw calls and others note their line before they check arguments, so a
// refused call is listed too. SetViewport and SetScissorRect check for null first, because their
// line quotes the values behind the pointer.
void Note(const std::string& line) { g_journal.Note(line, g_options.keepJournal); }

// A draw bound a shader token nobody gave a body: the draw is not
// rasterised, and the token is noted and reported once.
void NoteUnboundToken(UINT stage, UINT group, UINT index) {
  // The list doubles as the set of tokens already reported: a token drawn every frame is found
  // here and prints nothing more. Register empties the record, after which the same token is
  // reported again.
  for (const Record::Token& t : g_record.unboundTokens) {
    if (t.stage == stage && t.group == group && t.index == index) return;
  }
  g_record.unboundTokens.push_back(Record::Token{stage, group, index});
  std::fprintf(stderr, "d3d9 record device: %s shader token %u:%u has no body; its draws are not drawn\n",
               stage == 0 ? "vertex" : "pixel", group, index);
}

// The longest result is "0x" and eight digits, which with the closing zero takes 11 of the 16
// characters.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", value);
  return text;
}

// Surfaces and buffers larger than these are refused as the video memory
// would refuse them, rather than left to exhaust the host's memory.
constexpr UINT kMaxSurfaceEdge = 16384;
// 256 MiB. The create methods compare with >, so a buffer of exactly this length is still made.
constexpr UINT kMaxBufferBytes = 256u << 20;

// v & (v - 1) clears the lowest set bit, so it leaves 0 only when there was just one: 8 & 7 is 0,
// while 12 & 11 is 8. Zero has no bit set and needs the separate test.
bool IsPowerOfTwo(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

// The number of levels down to 1x1x1, the largest level included. Each edge halves, rounding down,
// and stays at 1 once there: 8x2 gives 8x2, 4x1, 2x1 and 1x1, so 4 levels. The resource
// constructors halve in the same way, so a chain of this length ends at 1x1x1.
UINT FullChain(UINT w, UINT h, UINT d = 1) {
  UINT levels = 1;
  while (w > 1 || h > 1 || d > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    d = std::max(1u, d / 2);
    ++levels;
  }
  return levels;
}

// Objects of the record device alive now, of every kind.
std::atomic<std::int64_t> g_liveObjects{0};

// The base of the COM objects here. An object starts with one reference, which belongs to whoever
// made it, and deletes itself when Release brings the count to 0. The constructor and destructor
// keep g_liveObjects, so a reference that is never given back shows up in LiveObjects.
// QueryInterface offers no other interface and sets the caller's pointer to null.
template <class Interface>
class Counted : public Interface {
 public:
  Counted() { ++g_liveObjects; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied out first because the object, and references_ with it, is gone after the
    // delete, yet Release still has to return the number.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual so that the delete in Release runs the derived destructor, and protected so that code
  // outside must go through Release and cannot delete an object others still hold.
  virtual ~Counted() { --g_liveObjects; }

 private:
  std::atomic<ULONG> references_{1};
};

// Puts value in a slot that owns one reference. The new value gains its reference before the old
// one loses its own: if both are the same object and the slot holds the last reference, the other
// order would destroy it before it is stored. A null value just empties the slot.
template <class T>
void Hold(T*& slot, T* value) {
  if (value != nullptr) value->AddRef();
  if (slot != nullptr) slot->Release();
  slot = value;
}

// One image of pixels (a surface, a texture level or a volume level).
struct Store {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0, height = 0, depth = 1;
  // Bytes from one row to the next and from one depth slice to the next. For a block-compressed
  // format a row is a row of 4x4 blocks, not of pixels.
  UINT rowPitch = 0, slicePitch = 0;
  RecordBytes bytes;
  // One lock at a time for the whole image. Surfaces and textures that share this store see the
  // same flag, so a level locked through its texture cannot be locked again through a surface of
  // that level.
  bool locked = false;
  // A read-only lock hands out a copy, so writes through it are lost as
  // they would be on a device that never reads the lock back.
  bool readOnly = false;
  // The copy a read-only lock points into. UnlockStore empties it, so that pointer is good only
  // until the unlock.
  std::vector<std::uint8_t> scratch;

  // Both pitches follow from the format and the size alone, so two stores with equal format and
  // size have the same byte layout. GetRenderTargetData and the texture updates rely on this when
  // they copy the bytes as a whole. New images start as zero bytes.
  Store(D3DFORMAT f, UINT w, UINT h, UINT d) : format(f), width(w), height(h), depth(d) {
    rowPitch = fmt::RowPitch(f, w);
    slicePitch = rowPitch * fmt::RowCount(f, h);
    bytes.assign(static_cast<std::size_t>(slicePitch) * d, 0);
  }
};

// Who may lock a resource of a pool and usage.
bool PoolLockable(D3DPOOL pool, DWORD usage) {
  // Resources outside the default pool can be locked whatever their usage; in the default pool
  // only dynamic ones can. Textures and volumes ask here, while surfaces made on their own carry a
  // flag chosen by their create method.
  if (pool != D3DPOOL_DEFAULT) return true;
  return (usage & D3DUSAGE_DYNAMIC) != 0;
}

// The one place where surfaces, textures and volumes are locked. The edges right, bottom and back
// are exclusive, and the box must be non-empty and lie inside the image. All refusals come before
// the first change, so a failed lock leaves the store as it was; it also leaves bits unset, and
// the callers null the pointer themselves.
HRESULT LockStore(Store& store, bool lockable, DWORD usage, UINT left, UINT top, UINT right, UINT bottom, UINT front,
                  UINT back, DWORD flags, void** bits) {
  if (!lockable || store.locked) return D3DERR_INVALIDCALL;
  if (left >= right || top >= bottom || front >= back || right > store.width || bottom > store.height ||
      back > store.depth)
    return D3DERR_INVALIDCALL;
  // D3DLOCK_DISCARD is accepted for dynamic resources only. It does not clear anything: the
  // pointer leads to the bytes as they were.
  if ((flags & D3DLOCK_DISCARD) != 0 && (usage & D3DUSAGE_DYNAMIC) == 0) return D3DERR_INVALIDCALL;
  const bool compressed = fmt::BlockBytes(store.format) != 0;
  // A compressed image can only be entered at the corner of a 4x4 block. The right and bottom
  // edges are not held to this, since small levels are narrower than a block.
  if (compressed && ((left % 4) != 0 || (top % 4) != 0)) return D3DERR_INVALIDCALL;
  std::uint8_t* base = store.bytes.data();
  if ((flags & D3DLOCK_READONLY) != 0) {
    store.scratch.assign(store.bytes.begin(), store.bytes.end());
    base = store.scratch.data();
    store.readOnly = true;
  }
  // The byte offset of the box's first corner. Compressed rows are counted in blocks, so top = 8
  // starts at block row 2. The pitch of a row `left` pixels wide serves as the distance to that
  // column, which works for blocks as well because left is a multiple of 4 there.
  const std::size_t offset = static_cast<std::size_t>(front) * store.slicePitch +
                             static_cast<std::size_t>(compressed ? top / 4 : top) * store.rowPitch +
                             static_cast<std::size_t>(fmt::RowPitch(store.format, left));
  store.locked = true;
  *bits = base + offset;
  return D3D_OK;
}

// Unlocking an image that is not locked is an error. Ordinary locks point straight into bytes, so
// there is nothing to copy back here, and what was written through a read-only lock goes away with
// the scratch copy.
HRESULT UnlockStore(Store& store) {
  if (!store.locked) return D3DERR_INVALIDCALL;
  store.locked = false;
  store.readOnly = false;
  store.scratch.clear();
  return D3D_OK;
}

// ---- Surfaces ------------------------------------------------------------------------------
class RecordSurface final : public Counted<IDirect3DSurface9> {
 public:
  // container is the texture a level belongs to, or null for a surface made on its own;
  // IsTextureLevel tells the two apart by it. The surface holds a reference to its texture, so the
  // texture lives at least as long. There is no cycle, because the texture keeps stores and not
  // surfaces.
  RecordSurface(std::shared_ptr<Store> store, const D3DSURFACE_DESC& desc, bool lockable, IUnknown* container)
      : store_(std::move(store)), desc_(desc), lockable_(lockable), container_(container) {
    if (container_ != nullptr) container_->AddRef();
  }
  ~RecordSurface() override {
    if (container_ != nullptr) container_->Release();
  }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
    const RECT r = rect != nullptr ? *rect : whole;
    // The signs are checked while the edges are still LONG, since LockStore takes them as
    // unsigned. The upper bounds and empty rectangles are left to LockStore.
    if (r.left < 0 || r.top < 0) return D3DERR_INVALIDCALL;
    const HRESULT hr = LockStore(*store_, lockable_, desc_.Usage, static_cast<UINT>(r.left), static_cast<UINT>(r.top),
                                 static_cast<UINT>(r.right), static_cast<UINT>(r.bottom), 0, 1, flags, &locked->pBits);
    // When LockStore refuses, the caller gets a pitch of 0 and a null pointer rather than whatever
    // the structure held before.
    locked->Pitch = SUCCEEDED(hr) ? static_cast<INT>(store_->rowPitch) : 0;
    if (FAILED(hr)) locked->pBits = nullptr;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE UnlockRect() override { return UnlockStore(*store_); }

  Store& Storage() { return *store_; }
  const D3DSURFACE_DESC& Desc() const { return desc_; }
  bool IsRenderTarget() const { return (desc_.Usage & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsTextureLevel() const { return container_ != nullptr; }
  // Compares the stores and not the surface objects: asking a texture twice for the same level
  // gives two surfaces over the same pixels. StretchRect needs this to notice a copy onto itself.
  bool SameStorage(const RecordSurface* other) const { return other->store_ == store_; }

 private:
  std::shared_ptr<Store> store_;
  D3DSURFACE_DESC desc_;
  bool lockable_;
  IUnknown* container_;
};

// An unchecked downcast. It holds only for surfaces this module made, and the caller must have
// ruled out null where the surface is going to be used.
RecordSurface* AsSurface(IDirect3DSurface9* surface) { return static_cast<RecordSurface*>(surface); }

// ---- Textures -------------------------------------------------------------------------------
class RecordTexture final : public Counted<IDirect3DTexture9> {
 public:
  // levels must be the real count: CreateTexture has already turned 0 into the full chain. Each
  // level gets its own store, halved from the one before and never below 1, so 8x2 is followed by
  // 4x1, 2x1 and 1x1.
  RecordTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : usage_(usage), pool_(pool) {
    for (UINT i = 0; i < levels; ++i) {
      levels_.push_back(std::make_shared<Store>(format, width, height, 1));
      width = std::max(1u, width / 2);
      height = std::max(1u, height / 2);
    }
  }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= levels_.size() || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = LevelDesc(level);
    return D3D_OK;
  }
  // Makes a new surface object at each call, over the level's own store, so writes through it are
  // writes to the texture. The caller owns the one reference it comes with, and the surface in
  // turn holds the texture.
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    *surface = new RecordSurface(levels_[level], LevelDesc(level), PoolLockable(pool_, usage_), this);
    return D3D_OK;
  }
  // Locks the level's store directly without making a surface. The lock flag sits in the store, so
  // a level locked here may be unlocked through a surface of it, and the other way round.
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    if (level >= levels_.size() || locked == nullptr) return D3DERR_INVALIDCALL;
    Store& s = *levels_[level];
    const RECT r = rect != nullptr ? *rect : RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
    if (r.left < 0 || r.top < 0) return D3DERR_INVALIDCALL;
    const HRESULT hr =
        LockStore(s, PoolLockable(pool_, usage_), usage_, static_cast<UINT>(r.left), static_cast<UINT>(r.top),
                  static_cast<UINT>(r.right), static_cast<UINT>(r.bottom), 0, 1, flags, &locked->pBits);
    locked->Pitch = SUCCEEDED(hr) ? static_cast<INT>(s.rowPitch) : 0;
    if (FAILED(hr)) locked->pBits = nullptr;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return UnlockStore(*levels_[level]);
  }

  D3DSURFACE_DESC LevelDesc(UINT level) const {
    const Store& s = *levels_[level];
    return D3DSURFACE_DESC{s.format, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, s.width, s.height};
  }
  Store& Level(UINT level) { return *levels_[level]; }
  UINT Levels() const { return static_cast<UINT>(levels_.size()); }
  D3DPOOL Pool() const { return pool_; }

 private:
  DWORD usage_;
  D3DPOOL pool_;
  std::vector<std::shared_ptr<Store>> levels_;
};

// Six faces, each a chain of levels like a two-dimensional texture.
class RecordCubeTexture final : public Counted<IDirect3DCubeTexture9> {
 public:
  // The faces are built alike, which is why Levels and the level descriptions can take face 0 as
  // speaking for all six.
  RecordCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) : usage_(usage), pool_(pool) {
    for (auto& face : faces_) {
      UINT size = edge;
      for (UINT i = 0; i < levels; ++i) {
        face.push_back(std::make_shared<Store>(format, size, size, 1));
        size = std::max(1u, size / 2);
      }
    }
  }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return Levels(); }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (level >= Levels() || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = LevelDesc(0, level);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The face is used as an index into faces_, so this bound keeps it within the six entries.
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= Levels()) return D3DERR_INVALIDCALL;
    *surface = new RecordSurface(faces_[face][level], LevelDesc(face, level), PoolLockable(pool_, usage_), this);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                     DWORD flags) override {
    // Checked here although GetCubeMapSurface checks as well: that call would leave surface null
    // on a bad face or level, and the next step uses it without a test.
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= Levels()) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    GetCubeMapSurface(face, level, &surface);
    const HRESULT hr = surface->LockRect(locked, rect, flags);
    // The surface was only a way into the rectangle checks and can go at once. The lock flag and
    // the bytes are in the store, which the texture keeps, so the pointer handed out stays good
    // and UnlockRect finds the lock.
    surface->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= Levels()) return D3DERR_INVALIDCALL;
    return UnlockStore(*faces_[face][level]);
  }

  D3DSURFACE_DESC LevelDesc(UINT face, UINT level) const {
    const Store& s = *faces_[face][level];
    return D3DSURFACE_DESC{s.format, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, s.width, s.height};
  }
  Store& Level(UINT face, UINT level) { return *faces_[face][level]; }
  UINT Levels() const { return static_cast<UINT>(faces_[0].size()); }
  D3DPOOL Pool() const { return pool_; }

 private:
  DWORD usage_;
  D3DPOOL pool_;
  std::vector<std::shared_ptr<Store>> faces_[6];
};

class RecordVolume final : public Counted<IDirect3DVolume9> {
 public:
  // Unlike a surface, a volume comes only from a volume texture, so container is never null and
  // the reference to it is taken and given back without a test.
  RecordVolume(std::shared_ptr<Store> store, const D3DVOLUME_DESC& desc, bool lockable, IUnknown* container)
      : store_(std::move(store)), desc_(desc), lockable_(lockable), container_(container) {
    container_->AddRef();
  }
  ~RecordVolume() override { container_->Release(); }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* desc) override {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockBox() override { return UnlockStore(*store_); }

 private:
  std::shared_ptr<Store> store_;
  D3DVOLUME_DESC desc_;
  bool lockable_;
  IUnknown* container_;
};

// Shared by RecordVolume and RecordVolumeTexture. A null box means the whole level; the box lists
// left, top, right and bottom before front and back. Its edges are unsigned, so the sign test that
// rectangles need has no counterpart here, and LockStore does the range checks.
HRESULT LockVolume(Store& s, bool lockable, DWORD usage, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (locked == nullptr) return D3DERR_INVALIDCALL;
  const D3DBOX b = box != nullptr ? *box : D3DBOX{0, 0, s.width, s.height, 0, s.depth};
  const HRESULT hr =
      LockStore(s, lockable, usage, b.Left, b.Top, b.Right, b.Bottom, b.Front, b.Back, flags, &locked->pBits);
  locked->RowPitch = SUCCEEDED(hr) ? static_cast<INT>(s.rowPitch) : 0;
  locked->SlicePitch = SUCCEEDED(hr) ? static_cast<INT>(s.slicePitch) : 0;
  if (FAILED(hr)) locked->pBits = nullptr;
  return hr;
}

HRESULT STDMETHODCALLTYPE RecordVolume::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  return LockVolume(*store_, lockable_, desc_.Usage, locked, box, flags);
}

class RecordVolumeTexture final : public Counted<IDirect3DVolumeTexture9> {
 public:
  // Depth halves along with width and height, so 8x8x2 is followed by 4x4x1, 2x2x1 and 1x1x1.
  // levels must already be the real count, not 0.
  RecordVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : usage_(usage), pool_(pool) {
    for (UINT i = 0; i < levels; ++i) {
      levels_.push_back(std::make_shared<Store>(format, w, h, d));
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
      d = std::max(1u, d / 2);
    }
  }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override {
    if (level >= levels_.size() || desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = LevelDesc(level);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override {
    if (volume == nullptr) return D3DERR_INVALIDCALL;
    *volume = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    *volume = new RecordVolume(levels_[level], LevelDesc(level), PoolLockable(pool_, usage_), this);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return LockVolume(*levels_[level], PoolLockable(pool_, usage_), usage_, locked, box, flags);
  }
  HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) override {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return UnlockStore(*levels_[level]);
  }

  D3DVOLUME_DESC LevelDesc(UINT level) const {
    const Store& s = *levels_[level];
    return D3DVOLUME_DESC{s.format, D3DRTYPE_VOLUME, usage_, pool_, s.width, s.height, s.depth};
  }
  Store& Level(UINT level) { return *levels_[level]; }
  UINT Levels() const { return static_cast<UINT>(levels_.size()); }
  D3DPOOL Pool() const { return pool_; }

 private:
  DWORD usage_;
  D3DPOOL pool_;
  std::vector<std::shared_ptr<Store>> levels_;
};

// ---- Buffers, declarations, shaders -----------------------------------------------------------
template <class Interface, class Desc, D3DRESOURCETYPE Kind>
class RecordBuffer final : public Counted<Interface> {
 public:
  RecordBuffer(UINT length, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool)
      : bytes(length), usage_(usage), extra_(fvfOrFormat), pool_(pool) {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return Kind; }
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    if (data == nullptr || locked) return D3DERR_INVALIDCALL;
    // A size of 0 means up to the end and is not checked further. Otherwise the size is compared
    // with what is left after offset, so no sum can wrap: in a buffer of 100 bytes, offset 60 with
    // size 50 is refused because 50 is more than 40.
    if (offset > bytes.size() || (size != 0 && size > bytes.size() - offset)) return D3DERR_INVALIDCALL;
    // The discard and no-overwrite flags are only for dynamic buffers. Where they are allowed they
    // change nothing here: the pointer leads to the current bytes.
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0 && (usage_ & D3DUSAGE_DYNAMIC) == 0)
      return D3DERR_INVALIDCALL;
    locked = true;
    *data = bytes.data() + offset;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(Desc* desc) override {
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    // The two descriptions put their fields in a different order: an index buffer has its format
    // first, a vertex buffer has an unknown format first and its vertex format last.
    if constexpr (Kind == D3DRTYPE_VERTEXBUFFER) {
      *desc = Desc{D3DFMT_UNKNOWN, Kind, usage_, pool_, static_cast<UINT>(bytes.size()), extra_};
    } else {
      *desc = Desc{extra_, Kind, usage_, pool_, static_cast<UINT>(bytes.size())};
    }
    return D3D_OK;
  }
  D3DFORMAT IndexFormat() const { return extra_; }

  RecordBytes bytes;
  // Public because the draw methods look at it: a draw that would read a buffer still locked is
  // refused.
  bool locked = false;

 private:
  DWORD usage_;
  // The vertex format of a vertex buffer or the index format of an index buffer. IndexFormat only
  // makes sense on the latter.
  DWORD extra_;
  D3DPOOL pool_;
};
using RecordVertexBuffer = RecordBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC, D3DRTYPE_VERTEXBUFFER>;
using RecordIndexBuffer = RecordBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC, D3DRTYPE_INDEXBUFFER>;

class RecordDeclaration final : public Counted<IDirect3DVertexDeclaration9> {
 public:
  // The list comes without the end marker, which CreateVertexDeclaration stops at. GetDeclaration
  // puts it back.
  explicit RecordDeclaration(std::vector<D3DVERTEXELEMENT9> elements) : elements(std::move(elements)) {}
  HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) override {
    if (count == nullptr) return D3DERR_INVALIDCALL;
    // The count includes the end marker, so a declaration of 3 elements reports 4. Calling with
    // out null gives just the count, from which the caller sizes an array for the second call.
    const UINT total = static_cast<UINT>(elements.size()) + 1;
    if (out != nullptr) {
      std::copy(elements.begin(), elements.end(), out);
      out[elements.size()] = D3DDECL_END;
    }
    *count = total;
    return D3D_OK;
  }
  std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
};

template <class Interface>
class RecordShader final : public Counted<Interface> {
 public:
  // The parameter has the same name as the member and has been moved from by the time the body
  // runs, so this-> is needed to parse the stored words and not an empty vector.
  explicit RecordShader(std::vector<DWORD> code) : code(std::move(code)) {
    token = ParseShaderToken(this->code.data(), &stage, &group, &index);
  }
  std::vector<DWORD> code;
  // Whether the code is a shader token, and what it names.
  bool token = false;
  // Draw reads these only when token is true: stage is 0 for a vertex and 1 for a pixel shader,
  // and group with index picks the functor.
  UINT stage = 0, group = 0, index = 0;
};

// ---- Vertex reading -------------------------------------------------------------------------
// Where each input of a vertex lies within its stride (-1: absent).
struct Layout {
  int position = -1;
  bool transformed = false;  // x, y, z, rhw in screen space
  int normal = -1;
  int diffuse = -1;
  int specular = -1;
  // One byte offset for each texture coordinate set, or -1 for a set the vertex does not have,
  // which Fetch skips and so leaves at 0.
  int tex[8];
  int texSize[8];
  BYTE diffuseType = D3DDECLTYPE_D3DCOLOR;
  BYTE specularType = D3DDECLTYPE_D3DCOLOR;
  BYTE texType[8];
  // The bytes of a vertex the layout reaches. Draw refuses a stride below it, so that reading the
  // last vertex cannot run past the data. Gaps and fields that are not mapped count as well.
  UINT size = 0;
  Layout() {
    std::fill(std::begin(tex), std::end(tex), -1);
    std::fill(std::begin(texSize), std::end(texSize), 2);
    std::fill(std::begin(texType), std::end(texType), D3DDECLTYPE_FLOAT2);
  }
};

// False for formats the reader does not know.
bool LayoutFromFvf(DWORD fvf, Layout& layout) {
  // The running offset. A vertex format code only says which fields are present; their order is
  // fixed, so each one found moves the offset on. Untransformed position, diffuse and one set of
  // two floats give position 0, diffuse 12, set 0 at 16 and a size of 24.
  UINT at = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == D3DFVF_XYZ) {
    layout.position = 0;
    at = 12;
  } else if (position == D3DFVF_XYZRHW) {
    layout.position = 0;
    layout.transformed = true;
    at = 16;
  } else {
    return false;
  }
  if ((fvf & D3DFVF_NORMAL) != 0) {
    layout.normal = static_cast<int>(at);
    at += 12;
  }
  // The size in the vertex is stepped over so that later fields land right, but it is not read: on
  // the fixed path the vertex's pointSize stays 0 and the render state decides.
  if ((fvf & D3DFVF_PSIZE) != 0) at += 4;
  if ((fvf & D3DFVF_DIFFUSE) != 0) {
    layout.diffuse = static_cast<int>(at);
    at += 4;
  }
  if ((fvf & D3DFVF_SPECULAR) != 0) {
    layout.specular = static_cast<int>(at);
    at += 4;
  }
  const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The field in the code can say more than 8, while the layout's arrays have eight entries.
  if (sets > 8) return false;
  for (UINT i = 0; i < sets; ++i) {
    static constexpr int kFloats[4] = {2, 3, 4, 1};
    // Two bits for each set, from bit 16 up, say how many floats it has, in an order of their own:
    // 0 is two floats, 1 is three, 2 is four and 3 is one. A code without these bits therefore has
    // ordinary two-float coordinates.
    const int floats = kFloats[(fvf >> (16 + 2 * i)) & 3];
    layout.tex[i] = static_cast<int>(at);
    layout.texSize[i] = floats;
    // The four float types have consecutive values, so three floats become D3DDECLTYPE_FLOAT1 + 2,
    // which is D3DDECLTYPE_FLOAT3.
    layout.texType[i] = static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + floats - 1);
    at += static_cast<UINT>(floats) * 4;
  }
  layout.size = at;
  return true;
}

// The bytes an element takes, or 0 for a type not known here. CreateVertexDeclaration refuses a
// type of size 0. Types 9 to 16 have a size, so they count towards the vertex, but DecodeElement
// does not convert them and gives its default values.
UINT DeclTypeSize(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N: return 4;
    case D3DDECLTYPE_SHORT4: return 8;
    case 9:             // two normalised shorts
    case 11:            // two normalised unsigned shorts
    case 13:            // three unsigned 10-bit values
    case 14:            // three normalised signed 10-bit values
    case 15: return 4;  // two half floats
    case 10:            // four normalised shorts
    case 12:            // four normalised unsigned shorts
    case 16: return 8;  // four half floats
    default: return 0;
  }
}

void LayoutFromDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements, Layout& layout) {
  for (const D3DVERTEXELEMENT9& e : elements) {
    // Only stream 0 is kept by SetStreamSource, so elements of other streams have no data to read
    // and take no part in the size.
    if (e.Stream != 0) continue;
    // Elements may come in any order and leave gaps, so the size is the furthest end and not a
    // sum: three floats at 0 and a colour at 12 give 16. It is taken before the usage is looked
    // at, so elements nobody reads still count.
    layout.size = std::max(layout.size, static_cast<UINT>(e.Offset) + DeclTypeSize(e.Type));
    // A declaration without either position usage leaves the offset at -1. Draw accepts that only
    // with a vertex shader bound, since Fetch has to read a position.
    if ((e.Usage == D3DDECLUSAGE_POSITION || e.Usage == D3DDECLUSAGE_POSITIONT) && e.UsageIndex == 0) {
      layout.position = e.Offset;
      layout.transformed = e.Usage == D3DDECLUSAGE_POSITIONT;
    } else if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0 && e.Type == D3DDECLTYPE_FLOAT3) {
      layout.normal = e.Offset;
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) {
      layout.diffuse = e.Offset;
      layout.diffuseType = e.Type;
    } else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1) {
      layout.specular = e.Offset;
      layout.specularType = e.Type;
    } else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) {
      layout.tex[e.UsageIndex] = e.Offset;
      layout.texType[e.UsageIndex] = e.Type;
    }
  }
}

// Copied byte by byte because a field may lie at any offset in the vertex, so the address need not
// be aligned for a float.
float LoadFloat(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// The two byte formats differ in order. D3DDECLTYPE_UBYTE4N has red in its first byte, while a
// D3DCOLOR is one 32-bit number with alpha at the top and so has blue first in memory on this
// little-endian platform. Any type besides the two tested here is read as a D3DCOLOR.
d3d9raster::Colour LoadColour(const std::uint8_t* p, BYTE type) {
  if (type == D3DDECLTYPE_FLOAT4) return {LoadFloat(p), LoadFloat(p + 4), LoadFloat(p + 8), LoadFloat(p + 12)};
  if (type == D3DDECLTYPE_UBYTE4N) return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  std::uint32_t argb;
  std::memcpy(&argb, p, 4);
  return d3d9raster::FromArgb(argb);
}

using Matrix = D3DMATRIX;

// Matrices here work on row vectors, so the product applies a first and b second: world, view and
// projection are multiplied in that order. The result has to start as zeros because the loop adds
// into it.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
  return out;
}

Matrix Identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

// ---- Shader functors ------------------------------------------------------------------------

// A shader register file: registers never set read as zero.
template <class T, int Width>
const T* ShaderRegister(const std::vector<T>& store, UINT reg) {
  // A register is Width values long, and the store reaches only as far as the highest register set
  // so far. Register 3 of width 4 starts at 12 and needs 16 values; with fewer the zeros are
  // returned. The pointer into the store lasts until a later constant call makes it grow.
  static const T kZero[4] = {};
  const std::size_t at = static_cast<std::size_t>(reg) * Width;
  return at + Width <= store.size() ? store.data() + at : kZero;
}

// Stream 0's elements: the bound declaration's, or those the FVF implies.
std::vector<D3DVERTEXELEMENT9> ElementsOf(IDirect3DVertexDeclaration9* declaration, const Layout& layout) {
  // Gives a functor one way to look up inputs, however the vertex was described. With a
  // declaration the elements are copied as they are; otherwise the offsets that LayoutFromFvf
  // found are turned back into elements, and those at -1 are left out.
  std::vector<D3DVERTEXELEMENT9> elements;
  if (declaration != nullptr) {
    for (const D3DVERTEXELEMENT9& e : static_cast<RecordDeclaration*>(declaration)->elements)
      if (e.Stream == 0) elements.push_back(e);
    return elements;
  }
  auto add = [&](int offset, BYTE type, BYTE usage, BYTE index) {
    if (offset >= 0) elements.push_back({0, static_cast<WORD>(offset), type, 0, usage, index});
  };
  add(layout.position, layout.transformed ? D3DDECLTYPE_FLOAT4 : D3DDECLTYPE_FLOAT3,
      layout.transformed ? D3DDECLUSAGE_POSITIONT : D3DDECLUSAGE_POSITION, 0);
  add(layout.normal, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  add(layout.diffuse, layout.diffuseType, D3DDECLUSAGE_COLOR, 0);
  add(layout.specular, layout.specularType, D3DDECLUSAGE_COLOR, 1);
  for (int t = 0; t < 8; ++t) add(layout.tex[t], layout.texType[t], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t));
  return elements;
}

bool DecodeElement(const D3DVERTEXELEMENT9& e, const std::uint8_t* p, UINT stride, float out[4]) {
  // Components an element lacks keep these defaults, so a two-float coordinate arrives as (u, v,
  // 0, 1). They also stand when the function returns false.
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
  const UINT size = DeclTypeSize(e.Type);
  // An element that would reach beyond the stride is refused, so decoding the last vertex cannot
  // read past the end of the vertex data.
  if (size == 0 || static_cast<UINT>(e.Offset) + size > stride) return false;
  const std::uint8_t* at = p + e.Offset;
  switch (e.Type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4:
      // The float types have the values 0 to 3, one less than their number of floats, so the type
      // itself is the last index to read: three floats have the value 2 and fill 0, 1 and 2.
      for (UINT i = 0; i <= e.Type; ++i) out[i] = LoadFloat(at + 4 * i);
      return true;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N: {
      const d3d9raster::Colour c = LoadColour(at, e.Type);
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = c.a;
      return true;
    }
    // Plain bytes stay whole numbers, so 255 arrives as 255.0 and not as 1.0, unlike the
    // normalised kind above.
    case D3DDECLTYPE_UBYTE4:
      for (int i = 0; i < 4; ++i) out[i] = at[i];
      return true;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
      // Signed 16-bit values, also passed on unscaled. Two of them leave the last two components
      // at 0 and 1.
      for (UINT i = 0; i < (e.Type == D3DDECLTYPE_SHORT2 ? 2u : 4u); ++i) {
        std::int16_t v;
        std::memcpy(&v, at + 2 * i, 2);
        out[i] = v;
      }
      return true;
    default: return false;
  }
}

class ShaderVertex final : public VertexInput {
 public:
  // Keeps a reference to the list and not a copy, so the list must outlive it. stride, bytes and
  // vertexId come from the base class, and Rasterise sets them before the functor reads anything.
  explicit ShaderVertex(const std::vector<D3DVERTEXELEMENT9>& elements) : elements_(elements) {}
  bool Element(BYTE usage, BYTE index, float out[4]) const override {
    for (const D3DVERTEXELEMENT9& e : elements_) {
      // A functor that asks for the position also gets an element meant for screen space, so it
      // need not know which of the two the vertex carries. The first element that fits wins.
      const bool position = usage == D3DDECLUSAGE_POSITION && e.Usage == D3DDECLUSAGE_POSITIONT;
      if ((e.Usage == usage || position) && e.UsageIndex == index) return DecodeElement(e, bytes, stride, out);
    }
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    return false;
  }
  // Constant store 0 belongs to the vertex stage and store 1 to the pixel stage, as in SetFloats.
  // They are read at the moment of the call from the shared record.
  const float* Float(UINT reg) const override { return ShaderRegister<float, 4>(g_record.floatConstants[0], reg); }
  const std::int32_t* Int(UINT reg) const override { return ShaderRegister<std::int32_t, 4>(g_record.intConstants[0], reg); }
  bool Bool(UINT reg) const override { return *ShaderRegister<std::int32_t, 1>(g_record.boolConstants[0], reg) != 0; }

 private:
  const std::vector<D3DVERTEXELEMENT9>& elements_;
};

// The pixel functor's view of one pixel. While gathering, Sample notes its
// coordinates (and samples the most detailed level); otherwise call k takes
// its level of detail from gradient k.
class ShaderPixel final : public PixelInput {
 public:
  // Refers to the pipeline and does not copy it. Rasterise makes the object after the textures are
  // filled in, and both live until the draw is over.
  ShaderPixel(const d3d9raster::Pipeline& pipeline) : pipeline_(pipeline) {}
  // Starts a run that only learns coordinates. The list is the caller's and is emptied, not
  // replaced, so its memory serves one pixel after another.
  void Gather(std::vector<float>* calls) {
    gathering_ = calls;
    calls->clear();
  }
  // Starts the run that counts. Setting the call number to 0 lines up the first Sample with the
  // first gradient; without this the calls of the previous pixel would shift them. Null gradients
  // mean that each sample is taken without a known change.
  void Use(const std::vector<float>* gradients) {
    gathering_ = nullptr;
    gradients_ = gradients;
    call_ = 0;
  }
  void Fill(const d3d9raster::PixelInput& in, int px, int py, bool clockwise) {
    x = static_cast<float>(px);
    y = static_cast<float>(py);
    // Fill writes into members of the base class, which the functor reads directly. Each run needs
    // its own Fill, since the neighbour runs overwrite the same members.
    depth = in.z;
    frontFacing = clockwise;
    const d3d9raster::Colour* colours[2] = {&in.diffuse, &in.specular};
    float* outs[2] = {diffuse, specular};
    for (int i = 0; i < 2; ++i) {
      outs[i][0] = colours[i]->r;
      outs[i][1] = colours[i]->g;
      outs[i][2] = colours[i]->b;
      outs[i][3] = colours[i]->a;
    }
    for (int t = 0; t < 8; ++t) std::copy(in.tex[t], in.tex[t] + 4, tex[t]);
  }
  void Sample(UINT sampler, float u, float v, float out[4]) const override {
    const float* gradient = nullptr;
    if (gathering_ != nullptr) {
      gathering_->push_back(u);
      gathering_->push_back(v);
    } else if (gradients_ != nullptr) {
      // Calls are matched by order, so the functor should sample in the same sequence at a pixel
      // and at its neighbours. Four floats belong to each call: the change of u and v to the
      // right, then downwards. Call 1 reads floats 4 to 7. A call beyond those gathered gets no
      // gradient.
      const std::size_t k = call_++;
      if ((k + 1) * 4 <= gradients_->size()) gradient = gradients_->data() + k * 4;
    }
    // What a sampler without a texture gives: opaque black. A sampler number out of range gives
    // the same.
    d3d9raster::Colour c{0, 0, 0, 1};
    if (sampler < d3d9raster::Pipeline::kSamplers && pipeline_.textures[sampler] != nullptr) {
      c = d3d9raster::SampleLevels(pipeline_.textures[sampler], std::max(1, pipeline_.levels[sampler]),
                                   pipeline_.samplerStates[sampler], u, v, gradient);
    }
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
  }
  const float* Float(UINT reg) const override { return ShaderRegister<float, 4>(g_record.floatConstants[1], reg); }
  const std::int32_t* Int(UINT reg) const override { return ShaderRegister<std::int32_t, 4>(g_record.intConstants[1], reg); }
  bool Bool(UINT reg) const override { return *ShaderRegister<std::int32_t, 1>(g_record.boolConstants[1], reg) != 0; }

 private:
  const d3d9raster::Pipeline& pipeline_;
  std::vector<float>* gathering_ = nullptr;
  const std::vector<float>* gradients_ = nullptr;
  // Mutable because Sample is const in the interface but still has to count its calls.
  mutable std::size_t call_ = 0;
};

// ---- The device ----------------------------------------------------------------------------
constexpr int kSamplerSlots = 21;  // 16 pixel samplers, then the displacement and four vertex samplers

// Turns a sampler number into an index of textures_ and samplers_. Numbers 0 to 15 stay as they
// are, D3DDMAPSAMPLER becomes 16 and the four vertex samplers become 17 to 20. Anything else gives
// -1, which the callers refuse.
int SamplerSlot(DWORD sampler) {
  if (sampler < 16) return static_cast<int>(sampler);
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER0 + 3)
    return 16 + static_cast<int>(sampler - D3DDMAPSAMPLER);
  return -1;
}

// What presenting needs, held jointly by the device and its swap chain, since a caller can keep
// the swap chain after the device is gone. epoch is the loss count at the time the device was
// made, and window is where a present goes when the call names none.
struct DeviceShared {
  std::uint64_t epoch = 0;
  bool inScene = false;
  D3DSWAPEFFECT swapEffect = D3DSWAPEFFECT_COPY;
  HWND window = nullptr;
  // Owned by the swap chain, which lives as long as anything can present.
  RecordSurface* backBuffer = nullptr;
};

// What each window last showed: a present may cover only part of it.
std::mutex g_frameMutex;
// The window's client area as 0x00RRGGBB pixels, rows packed without padding. It stays between
// presents so that a partial one leaves the rest as it was.
struct WindowFrame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
};
// Guarded by g_frameMutex. Entries are made at a window's first present, and Register drops them
// all.
std::map<host::WindowId, WindowFrame> g_frames;

// Shows the back buffer's source rectangle in the destination rectangle of
// the window's client area (nearest pixel when the sizes differ) and hands
// the client area to the host, which counts and captures it as a frame.
void ShowFrame(RecordSurface* back, const RECT* source, const RECT* dest, HWND window) {
  // None of the early returns in this function reaches the caller: PresentOn has already counted
  // the present and reports success whether or not there was a window to show it in.
  if (back == nullptr || window == nullptr) return;
  const auto info = window::GetWindowInfo(window);
  if (!info || info->hostWindow == host::kNoWindow) return;
  const std::int32_t clientWidth = info->clientRect.right - info->clientRect.left;
  const std::int32_t clientHeight = info->clientRect.bottom - info->clientRect.top;
  if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > host::kMaxSurfaceSide ||
      clientHeight > host::kMaxSurfaceSide)
    return;
  const D3DSURFACE_DESC& d = back->Desc();
  const RECT from = source != nullptr ? *source : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
  const RECT to = dest != nullptr ? *dest : RECT{0, 0, clientWidth, clientHeight};
  // The source rectangle has to lie wholly inside the back buffer. The destination only has to be
  // non-empty, as the parts outside the client area are cut off below.
  if (from.left < 0 || from.top < 0 || from.right > static_cast<LONG>(d.Width) ||
      from.bottom > static_cast<LONG>(d.Height) || from.left >= from.right || from.top >= from.bottom ||
      to.left >= to.right || to.top >= to.bottom)
    return;
  const Store& store = back->Storage();
  const UINT bpp = fmt::BytesPerPixel(store.format);
  std::lock_guard lock(g_frameMutex);
  WindowFrame& frame = g_frames[info->hostWindow];
  // A new or resized window starts from black, so whatever this present does not cover shows black
  // and not pixels laid out for the old width.
  if (frame.width != clientWidth || frame.height != clientHeight) {
    frame.width = clientWidth;
    frame.height = clientHeight;
    frame.pixels.assign(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight), 0);
  }
  const std::int64_t sw = from.right - from.left, sh = from.bottom - from.top;
  const std::int64_t dw = to.right - to.left, dh = to.bottom - to.top;
  // Each window pixel shows the back-buffer pixel under its centre; the
  // columns' source offsets are worked out once for the frame.
  const LONG left = std::max<LONG>(0, to.left), right = std::min<LONG>(clientWidth, to.right);
  std::vector<std::size_t> columns;
  for (LONG x = left; x < right; ++x) {
    // (2i + 1) / 2 is the centre of destination column i, kept in whole numbers. Shrinking 4
    // columns to 2 reads columns 1 and 3; widening 2 to 4 reads 0, 0, 1, 1. Counting from to.left,
    // not from the clipped left edge, keeps the picture in place when its left part is cut off.
    // The products are 64-bit so that large sizes do not overflow.
    const std::int64_t sx = from.left + (2 * (x - to.left) + 1) * sw / (2 * dw);
    columns.push_back(static_cast<std::size_t>(sx * bpp));
  }
  for (LONG y = std::max<LONG>(0, to.top); y < std::min<LONG>(clientHeight, to.bottom); ++y) {
    const std::int64_t sy = from.top + (2 * (y - to.top) + 1) * sh / (2 * dh);
    const std::uint8_t* row = store.bytes.data() + static_cast<std::size_t>(sy) * store.rowPitch;
    std::uint32_t* line = frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(clientWidth);
    // The format is settled once for a row and not for each pixel. The mask drops the top byte, so
    // the alpha of the back buffer does not reach the host.
    fmt::WithFormat(store.format, [&](auto format) {
      for (LONG x = left; x < right; ++x)
        line[x] = fmt::Read(format, row + columns[static_cast<std::size_t>(x - left)]) & 0x00FFFFFFu;
    });
  }
  // Called with the lock still held, because the view points straight into frame.pixels, which
  // another present to the same window could otherwise change or reallocate meanwhile.
  host::CurrentHost().Present(info->hostWindow,
                              host::FrameView{frame.pixels.data(), frame.width, frame.height, frame.width * 4});
}

// Take a device made at epoch 0. LoseDevices raises the count to 1 and sets the flag, so the
// device is lost; after RestoreDevices the flag is clear, but 0 is below 1, so it needs a reset. A
// device made then starts at epoch 1 and is fine.
HRESULT LossState(const DeviceShared& shared) {
  if (g_lostNow) return D3DERR_DEVICELOST;
  if (shared.epoch < g_lossEpoch) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

// The common path of the device's and the swap chain's Present. A present inside a scene is an
// invalid call. Both kinds of loss come back as D3DERR_DEVICELOST; only TestCooperativeLevel tells
// them apart. Just the presents that pass these checks are counted.
HRESULT PresentOn(DeviceShared& shared, const RECT* source, const RECT* dest, HWND window) {
  Note("Present");
  if (shared.inScene) return D3DERR_INVALIDCALL;
  if (LossState(shared) != D3D_OK) return D3DERR_DEVICELOST;
  ++g_record.presents;
  ShowFrame(shared.backBuffer, source, dest, window != nullptr ? window : shared.window);
  g_journal.Presented(g_options.keepJournal);
  return D3D_OK;
}

class RecordSwapChain final : public Counted<IDirect3DSwapChain9> {
 public:
  // Takes over the reference the back buffer was made with instead of adding one, and gives it
  // back in its destructor. Whoever calls this must not release that reference as well.
  RecordSwapChain(std::shared_ptr<DeviceShared> shared, RecordSurface* backBuffer)
      : shared_(std::move(shared)), backBuffer_(backBuffer) {}
  ~RecordSwapChain() override { backBuffer_->Release(); }
  HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window, const void*, DWORD) override {
    return PresentOn(*shared_, source, dest, window);
  }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, UINT, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return D3D_OK;
  }
  RecordSurface* BackBuffer() { return backBuffer_; }

 private:
  std::shared_ptr<DeviceShared> shared_;
  RecordSurface* backBuffer_;
};

class RecordDevice final : public Counted<IDirect3DDevice9Ex> {
 public:
  // The parameters must be those RecordDirect3D::Make has checked and completed: sizes and formats
  // are used here as they stand. Noting the current loss count makes the device count as good
  // until the next loss.
  RecordDevice(const D3DPRESENT_PARAMETERS& parameters, bool extended) : extended_(extended) {
    shared_->epoch = g_lossEpoch;
    shared_->swapEffect = parameters.SwapEffect;
    const bool lockable = (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    const D3DSURFACE_DESC desc{parameters.BackBufferFormat, D3DRTYPE_SURFACE,
                               D3DUSAGE_RENDERTARGET,       D3DPOOL_DEFAULT,
                               parameters.MultiSampleType,  parameters.MultiSampleQuality,
                               parameters.BackBufferWidth,  parameters.BackBufferHeight};
    auto* backBuffer =
        new RecordSurface(std::make_shared<Store>(parameters.BackBufferFormat, parameters.BackBufferWidth,
                                                  parameters.BackBufferHeight, 1),
                          desc, lockable, nullptr);
    swapChain_ = new RecordSwapChain(shared_, backBuffer);
    // A bare pointer, kept alive by the swap chain. It stays good because a present comes either
    // through the chain itself or through the device, which holds the chain.
    shared_->backBuffer = backBuffer;
    shared_->window = parameters.hDeviceWindow;
    // The device's own reference as render target 0, on top of the swap chain's. When another
    // target replaces it, the back buffer therefore lives on.
    Hold(renderTargets_[0], static_cast<IDirect3DSurface9*>(backBuffer));
    if (parameters.EnableAutoDepthStencil != 0) {
      const D3DSURFACE_DESC depthDesc{parameters.AutoDepthStencilFormat,
                                      D3DRTYPE_SURFACE,
                                      D3DUSAGE_DEPTHSTENCIL,
                                      D3DPOOL_DEFAULT,
                                      parameters.MultiSampleType,
                                      0,
                                      parameters.BackBufferWidth,
                                      parameters.BackBufferHeight};
      // The reference from new becomes the device's directly, so Hold is not used here; it would
      // add a second one that nothing gives back. The surface is not lockable.
      depth_ = new RecordSurface(std::make_shared<Store>(parameters.AutoDepthStencilFormat, parameters.BackBufferWidth,
                                                         parameters.BackBufferHeight, 1),
                                 depthDesc, false, nullptr);
    }
    ResetStates(parameters.EnableAutoDepthStencil != 0);
    viewport_ = D3DVIEWPORT9{0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0, 1};
    scissor_ =
        RECT{0, 0, static_cast<LONG>(parameters.BackBufferWidth), static_cast<LONG>(parameters.BackBufferHeight)};
  }

  ~RecordDevice() override {
    // Putting null into a slot gives back its reference. The swap chain goes last and may survive
    // if a caller still holds it, taking the back buffer and the shared state with it.
    for (auto*& target : renderTargets_) Hold(target, static_cast<IDirect3DSurface9*>(nullptr));
    if (depth_ != nullptr) depth_->Release();
    for (auto*& texture : textures_) Hold(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    Hold(stream_, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Hold(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    Hold(declaration_, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    Hold(vertexShader_, static_cast<IDirect3DVertexShader9*>(nullptr));
    Hold(pixelShader_, static_cast<IDirect3DPixelShader9*>(nullptr));
    swapChain_->Release();
  }

  // -- Device and swap chain
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return LossState(*shared_); }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override {
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = g_options.caps;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override {
    if (swapChain == nullptr) return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    swapChain_->AddRef();
    *swapChain = swapChain_;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, UINT type, IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return swapChain_->GetBackBuffer(index, type, surface);
  }
  HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window, const void*) override {
    return PresentOn(*shared_, source, dest, window);
  }
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enable) override {
    Note("SetDialogBoxMode " + std::to_string(enable));
    return D3D_OK;
  }
  // The number is only stored for GetMaximumFrameLatency to return. A device made through plain
  // CreateDevice refuses it.
  HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT frames) override {
    Note("SetMaximumFrameLatency " + std::to_string(frames));
    if (!extended_) return D3DERR_INVALIDCALL;
    latency_ = frames;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* frames) override {
    if (frames == nullptr) return D3DERR_INVALIDCALL;
    *frames = latency_;
    return D3D_OK;
  }

  // -- Resources
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) override {
    Note("CreateTexture " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(format) +
         " pool " + std::to_string(pool));
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // A device made through CreateDeviceEx has no managed pool, as in Direct3D 9Ex. The other
    // create methods that take a pool and allow the managed one test the same.
    if (extended_ && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // Runs before anything is allocated, so the size is known to be within the caps when the
    // stores are made. A level count of 0 asks for the full chain: 256x64 gets 9 levels.
    const HRESULT hr = CheckTexture(width, height, 1, levels, usage, format, pool, D3DRTYPE_TEXTURE);
    if (FAILED(hr)) return hr;
    *texture = new RecordTexture(width, height, levels == 0 ? FullChain(width, height) : levels, usage, format, pool);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                HANDLE*) override {
    Note("CreateVolumeTexture " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth));
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // A zero depth is caught here because CheckTexture tests only width and height for zero.
    // Volumes cannot be drawn to.
    if (depth == 0 || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) return D3DERR_INVALIDCALL;
    if (extended_ && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    const HRESULT hr = CheckTexture(width, height, depth, levels, usage, format, pool, D3DRTYPE_VOLUMETEXTURE);
    if (FAILED(hr)) return hr;
    *texture = new RecordVolumeTexture(width, height, depth, levels == 0 ? FullChain(width, height, depth) : levels,
                                       usage, format, pool);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** texture, HANDLE*) override {
    Note("CreateCubeTexture " + std::to_string(edge) + " " + std::to_string(format) + " pool " + std::to_string(pool));
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (extended_ && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    const HRESULT hr = CheckTexture(edge, edge, 1, levels, usage, format, pool, D3DRTYPE_CUBETEXTURE);
    if (FAILED(hr)) return hr;
    *texture = new RecordCubeTexture(edge, levels == 0 ? FullChain(edge, edge) : levels, usage, format, pool);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** buffer, HANDLE*) override {
    Note("CreateVertexBuffer " + std::to_string(length));
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Arguments that make no sense are reported as an invalid call before the length is compared
    // with the limit, which is reported as a lack of video memory.
    if (length == 0 || pool == D3DPOOL_SCRATCH || (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC) != 0) ||
        (extended_ && pool == D3DPOOL_MANAGED))
      return D3DERR_INVALIDCALL;
    if (length > kMaxBufferBytes) return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new RecordVertexBuffer(length, usage, fvf, pool);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** buffer, HANDLE*) override {
    Note("CreateIndexBuffer " + std::to_string(length));
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) || pool == D3DPOOL_SCRATCH ||
        (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC) != 0) || (extended_ && pool == D3DPOOL_MANAGED))
      return D3DERR_INVALIDCALL;
    if (length > kMaxBufferBytes) return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new RecordIndexBuffer(length, usage, format, pool);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                               IDirect3DSurface9** surface, HANDLE*) override {
    Note("CreateRenderTarget " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(format));
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // A multisampled target cannot also be lockable. The format must be listed in the options with
    // the render target usage for surfaces.
    if (width == 0 || height == 0 || width > kMaxSurfaceEdge || height > kMaxSurfaceEdge ||
        !Supports(format, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE) || multiSample > g_options.maxMultiSample ||
        (lockable != 0 && multiSample != 0))
      return D3DERR_INVALIDCALL;
    *surface =
        MakeSurface(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality, lockable != 0);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL,
                                                      IDirect3DSurface9** surface, HANDLE*) override {
    Note("CreateDepthStencilSurface " + std::to_string(width) + "x" + std::to_string(height) + " " +
         std::to_string(format));
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Of the depth formats only D3DFMT_D16_LOCKABLE yields a surface that LockRect accepts; the
    // others can be cleared, drawn with and read back through ReadStencil, but not locked.
    if (width == 0 || height == 0 || width > kMaxSurfaceEdge || height > kMaxSurfaceEdge ||
        !fmt::IsDepthFormat(format) || !Supports(format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE) ||
        multiSample > g_options.maxMultiSample)
      return D3DERR_INVALIDCALL;
    *surface = MakeSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality,
                           format == D3DFMT_D16_LOCKABLE);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** surface, HANDLE*) override {
    Note("CreateOffscreenPlainSurface " + std::to_string(width) + "x" + std::to_string(height) + " " +
         std::to_string(format) + " pool " + std::to_string(pool));
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || pool == D3DPOOL_MANAGED || !fmt::IsKnown(format) || fmt::IsDepthFormat(format))
      return D3DERR_INVALIDCALL;
    // The option takes effect only after the arguments have passed, so an invalid call neither
    // counts as a refusal nor wakes a test that waits for one.
    if (g_options.failOffscreenPlainSurfaces) {
      Refusals().Add();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    // Here a surface that is too large reports a lack of memory, while render targets and depth
    // surfaces beyond the same limit report an invalid call.
    if (width > kMaxSurfaceEdge || height > kMaxSurfaceEdge) return D3DERR_OUTOFVIDEOMEMORY;
    // Plain surfaces lock in every pool.
    *surface = MakeSurface(width, height, format, 0, pool, D3DMULTISAMPLE_NONE, 0, true);
    return D3D_OK;
  }

  // -- Copies
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const POINT* destPoint) override {
    Note("UpdateSurface");
    if (source == nullptr || dest == nullptr) return D3DERR_INVALIDCALL;
    RecordSurface* src = AsSurface(source);
    RecordSurface* dst = AsSurface(dest);
    const D3DSURFACE_DESC& sd = src->Desc();
    const D3DSURFACE_DESC& dd = dst->Desc();
    // Moves pixels from system memory to the default pool only, without converting: the formats
    // must match, and neither image may be locked.
    if (sd.Pool != D3DPOOL_SYSTEMMEM || dd.Pool != D3DPOOL_DEFAULT || sd.Format != dd.Format ||
        fmt::IsDepthFormat(sd.Format) || dd.MultiSampleType != 0 || src->Storage().locked || dst->Storage().locked)
      return D3DERR_INVALIDCALL;
    RECT r =
        sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    const POINT at = destPoint != nullptr ? *destPoint : POINT{0, 0};
    if (!WithinSurface(r, sd) || at.x < 0 || at.y < 0) return D3DERR_INVALIDCALL;
    // The copy never stretches, so the destination rectangle is the source's size placed at
    // destPoint. It must fit as a whole and is not clipped: 64 columns placed at x = 200 in a
    // surface 256 wide would end at 264 and are refused.
    const RECT to{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
    if (!WithinSurface(to, dd)) return D3DERR_INVALIDCALL;
    CopyRect(src->Storage(), r, dst->Storage(), to);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override {
    Note("UpdateTexture");
    // Comparing the types comes before the casts below, which do not check and rely on both
    // textures being of the same kind.
    if (source == nullptr || dest == nullptr || source->GetType() != dest->GetType()) return D3DERR_INVALIDCALL;
    if (source->GetType() == D3DRTYPE_TEXTURE)
      return UpdateLevels(static_cast<RecordTexture*>(source), static_cast<RecordTexture*>(dest));
    if (source->GetType() == D3DRTYPE_VOLUMETEXTURE)
      return UpdateLevels(static_cast<RecordVolumeTexture*>(source), static_cast<RecordVolumeTexture*>(dest));
    if (source->GetType() == D3DRTYPE_CUBETEXTURE)
      return UpdateCube(static_cast<RecordCubeTexture*>(source), static_cast<RecordCubeTexture*>(dest));
    return D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override {
    Note("GetRenderTargetData");
    if (renderTarget == nullptr || dest == nullptr) return D3DERR_INVALIDCALL;
    RecordSurface* src = AsSurface(renderTarget);
    RecordSurface* dst = AsSurface(dest);
    const D3DSURFACE_DESC& sd = src->Desc();
    const D3DSURFACE_DESC& dd = dst->Desc();
    if (!src->IsRenderTarget() || sd.Pool != D3DPOOL_DEFAULT || sd.MultiSampleType != 0 ||
        dd.Pool != D3DPOOL_SYSTEMMEM || sd.Format != dd.Format || sd.Width != dd.Width || sd.Height != dd.Height ||
        dst->Storage().locked)
      return D3DERR_INVALIDCALL;
    // Copying all bytes at once is right only because format, width and height were found equal,
    // which makes the pitches equal too.
    dst->Storage().bytes = src->Storage().bytes;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    Note("ColorFill " + Hex(color));
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    RecordSurface* s = AsSurface(surface);
    const D3DSURFACE_DESC& d = s->Desc();
    // A level of a texture can be filled only if the texture is a render target; surfaces made on
    // their own in the default pool can be filled either way. A rectangle that sticks out is
    // refused, where Clear would cut it.
    if (d.Pool != D3DPOOL_DEFAULT || !fmt::IsColour(d.Format) || (s->IsTextureLevel() && !s->IsRenderTarget()) ||
        s->Storage().locked)
      return D3DERR_INVALIDCALL;
    const RECT r = rect != nullptr ? *rect : RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    if (!WithinSurface(r, d)) return D3DERR_INVALIDCALL;
    FillRect(s->Storage(), r, color);
    return D3D_OK;
  }

  // -- Targets and scenes
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
    Note("SetRenderTarget " + std::to_string(index) + (surface == nullptr ? " null" : ""));
    // The limit comes from the caps but stays between 1 and 8: target 0 must exist, and
    // renderTargets_ has eight slots. With the default caps the indices 0 to 3 are accepted.
    if (index >= std::min<DWORD>(8, std::max<DWORD>(1, g_options.caps.NumSimultaneousRTs))) return D3DERR_INVALIDCALL;
    // Target 0 is never null after construction. Clip, Clear, SetViewport and Rasterise use it
    // without a test and depend on this refusal.
    if (surface == nullptr && index == 0) return D3DERR_INVALIDCALL;
    if (surface != nullptr && !AsSurface(surface)->IsRenderTarget()) return D3DERR_INVALIDCALL;
    Hold(renderTargets_[index], surface);
    // A new target 0 resets viewport and scissor to its full size. A caller that wants a smaller
    // viewport has to set it after the target, or it is lost.
    if (index == 0) {
      const D3DSURFACE_DESC& d = AsSurface(surface)->Desc();
      viewport_ = D3DVIEWPORT9{0, 0, d.Width, d.Height, 0, 1};
      scissor_ = RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    }
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
    if (surface == nullptr || index >= 8) return D3DERR_INVALIDCALL;
    *surface = renderTargets_[index];
    if (*surface == nullptr) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) override {
    Note("SetDepthStencilSurface" + std::string(surface == nullptr ? " null" : ""));
    if (surface != nullptr && (AsSurface(surface)->Desc().Usage & D3DUSAGE_DEPTHSTENCIL) == 0)
      return D3DERR_INVALIDCALL;
    Hold(depth_, surface);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) override {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depth_;
    if (depth_ == nullptr) return D3DERR_NOTFOUND;
    depth_->AddRef();
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginScene() override {
    Note("BeginScene");
    if (shared_->inScene) return D3DERR_INVALIDCALL;
    // The flag is in the shared part so that a Present through the swap chain, and not only
    // through the device, is refused while a scene is open. Draw needs it set.
    shared_->inScene = true;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE EndScene() override {
    Note("EndScene");
    if (!shared_->inScene) return D3DERR_INVALIDCALL;
    shared_->inScene = false;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) override {
    Note("Clear " + std::to_string(count) + " " + Hex(flags) + " " + Hex(color));
    // A count without rectangles and rectangles without a count are both refused. Zero and null
    // together clear the whole clip area.
    if ((count != 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
    // Tested before anything is cleared, so asking for colour and depth together without a depth
    // surface leaves the colour untouched too.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth_ == nullptr) return D3DERR_INVALIDCALL;
    // Clearing is limited to the viewport and, when that test is on, the scissor rectangle, just
    // as drawing is.
    const RECT area = Clip();
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
      ClearDepth(count, rects, area, (flags & D3DCLEAR_ZBUFFER) != 0, z, (flags & D3DCLEAR_STENCIL) != 0,
                 static_cast<std::uint8_t>(stencil));
    if ((flags & D3DCLEAR_TARGET) == 0) return D3D_OK;
    RecordSurface* target = AsSurface(renderTargets_[0]);
    if (!fmt::IsColour(target->Desc().Format)) return D3D_OK;
    if (count == 0) {
      FillRect(target->Storage(), area, color);
      return D3D_OK;
    }
    for (DWORD i = 0; i < count; ++i) {
      // Each rectangle is cut to the clip area: columns 90 to 150 in an area ending at 100 fill 90
      // to 100. One that misses the area ends up with its left edge at or past the right one and
      // is skipped.
      const RECT r{std::max(area.left, rects[i].x1), std::max(area.top, rects[i].y1), std::min(area.right, rects[i].x2),
                   std::min(area.bottom, rects[i].y2)};
      if (r.left < r.right && r.top < r.bottom) FillRect(target->Storage(), r, color);
    }
    return D3D_OK;
  }

  // -- States
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    Note("SetTransform " + std::to_string(state));
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    // World matrix 0 is stored, as are the view, projection and eight texture matrices. World
    // matrices 1 to 255 are accepted and dropped, since Fetch transforms by one world matrix only,
    // and GetTransform refuses them.
    if (state == D3DTS_WORLD)
      world_ = *matrix;
    else if (state == D3DTS_VIEW)
      view_ = *matrix;
    else if (state == D3DTS_PROJECTION)
      projection_ = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8)
      textureMatrices_[state - D3DTS_TEXTURE0] = *matrix;
    else if (!(state > D3DTS_WORLD && state < D3DTS_WORLD + 256))
      return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
      *matrix = world_;
    else if (state == D3DTS_VIEW)
      *matrix = view_;
    else if (state == D3DTS_PROJECTION)
      *matrix = projection_;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8)
      *matrix = textureMatrices_[state - D3DTS_TEXTURE0];
    else
      return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    Note("SetViewport " + std::to_string(viewport->X) + " " + std::to_string(viewport->Y) + " " +
         std::to_string(viewport->Width) + " " + std::to_string(viewport->Height));
    const D3DSURFACE_DESC& d = AsSurface(renderTargets_[0])->Desc();
    // Compared without adding, so a huge corner cannot wrap round into range.
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->X > d.Width ||
        viewport->Width > d.Width - viewport->X || viewport->Y > d.Height || viewport->Height > d.Height - viewport->Y)
      return D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override {
    Note("SetMaterial");
    if (material == nullptr) return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override {
    if (material == nullptr) return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override {
    Note("SetLight " + std::to_string(index));
    // The bound on the index also limits how far the record's vector can grow, as it is resized to
    // reach the index.
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || index > 0xFFFF)
      return D3DERR_INVALIDCALL;
    if (g_record.lights.size() <= index) {
      g_record.lights.resize(index + 1, D3DLIGHT9{});
      g_record.lightEnabled.resize(index + 1, false);
    }
    g_record.lights[index] = *light;
    // A slot is made disabled if the light is new. If it exists, only its light is replaced, so
    // changing a light that is on leaves it on. Light reads these slots, while the vectors in the
    // record are there for the caller of GetRecord.
    LightSlot& slot = lights_[index];
    slot.light = *light;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override {
    Note("LightEnable " + std::to_string(index) + " " + std::to_string(enable));
    if (index > 0xFFFF) return D3DERR_INVALIDCALL;
    if (g_record.lights.size() <= index) {
      // Enabling a light never set gives it the default directional light.
      D3DLIGHT9 light{};
      light.Type = D3DLIGHT_DIRECTIONAL;
      light.Diffuse = {1, 1, 1, 0};
      light.Direction = {0, 0, 1};
      g_record.lights.resize(index + 1, light);
      g_record.lightEnabled.resize(index + 1, false);
    }
    g_record.lightEnabled[index] = enable != 0;
    auto found = lights_.find(index);
    // lights_ holds only the lights this device has set or enabled. One it meets here for the
    // first time takes its values from the record's entry, which the step above made sure exists.
    if (found == lights_.end()) found = lights_.emplace(index, LightSlot{g_record.lights[index], false}).first;
    found->second.enabled = enable != 0;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    Note("SetRenderState " + std::to_string(state) + " " + std::to_string(value));
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    // Kept as given, without a check of the value. States that are floats, such as D3DRS_FOGSTART,
    // hold the float's bits, and Fetch copies them out again.
    state_.renderStates[state] = value;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    if (value == nullptr || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    Note("SetTexture " + std::to_string(stage) + (texture == nullptr ? " null" : ""));
    const int slot = SamplerSlot(stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    // A texture in system memory cannot be drawn from; UpdateTexture copies its levels into one in
    // the default pool.
    if (texture != nullptr && PoolOf(texture) == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    Hold(textures_[slot], texture);
    // textureBound covers the eight texture stages only, whereas textures_ also has slots for the
    // other samplers.
    if (slot < 8) state_.textureBound[slot] = texture != nullptr;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    Note("SetTextureStageState " + std::to_string(stage) + " " + std::to_string(type) + " " + std::to_string(value));
    if (stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    state_.stageStates[stage][type] = value;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    if (value == nullptr || stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    Note("SetSamplerState " + std::to_string(sampler) + " " + std::to_string(type) + " " + std::to_string(value));
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    samplers_[slot][type] = value;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    const int slot = SamplerSlot(sampler);
    if (value == nullptr || slot < 0 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    *value = samplers_[slot][type];
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override {
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    Note("SetScissorRect " + std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
         std::to_string(rect->right) + " " + std::to_string(rect->bottom));
    // Stored without a check against the target, because Clip cuts it to the viewport. It has no
    // effect until D3DRS_SCISSORTESTENABLE is on.
    scissor_ = *rect;
    return D3D_OK;
  }

  // -- Drawing
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override {
    Note("DrawPrimitive " + std::to_string(type) + " " + std::to_string(primitiveCount));
    auto* stream = static_cast<RecordVertexBuffer*>(stream_);
    if (stream == nullptr || stream->locked || streamStride_ == 0) return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    const std::size_t begin = streamOffset_ + static_cast<std::size_t>(startVertex) * streamStride_;
    // VertexCount gives 0 both for no primitives and for a request it turns down. Only the second
    // is an error; a draw of zero primitives goes on, is recorded and draws nothing.
    if (count == 0 && primitiveCount != 0) return D3DERR_INVALIDCALL;
    // The whole range must be in the buffer. Two listed triangles of stride 20 from vertex 6 start
    // at byte 120 and need 6 vertices, so the buffer must have at least 240 bytes. The sums are
    // done in std::size_t, which is wider than UINT on a 64-bit build.
    if (begin + static_cast<std::size_t>(count) * streamStride_ > stream->bytes.size()) return D3DERR_INVALIDCALL;
    return Draw(type, primitiveCount, stream->bytes.data() + begin, streamStride_, count, nullptr, 0);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                                 UINT startIndex, UINT primitiveCount) override {
    Note("DrawIndexedPrimitive " + std::to_string(type) + " " + std::to_string(primitiveCount));
    auto* stream = static_cast<RecordVertexBuffer*>(stream_);
    auto* indices = static_cast<RecordIndexBuffer*>(indices_);
    if (stream == nullptr || indices == nullptr || stream->locked || indices->locked || streamStride_ == 0)
      return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    const UINT indexSize = indices->IndexFormat() == D3DFMT_INDEX32 ? 4 : 2;
    const std::size_t indexEnd = (static_cast<std::size_t>(startIndex) + count) * indexSize;
    // baseVertex may be negative, so the sum is made in signed 64 bits: base -4 with lowest index
    // 10 starts at vertex 6. A sum below 0 would point before the buffer and is refused.
    const std::int64_t first = static_cast<std::int64_t>(baseVertex) + minIndex;
    if (indexEnd > indices->bytes.size() || first < 0) return D3DERR_INVALIDCALL;
    const std::size_t begin = streamOffset_ + static_cast<std::size_t>(first) * streamStride_;
    if (begin + static_cast<std::size_t>(vertexCount) * streamStride_ > stream->bytes.size()) return D3DERR_INVALIDCALL;
    // The indices come back counted from minIndex, to match the vertex pointer, which starts at
    // that vertex. With base -4 and minIndex 10, index 12 becomes 2, and vertex 6 + 2 is the same
    // as -4 + 12.
    std::vector<std::uint32_t> list = ReadIndices(
        indices->bytes.data() + static_cast<std::size_t>(startIndex) * indexSize, indexSize, count, minIndex);
    return Draw(type, primitiveCount, stream->bytes.data() + begin, streamStride_, vertexCount, &list, vertexCount);
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                            UINT stride) override {
    Note("DrawPrimitiveUP " + std::to_string(type) + " " + std::to_string(primitiveCount));
    if (vertices == nullptr || stride == 0) return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0 && primitiveCount != 0) return D3DERR_INVALIDCALL;
    // Drawing from user memory unbinds stream 0 and the index buffer.
    Hold(stream_, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Hold(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    return Draw(type, primitiveCount, static_cast<const std::uint8_t*>(vertices), stride, count, nullptr, 0);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                                   const void* vertices, UINT stride) override {
    Note("DrawIndexedPrimitiveUP " + std::to_string(type) + " " + std::to_string(primitiveCount));
    if (vertices == nullptr || indexData == nullptr || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
      return D3DERR_INVALIDCALL;
    Hold(stream_, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Hold(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    const UINT count = VertexCount(type, primitiveCount);
    // As in DrawIndexedPrimitive, the indices are lowered by minIndex and the vertex pointer is
    // moved on by as many vertices. The two must stay in step. The arrays are the caller's and
    // carry no length, so only the index values can be checked, which Draw does.
    std::vector<std::uint32_t> list = ReadIndices(static_cast<const std::uint8_t*>(indexData),
                                                  indexFormat == D3DFMT_INDEX32 ? 4 : 2, count, minIndex);
    return Draw(type, primitiveCount,
                static_cast<const std::uint8_t*>(vertices) + static_cast<std::size_t>(minIndex) * stride, stride,
                vertexCount, &list, vertexCount);
  }

  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration) override {
    Note("CreateVertexDeclaration");
    if (elements == nullptr || declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    // Runs to the end marker, whose stream is 0xFF. A list with more than 64 elements before it is
    // refused, which also stops the loop when the marker is absent.
    for (; elements->Stream != 0xFF; ++elements) {
      if (list.size() >= 64 || DeclTypeSize(elements->Type) == 0) return D3DERR_INVALIDCALL;
      list.push_back(*elements);
    }
    *declaration = new RecordDeclaration(std::move(list));
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    Note("SetVertexDeclaration" + std::string(declaration == nullptr ? " null" : ""));
    Hold(declaration_, declaration);
    // A declaration and a vertex format exclude each other, and Draw looks at the declaration
    // first. Setting null leaves the format code alone, so it applies again only if SetFVF has
    // been called since the last declaration.
    if (declaration != nullptr) state_.fvf = 0;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override {
    Note("SetFVF " + Hex(fvf));
    state_.fvf = fvf;
    // A vertex format replaces the bound declaration.
    Hold(declaration_, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override {
    Note("CreateVertexShader");
    return MakeShader<IDirect3DVertexShader9>(code, shader);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override {
    Note("SetVertexShader" + std::string(shader == nullptr ? " null" : ""));
    Hold(vertexShader_, shader);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override {
    Note("CreatePixelShader");
    return MakeShader<IDirect3DPixelShader9>(code, shader);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override {
    Note("SetPixelShader" + std::string(shader == nullptr ? " null" : ""));
    Hold(pixelShader_, shader);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT first, const float* values, UINT count) override {
    return SetFloats(0, first, values, count);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT first, const INT* values, UINT count) override {
    return NoteConstants("SetVertexShaderConstantI", first, values, count, 16, g_record.intConstants[0], 4);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT first, const BOOL* values, UINT count) override {
    return NoteConstants("SetVertexShaderConstantB", first, values, count, 16, g_record.boolConstants[0], 1);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT first, const float* values, UINT count) override {
    return SetFloats(1, first, values, count);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT first, const INT* values, UINT count) override {
    return NoteConstants("SetPixelShaderConstantI", first, values, count, 16, g_record.intConstants[1], 4);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT first, const BOOL* values, UINT count) override {
    return NoteConstants("SetPixelShaderConstantB", first, values, count, 16, g_record.boolConstants[1], 1);
  }
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                            UINT stride) override {
    Note("SetStreamSource " + std::to_string(stream) + " " + std::to_string(offset) + " " + std::to_string(stride));
    if (stream >= std::max<DWORD>(1, g_options.caps.MaxStreams)) return D3DERR_INVALIDCALL;
    if (stream != 0) return D3D_OK;  // only stream 0 feeds the rasteriser
    // A null buffer is allowed and leaves the stream empty; offset and stride are still stored,
    // and a draw from it is refused.
    Hold(stream_, buffer);
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* buffer) override {
    Note("SetIndices" + std::string(buffer == nullptr ? " null" : ""));
    Hold(indices_, buffer);
    return D3D_OK;
  }

 private:
  // Called once, from the constructor. The values are those a new Direct3D 9 device starts with;
  // depth testing depends on whether the device came with its own depth surface.
  void ResetStates(bool depth) {
    DWORD* rs = state_.renderStates;
    rs[D3DRS_ZENABLE] = depth ? 1 : 0;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[16] = 1;  // last pixel
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = 0x3F800000u;      // 1.0f
    rs[D3DRS_FOGDENSITY] = 0x3F800000u;  // 1.0f
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    // Light reads these as 1 for the vertex's diffuse colour and 2 for its specular colour; 0
    // would mean the material.
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = 2;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    namespace st = d3d9raster::state;
    for (UINT op : {st::kStencilFail, st::kStencilDepthFail, st::kStencilPass, st::kCcwStencilFail,
                    st::kCcwStencilDepthFail, st::kCcwStencilPass})
      rs[op] = 1;  // keep
    rs[st::kStencilFunc] = rs[st::kCcwStencilFunc] = D3DCMP_ALWAYS;
    rs[st::kStencilMask] = rs[st::kStencilWriteMask] = 0xFFFFFFFFu;
    rs[st::kPointSize] = rs[st::kPointSizeMin] = 0x3F800000u;  // 1.0f
    rs[st::kPointSizeMax] = 0x42800000u;                        // 64.0f
    for (DWORD stage = 0; stage < 8; ++stage) {
      DWORD* ss = state_.stageStates[stage];
      // Only stage 0 is active at first. The chain ends at the first disabled colour operation, so
      // a caller who enables stage 2 has to enable stage 1 too.
      ss[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      ss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
      ss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
      ss[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      ss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      ss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      // Each stage starts out reading the coordinate set of its own number.
      ss[D3DTSS_TEXCOORDINDEX] = stage;
      ss[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& sampler : samplers_) {
      // Zero is right for the states not set below: no mip filter, no level bias, level 0 as the
      // most detailed one and a transparent black border.
      std::fill(std::begin(sampler), std::end(sampler), 0);
      sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
      sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
      sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    world_ = view_ = projection_ = Identity();
    for (auto& m : textureMatrices_) m = Identity();
  }

  // The first entry for the format decides. All usages asked for must be listed, and the kind must
  // have its bit in resourceKinds: a render target in DXT1 fails with the default list, as that
  // entry has no usages. A format without an entry is not supported.
  static bool Supports(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE kind) {
    for (const FormatSupport& entry : g_options.formats) {
      if (entry.format != format) continue;
      return (usage & ~entry.usages) == 0 && (entry.resourceKinds & (1u << kind)) != 0;
    }
    return false;
  }

  static HRESULT CheckTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, D3DRESOURCETYPE kind) {
    const D3DCAPS9& caps = g_options.caps;
    if (width == 0 || height == 0 || !fmt::IsKnown(format)) return D3DERR_INVALIDCALL;
    if (width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
    if (kind == D3DRTYPE_VOLUMETEXTURE &&
        (width > caps.MaxVolumeExtent || height > caps.MaxVolumeExtent || depth > caps.MaxVolumeExtent))
      return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 && width != height) return D3DERR_INVALIDCALL;
    // With the power-of-two cap, 640x480 passes only if the conditional cap is set as well and
    // exactly one level is asked for. A count of 0 would mean a full chain and is refused as well.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 &&
        (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || !IsPowerOfTwo(depth))) {
      // Conditional support allows other sizes with a single level.
      if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) == 0 || levels != 1) return D3DERR_INVALIDCALL;
    }
    // A count of 0 passes here, and the create methods replace it afterwards. 8x2 may have at most
    // 4 levels.
    if (levels > FullChain(width, height, depth)) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != D3DPOOL_DEFAULT)
      return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Dynamic and write-only say how a resource is used and not what its format can do, so they
    // are taken out before the lookup. Scratch resources are never drawn with, so their format
    // only has to be known.
    if (pool != D3DPOOL_SCRATCH && !Supports(format, usage & ~(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), kind))
      return D3DERR_INVALIDCALL;
    return D3D_OK;
  }

  static RecordSurface* MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                    D3DMULTISAMPLE_TYPE multiSample, DWORD quality, bool lockable) {
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, multiSample, quality, width, height};
    return new RecordSurface(std::make_shared<Store>(format, width, height, 1), desc, lockable, nullptr);
  }

  // Also refuses empty and inverted rectangles, so callers can take the width and height as at
  // least 1 afterwards.
  static bool WithinSurface(const RECT& r, const D3DSURFACE_DESC& d) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(d.Width) &&
           r.bottom <= static_cast<LONG>(d.Height);
  }

  static void CopyRect(const Store& from, const RECT& r, Store& to, const RECT& at) {
    const bool compressed = fmt::BlockBytes(from.format) != 0;
    // Compressed images are copied by rows of blocks: 16 pixel rows are 4 block rows, and a top
    // edge of 8 is block row 2. Both images must have the same format and both rectangles must
    // already be checked. Only the left and top of `at` are used; the size comes from r.
    const UINT rows = compressed ? fmt::RowCount(from.format, static_cast<UINT>(r.bottom - r.top))
                                 : static_cast<UINT>(r.bottom - r.top);
    const UINT bytes = fmt::RowPitch(from.format, static_cast<UINT>(r.right - r.left));
    const UINT srcTop = compressed ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
    const UINT dstTop = compressed ? static_cast<UINT>(at.top) / 4 : static_cast<UINT>(at.top);
    for (UINT row = 0; row < rows; ++row) {
      std::memcpy(
          to.bytes.data() + (dstTop + row) * to.rowPitch + fmt::RowPitch(to.format, static_cast<UINT>(at.left)),
          from.bytes.data() + (srcTop + row) * from.rowPitch + fmt::RowPitch(from.format, static_cast<UINT>(r.left)),
          bytes);
    }
  }

  // Clears depth, stencil (the low byte of D24S8) or both.
  void ClearDepth(DWORD count, const D3DRECT* rects, const RECT& area, bool depth, float z, bool stencil,
                  std::uint8_t value) {
    // Clear has made sure that a depth surface is bound.
    Store& store = AsSurface(depth_)->Storage();
    const UINT bpp = fmt::BytesPerPixel(store.format);
    // Other depth formats have no stencil byte, and the request is dropped without an error.
    stencil = stencil && store.format == D3DFMT_D24S8;
    auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
      // The rectangle was cut to the colour target, while the depth surface may have another size,
      // so it is cut again to the store being written.
      x1 = std::min(x1, static_cast<LONG>(store.width));
      y1 = std::min(y1, static_cast<LONG>(store.height));
      for (LONG y = std::max(0, y0); y < y1; ++y)
        for (LONG x = std::max(0, x0); x < x1; ++x) {
          std::uint8_t* cell = store.bytes.data() + static_cast<std::size_t>(y) * store.rowPitch + x * bpp;
          if (depth) fmt::WriteDepth(store.format, cell, z);
          if (stencil) cell[0] = value;
        }
    };
    if (count == 0) {
      fill(area.left, area.top, area.right, area.bottom);
      return;
    }
    for (DWORD i = 0; i < count; ++i)
      fill(std::max(area.left, rects[i].x1), std::max(area.top, rects[i].y1), std::min(area.right, rects[i].x2),
           std::min(area.bottom, rects[i].y2));
  }

  static void FillRect(Store& store, const RECT& r, D3DCOLOR colour) {
    // An empty area reaches this point when the scissor rectangle misses the viewport. Without the
    // return the first pixel would still be written. Callers have to keep the rectangle within the
    // store.
    if (r.left >= r.right || r.top >= r.bottom) return;
    // Every pixel takes the same bytes: the first is written as the
    // colour, the rest of its row copies it, the other rows copy the row.
    const UINT bpp = fmt::BytesPerPixel(store.format);
    std::uint8_t* first = store.bytes.data() + static_cast<std::size_t>(r.top) * store.rowPitch + r.left * bpp;
    fmt::Write(store.format, first, colour);
    const std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * bpp;
    // The filled part doubles with each copy: with 4 bytes a pixel and a row of 40 bytes it goes
    // 4, 8, 16, 32 and then 40, the last step copying just 8. No more than what is already filled
    // is copied, so source and destination never overlap, as memcpy demands.
    for (std::size_t filled = bpp; filled < rowBytes;) {
      const std::size_t more = std::min(filled, rowBytes - filled);
      std::memcpy(first + filled, first, more);
      filled += more;
    }
    for (LONG y = r.top + 1; y < r.bottom; ++y)
      std::memcpy(first + static_cast<std::size_t>(y - r.top) * store.rowPitch, first, rowBytes);
  }

  template <class Texture>
  static HRESULT UpdateLevels(Texture* src, Texture* dst) {
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // The source level that matches the destination's top level in size;
    // the levels below it pair up in order.
    UINT first = 0;
    // A source of 256x256 with 9 levels updating a 64x64 texture with 7 finds the match at level
    // 2, and the 7 levels left are just enough. If no level matches or too few remain, the call is
    // refused.
    while (first < src->Levels() &&
           (src->Level(first).width != dst->Level(0).width || src->Level(first).height != dst->Level(0).height ||
            src->Level(first).depth != dst->Level(0).depth))
      ++first;
    if (first == src->Levels() || src->Levels() - first < dst->Levels()) return D3DERR_INVALIDCALL;
    if (src->Level(0).format != dst->Level(0).format) return D3DERR_INVALIDCALL;
    // All locks are checked before the first copy, so a refused update leaves the destination
    // unchanged and not half new.
    for (UINT i = 0; i < dst->Levels(); ++i)
      if (src->Level(first + i).locked || dst->Level(i).locked) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < dst->Levels(); ++i) dst->Level(i).bytes = src->Level(first + i).bytes;
    return D3D_OK;
  }

  // The same pairing of levels as UpdateLevels, over six faces. Faces are square and alike, so
  // comparing the widths on face 0 settles it for all of them.
  static HRESULT UpdateCube(RecordCubeTexture* src, RecordCubeTexture* dst) {
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    UINT first = 0;
    while (first < src->Levels() && src->Level(0, first).width != dst->Level(0, 0).width) ++first;
    if (first == src->Levels() || src->Levels() - first < dst->Levels() ||
        src->Level(0, 0).format != dst->Level(0, 0).format)
      return D3DERR_INVALIDCALL;
    for (UINT face = 0; face < 6; ++face)
      for (UINT i = 0; i < dst->Levels(); ++i)
        if (src->Level(face, first + i).locked || dst->Level(face, i).locked) return D3DERR_INVALIDCALL;
    for (UINT face = 0; face < 6; ++face)
      for (UINT i = 0; i < dst->Levels(); ++i) dst->Level(face, i).bytes = src->Level(face, first + i).bytes;
    return D3D_OK;
  }

  // The base interface does not tell the pool, so the type picks the class to cast to. Whatever is
  // neither two-dimensional nor a cube is taken to be a volume texture.
  static D3DPOOL PoolOf(IDirect3DBaseTexture9* texture) {
    if (texture->GetType() == D3DRTYPE_TEXTURE) return static_cast<RecordTexture*>(texture)->Pool();
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) return static_cast<RecordCubeTexture*>(texture)->Pool();
    return static_cast<RecordVolumeTexture*>(texture)->Pool();
  }

  template <class Shader, class Out>
  static HRESULT MakeShader(const DWORD* code, Out** shader) {
    if (code == nullptr || shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // A Live2D pack's token (it carries no end word; its name ends at a
    // zero byte within the longest name) becomes the device's own token.
    if (std::memcmp(code, "L2DS", 4) == 0) {
      UINT stage = 0, group = 0, index = 0;
      if (!recordlive2d::ParseToken(code, 16 + recordlive2d::kMaxNameBytes + 1, 9, &stage, &group, &index))
        return D3DERR_INVALIDCALL;
      *shader = new RecordShader<Shader>(MakeShaderToken(stage, group, index, 2, 0));
      return D3D_OK;
    }
    // The code runs to its end token; a stream without one within 64 K
    // words is refused rather than read on. Comment blocks (low word
    // 0xFFFE, their length in words in bits 16-30) are stepped over whole,
    // so their contents never count as the end.
    std::vector<DWORD> words;
    for (std::size_t i = 0; i < 65536; ++i) {
      words.push_back(code[i]);
      if (code[i] == 0x0000FFFFu) {
        *shader = new RecordShader<Shader>(std::move(words));
        return D3D_OK;
      }
      // The first word is the version token and is not looked at as a comment. For a comment at
      // word 1 that is 3 words long, words 2 to 4 are copied at once and i is moved to 4, so the
      // loop goes on at 5. The length is tested against the limit before the copy.
      if (i > 0 && (code[i] & 0xFFFFu) == 0xFFFEu) {
        const std::size_t length = (code[i] >> 16) & 0x7FFFu;
        if (i + length >= 65536) break;
        words.insert(words.end(), code + i + 1, code + i + 1 + length);
        i += length;
      }
    }
    return D3DERR_INVALIDCALL;
  }

  HRESULT SetFloats(int stage, UINT first, const float* values, UINT count) {
    Note(std::string(stage == 0 ? "SetVertexShaderConstantF " : "SetPixelShaderConstantF ") + std::to_string(first) +
         " " + std::to_string(count));
    // Written as a comparison with what is left, so that a huge count cannot wrap: first 250 with
    // count 7 fails because 7 is more than 6. There are 256 registers of four floats.
    if (values == nullptr || first > 256 || count > 256 - first) return D3DERR_INVALIDCALL;
    std::vector<float>& store = g_record.floatConstants[stage];
    // The store grows only up to the highest register written, and registers skipped on the way
    // become 0. ShaderRegister treats those beyond the end as 0, so both read alike.
    if (store.size() < (first + count) * 4) store.resize((first + count) * 4, 0.0f);
    std::copy(values, values + count * 4, store.begin() + first * 4);
    return D3D_OK;
  }

  // Integer registers hold four values, boolean registers one.
  template <class Value>
  static HRESULT NoteConstants(const char* name, UINT first, const Value* values, UINT count, UINT limit,
                               std::vector<std::int32_t>& store, UINT width) {
    Note(std::string(name) + " " + std::to_string(first) + " " + std::to_string(count));
    if (values == nullptr || first > limit || count > limit - first) return D3DERR_INVALIDCALL;
    // width is the number of values in a register, and the caller gives it as ShaderRegister will
    // read it. Integer registers 14 and 15 need a store of 64 values and are written from 56 on.
    if (store.size() < (first + count) * width) store.resize((first + count) * width, 0);
    std::copy(values, values + count * width, store.begin() + first * width);
    return D3D_OK;
  }

  // 0 for an unknown kind or more primitives than the caps allow (so the
  // products below stay in range).
  static UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    // Also 0 for no primitives at all, so callers look at the primitive count to tell an empty
    // draw from a refused one. A strip or fan of 5 triangles has 7 vertices, a list of 5 has 15.
    if (primitives == 0 || primitives > std::max<DWORD>(1, g_options.caps.MaxPrimitiveCount)) return 0;
    switch (type) {
      case D3DPT_POINTLIST: return primitives;
      case D3DPT_LINELIST: return primitives * 2;
      case D3DPT_LINESTRIP: return primitives + 1;
      case D3DPT_TRIANGLELIST: return primitives * 3;
      case D3DPT_TRIANGLESTRIP:
      case D3DPT_TRIANGLEFAN: return primitives + 2;
      default: return 0;
    }
  }

  static std::vector<std::uint32_t> ReadIndices(const std::uint8_t* data, UINT size, UINT count, UINT minIndex) {
    std::vector<std::uint32_t> out(count);
    for (UINT i = 0; i < count; ++i) {
      // Starts at zero because a 16-bit index fills only the low two bytes on this little-endian
      // platform. The size given is 2 or 4.
      std::uint32_t index = 0;
      std::memcpy(&index, data + static_cast<std::size_t>(i) * size, size);
      // Indices below the first vertex wrap to a huge value and are refused.
      out[i] = index - minIndex;
    }
    return out;
  }

  // The area that drawing and clearing may touch. The result can be empty or inverted when the
  // scissor rectangle lies outside the viewport; FillRect and ClearDepth then do nothing. A
  // viewport of 0 to 640 with a scissor of 600 to 700 gives 600 to 640.
  RECT Clip() const {
    const D3DSURFACE_DESC& d = AsSurface(renderTargets_[0])->Desc();
    RECT r{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
           static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min(r.right, static_cast<LONG>(d.Width));
    r.bottom = std::min(r.bottom, static_cast<LONG>(d.Height));
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE] != 0) {
      r.left = std::max(r.left, scissor_.left);
      r.top = std::max(r.top, scissor_.top);
      r.right = std::min(r.right, scissor_.right);
      r.bottom = std::min(r.bottom, scissor_.bottom);
    }
    return r;
  }

  // The fixed-function vertex lighting, in camera space: emissive and
  // global ambient, then each enabled light's ambient, diffuse (N.L) and,
  // with specular on, its specular term (half vector to the eye), scaled by
  // the range attenuation and the spot cone. Material colours come from the
  // vertex where the material sources say so and vertex colour is on.
  void Light(const Layout& layout, const std::uint8_t* p, const float* position, d3d9raster::Vertex& v) const {
    using Colour = d3d9raster::Colour;
    // Fetch calls this after it has put the vertex's own colours into v. They are inputs here and
    // are replaced by the lit colours only in the last two lines.
    const DWORD* rs = state_.renderStates;
    const bool vertexColour = rs[D3DRS_COLORVERTEX] != 0;
    // A source that names a vertex colour the vertex does not have falls back to the material, as
    // does any source while D3DRS_COLORVERTEX is off.
    auto source = [&](DWORD which, const D3DCOLORVALUE& material) -> Colour {
      if (vertexColour && which == 1 && layout.diffuse >= 0) return v.diffuse;
      if (vertexColour && which == 2 && layout.specular >= 0) return v.specular;
      return Colour{material.r, material.g, material.b, material.a};
    };
    const Colour diffuseMat = source(rs[D3DRS_DIFFUSEMATERIALSOURCE], material_.Diffuse);
    const Colour specularMat = source(rs[D3DRS_SPECULARMATERIALSOURCE], material_.Specular);
    const Colour ambientMat = source(rs[D3DRS_AMBIENTMATERIALSOURCE], material_.Ambient);
    const Colour emissiveMat = source(rs[D3DRS_EMISSIVEMATERIALSOURCE], material_.Emissive);
    const Colour global = d3d9raster::FromArgb(rs[D3DRS_AMBIENT]);
    // The vertex goes through world and view to camera space. Lights are given in world space and
    // so go through the view matrix alone.
    const Matrix worldView = Multiply(world_, view_);
    float pos[3], normal[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
      pos[c] = position[0] * worldView.m[0][c] + position[1] * worldView.m[1][c] + position[2] * worldView.m[2][c] +
               worldView.m[3][c];
    // A normal is a direction, so the translation row is left out. Scaling in the world matrix
    // changes its length and with it the brightness, unless D3DRS_NORMALIZENORMALS is on. Without
    // a normal it stays zero, and only emissive and ambient light remain.
    if (layout.normal >= 0) {
      const float n[3] = {LoadFloat(p + layout.normal), LoadFloat(p + layout.normal + 4),
                          LoadFloat(p + layout.normal + 8)};
      for (int c = 0; c < 3; ++c)
        normal[c] = n[0] * worldView.m[0][c] + n[1] * worldView.m[1][c] + n[2] * worldView.m[2][c];
      if (rs[D3DRS_NORMALIZENORMALS] != 0) Normalise(normal);
    }
    float r = emissiveMat.r + global.r * ambientMat.r;
    float g = emissiveMat.g + global.g * ambientMat.g;
    float b = emissiveMat.b + global.b * ambientMat.b;
    float sr = 0, sg = 0, sb = 0;
    for (const auto& [index, slot] : lights_) {
      if (!slot.enabled) continue;
      const D3DLIGHT9& light = slot.light;
      float toLight[3];
      float scale = 1;
      if (light.Type == D3DLIGHT_DIRECTIONAL) {
        const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
        // The light's direction points away from the light; the formulas need the way back to it,
        // hence the minus.
        for (int c = 0; c < 3; ++c) toLight[c] = -(d[0] * view_.m[0][c] + d[1] * view_.m[1][c] + d[2] * view_.m[2][c]);
        Normalise(toLight);
      } else {
        const float lp[3] = {light.Position.x, light.Position.y, light.Position.z};
        for (int c = 0; c < 3; ++c)
          toLight[c] = lp[0] * view_.m[0][c] + lp[1] * view_.m[1][c] + lp[2] * view_.m[2][c] + view_.m[3][c] - pos[c];
        // Normalise returns the length from before it scaled the vector, which is the distance
        // from vertex to light that range and attenuation need.
        const float distance = Normalise(toLight);
        // Beyond its range a light adds nothing at all, not even its ambient part.
        if (distance > light.Range) continue;
        const float attenuation =
            light.Attenuation0 + light.Attenuation1 * distance + light.Attenuation2 * distance * distance;
        // With a linear factor of 0.5, a light 4 units away has an attenuation of 2 and counts
        // half. A light whose factors are all 0 keeps its full strength instead of causing a
        // division by zero.
        scale = attenuation > 0 ? 1.0f / attenuation : 1.0f;
        if (light.Type == D3DLIGHT_SPOT) {
          const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
          float axis[3];
          for (int c = 0; c < 3; ++c) axis[c] = d[0] * view_.m[0][c] + d[1] * view_.m[1][c] + d[2] * view_.m[2][c];
          Normalise(axis);
          // The cosine of the angle between the cone's axis and the line from light to vertex.
          // toLight runs the opposite way, so the sign is turned.
          const float rho = -(axis[0] * toLight[0] + axis[1] * toLight[1] + axis[2] * toLight[2]);
          // Theta and Phi are the full angles of the inner and outer cone, so the limit on each
          // side of the axis is half of them. A larger cosine means nearer to the axis.
          const float inner = std::cos(light.Theta / 2), outer = std::cos(light.Phi / 2);
          if (rho <= outer) continue;
          // Between the cones the light fades: with cosines 0.9 inside and 0.7 outside, a vertex
          // at 0.8 gets half with a falloff of 1. The division runs only with rho above outer and
          // below inner, so the divisor is positive.
          if (rho < inner) scale *= std::pow((rho - outer) / (inner - outer), light.Falloff);
        }
      }
      const float lambert = std::max(0.0f, normal[0] * toLight[0] + normal[1] * toLight[1] + normal[2] * toLight[2]);
      r += scale * (light.Ambient.r * ambientMat.r + light.Diffuse.r * diffuseMat.r * lambert);
      g += scale * (light.Ambient.g * ambientMat.g + light.Diffuse.g * diffuseMat.g * lambert);
      b += scale * (light.Ambient.b * ambientMat.b + light.Diffuse.b * diffuseMat.b * lambert);
      // A surface turned away from the light gets no highlight, even where the half vector would
      // give one.
      if (rs[D3DRS_SPECULARENABLE] != 0 && lambert > 0) {
        // In camera space the eye is at the origin, so the way to it is the vertex's position
        // negated.
        float eye[3] = {-pos[0], -pos[1], -pos[2]};
        Normalise(eye);
        float half[3] = {toLight[0] + eye[0], toLight[1] + eye[1], toLight[2] + eye[2]};
        Normalise(half);
        const float highlight =
            std::pow(std::max(0.0f, normal[0] * half[0] + normal[1] * half[1] + normal[2] * half[2]), material_.Power);
        sr += scale * light.Specular.r * specularMat.r * highlight;
        sg += scale * light.Specular.g * specularMat.g * highlight;
        sb += scale * light.Specular.b * specularMat.b * highlight;
      }
    }
    auto clamp = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    // The alpha is that of the diffuse material source; lights do not change it.
    v.diffuse = Colour{clamp(r), clamp(g), clamp(b), clamp(diffuseMat.a)};
    // The specular alpha is passed on untouched because Fetch may still use it as the vertex's fog
    // factor.
    v.specular = Colour{clamp(sr), clamp(sg), clamp(sb), v.specular.a};
  }

  static float Normalise(float* v) {
    // Scales three floats in place to length 1 and returns the old length. A zero vector has no
    // direction and stays as it is, which avoids dividing by zero.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
      for (int c = 0; c < 3; ++c) v[c] /= length;
    return length;
  }

  // A vertex functor's output on the screen: clip space through the
  // viewport, or taken as it is when the functor gave screen space.
  d3d9raster::Vertex FromShader(const VertexOutput& out) const {
    d3d9raster::Vertex v;
    if (out.screenSpace) {
      v.x = out.position[0];
      v.y = out.position[1];
      v.z = out.position[2];
      v.rhw = out.position[3];
    } else {
      const float w = out.position[3];
      // With w = 0 the result is rhw = 0 and not an infinity, and Rasterise drops triangles that
      // have such a vertex.
      v.rhw = w != 0 ? 1.0f / w : 0.0f;
      // Maps -1..1 onto the viewport: at X = 0 and width 640, -1 gives 0, 0 gives 320 and 1 gives
      // 640. Clip space has y upwards and the screen has it downwards, so y is subtracted. z is
      // spread from MinZ to MaxZ. The vertex's fog keeps its default of 1 on this path.
      v.x = static_cast<float>(viewport_.X) + (1.0f + out.position[0] * v.rhw) * static_cast<float>(viewport_.Width) * 0.5f;
      v.y = static_cast<float>(viewport_.Y) + (1.0f - out.position[1] * v.rhw) * static_cast<float>(viewport_.Height) * 0.5f;
      v.z = viewport_.MinZ + out.position[2] * v.rhw * (viewport_.MaxZ - viewport_.MinZ);
    }
    v.diffuse = d3d9raster::Colour{out.diffuse[0], out.diffuse[1], out.diffuse[2], out.diffuse[3]};
    v.specular = d3d9raster::Colour{out.specular[0], out.specular[1], out.specular[2], out.specular[3]};
    for (int t = 0; t < 8; ++t) std::copy(out.tex[t], out.tex[t] + 4, v.tex[t]);
    v.pointSize = out.pointSize;
    return v;
  }

  d3d9raster::Vertex Fetch(const Layout& layout, const std::uint8_t* p, const Matrix& transform) const {
    d3d9raster::Vertex v;
    // The fixed-function path, used when no vertex shader is bound. It reads the position without
    // a test, which Draw allows by refusing a layout without one.
    const std::uint8_t* position = p + layout.position;
    const float x = LoadFloat(position), y = LoadFloat(position + 4), z = LoadFloat(position + 8);
    // Vertices already in screen space skip the matrices, the viewport and the lighting; they
    // bring their own rhw as a fourth float.
    if (layout.transformed) {
      v.x = x;
      v.y = y;
      v.z = z;
      v.rhw = LoadFloat(position + 12);
    } else {
      float out[4];
      for (int c = 0; c < 4; ++c)
        out[c] = x * transform.m[0][c] + y * transform.m[1][c] + z * transform.m[2][c] + transform.m[3][c];
      const float w = out[3];
      v.rhw = w != 0 ? 1.0f / w : 0.0f;
      v.x = static_cast<float>(viewport_.X) + (1.0f + out[0] * v.rhw) * static_cast<float>(viewport_.Width) * 0.5f;
      v.y = static_cast<float>(viewport_.Y) + (1.0f - out[1] * v.rhw) * static_cast<float>(viewport_.Height) * 0.5f;
      v.z = viewport_.MinZ + out[2] * v.rhw * (viewport_.MaxZ - viewport_.MinZ);
    }
    // A vertex without a diffuse colour is white, so a texture multiplied by it keeps its colours.
    // A missing specular colour is all zeros.
    v.diffuse =
        layout.diffuse >= 0 ? LoadColour(p + layout.diffuse, layout.diffuseType) : d3d9raster::Colour{1, 1, 1, 1};
    v.specular = layout.specular >= 0 ? LoadColour(p + layout.specular, layout.specularType) : d3d9raster::Colour{};
    for (int t = 0; t < 8; ++t) {
      if (layout.tex[t] < 0) continue;
      v.tex[t][0] = LoadFloat(p + layout.tex[t]);
      // A set of one float leaves v at 0. For the others the first two components are read as
      // floats, which is all the fixed stages use.
      if (layout.texType[t] != D3DDECLTYPE_FLOAT1) v.tex[t][1] = LoadFloat(p + layout.tex[t] + 4);
    }
    const DWORD* rs = state_.renderStates;
    // Lighting has to follow the loading of the colours, which it may use as material, and come
    // before the fog, which may read the specular alpha.
    if (!layout.transformed && rs[D3DRS_LIGHTING] != 0) {
      const float position[3] = {x, y, z};
      Light(layout, p, position, v);
    }
    // Vertex fog: from the camera-space depth with a vertex fog formula,
    // else from the specular alpha.
    if (rs[D3DRS_FOGENABLE] != 0 && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE) {
      if (!layout.transformed && rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE) {
        const Matrix worldView = Multiply(world_, view_);
        // Only the third column of the matrix is needed, as the camera-space z is the one
        // coordinate the formula takes as distance.
        const float depth = x * worldView.m[0][2] + y * worldView.m[1][2] + z * worldView.m[2][2] + worldView.m[3][2];
        float start, end, density;
        std::memcpy(&start, &rs[D3DRS_FOGSTART], 4);
        std::memcpy(&end, &rs[D3DRS_FOGEND], 4);
        std::memcpy(&density, &rs[D3DRS_FOGDENSITY], 4);
        v.fog = d3d9raster::FogFactor(rs[D3DRS_FOGVERTEXMODE], depth, start, end, density);
      } else {
        v.fog = v.specular.a;
      }
    }
    return v;
  }

  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const std::uint8_t* vertices, UINT stride, UINT vertexCount,
               const std::vector<std::uint32_t>* indices, UINT indexedVertexCount) {
    // All draw calls end here. The checks up to the record come before any change, so a refused
    // draw leaves its line among the calls but is neither counted nor recorded as a draw.
    if (!shared_->inScene) return D3DERR_INVALIDCALL;
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    // Needed although VertexCount has the same limit: the indexed calls do not look at a count of
    // 0, so a request with too many primitives or an unknown kind is first stopped here.
    if (primitiveCount > std::max<DWORD>(1, g_options.caps.MaxPrimitiveCount)) return D3DERR_INVALIDCALL;
    Layout layout;
    if (declaration_ != nullptr) {
      LayoutFromDeclaration(static_cast<RecordDeclaration*>(declaration_)->elements, layout);
    } else if (!LayoutFromFvf(state_.fvf, layout)) {
      return D3DERR_INVALIDCALL;
    }
    // A vertex functor may place its vertices from the vertex number or from other inputs; only
    // the fixed path cannot do without a position.
    if (vertexShader_ == nullptr && layout.position < 0) return D3DERR_INVALIDCALL;
    if (layout.size > stride) return D3DERR_INVALIDCALL;
    if (indices != nullptr) {
      // Each index is checked before drawing, because Rasterise uses them to reach into the screen
      // vertices without a test. Indices that wrapped in ReadIndices are caught here too.
      for (std::uint32_t index : *indices)
        if (index >= indexedVertexCount || index > g_options.caps.MaxVertexIndex) return D3DERR_INVALIDCALL;
    }

    RecordedDraw draw;
    draw.type = type;
    draw.primitiveCount = primitiveCount;
    draw.vertexCount = vertexCount;
    draw.stride = stride;
    draw.state = state_;
    // state_ holds what is tracked in recorded form already. The viewport, scissor, bindings and
    // samplers are kept in the device and are added to the copy.
    draw.state.viewport = viewport_;
    draw.state.scissor = scissor_;
    draw.state.declarationBound = declaration_ != nullptr;
    draw.state.vertexShaderBound = vertexShader_ != nullptr;
    draw.state.pixelShaderBound = pixelShader_ != nullptr;
    draw.state.vertexShader = vertexShader_;
    draw.state.pixelShader = pixelShader_;
    for (int i = 0; i < 8; ++i) draw.state.textures[i] = textures_[i];
    draw.state.renderTarget = renderTargets_[0];
    for (int i = 0; i < 8; ++i)
      std::copy(std::begin(samplers_[i]), std::end(samplers_[i]), draw.state.samplerStates[i]);
    draw.vertices = g_journal.VertexBytes(vertices, static_cast<std::size_t>(vertexCount) * stride);
    if (indices != nullptr) draw.indices = *indices;
    // A bound shader runs when its token has a functor; a draw with a
    // shader that cannot run is only recorded.
    const VertexFunctor* vertexFunctor = nullptr;
    const PixelFunctor* pixelFunctor = nullptr;
    bool runnable = true;
    if (vertexShader_ != nullptr) {
      auto* shader = static_cast<RecordShader<IDirect3DVertexShader9>*>(vertexShader_);
      // The functor is looked up at each draw and not when the shader is made, so a body given
      // later is used from the next draw on. The stage must match as well, so a pixel token in a
      // vertex shader finds nothing.
      vertexFunctor = shader->token && shader->stage == 0 ? detail::FindVertexFunctor(shader->group, shader->index)
                                                          : nullptr;
      runnable = vertexFunctor != nullptr;
      if (!runnable && shader->token) NoteUnboundToken(0, shader->group, shader->index);
    }
    if (pixelShader_ != nullptr) {
      auto* shader = static_cast<RecordShader<IDirect3DPixelShader9>*>(pixelShader_);
      pixelFunctor = shader->token && shader->stage == 1 ? detail::FindPixelFunctor(shader->group, shader->index)
                                                         : nullptr;
      if (pixelFunctor == nullptr && shader->token) NoteUnboundToken(1, shader->group, shader->index);
      // Both bound shaders must have a body. If only one is missing, nothing is drawn with the
      // fixed path in its place.
      runnable = runnable && pixelFunctor != nullptr;
    }
    if (primitiveCount != 0 && runnable)
      draw.pixelsWritten = Rasterise(type, primitiveCount, vertices, stride, vertexCount, indices, layout,
                                     vertexFunctor, pixelFunctor);
    ++g_record.drawCount;
    g_journal.Add(std::move(draw), g_options.keepJournal);
    return D3D_OK;
  }

  std::uint64_t Rasterise(D3DPRIMITIVETYPE type, UINT primitives, const std::uint8_t* data, UINT stride,
                          UINT vertexCount, const std::vector<std::uint32_t>* indices, const Layout& layout,
                          const VertexFunctor* vertexFunctor, const PixelFunctor* pixelFunctor) {
    RecordSurface* target = AsSurface(renderTargets_[0]);
    // A target whose format is not a colour format takes no pixels, yet the draw is still
    // recorded, with 0 written.
    if (!fmt::IsColour(target->Desc().Format)) return 0;
    Store& store = target->Storage();
    d3d9raster::Image image{store.bytes.data(), static_cast<int>(store.rowPitch), store.format,
                            static_cast<int>(store.width), static_cast<int>(store.height)};
    // Each sampler reads the mip chain of its two-dimensional texture.
    std::vector<d3d9raster::Image> chains[d3d9raster::Pipeline::kSamplers];
    d3d9raster::Pipeline pipeline;
    pipeline.renderStates = state_.renderStates;
    pipeline.stageStates = state_.stageStates;
    pipeline.samplerStates = samplers_;
    for (int s = 0; s < d3d9raster::Pipeline::kSamplers; ++s) {
      // Cube and volume textures are left out, so a sampler that has one behaves as if it had
      // none.
      if (textures_[s] == nullptr || textures_[s]->GetType() != D3DRTYPE_TEXTURE) continue;
      auto* texture = static_cast<RecordTexture*>(textures_[s]);
      for (UINT i = 0; i < texture->Levels(); ++i) {
        Store& level = texture->Level(i);
        chains[s].push_back(d3d9raster::Image{level.bytes.data(), static_cast<int>(level.rowPitch), level.format,
                                              static_cast<int>(level.width), static_cast<int>(level.height)});
      }
      if (chains[s].empty()) continue;
      // Taken only once the chain is complete, as adding a level could move the array. The chains
      // live until the end of the draw, and so do these pointers.
      pipeline.textures[s] = chains[s].data();
      pipeline.levels[s] = static_cast<int>(chains[s].size());
      // Levels of detail matter with several mips, or when the filters of
      // magnification and minification differ.
      if (chains[s].size() > 1 || samplers_[s][D3DSAMP_MINFILTER] != samplers_[s][D3DSAMP_MAGFILTER])
        pipeline.neighbours = true;
    }
    ShaderPixel shaderPixel(pipeline);
    std::vector<float> calls[3], gradients;
    auto program = [&](int x, int y, bool clockwise, const d3d9raster::PixelInput& in,
                       const d3d9raster::PixelInput* right, const d3d9raster::PixelInput* down,
                       d3d9raster::Colour* out) {
      float colour[4] = {0, 0, 0, 1};
      const std::vector<float>* use = nullptr;
      if (right != nullptr && down != nullptr) {
        // Run the functor at this pixel and its two neighbours to learn
        // how each Sample call's coordinates change.
        const d3d9raster::PixelInput* at[3] = {&in, right, down};
        const int xs[3] = {x, x + 1, x}, ys[3] = {y, y, y + 1};
        // The result and the colour of these three runs are thrown away; only the coordinates
        // matter. With the final run the functor is called four times for such a pixel, so it must
        // not keep state from one call to the next.
        for (int k = 0; k < 3; ++k) {
          shaderPixel.Fill(*at[k], xs[k], ys[k], clockwise);
          shaderPixel.Gather(&calls[k]);
          (*pixelFunctor)(shaderPixel, colour);
        }
        gradients.clear();
        // The lists hold u and v in turn, so i moves by two. If a neighbour took another branch
        // and sampled less often, the missing change counts as 0. A u of 0.50 here and 0.51 to the
        // right gives 0.01 as the first of the four.
        for (std::size_t i = 0; i + 1 < calls[0].size(); i += 2) {
          const bool across = i + 1 < calls[1].size(), below = i + 1 < calls[2].size();
          gradients.push_back(across ? calls[1][i] - calls[0][i] : 0.0f);
          gradients.push_back(across ? calls[1][i + 1] - calls[0][i + 1] : 0.0f);
          gradients.push_back(below ? calls[2][i] - calls[0][i] : 0.0f);
          gradients.push_back(below ? calls[2][i + 1] - calls[0][i + 1] : 0.0f);
        }
        use = &gradients;
      }
      // Needed again because the last run left the lower neighbour's inputs in the members.
      shaderPixel.Fill(in, x, y, clockwise);
      shaderPixel.Use(use);
      if (!(*pixelFunctor)(shaderPixel, colour)) return false;
      *out = d3d9raster::Colour{colour[0], colour[1], colour[2], colour[3]};
      return true;
    };
    // Of keeps only the address of the lambda, which therefore has to be a named local that lasts
    // until the drawing below is done.
    if (pixelFunctor != nullptr) pipeline.program = d3d9raster::PixelProgram::Of(program);
    pipeline.clip = Clip();
    // A perspective projection carries z into w through m[2][3] and has 0 in m[3][3], so w is the
    // distance from the eye. An orthographic one gives w = 1 everywhere, which would be useless
    // for fog.
    pipeline.fogUsesW = !layout.transformed && projection_.m[3][3] == 0 && projection_.m[2][3] != 0;
    d3d9raster::Image depthImage;
    if (depth_ != nullptr) {
      Store& z = AsSurface(depth_)->Storage();
      depthImage = d3d9raster::Image{z.bytes.data(), static_cast<int>(z.rowPitch), z.format, static_cast<int>(z.width),
                                     static_cast<int>(z.height)};
      pipeline.depth = &depthImage;
    }
    const Matrix transform = Multiply(Multiply(world_, view_), projection_);
    // The screen vertices of this draw, in storage the device keeps: a
    // batch of a few thousand vertices is half a megabyte, made afresh and
    // faulted in for every draw it cost more than the draw's pixels. Every
    // vertex the draw reads is written below before it is read.
    std::vector<d3d9raster::Vertex>& vs = screenVertices_;
    // Grows when needed and never shrinks, so it may hold vertices of an earlier, larger draw
    // behind vertexCount. They are not reached, because indices and counts have been checked.
    if (vs.size() < vertexCount) vs.resize(vertexCount);
    if (vertexFunctor != nullptr) {
      // A named local, since ShaderVertex refers to the list while the loop runs.
      const std::vector<D3DVERTEXELEMENT9> elements = ElementsOf(declaration_, layout);
      ShaderVertex input(elements);
      input.stride = stride;
      for (UINT i = 0; i < vertexCount; ++i) {
        // Counted from the first vertex handed to this function, which for indexed draws is the
        // one at minIndex.
        input.vertexId = i;
        input.bytes = data + static_cast<std::size_t>(i) * stride;
        VertexOutput out;
        (*vertexFunctor)(input, out);
        vs[i] = FromShader(out);
      }
    } else {
      for (UINT i = 0; i < vertexCount; ++i)
        vs[i] = Fetch(layout, data + static_cast<std::size_t>(i) * stride, transform);
    }
    if (g_options.pixelCentreOffset != 0) {
      // Sampling at x + offset is the same as drawing everything offset
      // further left and up.
      for (UINT i = 0; i < vertexCount; ++i) {
        d3d9raster::Vertex& v = vs[i];
        v.x -= g_options.pixelCentreOffset;
        v.y -= g_options.pixelCentreOffset;
      }
    }
    auto at = [&](UINT i) -> const d3d9raster::Vertex& { return vs[indices != nullptr ? (*indices)[i] : i]; };
    const DWORD fill = state_.renderStates[D3DRS_FILLMODE];
    std::uint64_t written = 0;
    // Takes the triangle's vertices with the flat-shading one first; each fill mode hands a on as
    // the vertex whose colours count when shading is flat.
    auto triangle = [&](const d3d9raster::Vertex& a, const d3d9raster::Vertex& b, const d3d9raster::Vertex& c) {
      // Primitives behind the eye are dropped whole (no clipping).
      if (a.rhw <= 0 || b.rhw <= 0 || c.rhw <= 0) return;
      if (fill == D3DFILL_POINT) {
        written += d3d9raster::DrawPoint(image, pipeline, a) + d3d9raster::DrawPoint(image, pipeline, b) +
                   d3d9raster::DrawPoint(image, pipeline, c);
      } else if (fill == D3DFILL_WIREFRAME) {
        // The edges run a to b, b to c and c to a. A line leaves out its end point, and the next
        // edge starts there, so the corners are drawn once.
        written += d3d9raster::DrawLine(image, pipeline, a, b, a) + d3d9raster::DrawLine(image, pipeline, b, c, a) +
                   d3d9raster::DrawLine(image, pipeline, c, a, a);
      } else {
        written += d3d9raster::DrawTriangle(image, pipeline, a, b, c, a);
      }
    };
    for (UINT p = 0; p < primitives; ++p) {
      switch (type) {
        case D3DPT_POINTLIST: written += d3d9raster::DrawPoint(image, pipeline, at(p)); break;
        case D3DPT_LINELIST:
          written += d3d9raster::DrawLine(image, pipeline, at(2 * p), at(2 * p + 1), at(2 * p));
          break;
        case D3DPT_LINESTRIP: written += d3d9raster::DrawLine(image, pipeline, at(p), at(p + 1), at(p)); break;
        case D3DPT_TRIANGLELIST: triangle(at(3 * p), at(3 * p + 1), at(3 * p + 2)); break;
        case D3DPT_TRIANGLESTRIP:
          // Odd triangles swap their last two vertices to keep the winding;
          // the first vertex (the flat-shading one) stays first.
          if ((p & 1) == 0)
            triangle(at(p), at(p + 1), at(p + 2));
          else
            triangle(at(p), at(p + 2), at(p + 1));
          break;
        // The centre of the fan goes last, so vertex p + 1 is the flat-shading one. Triangle 0 is
        // drawn as 1, 2, 0, a rotation of 0, 1, 2 that keeps the winding.
        case D3DPT_TRIANGLEFAN: triangle(at(p + 1), at(p + 2), at(0)); break;
        default: break;
      }
    }
    return written;
  }

  std::shared_ptr<DeviceShared> shared_ = std::make_shared<DeviceShared>();
  bool extended_;
  UINT latency_ = 3;
  RecordSwapChain* swapChain_ = nullptr;
  // Each slot that is not null owns a reference. Slot 0 is the one drawn to and is filled from
  // construction on.
  IDirect3DSurface9* renderTargets_[8]{};
  IDirect3DSurface9* depth_ = nullptr;
  IDirect3DBaseTexture9* textures_[kSamplerSlots]{};
  // One row for each slot of SamplerSlot. The pipeline gets the array as a whole and reads the
  // first sixteen.
  DWORD samplers_[kSamplerSlots][D3DSAMP_COUNT]{};
  IDirect3DVertexBuffer9* stream_ = nullptr;
  UINT streamOffset_ = 0;
  UINT streamStride_ = 0;
  IDirect3DIndexBuffer9* indices_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexShader9* vertexShader_ = nullptr;
  IDirect3DPixelShader9* pixelShader_ = nullptr;
  DrawState state_;
  D3DVIEWPORT9 viewport_{};
  RECT scissor_{};
  Matrix world_{}, view_{}, projection_{};
  Matrix textureMatrices_[8]{};
  D3DMATERIAL9 material_{};
  struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
  };
  std::map<DWORD, LightSlot> lights_;
  // Rasterise's screen vertices, kept from draw to draw.
  std::vector<d3d9raster::Vertex> screenVertices_;
};

HRESULT STDMETHODCALLTYPE RecordDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                                    IDirect3DSurface9* dest, const RECT* destRect,
                                                    D3DTEXTUREFILTERTYPE filter) {
  Note("StretchRect " + std::to_string(filter));
  if (source == nullptr || dest == nullptr) return D3DERR_INVALIDCALL;
  RecordSurface* src = AsSurface(source);
  RecordSurface* dst = AsSurface(dest);
  const D3DSURFACE_DESC& sd = src->Desc();
  const D3DSURFACE_DESC& dd = dst->Desc();
  if (sd.Pool != D3DPOOL_DEFAULT || dd.Pool != D3DPOOL_DEFAULT || src->Storage().locked || dst->Storage().locked)
    return D3DERR_INVALIDCALL;
  if (!fmt::IsColour(sd.Format) || !fmt::IsColour(dd.Format)) return D3DERR_INVALIDCALL;
  // A texture level that is not a render target is a source only when the
  // caps allow it; the destination is a render target, or a plain surface
  // fed by a plain surface of the same size.
  if (src->IsTextureLevel() && !src->IsRenderTarget() &&
      (g_options.caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) == 0)
    return D3DERR_INVALIDCALL;
  const bool plainSource = !src->IsRenderTarget() && !src->IsTextureLevel();
  if (!dst->IsRenderTarget() && (dst->IsTextureLevel() || !plainSource)) return D3DERR_INVALIDCALL;
  const RECT from =
      sourceRect != nullptr ? *sourceRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
  const RECT to =
      destRect != nullptr ? *destRect : RECT{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};
  if (!WithinSurface(from, sd) || !WithinSurface(to, dd)) return D3DERR_INVALIDCALL;
  const LONG sw = from.right - from.left, sh = from.bottom - from.top;
  const LONG dw = to.right - to.left, dh = to.bottom - to.top;
  const bool stretched = sw != dw || sh != dh;
  // Surfaces made on their own are copied pixel for pixel only; a render target may be stretched.
  if (plainSource && stretched) return D3DERR_INVALIDCALL;
  // Two half-open rectangles overlap when each starts before the other ends, in both directions.
  // Copies within one image are allowed if the rectangles are apart or only touch: columns 0 to 10
  // and 10 to 20 do not overlap.
  if (src->SameStorage(dst) && from.left < to.right && to.left < from.right && from.top < to.bottom &&
      to.top < from.bottom)
    return D3DERR_INVALIDCALL;
  const DWORD caps = g_options.caps.StretchRectFilterCaps;
  if (filter == D3DTEXF_LINEAR && (caps & (D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR)) == 0)
    return D3DERR_INVALIDCALL;
  // Point and linear, and no filter named, are accepted; the kinds numbered above linear are not.
  if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  // The whole rectangle is read before anything is written.
  const Store& s = src->Storage();
  Store& d = dst->Storage();
  const UINT sbpp = fmt::BytesPerPixel(s.format), dbpp = fmt::BytesPerPixel(d.format);
  // At equal size each destination centre falls on a source centre, so a blend would have no
  // weight on its second pixel. The plain read gives the same pixels with less work.
  const bool linear = filter == D3DTEXF_LINEAR && stretched;
  // Where each destination column and row reads the source, worked out
  // once for the rectangle: its pixel centre mapped into the source
  // rectangle; the nearest source pixel, or the two about it (clamped to
  // the rectangle) and the weight of the second.
  struct Tap {
    LONG first, second;
    float weight;
  };
  auto taps = [linear](LONG count, LONG sourceCount, LONG low, LONG high) {
    std::vector<Tap> out(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) {
      // The centre of destination pixel i in source units. Shrinking 4 to 2 gives 1.0 for pixel 0:
      // the nearest read takes source pixel 1, while the linear one starts from 0.5 and blends
      // pixels 0 and 1 in equal parts. Near an edge the clamp makes both taps the same pixel, so
      // nothing outside the rectangle is read.
      const float f = (static_cast<float>(i) + 0.5f) * static_cast<float>(sourceCount) / static_cast<float>(count);
      if (linear) {
        const float g = f - 0.5f;
        const LONG at = static_cast<LONG>(std::floor(g));
        out[i] = {std::clamp(low + at, low, high - 1), std::clamp(low + at + 1, low, high - 1),
                  g - static_cast<float>(at)};
      } else {
        const LONG at = std::clamp(low + static_cast<LONG>(std::floor(f)), low, high - 1);
        out[i] = {at, at, 0.0f};
      }
    }
    return out;
  };
  const std::vector<Tap> columns = taps(dw, sw, from.left, from.right), rows = taps(dh, sh, from.top, from.bottom);
  auto at = [&](LONG x, LONG y) { return s.bytes.data() + static_cast<std::size_t>(y) * s.rowPitch + x * sbpp; };
  // A full-screen copy is the present of every frame: its buffer comes from
  // the kept record buffers, whose pages are already in place.
  std::vector<std::uint32_t, recordbytes::Allocator<std::uint32_t>> out(static_cast<std::size_t>(dw) * dh);
  for (LONG y = 0; y < dh; ++y) {
    const Tap& row = rows[y];
    std::uint32_t* line = out.data() + static_cast<std::size_t>(y) * dw;
    if (!linear) {
      // A pixel read as a colour and written back is the pixel itself
      // (each byte over 255 rounds back to the byte).
      fmt::WithFormat(s.format, [&](auto format) {
        for (LONG x = 0; x < dw; ++x) line[x] = fmt::Read(format, at(columns[x].first, row.first));
      });
      continue;
    }
    for (LONG x = 0; x < dw; ++x) {
      const Tap& column = columns[x];
      auto read = [&](LONG sx, LONG sy) { return d3d9raster::FromArgb(fmt::Read(s.format, at(sx, sy))); };
      auto lerp = [](const d3d9raster::Colour& a, const d3d9raster::Colour& b, float t) {
        return d3d9raster::Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                                  a.a + (b.a - a.a) * t};
      };
      // Blends along the two rows first and then between them, four reads for each pixel.
      const d3d9raster::Colour c =
          lerp(lerp(read(column.first, row.first), read(column.second, row.first), column.weight),
               lerp(read(column.first, row.second), read(column.second, row.second), column.weight), row.weight);
      line[x] = d3d9raster::ToArgb(c);
    }
  }
  // Written in a second pass from the finished buffer. As the buffer holds plain 0xAARRGGBB
  // values, source and destination may have different formats, and the conversion happens here.
  fmt::WithFormat(d.format, [&](auto format) {
    for (LONG y = 0; y < dh; ++y)
      for (LONG x = 0; x < dw; ++x)
        fmt::Write(format, d.bytes.data() + static_cast<std::size_t>(to.top + y) * d.rowPitch + (to.left + x) * dbpp,
                   out[static_cast<std::size_t>(y) * dw + x]);
  });
  return D3D_OK;
}

// ---- The Direct3D object --------------------------------------------------------------------
bool IsDisplayFormat(D3DFORMAT format) {
  // The formats accepted for an adapter and for a back buffer alike, those with an alpha channel
  // included.
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
         format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5;
}

class RecordDirect3D final : public Counted<IDirect3D9Ex> {
 public:
  explicit RecordDirect3D(bool extended) : extended_(extended) {}

  // One adapter per display of the host, in the host's order (at least
  // one); they share the options' caps, formats and modes.
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return AdapterCount(); }
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (!Known(adapter) || id == nullptr) return D3DERR_INVALIDCALL;
    *id = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(id->Driver, sizeof(id->Driver), "%s", g_options.driver.c_str());
    std::snprintf(id->Description, sizeof(id->Description), "%s", g_options.description.c_str());
    // Windows counts displays from 1, so adapter 0 is DISPLAY1.
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    return D3D_OK;
  }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (!Known(adapter)) return 0;
    return static_cast<UINT>(std::count_if(g_options.modes.begin(), g_options.modes.end(),
                                           [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
  }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (!Known(adapter) || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = g_options.displayMode;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage,
                                              D3DRESOURCETYPE kind, D3DFORMAT format) override {
    if (!Known(adapter) || !IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
    // The same lookup as Supports, but the answers differ: an unknown adapter or a format no
    // display can have is an invalid call, while a format that lacks the usage or the kind is
    // merely not available.
    for (const FormatSupport& entry : g_options.formats) {
      if (entry.format != format) continue;
      if ((usage & ~entry.usages) != 0 || (entry.resourceKinds & (1u << kind)) == 0) return D3DERR_NOTAVAILABLE;
      return D3D_OK;
    }
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                                       D3DMULTISAMPLE_TYPE type, DWORD* qualities) override {
    if (!Known(adapter)) return D3DERR_INVALIDCALL;
    // Type 0 is no multisampling and has one quality level. Type 1 is the non-maskable kind and is
    // never offered; from 2 on the options set the limit.
    if (type > g_options.maxMultiSample || type == 1) return D3DERR_NOTAVAILABLE;
    if (qualities != nullptr) *qualities = type == 0 ? 1 : g_options.multiSampleQualities;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT target,
                                                   D3DFORMAT depth) override {
    if (!Known(adapter) || !IsDisplayFormat(adapterFormat) || !fmt::IsDepthFormat(depth)) return D3DERR_INVALIDCALL;
    // Pairs match unless the options name them, so a test lists just the combinations it wants to
    // fail.
    for (const auto& [t, d] : g_options.depthMismatches)
      if (t == target && d == depth) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
    if (!Known(adapter) || caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = g_options.caps;
    return D3D_OK;
  }
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override {
    // The window layer numbers its monitors from 1, in the host's order.
    return Known(adapter) ? reinterpret_cast<HMONITOR>(std::uintptr_t{adapter} + 1) : nullptr;
  }
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour,
                                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
    Note("CreateDevice " + Hex(behaviour));
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    RecordDevice* made = nullptr;
    // made stays null when Make fails, so the caller's pointer does too. The device is an ordinary
    // one, even if this object came from Direct3DCreate9Ex.
    const HRESULT hr = Make(adapter, type, behaviour, parameters, nullptr, false, &made);
    *device = made;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour,
                                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode,
                                           IDirect3DDevice9Ex** device) override {
    Note("CreateDeviceEx " + Hex(behaviour));
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // An object from plain Direct3DCreate9 cannot make extended devices.
    if (!extended_) return D3DERR_INVALIDCALL;
    RecordDevice* made = nullptr;
    const HRESULT hr = Make(adapter, type, behaviour, parameters, mode, true, &made);
    *device = made;
    return hr;
  }

 private:
  // A host without displays still has one adapter, so adapter 0 is always there.
  static UINT AdapterCount() { return static_cast<UINT>(std::max<std::size_t>(1, window::Displays().size())); }
  static bool Known(UINT adapter) { return adapter < AdapterCount(); }

  static HRESULT Make(UINT adapter, D3DDEVTYPE type, DWORD behaviour, D3DPRESENT_PARAMETERS* pp,
                      const D3DDISPLAYMODEEX* mode, bool extended, RecordDevice** device) {
    if (!Known(adapter) || pp == nullptr || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
      return D3DERR_INVALIDCALL;
    const DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                          D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one way of vertex processing must be given. Comparing for equality refuses none as
    // well as two together.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
      return D3DERR_INVALIDCALL;
    // Each attempt that gets this far uses up one entry, failing or not. A list of two failures
    // makes two calls fail and lets the third through; a success in the list just goes on to the
    // checks below.
    if (!g_options.createDeviceResults.empty()) {
      const HRESULT injected = g_options.createDeviceResults.front();
      g_options.createDeviceResults.erase(g_options.createDeviceResults.begin());
      if (FAILED(injected)) return injected;
    }
    if (g_lostNow) return D3DERR_DEVICELOST;
    // Works on a copy, so a refused call leaves the caller's parameters as they were. On success
    // the completed values are written back.
    D3DPRESENT_PARAMETERS p = *pp;
    // In a window, a size or format left at 0 comes from the display mode, not from the window's
    // own size. An extended device takes a display mode only for full screen, and must then have
    // one.
    if (p.Windowed != 0) {
      if (extended && mode != nullptr) return D3DERR_INVALIDCALL;
      if (p.BackBufferWidth == 0) p.BackBufferWidth = g_options.displayMode.Width;
      if (p.BackBufferHeight == 0) p.BackBufferHeight = g_options.displayMode.Height;
      if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = g_options.displayMode.Format;
    } else {
      if (extended && mode == nullptr) return D3DERR_INVALIDCALL;
      // Full screen needs a mode from the list that matches in width, height and format. The
      // refresh rate is not compared.
      const bool offered = std::any_of(g_options.modes.begin(), g_options.modes.end(), [&](const D3DDISPLAYMODE& m) {
        return m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight && m.Format == p.BackBufferFormat;
      });
      if (!offered) return D3DERR_INVALIDCALL;
    }
    if (!IsDisplayFormat(p.BackBufferFormat) || p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
        p.BackBufferWidth > kMaxSurfaceEdge || p.BackBufferHeight > kMaxSurfaceEdge)
      return D3DERR_INVALIDCALL;
    if (p.BackBufferCount > 3) return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    if (p.MultiSampleType != 0) {
      // Quality levels count from 0, so the number must be below the count offered. Multisampling
      // also needs the discard swap effect and a back buffer that is not lockable.
      if (p.MultiSampleType > g_options.maxMultiSample || p.MultiSampleQuality >= g_options.multiSampleQualities ||
          p.SwapEffect != D3DSWAPEFFECT_DISCARD || (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0)
        return D3DERR_INVALIDCALL;
    }
    if (p.EnableAutoDepthStencil != 0 && !fmt::IsDepthFormat(p.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    *pp = p;
    // Reached only when everything has been accepted, so the record describes the last device that
    // was really made.
    g_record.presentParameters = p;
    g_record.behaviourFlags = behaviour;
    g_record.lastDeviceAdapter = adapter;
    g_record.lastDeviceExtended = extended;
    *device = new RecordDevice(p, extended);
    return D3D_OK;
  }

  bool extended_;
};

IDirect3D9* WINAPI RecordCreate9(UINT sdkVersion) {
  Note("Direct3DCreate9 " + std::to_string(sdkVersion));
  // This entry point returns the object itself and has no error code, so each failure is a null
  // pointer.
  if (g_options.failCreate9 || sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new RecordDirect3D(false);
}

HRESULT WINAPI RecordCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
  Note("Direct3DCreate9Ex " + std::to_string(sdkVersion));
  if (object == nullptr) return D3DERR_INVALIDCALL;
  *object = nullptr;
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  // Two ways to be without the extended interface: this option keeps the export but makes it fail,
  // while withoutCreate9Ex leaves the export out altogether.
  if (g_options.failCreate9Ex) return D3DERR_NOTAVAILABLE;
  *object = new RecordDirect3D(true);
  return D3D_OK;
}

// Direct3DCreate9 must stay first: kModuleWithoutEx uses the same table and takes only its first
// entry.
const ProcExport kExports[] = {
    {"Direct3DCreate9", ToProc(&RecordCreate9), ProcTier::Emulated},
    {"Direct3DCreate9Ex", ToProc(&RecordCreate9Ex), ProcTier::Emulated},
};

const ModuleDefinition kModule{u"d3d9.dll", kExports, std::size(kExports)};
const ModuleDefinition kModuleWithoutEx{u"d3d9.dll", kExports, 1};

}  // namespace

D3DCAPS9 DefaultCaps() {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_SEPARATEALPHABLEND;
  // With no caps bits set here, CheckTexture accepts any size, neither square nor a power of two
  // being required.
  caps.TextureCaps = 0;
  caps.TextureFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps.StretchRectFilterCaps = caps.TextureFilterCaps;
  caps.MaxTextureWidth = 4096;
  caps.MaxTextureHeight = 4096;
  caps.MaxVolumeExtent = 256;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxActiveLights = 8;
  // 1,048,575 primitives. VertexCount multiplies by at most 3, which stays well within 32 bits.
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  caps.NumSimultaneousRTs = 4;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.MaxVertexShaderConst = 256;
  return caps;
}

std::vector<FormatSupport> DefaultFormats() {
  const DWORD texture = 1u << D3DRTYPE_TEXTURE;
  // Covers cube textures as well as volumes.
  const DWORD volume = (1u << D3DRTYPE_VOLUMETEXTURE) | (1u << D3DRTYPE_CUBETEXTURE);
  const DWORD surface = 1u << D3DRTYPE_SURFACE;
  const DWORD colourUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_VERTEXTEXTURE;
  std::vector<FormatSupport> list;
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                      D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_R32F, D3DFMT_G16R16F})
    list.push_back({f, colourUsage, texture | volume | surface});
  // These can be sampled but not drawn to, as they have no usages. Depth formats, listed next,
  // cannot be volume or cube textures.
  for (D3DFORMAT f : {D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5})
    list.push_back({f, 0, texture | volume | surface});
  for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32})
    list.push_back({f, D3DUSAGE_DEPTHSTENCIL, texture | surface});
  return list;
}

Options DefaultOptions() {
  Options options;
  options.caps = DefaultCaps();
  options.formats = DefaultFormats();
  for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    options.modes.push_back({640, 480, 60, f});
    options.modes.push_back({800, 600, 60, f});
    options.modes.push_back({1024, 768, 60, f});
  }
  return options;
}

// Puts the module back to its starting state with new options. The record is assigned in place
// because g_journal was built on its calls and draws and must go on referring to them. g_lossEpoch
// is not reset, so a device lost earlier does not come back to life.
void Register(const Options& options) {
  g_options = options;
  g_record = Record{};
  g_journal.ForgetSpares();
  detail::ResetFunctors();
  g_lostNow = false;
  std::lock_guard lock(g_frameMutex);
  g_frames.clear();
  RegisterModule(options.withoutCreate9Ex ? kModuleWithoutEx : kModule);
}

void Unregister() { UnregisterModule(u"d3d9.dll"); }

Record& GetRecord() { return g_record; }

// Empties only the journal. Counters, lights, shader constants and reported tokens stay, since
// devices still work with some of them.
void Clear() {
  g_record.calls.clear();
  g_record.draws.clear();
}

std::int64_t LiveObjects() { return g_liveObjects; }

// Raising the count as well as the flag is what keeps existing devices from working again after
// RestoreDevices: they then ask for a reset, and only devices made later are good.
void LoseDevices() {
  g_lostNow = true;
  ++g_lossEpoch;
}

void RestoreDevices() { g_lostNow = false; }

// The pixels as 0xAARRGGBB, row by row without padding, whatever the store's pitch. They are read
// straight from the store, so a surface that could not be locked works too. Null and formats
// without colours give an empty result.
std::vector<std::uint32_t> ReadPixels(IDirect3DSurface9* surface) {
  std::vector<std::uint32_t> out;
  if (surface == nullptr) return out;
  const Store& s = AsSurface(surface)->Storage();
  if (!fmt::IsColour(s.format)) return out;
  const UINT bpp = fmt::BytesPerPixel(s.format);
  out.reserve(static_cast<std::size_t>(s.width) * s.height);
  for (UINT y = 0; y < s.height; ++y)
    for (UINT x = 0; x < s.width; ++x)
      out.push_back(fmt::Read(s.format, s.bytes.data() + static_cast<std::size_t>(y) * s.rowPitch + x * bpp));
  return out;
}

// The stencil is the low byte of each four-byte pixel, which is the first in memory. Other formats
// have none and give an empty result.
std::vector<std::uint8_t> ReadStencil(IDirect3DSurface9* surface) {
  std::vector<std::uint8_t> out;
  if (surface == nullptr) return out;
  const Store& s = AsSurface(surface)->Storage();
  if (s.format != D3DFMT_D24S8) return out;
  out.reserve(static_cast<std::size_t>(s.width) * s.height);
  for (UINT y = 0; y < s.height; ++y)
    for (UINT x = 0; x < s.width; ++x) out.push_back(s.bytes[static_cast<std::size_t>(y) * s.rowPitch + x * 4]);
  return out;
}

// Counts from the start of the process, as Register does not reset it. A test should take a
// reading first and wait for that number plus what it expects.
std::uint64_t RefusedPlainSurfaces() { return Refusals().Get(); }

bool WaitForRefusedPlainSurfaces(std::uint64_t count, DWORD milliseconds) {
  return Refusals().WaitFor(count, milliseconds);
}

}  // namespace standin::d3d9record
