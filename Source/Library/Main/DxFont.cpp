// Font handles: the handle type, creation (directly or as a loading job),
// the per-handle options, image glyphs and the default-font settings.
//
// A font handle's block is large (the code table alone has 65,536 entries),
// so the type allows 256 handles; the handle manager hands out a zeroed
// block and the init callback only links the platform part and marks the
// graphs as absent.
#include "DxFont.h"

#include <cstring>

#include "DxChar.h"
#include "DxGraphics.h"
#include "DxGraphicsSystem.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "RuDSyncLoad.h"
#include "Windows/DxFontWin.h"
#include "Windows/DxWindow.h"

namespace GameLib {

// Holds the one default font and the settings it is made from, shared by the whole font system.
// Setters called before InitializeFontHandleType only store a value and raise its early flag;
// start-up gives defaults to the settings without a flag and then makes the first default font.
// After that, most setters store their value and call EnsureDefaultFont, which compares the
// settings with the live font and makes it again when they differ. Named fonts take another path:
// CreateFontHandleCore adds a handle, and SetupFontHandle fills it at once or inside a loading
// job. Functions given handle -2 reach the default font through GetFontHandleData.
DefaultFontStateRecord DefaultFontState{};

namespace {

// UTF-16 copy of a text in the current char-string format: in the object
// for short texts, on the heap for long ones.
class WideCopy {
 public:
  // Converts in two passes: the first call has no buffer and only returns the byte count, the
  // second writes the text. A null text is no error: Ok() stays true and Get() gives null, which
  // CopyFaceName later turns into an empty name.
  explicit WideCopy(const char* text) {
    if (text == nullptr) return;
    const CharCodeFormat format = GetCharCodeFormat();
    const int needed = Char_ConvertString(text, -1, format, nullptr, 0, CharFormat_Utf16LE);
    if (needed <= 0) {
      ok_ = false;
      return;
    }
    char16_t* target = local_;
    // The comparison is in bytes: local_ holds 256 units, or 512 bytes, so a result of 512 still
    // fits in the object while 514 goes to a heap block of 546 bytes.
    if (static_cast<std::size_t>(needed) > sizeof local_) {
      heap_ = static_cast<char16_t*>(DXALLOC(needed + 32));
      if (heap_ == nullptr) {
        ok_ = false;
        return;
      }
      target = heap_;
    }
    Char_ConvertString(text, -1, format, target, static_cast<std::size_t>(needed) + (heap_ != nullptr ? 32 : 0),
                       CharFormat_Utf16LE);
    text_ = target;
  }
  ~WideCopy() { DXFREE(heap_); }
  // Copying is ruled out because text_ may point into this object's own local_, and because two
  // copies would free the same heap_.
  WideCopy(const WideCopy&) = delete;
  WideCopy& operator=(const WideCopy&) = delete;

  bool Ok() const { return ok_; }
  // Null for a null text.
  const char16_t* Get() const { return text_; }

 private:
  char16_t local_[256];
  char16_t* heap_ = nullptr;
  const char16_t* text_ = nullptr;
  bool ok_ = true;
};

// Copies at most 255 units and a terminator; null gives an empty name.
void CopyFaceName(char16_t* destination, const char16_t* source) {
  int i = 0;
  if (source != nullptr)
    for (; i < kFontFaceUnits - 1 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
}

// Compares at most kFontFaceUnits units, so two full arrays without a terminator cannot make it
// read past their ends. Case matters.
bool SameFaceName(const char16_t* a, const char16_t* b) {
  for (int i = 0; i < kFontFaceUnits; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// The cast relies on the header being at the start of FontHandleData. The platform pointer refers
// to a member of the same block, so a block must not be copied bytewise to another place.
void InitFontHandleData(HandleHeader* header) {
  auto* font = reinterpret_cast<FontHandleData*>(header);
  font->platform = &font->platformData;
  // The block arrives zeroed, and DeleteFontHandleData treats any value from 0 up as a graph to
  // delete, so "no graph" has to be written as -1.
  font->cacheGraph = -1;
  font->edgeGraph = -1;
}

// Undoes a set-up that finished as well as one that stopped half-way, which is why the pointers
// and graphs left unset by the init callback must hold their empty values.
int DeleteFontHandleData(HandleHeader* header) {
  auto* font = reinterpret_cast<FontHandleData*>(header);
  FontGdi_ReleaseFont(font);
  DXFREE(font->cachePixels);
  font->cachePixels = nullptr;
  DXFREE(font->workBuffer);
  font->workBuffer = nullptr;
  if (font->cacheGraph >= 0) DeleteGraphHandle(font->cacheGraph);
  if (font->edgeGraph >= 0) DeleteGraphHandle(font->edgeGraph);
  font->cacheGraph = -1;
  font->edgeGraph = -1;
  BaseImage_Free(&font->cacheImage);
  // Only a font that was not made from font data owns its kerning pairs separately; for the other
  // kind the pointer is just dropped.
  if (font->fromFontData == 0) DXFREE(font->kerningPairs);
  font->kerningPairs = nullptr;
  DXFREE(font->fontDataBlock);
  font->fontDataBlock = nullptr;
  // The test must stay the same as the one in SetupFontHandle, which makes a brush only for edges
  // above 4: a size of 4 has none, a size of 5 has one to free.
  if (font->edgeSize > 4) BaseImage_Free(&font->edgeBrush);
  // Writes through the pointer given to SetFontHandleLostFlag, so that int has to outlive the font
  // or be detached first by passing null.
  if (font->lostFlag != nullptr) *font->lostFlag = 1;
  return 0;
}

FontHandleData* FontDataOf(int handle) { return Font_HandleDataDirect(handle); }

// ---- Loading jobs -------------------------------------------------------------------------------

void SetupFontHandleJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  FontCreateSettingsRecord settings;
  std::memcpy(&settings, ASyncParam_GetStruct(block, &offset, nullptr), sizeof settings);
  const int handle = ASyncParam_GetInt(block, &offset);
  const char16_t* face = ASyncParam_GetString(block, &offset);
  int values[7];
  for (int& value : values) value = ASyncParam_GetInt(block, &offset);
  // The final 1 tells the set-up that it runs inside a job. The outcome is then reported to the
  // handle manager, with the last argument true when the set-up failed.
  const int result =
      SetupFontHandle(&settings, handle, face, values[0], values[1], values[2], values[3], values[4], values[5], 1);
  Handle_FinishASyncLoad(handle, result, result < 0);
}

// True only when the parameters were packed and the job was queued. Once one value fails to pack,
// the later integers are skipped; on false the caller deletes the handle.
bool QueueFontSetup(const FontCreateSettingsRecord* settings, int handle, const char16_t* face,
                    const int (&values)[7]) {
  ASyncLoadData* job = ASyncLoad_PackJob(SetupFontHandleJob, [&](void* block, int* offset) {
    bool packed = ASyncParam_PutStruct(block, offset, settings, static_cast<int>(sizeof *settings)) == 0 &&
                  ASyncParam_PutInt(block, offset, handle) == 0 && ASyncParam_PutString(block, offset, face) == 0;
    for (int value : values) packed = packed && ASyncParam_PutInt(block, offset, value) == 0;
    return packed;
  });
  return job != nullptr && Handle_QueueASyncLoad(HandleType_Font, handle, job) == 0;
}

// Indexed by the character set number; SetupFontHandle looks here only after checking that the
// number is 0 to 7.
constexpr std::uint16_t kCodePageOfCharSet[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};

// The type, size, thickness and edge size a set-up stores for what it is
// asked: -1 for the type and any negative size or thickness take their
// defaults, an 8-bit screen drops antialiasing, and only edge types keep
// an edge (1 when asked for a negative one).
struct SettledFontValues {
  int type, size, thickness, edgeSize;
};
SettledFontValues SettleFontValues(int type, int size, int thickness, int edgeSize) {
  if (type == -1) type = DX_FONTTYPE_NORMAL;
  // The type is replaced before the edge size is chosen, but an edge type stays an edge type, so
  // its edge survives. For example, size -2, thickness -1 and edge -1 with an edge type settle to
  // 16, 6 and 1; a size of 0 is kept as 0.
  if (GetScreenColorBits() == 8) type = FontType_HasEdge(type) ? DX_FONTTYPE_EDGE : DX_FONTTYPE_NORMAL;
  return {type, size < 0 ? 16 : size, thickness < 0 ? 6 : thickness,
          !FontType_HasEdge(type) ? 0 : edgeSize < 0 ? 1 : edgeSize};
}

}  // namespace

// Makes no request to finish a pending load, unlike GetFontHandleData. SetupFontHandle depends on
// that, since it works on a handle whose own loading job may be the one running.
FontHandleData* Font_HandleDataDirect(int handle) {
  if (HandleTypeOf(handle) != HandleType_Font || (static_cast<std::uint32_t>(handle) & kHandleErrorMask) != 0)
    return nullptr;
  return reinterpret_cast<FontHandleData*>(Handle_GetData(handle));
}

// ---- Font system --------------------------------------------------------------------------------

int InitializeFontHandleType() {
  if (DefaultFontState.started != 0) return -1;
  DefaultFontState.started = 1;
  if (Handle_RegisterType(HandleType_Font, static_cast<int>(sizeof(FontHandleData)), kFontHandleMax, InitFontHandleData,
                          DeleteFontHandleData, DumpFontHandle, "Font") < 0) {
    DefaultFontState.started = 0;
    return -1;
  }
  // The ideographic space U+3000 is used only if the current char-string format can express it;
  // otherwise the field is 0.
  DefaultFontState.skipChar =
      Char_ConvertCharCode(0x3000, CharFormat_Utf16LE, GetCharCodeFormat()) != 0 ? u'\u3000' : 0;

  DefaultFontStateRecord& s = DefaultFontState;
  // Settings made before start-up are kept and the others get their defaults. The flags are
  // cleared afterwards, so a later start-up resets every setting not given again while the system
  // was stopped.
  if (s.faceSetEarly == 0) s.face[0] = 0;
  if (s.typeSetEarly == 0) s.type = DX_FONTTYPE_NORMAL;
  if (s.sizeSetEarly == 0) s.size = 16;
  if (s.thicknessSetEarly == 0) s.thickness = 6;
  if (s.charSetSetEarly == 0) {
    s.charSet = GetCharSetId();
    s.charSetChanged = 1;
  }
  if (s.edgeSizeSetEarly == 0) s.edgeSize = 1;
  if (s.italicSetEarly == 0) s.italic = 0;
  if (s.spacingSetEarly == 0) s.spacing = 0;
  s.faceSetEarly = s.sizeSetEarly = s.thicknessSetEarly = s.typeSetEarly = s.charSetSetEarly = s.edgeSizeSetEarly =
      s.italicSetEarly = s.spacingSetEarly = 0;
  // Comes before StartFontSystem, which already makes a font.
  Font_BuildRasterTables();
  return StartFontSystem(0);
}

// Start, re-initialisation and end share this one step: every font handle
// goes, and unless the system is ending a new default font is made at once.
// A default font that existed is made again from its own values (a setting
// changed since then is caught by the next EnsureDefaultFont); otherwise it
// is made from the default settings, so it already matches them.
int StartFontSystem(int ending) {
  DefaultFontStateRecord& s = DefaultFontState;
  AddLogTextUTF16(u"フォントの初期化を行います\n");
  IncreaseLogIndent();

  char16_t face[kFontFaceUnits];
  int size = s.size, thickness = s.thickness, type = s.type, charSet = s.charSet, edge = s.edgeSize,
      italic = s.italic;
  const FontHandleData* current = s.handle != -1 ? FontDataOf(s.handle) : nullptr;
  if (current != nullptr) {
    // The values are copied out now because Handle_DeleteAll below removes the block; after that,
    // current only tells whether there was a default font.
    std::memcpy(face, current->faceName, sizeof face);
    face[kFontFaceUnits - 1] = 0;
    size = current->base.size;
    thickness = current->base.thickness;
    type = current->type;
    charSet = current->base.charSet;
    edge = current->edgeSize;
    italic = current->base.italic;
  } else {
    CopyFaceName(face, s.face);
  }

  Handle_DeleteAll(HandleType_Font, nullptr);
  s.handle = -1;
  s.builtinFallback = 0;
  if (ending == 0) {
    FontCreateSettingsRecord settings;
    CaptureFontCreateSettings(&settings);
    // Always made directly, whatever the caller's asynchronous setting, since the handle is used
    // on the next lines. The -1 before the last argument asks for a new handle value.
    const int handle = CreateFontHandleCore(&settings, face, size, thickness, type, charSet,
                                            FontType_HasEdge(type) ? edge : -1, italic, -1, 0);
    // Without a system font the handle stays -1 and the first use of the
    // default font brings in the built-in one.
    if (handle >= 0) {
      s.handle = handle;
      // A font remade from its own old values may still have the old character set, so in that
      // case the flag stays up for EnsureDefaultFont.
      if (current == nullptr) s.charSetChanged = 0;
      SetFontHandleSpacing(s.spacing, handle);
      // Registers s.handle with the handle manager as this font's lost flag, so the record must
      // stay at a fixed address while the font lives.
      Handle_SetLostFlagPointer(handle, &s.handle);
    }
  }

  DecreaseLogIndent();
  AddLogTextUTF16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

int TerminateFontSystem() {
  if (DefaultFontState.started == 0) return -1;
  // Called with 1, this deletes every font handle and makes no new default font, so nothing is
  // left when the type itself is removed.
  StartFontSystem(1);
  Handle_TerminateType(HandleType_Font);
  Font_ReleaseBuiltin();
  Font_ResetGlyphWriter();
  DefaultFontState.started = 0;
  return 0;
}

// Makes each font again under its old handle value, so handles kept by callers go on working. A
// font that cannot be made again is skipped, its handle staying deleted, and the result is still
// 0.
int RecreateAllFontHandles() {
  HandleManager& manager = HandleManagerArray[HandleType_Font];
  if (manager.Initialized == 0) return -1;
  // The range is read once before the loop, because the loop itself deletes and adds handles of
  // this type.
  const int first = manager.AreaMin;
  const int last = manager.AreaMax;
  for (int index = first; index <= last && index < manager.MaxNum; ++index) {
    HandleHeader* header = manager.Table[index];
    if (header == nullptr) continue;
    const int handle = header->Handle;
    const auto* font = reinterpret_cast<const FontHandleData*>(header);
    // These options are saved first because the delete destroys the block and a new set-up puts
    // them back to their defaults.
    const int edge = font->edgeSize;
    const int spacing = font->spacing;
    const int lineSpacingSet = font->lineSpacingSet;
    const int lineSpacing = font->lineSpacing;
    const int format = font->charCodeFormat;
    FontCreateSettingsRecord settings;
    if (font->fromFontData != 0) {
      // The kept image goes with the handle: set the new one up from a copy.
      const int size = font->fontDataSize;
      void* copy = DXALLOC(static_cast<std::size_t>(size > 0 ? size : 1));
      if (copy == nullptr) {
        AddLogTextUTF16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        // Nothing has been deleted yet at this point, so this font simply stays as it was.
        continue;
      }
      std::memcpy(copy, font->fontDataImage, static_cast<std::size_t>(size));
      Handle_Delete(handle);
      WaitUntilActive();
      CaptureFontCreateSettings(&settings);
      // The new handle has to come out equal to the old one; any other value counts as a failure.
      const bool made = Handle_Add(HandleType_Font, 0, handle) == handle &&
                        SetupFontHandleFromData(&settings, handle, copy, size, edge, 0) == 0;
      DXFREE(copy);
      if (!made) {
        Handle_Delete(handle);
        continue;
      }
    } else {
      char16_t face[kFontFaceUnits];
      std::memcpy(face, font->faceName, sizeof face);
      face[kFontFaceUnits - 1] = 0;
      const int size = font->base.size;
      const int thickness = font->base.thickness;
      const int type = font->type;
      const int charSet = font->base.charSet;
      const int italic = font->base.italic;
      // From here on font points to a deleted block, so everything needed from it has been copied
      // above.
      Handle_Delete(handle);
      CaptureFontCreateSettings(&settings);
      if (CreateFontHandleCore(&settings, face, size, thickness, type, charSet, FontType_HasEdge(type) ? edge : -1,
                               italic, handle, 0) < 0)
        continue;
    }
    SetFontHandleSpacing(spacing, handle);
    // Restored only when it had been set, because the call marks the line spacing as set even for
    // a value of 0.
    if (lineSpacingSet != 0) SetFontHandleLineSpacing(lineSpacing, handle);
    SetFontHandleCharCodeFormat(format, handle);
  }
  return 0;
}

// Deletes all font handles, those of callers included, and brings back just the default font.
// RecreateAllFontHandles is the one that keeps callers' handles.
int ReinitFontSystem() {
  if (DefaultFontState.started == 0) return -1;
  return StartFontSystem(0);
}

// The default font follows the default settings: it is made again when one
// of them no longer matches it. When no system font can be made, the
// built-in 8 x 16 font stands in until its glyph graphs are lost.
int EnsureDefaultFont() {
  DefaultFontStateRecord& s = DefaultFontState;
  if (s.handle != -1) {
    const FontHandleData* font = FontDataOf(s.handle);
    if (font != nullptr && s.builtinFallback != 0) {
      // While the built-in font stands in and its glyphs exist, changed settings do not lead to
      // another attempt at a system font.
      if (Font_BuiltinGlyphsExist()) return 0;
    } else if (font != nullptr) {
      // The settings as a set-up would store them, so that a value it
      // settles (a size of -2 becomes 16) matches the font made from it.
      const SettledFontValues want =
          SettleFontValues(s.type, s.size, s.thickness, FontType_HasEdge(s.type) ? s.edgeSize : -1);
      // The font keeps its size and thickness in 16 bits and the italic
      // value in one byte.
      const bool same = (s.face[0] == 0 || SameFaceName(s.face, font->faceName)) && want.type == font->type &&
                        static_cast<std::uint16_t>(want.size) == font->base.size &&
                        static_cast<std::uint16_t>(want.thickness) == font->base.thickness &&
                        s.charSetChanged == 0 && want.edgeSize == font->edgeSize &&
                        static_cast<std::uint8_t>(s.italic) == font->base.italic;
      if (same) return 0;
    }
    Handle_Delete(s.handle);
    s.handle = -1;
  }
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  WaitUntilActive();
  int handle = Handle_Add(HandleType_Font, 0, -1);
  if (handle >= 0 && SetupFontHandle(&settings, handle, s.face, s.size, s.thickness, s.type, s.charSet,
                                     FontType_HasEdge(s.type) ? s.edgeSize : -1, s.italic, 0) < 0) {
    Handle_Delete(handle);
    handle = -1;
  }
  s.handle = handle;
  // Cleared whether or not the font was made.
  s.charSetChanged = 0;
  if (handle < 0) return Font_MakeBuiltinDefaultFont();
  s.builtinFallback = 0;
  // Uses the real handle and not -2, which would lead back into this function through
  // GetFontHandleData.
  SetFontHandleSpacing(s.spacing, handle);
  Handle_SetLostFlagPointer(handle, &s.handle);
  return 0;
}

void Font_ResetForTests() {
  if (HandleManagerArray[HandleType_Font].Initialized != 0) Handle_TerminateType(HandleType_Font);
  Font_ReleaseBuiltin();
  DefaultFontState = DefaultFontStateRecord{};
  Font_ResetGlyphWriter();
  FontGdi_ResetForTests();
}

// ---- Creation -------------------------------------------------------------------------------------

void CaptureFontCreateSettings(FontCreateSettingsRecord* settings) {
  if (settings == nullptr) return;
  *settings = FontCreateSettingsRecord{};
  settings->cellCount = DefaultFontState.cellCountSetting;
}

int CreateFontHandleByName(const char* faceName, int size, int thickness, int type, int charSet, int edgeSize,
                           int italic, int handle) {
  const WideCopy face(faceName);
  if (!face.Ok()) return -1;
  FontCreateSettingsRecord settings;
  CaptureFontCreateSettings(&settings);
  return CreateFontHandleCore(&settings, face.Get(), size, thickness, type, charSet, edgeSize, italic, handle,
                              GetUseASyncLoad());
}

// A handle of -1 asks for a new value; RecreateAllFontHandles passes an existing one to get it
// back. With asyncFlag set, the handle is returned before the font is set up, so a later set-up
// failure does not show in this result.
int CreateFontHandleCore(const FontCreateSettingsRecord* settings, const char16_t* faceName, int size, int thickness,
                         int type, int charSet, int edgeSize, int italic, int handle, int asyncFlag) {
  // The font's record keeps its size in 16 bits: a larger size would wrap
  // to another (65,536 to 0), and each renderer would then fail or not on
  // its own. Refused alike everywhere.
  if (size > 0xFFFF) return -1;
  WaitUntilActive();
  const int font = Handle_Add(HandleType_Font, 0, handle);
  if (font < 0) return -1;
  if (asyncFlag == 0) {
    if (SetupFontHandle(settings, font, faceName, size, thickness, type, charSet, edgeSize, italic, 0) == 0)
      return font;
    Handle_Delete(font);
    return -1;
  }
  // The positions matter: SetupFontHandleJob passes entries 0 to 5 on as the set-up's arguments in
  // this order.
  const int values[7] = {size, thickness, type, charSet, edgeSize, italic, 0};
  if (!QueueFontSetup(settings, font, faceName, values)) {
    Handle_Delete(font);
    return -1;
  }
  return font;
}

// Fills a handle that has already been added and resets its options. On failure it does not delete
// the handle: the direct callers do so, and the delete callback then frees what had been made.
int SetupFontHandle(const FontCreateSettingsRecord* settings, int handle, const char16_t* faceName, int size,
                    int thickness, int type, int charSet, int edgeSize, int italic, int asyncFlag) {
  FontHandleData* font = FontDataOf(handle);
  if (font == nullptr) return -1;
  const SettledFontValues settled = SettleFontValues(type, size, thickness, edgeSize);

  int autoCharSet = 0;
  std::uint16_t codePage = 0xFFFF;
  // The unsigned cast catches negative numbers too: -1 becomes 4,294,967,295. Anything outside 0
  // to 7 takes the system's character set, and the code page stays 0xFFFF.
  if (static_cast<unsigned>(charSet) > 7) {
    charSet = GetCharSetId();
    autoCharSet = 1;
  } else {
    codePage = kCodePageOfCharSet[charSet];
  }

  font->base.size = static_cast<std::uint16_t>(settled.size);
  font->base.thickness = static_cast<std::uint16_t>(settled.thickness);
  font->base.italic = static_cast<std::uint8_t>(italic);
  font->base.charSet = static_cast<std::uint16_t>(charSet);
  font->base.codePage = codePage;
  font->type = settled.type;
  font->edgeSize = settled.edgeSize;
  font->spacing = 0;
  font->lineSpacingSet = 0;
  font->lineSpacing = 0;
  font->charCodeFormat = -1;
  // A flag set on an earlier font with this handle value is not carried over.
  font->lostFlag = nullptr;
  font->fromFontData = 0;
  CopyFaceName(font->faceName, faceName);

  if (font->edgeSize > 4 && MakeFontEdgeBrush(font) < 0) return -1;
  if (FontGdi_CreateFont(settings, font, autoCharSet) < 0) return -1;
  Char_ConvertString(font->faceName, -1, CharFormat_Utf16LE, font->faceNameChar, sizeof font->faceNameChar,
                     GetCharCodeFormat());
  if (CreateFontToHandle(settings, font, asyncFlag) < 0) {
    FontGdi_DeleteFontObject(font);
    return -1;
  }
  return 0;
}

// Handle -2 stands for the default font, which is brought up to date first and may therefore be
// made again by this call. For other handles a pending load is finished before the data is
// returned. The pointer should not be kept across calls that can delete or remake the font.
FontHandleData* GetFontHandleData(int handle) {
  if (handle == -2) {
    EnsureDefaultFont();
    handle = DefaultFontState.handle;
  }
  return reinterpret_cast<FontHandleData*>(Handle_GetLoadedData(handle, HandleType_Font, PendingLoad::Finish));
}

// ---- Per-handle options -----------------------------------------------------------------------------

int SetFontHandleSpacing(int spacing, int handle) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  font->spacing = spacing;
  return 0;
}

int SetFontHandleLineSpacing(int lineSpacing, int handle) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  font->lineSpacing = lineSpacing;
  // Separate from the value, so that a line spacing of 0 can be told from one never set.
  font->lineSpacingSet = 1;
  return 0;
}

int SetFontHandleCharCodeFormat(int format, int handle) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  font->charCodeFormat = format;
  return 0;
}

// The flag is cleared at once and becomes 1 when the font is deleted. A new flag replaces the
// previous one, which is then no longer written.
int SetFontHandleLostFlag(int handle, int* flag) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  font->lostFlag = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

int GetFontHandleCacheIsTexture(int handle) {
  const FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  return font->cacheIsTexture != 0 ? 1 : 0;
}

// Not a pure query: -2 may create the default font, and a font still loading is finished first.
int IsFontHandleValid(int handle) { return GetFontHandleData(handle) != nullptr ? 1 : 0; }

int RemoveFontSubstitute(int handle, int substituteHandle) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  for (int i = 0; i < font->substituteCount; ++i) {
    if (font->substitutes[i].handle != substituteHandle) continue;
    // Moves the later entries down by one so that their order is kept: removing 7 from 5, 7, 9
    // leaves 5, 9. The substitute font itself is not deleted.
    for (int j = i + 1; j < font->substituteCount; ++j) font->substitutes[j - 1] = font->substitutes[j];
    --font->substituteCount;
    return 0;
  }
  return -1;
}

int AddFontImageGlyph(int handle, const char* character, int graph, int drawX, int drawY, int advance) {
  const WideCopy text(character);
  if (!text.Ok()) return -1;
  return AddFontImageGlyphW(handle, text.Get() != nullptr ? text.Get() : u"", graph, drawX, drawY, advance);
}

// Uses the first character of the text only. Adding a character again replaces its glyph, which
// still works when the table is full; only a new character is then refused.
int AddFontImageGlyphW(int handle, const char16_t* character, int graph, int drawX, int drawY, int advance) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr || character == nullptr) return -1;
  const std::uint32_t code = Char_GetCharCode(character, CharFormat_Utf16LE, nullptr);
  FontGlyph* glyph = nullptr;
  for (int i = 0; i < font->imageGlyphCount && glyph == nullptr; ++i)
    if (font->imageGlyphs[i].code == code) glyph = &font->imageGlyphs[i];
  if (glyph == nullptr) {
    if (font->imageGlyphCount >= kFontImageGlyphMax) return -1;
    glyph = &font->imageGlyphs[font->imageGlyphCount++];
  }
  // Start at 0 so that the sizes are defined even if the graph's size cannot be read.
  int width = 0;
  int height = 0;
  GetGraphSize(graph, &width, &height);
  *glyph = FontGlyph{};
  glyph->code = code;
  glyph->inUse = 1;
  glyph->imageGlyph = 1;
  // Offsets and advance are kept in 16 signed bits, so they must lie within -32,768 to 32,767.
  glyph->drawX = static_cast<std::int16_t>(drawX);
  glyph->drawY = static_cast<std::int16_t>(drawY);
  glyph->advance = static_cast<std::int16_t>(advance);
  glyph->width = static_cast<std::uint16_t>(width);
  glyph->height = static_cast<std::uint16_t>(height);
  // For an image glyph this field holds the graph handle rather than a place in the cache. The
  // font's delete callback does not pass it to DeleteGraphHandle.
  glyph->cellIndex = graph;
  return 0;
}

// ---- Default-font settings ---------------------------------------------------------------------------

int SetDefaultFontFace(const char* faceName, int charSet) {
  const WideCopy face(faceName);
  if (!face.Ok()) return -1;
  return SetDefaultFontFaceW(face.Get(), charSet);
}

int SetDefaultFontFaceW(const char16_t* faceName, int charSet) {
  DefaultFontStateRecord& s = DefaultFontState;
  CopyFaceName(s.face, faceName);
  // The flag is raised only on a real change, so setting the same character set again does not
  // force a new font.
  if (charSet != s.charSet) {
    s.charSet = charSet;
    s.charSetChanged = 1;
  }
  // Before start-up there is no handle type to make a font with, so the values are only marked to
  // survive the defaults in InitializeFontHandleType.
  if (s.started == 0) {
    s.faceSetEarly = 1;
    s.charSetSetEarly = 1;
    return 0;
  }
  return EnsureDefaultFont();
}

int SetDefaultFontSize(int size) {
  // Only -1 is replaced here; other negative sizes are stored as given and settled to 16 when the
  // font is made or compared.
  DefaultFontState.size = size == -1 ? 16 : size;
  if (DefaultFontState.started == 0) {
    DefaultFontState.sizeSetEarly = 1;
    return 0;
  }
  return EnsureDefaultFont();
}

int SetDefaultFontThickness(int thickness) {
  DefaultFontState.thickness = thickness == -1 ? 6 : thickness;
  if (DefaultFontState.started == 0) {
    DefaultFontState.thicknessSetEarly = 1;
    return 0;
  }
  return EnsureDefaultFont();
}

int SetDefaultFontType(int type) {
  DefaultFontState.type = type == -1 ? DX_FONTTYPE_NORMAL : type;
  if (DefaultFontState.started == 0) {
    DefaultFontState.typeSetEarly = 1;
    return 0;
  }
  return EnsureDefaultFont();
}

int SetDefaultFontSpacing(int spacing) {
  if (DefaultFontState.started == 0) {
    DefaultFontState.spacing = spacing;
    DefaultFontState.spacingSetEarly = 1;
    return 0;
  }
  // Brings the default font up to date first, so that there is a handle to change.
  // EnsureDefaultFont does not compare spacing, so a new value must be written to the live font
  // here as well as stored.
  EnsureDefaultFont();
  DefaultFontState.spacing = spacing;
  return SetFontHandleSpacing(spacing, DefaultFontState.handle);
}

// Stores all the settings before one call of EnsureDefaultFont, so the font is made again at most
// once, where separate setters could do it each time. The spacing is left alone.
int ApplyDefaultFontSettings(const char* faceName, int size, int thickness, int type, int charSet, int edgeSize,
                             int italic) {
  const WideCopy face(faceName);
  if (!face.Ok()) return -1;
  DefaultFontStateRecord& s = DefaultFontState;
  if (type < 0) type = DX_FONTTYPE_NORMAL;
  // An edge size of 2 or more turns a type without an edge into one with an edge; a size of 1
  // leaves the type as given.
  if (edgeSize > 1) type |= DX_FONTTYPE_EDGE;
  CopyFaceName(s.face, face.Get());
  s.type = type;
  s.size = size < 0 ? 16 : size;
  s.thickness = thickness < 0 ? 6 : thickness;
  s.edgeSize = edgeSize < 0 ? 1 : edgeSize;
  s.italic = italic;
  if (charSet != s.charSet) {
    s.charSet = charSet;
    s.charSetChanged = 1;
  }
  if (s.started == 0) {
    s.faceSetEarly = s.typeSetEarly = s.sizeSetEarly = s.thicknessSetEarly = s.charSetSetEarly = s.edgeSizeSetEarly =
        s.italicSetEarly = 1;
    return 0;
  }
  return EnsureDefaultFont();
}

// Reaches only fonts whose settings are captured later; existing fonts keep theirs until they are
// made again.
int SetGlyphCacheCellCount(int count) {
  DefaultFontState.cellCountSetting = count;
  return 0;
}

// Asks the enumeration for a single record and looks at its found field. Gives -1 when the name
// cannot be converted; a null name is looked up as an empty one.
int FontFaceExists(const char* faceName, int charSet) {
  const WideCopy face(faceName);
  if (!face.Ok()) return -1;
  FontEnumRecord record{};
  record.faceName = face.Get() != nullptr ? face.Get() : u"";
  FontGdi_EnumFontNames(&record, 1, charSet);
  return record.found != 0 ? 1 : 0;
}

}  // namespace GameLib
