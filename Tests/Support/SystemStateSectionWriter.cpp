/*
 * Serialises the section by appending its items in one fixed order and returning early once the
 * requested version has no more. Each version's output is therefore a prefix of the same sequence,
 * except for oldValue, which sits in the middle and exists in early versions only. The version
 * checks must stay in ascending order, and a new item belongs behind the check for the version
 * that introduced it; anywhere else it would shift the bytes of older layouts.
 */
#include "Support/SystemStateSectionWriter.h"

#include <cstring>

#include "Support/DataFileWriter.h"

namespace testsupport {

namespace {

// The length counts the closing zero: "abc" gives 4, three bytes and a zero, and an empty string
// gives 1 and a zero. It is narrowed to 16 bits, so text must stay within 32766 bytes.
void ShortString(ByteWriter& out, const std::string& text) {
  out.I16(static_cast<std::int16_t>(text.size() + 1)).Bytes(text).U8(0);
}

}  // namespace

std::vector<std::uint8_t> WriteSystemStateSection(const SystemStateSection& s, std::int32_t version) {
  ByteWriter out;
  out.U8(s.headA).U8(s.headB).I32(s.playSeconds).I32(s.headValue).I32(s.bgm).I32(s.bgs);
  std::uint32_t bits = 0;
  // Copies the float's bit pattern, so 1.0f is stored as 0x3F800000; a plain cast would store the
  // integer 1.
  std::memcpy(&bits, &s.drawFactor, 4);
  out.I32(static_cast<std::int32_t>(bits)).I32(s.frameSkip);
  for (std::int32_t v : s.window) out.I32(v);
  for (const std::int16_t* tone : {s.toneCurrent, s.toneTarget, s.toneStart})
    for (int i = 0; i < 3; ++i) out.I16(tone[i]);
  out.I16(s.toneRemaining).I16(s.toneTotal);
  for (std::int16_t v : s.flash) out.I16(v);
  out.I16(s.flashCount).I16(s.flashDuration).I32(s.fontSize);
  for (std::int32_t v : s.panorama) out.I32(v);
  for (std::int32_t v : s.fog) out.I32(v);
  out.U8(s.runDuringEvents).I16(s.leaderImage).I32(s.keyRepeat[0]).I32(s.keyRepeat[1]);
  for (std::int16_t v : s.sizes) out.I16(v);
  for (std::int32_t v : s.values9_11_10) out.I32(v);
  out.U8(s.value14);
  // For version 96 this fills positions 162 to 165 and pushes viewHold to 166; from 97 on viewHold
  // starts at 162.
  if (version <= 96) out.I32(s.oldValue);
  out.I32(s.viewHold);
  if (version < 98) return out.Data();
  out.I32(s.textRenderer).I32(s.value73);
  if (version < 100) return out.Data();
  out.I32(s.transitionMask).I32(s.transitionFrames).U8(s.transitionWait);
  // The count goes first, so an empty list still takes four bytes.
  out.I32(static_cast<std::int32_t>(s.partyStrings.size()));
  for (const std::string& text : s.partyStrings) out.String(text);
  out.I32(static_cast<std::int32_t>(s.followerImages.size()));
  for (std::int32_t v : s.followerImages) out.I32(v);
  out.I32(s.choiceDraw).I32(s.panoramaExtra).I32(s.fogExtra).I32(s.value59).I32(s.value60);
  if (version < 101) return out.Data();
  for (std::int32_t v : s.keys) out.I32(v);
  if (version < 102) return out.Data();
  out.I16(s.followerSpacing);
  if (version < 103) return out.Data();
  ShortString(out, s.messageTexts[0]);
  ShortString(out, s.messageTexts[1]);
  if (version < 104) return out.Data();
  out.I32(s.frameCounter);
  if (version < 106) return out.Data();
  for (std::int32_t v : s.volumes) out.I32(v);
  if (version < 108) return out.Data();
  ShortString(out, s.bgmName);
  for (std::int32_t v : s.bgmPlay) out.I32(v);
  ShortString(out, s.bgsName);
  for (std::int32_t v : s.bgsPlay) out.I32(v);
  if (version < 109) return out.Data();
  ShortString(out, s.panoramaName);
  ShortString(out, s.fogName);
  out.U8(s.mouseVisible);
  if (version < 110) return out.Data();
  out.U8(s.followersShown);
  if (version < 119) return out.Data();
  for (const std::string& text : s.further) ShortString(out, text);
  if (version < 121) return out.Data();
  out.I32(s.value49);
  if (version < 122) return out.Data();
  out.I32(s.value42);
  // Versions between two checks share a layout: 123 ends here just as 122 does.
  if (version < 124) return out.Data();
  out.I32(s.value50);
  if (version < 126) return out.Data();
  out.I32(s.lineSpacing);
  if (version < 128) return out.Data();
  out.I32(s.tileImageMode);
  if (version < 129) return out.Data();
  out.I32(s.value123).I32(s.value125);
  if (version < 130) return out.Data();
  out.I32(s.floatDrawing);
  if (version < 131) return out.Data();
  out.I32(s.tileLayersOut);
  if (version < 132) return out.Data();
  out.I32(s.diagonal[0]).I32(s.diagonal[1]).I32(s.viewOffset[0]).I32(s.viewOffset[1]);
  if (version < 134) return out.Data();
  out.U8(s.hat);
  if (version < 136) return out.Data();
  out.U8(s.stick);
  if (version < 137) return out.Data();
  out.I32(s.raisedView).I32(s.filterOn).I32(s.hue[0]).I32(s.hue[1]);
  for (std::int32_t v : s.filters) out.I32(v);
  if (version < 138) return out.Data();
  out.I32(s.mask).I32(s.value26_27[0]).I32(s.value26_27[1]).I32(s.language);
  out.String(s.lastString);
  out.I32(static_cast<std::int32_t>(s.fontFaces.size()));
  for (const std::string& text : s.fontFaces) out.String(text);
  // Versions 138 to 142 all end after the font faces.
  if (version < 143) return out.Data();
  out.U8(s.panoramaReload).U8(s.fogReload);
  if (version < 144) return out.Data();
  out.I32(static_cast<std::int32_t>(s.waitingEffects.size()));
  // The count above must equal the number of records written here, as nothing marks the end of the
  // list.
  for (const SystemStateSection::WaitingEffect& e : s.waitingEffects)
    out.String(e.file).I32(e.entry).I32(e.volume).I32(e.tempo).I32(e.delay).I32(e.tag);
  return out.Data();
}

}  // namespace testsupport
