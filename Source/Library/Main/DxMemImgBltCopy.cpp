// Copy mode of the software image blits: a drawn pixel takes the (tinted)
// source colour; only the source's alpha and the blend image's factor make
// it mix with the destination. The blend parameter is never read.
#include "DxMemImgBltLoops.h"

namespace GameLib {

namespace {

template <class Px>
struct CopyRule {
  using Pixel = Px;
  // Without tint and blend image the source value is stored whole.
  static constexpr bool kOpaqueIsRawCopy = !Px::kBlend && !Px::kTint;
  // The one-to-one blit with the transparency flag off copies alpha-source
  // pixels whole, alpha byte included, when nothing else modifies them (the
  // stretched blit mixes them by their alpha all the same).
  static constexpr bool kWholeWhenAlphaIgnored = !Px::kBlend && !Px::kTint;

  static void Opaque(std::uint8_t* d, const std::uint8_t* s, std::uint32_t f, const BltParams& prm) {
    const std::uint32_t color = Px::Color(s, prm);
    if constexpr (Px::kBlend) {
      Px::template MixInto<8>(d, Px::Channels(color, prm), f);
    } else if constexpr (Px::kTint) {
      Px::StoreChannels(d, Px::Channels(color, prm));
    } else {
      Px::StoreRaw(d, color);
    }
  }

  static void Partial(std::uint8_t* d, const std::uint8_t* s, std::uint32_t a, std::uint32_t f,
                      const BltParams& prm) {
    const BltRgb c = Px::Channels(Px::Color(s, prm), prm);
    if constexpr (Px::kBlend) Px::template MixInto<16>(d, c, f * a);
    else Px::template MixInto<8>(d, c, a);
  }

  // A 32-bit alpha source without tint and blend image, keyed by its alpha
  // pixel by pixel or drawn along its run table (whole calls), or mixed
  // along the partial runs of its run table (line by line).
  static constexpr bool kVector32 = Px::k32 && Px::kKind == BltSourceKind::Alpha && !Px::kBlend && !Px::kTint;
  template <BltLoop L>
  static std::int32_t VectorLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams&)
    requires(kVector32 && L == BltLoop::Keyed)
  {
    return BltVecAlphaKeyed32(d, s, n);
  }
  template <BltLoop L>
  static bool VectorCall(const BltCall& call)
    requires(kVector32 && (L == BltLoop::Keyed || L == BltLoop::Runs))
  {
    if constexpr (L == BltLoop::Runs) return BltVecAlphaRuns32Rect(call);
    else return BltVecAlphaKeyed32Rect(call);
  }
  static std::int32_t VectorPartial(std::uint8_t* d, const std::uint8_t* s, std::int32_t n)
    requires kVector32
  {
    return BltVecAlphaMix32(d, s, n);
  }
  // A 32-bit plain source without tint and blend image, keyed by its
  // colour key.
  template <BltLoop L>
  static std::int32_t VectorLine(std::uint8_t* d, const std::uint8_t* s, std::int32_t n, const BltParams& prm)
    requires(Px::k32 && Px::kKind == BltSourceKind::Plain && !Px::kBlend && !Px::kTint && L == BltLoop::Keyed)
  {
    return BltVecCopy32Keyed(d, s, n, prm.transparentColor);
  }
  // The same keyed copy straight from a source line, its texels picked as
  // the stretched blit's tables say.
  template <BltLoop L>
  static std::int32_t VectorGatherLine(std::uint8_t* d, const std::uint8_t* line, const BltGatherTables& tables,
                                       const BltParams& prm)
    requires(Px::k32 && Px::kKind == BltSourceKind::Plain && !Px::kBlend && !Px::kTint && L == BltLoop::Keyed)
  {
    return BltVecGatherKeyed32(d, line, tables, prm.transparentColor);
  }
};

}  // namespace

void BltDrawCopy(const BltCall& call) { BltRun<CopyRule>(call); }

}  // namespace GameLib
