/*
 * Serialises picture records field by field, with ascending version tests that leave out the
 * groups an older save lacks. The section writer puts a count before the records and gives them
 * all the same version. The order of the statements is the file layout, so moving one changes the
 * format.
 */
#include "Support/PictureRecordWriter.h"

#include <cstring>

#include "Support/DataFileWriter.h"

namespace testsupport {

namespace {

// The length comes from the array's type, so resizing an array in the spec also changes how many
// values are stored.
template <std::size_t N>
void Ints(ByteWriter& out, const std::int32_t (&values)[N]) {
  for (std::int32_t value : values) out.I32(value);
}

// A double as its 64 bits, the low int32 first.
void Exact(ByteWriter& out, double value) {
  // The bits are copied unchanged, so no rounding occurs: 100.0 is 0x4059000000000000 and is
  // stored as 0, then 0x40590000.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  out.I32(static_cast<std::int32_t>(bits & 0xFFFFFFFFu)).I32(static_cast<std::int32_t>(bits >> 32));
}

}  // namespace

std::vector<std::uint8_t> WritePictureRecord(const PictureRecordSpec& s, std::int32_t version) {
  ByteWriter out;
  out.I32(s.number).U8(s.erasing).U8(s.erased).I16(s.anchor).U8(s.isString).U8(s.isWindow);
  // The length counts the closing zero, so "abc" stores 4. An override changes the number, while
  // the text and its zero are still written in full.
  out.I16(s.storedLength.value_or(static_cast<std::int16_t>(s.text.size() + 1))).Bytes(s.text).U8(0);
  out.I32(s.x).I32(s.y).I32(s.splitX).I32(s.splitY).I32(s.pattern).I32(s.opacity).I32(s.blendMode);
  out.I32(s.remainingFrames).I32(s.totalFrames).I32(s.zoomX).I32(s.zoomY).I32(s.angle);
  Ints(out, s.colors);
  if (version >= 105) {
    Ints(out, s.tone);
    Ints(out, s.offset);
    Ints(out, s.pointScale);
  }
  if (version >= 107) out.U8(s.mapLinked);
  if (version >= 114) {
    out.U8(s.windowTiled).U8(s.freeForm);
    Ints(out, s.cornerX);
    Ints(out, s.cornerY);
  }
  // The later wave and animation groups sit in the middle of this one: 115 goes from blink
  // straight to shown, 116 has 5 values between them and 117 has 11.
  if (version >= 115) {
    Ints(out, s.blink);
    if (version >= 116) Ints(out, s.wave);
    if (version >= 117) Ints(out, s.animation);
    Ints(out, s.shown);
    Ints(out, s.moved);
  }
  if (version >= 118) Ints(out, s.shape);
  if (version >= 129) {
    Ints(out, s.rotatedOffset);
    Ints(out, s.zoomScale);
    Ints(out, s.spin);
    out.I32(s.nearestFilter);
    Ints(out, s.opacityOffset);
  }
  if (version >= 135) Ints(out, s.movie);
  if (version >= 137) {
    // An override applies to the number of filters; the element count before each filter is its
    // real size.
    out.I32(s.storedFilterCount.value_or(static_cast<std::int32_t>(s.filters.size())));
    for (const std::vector<std::int32_t>& filter : s.filters) {
      out.I32(static_cast<std::int32_t>(filter.size()));
      for (std::int32_t value : filter) out.I32(value);
    }
    Ints(out, s.tail);
  }
  if (version >= 141) {
    Ints(out, s.flash);
    Ints(out, s.pulse);
    Ints(out, s.shake);
  }
  if (version >= 143) {
    for (double value : s.exactStarts) Exact(out, value);
    Ints(out, s.starts);
  }
  if (version >= 144) {
    // Neither the queue's count nor the counts inside an entry can be overridden.
    out.I32(static_cast<std::int32_t>(s.queue.size()));
    for (const PictureRecordSpec::Queued& entry : s.queue) {
      out.I32(static_cast<std::int32_t>(entry.values.size()));
      for (std::int32_t value : entry.values) out.I32(value);
      out.I32(static_cast<std::int32_t>(entry.texts.size()));
      for (const std::string& text : entry.texts) out.String(text);
    }
    for (double value : s.reveal) Exact(out, value);
    Ints(out, s.revealWaits);
    out.U8(s.keyWait).U8(s.closeAtEnd);
  }
  return out.Data();
}

std::vector<std::uint8_t> WritePictureSection(const std::vector<PictureRecordSpec>& records, std::int32_t version,
                                              std::optional<std::int16_t> storedCount) {
  ByteWriter out;
  out.I16(storedCount.value_or(static_cast<std::int16_t>(records.size())));
  for (const PictureRecordSpec& record : records) out.Bytes(WritePictureRecord(record, version));
  return out.Data();
}

}  // namespace testsupport
