/*
 * Assembles a TrueType font file in memory from glyph outlines. BuildTrueTypeFont first walks the
 * glyphs, filling the outline, offset and metric tables while gathering the extremes that the
 * later header tables store. The finished tables then go into a sorted map, from which the
 * directory and the padded table data are written. A blank glyph is placed at index 0, so a
 * glyph's index is its position in the description plus one; the character map and the kerning
 * pairs depend on this.
 */
#include "Support/TrueTypeFontWriter.h"

#include <algorithm>
#include <map>

namespace testsupport {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, as the font format requires. Higher bits are dropped, so callers must keep values
// within 16 bits.
void U16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
// Negative values are stored in two's complement: -80 becomes 0xFFB0.
void I16(Bytes& out, std::int32_t value) { U16(out, static_cast<std::uint32_t>(value) & 0xFFFF); }
void U32(Bytes& out, std::uint32_t value) {
  U16(out, value >> 16);
  U16(out, value & 0xFFFF);
}

// The largest power of two not above `n`, and its base-2 logarithm.
void PowerBelow(unsigned n, unsigned* power, unsigned* log) {
  *power = 1;
  *log = 0;
  // For n = 10 this climbs 1, 2, 4, 8 and stops with logarithm 3. For n = 0 it leaves 1 and 0.
  while (*power * 2 <= n) {
    *power *= 2;
    ++*log;
  }
}

// Adds the table up as big-endian 32-bit words modulo 2^32, reading missing bytes at the end as
// zero: 01 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304.
std::uint32_t Checksum(const Bytes& table) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < table.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < table.size() ? table[i + k] : 0);
    sum += word;
  }
  return sum;
}

// `empty` tells a glyph without points from one whose box really is all zeros.
struct Box {
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool empty = true;
};

Box BoxOf(const TrueTypeGlyph& glyph) {
  Box box;
  for (const auto& contour : glyph.contours)
    for (const TrueTypePoint& p : contour) {
      // The first point sets all four sides; starting from zeros would stretch a glyph that begins
      // at x = 50 back to the origin.
      if (box.empty) {
        box = {p.x, p.y, p.x, p.y, false};
        continue;
      }
      box.xMin = std::min(box.xMin, p.x);
      box.yMin = std::min(box.yMin, p.y);
      box.xMax = std::max(box.xMax, p.x);
      box.yMax = std::max(box.yMax, p.y);
    }
  return box;
}

// A simple glyph: contour ends, no instructions, one flag byte per point
// (on curve, both coordinates as 16-bit deltas), then the x and y deltas.
Bytes GlyphData(const TrueTypeGlyph& glyph, const Box& box) {
  Bytes out;
  // No bytes at all marks a blank glyph: its offset then equals the next one in the offset table.
  if (glyph.contours.empty()) return out;
  I16(out, static_cast<std::int32_t>(glyph.contours.size()));
  I16(out, box.xMin);
  I16(out, box.yMin);
  I16(out, box.xMax);
  I16(out, box.yMax);
  // The format stores the index of each contour's last point, hence the start at -1: two contours
  // of four points give 3 and 7.
  int last = -1;
  for (const auto& contour : glyph.contours) {
    last += static_cast<int>(contour.size());
    U16(out, static_cast<std::uint32_t>(last));
  }
  U16(out, 0);
  std::vector<TrueTypePoint> points;
  for (const auto& contour : glyph.contours) points.insert(points.end(), contour.begin(), contour.end());
  for (std::size_t i = 0; i < points.size(); ++i) out.push_back(0x01);
  // The deltas run on across contours and start from 0: x values 50, 50, 550, 550 are stored as
  // 50, 0, 500, 0.
  std::int32_t x = 0, y = 0;
  for (const TrueTypePoint& p : points) {
    I16(out, p.x - x);
    x = p.x;
  }
  for (const TrueTypePoint& p : points) {
    I16(out, p.y - y);
    y = p.y;
  }
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

Bytes NameTable(const TrueTypeFontSpec& desc) {
  // The map keeps the records in ascending id order, as the format demands. The full name, id 4,
  // is left out unless the description asks for it.
  std::map<int, std::string> names = {{1, desc.family}, {2, desc.style}, {6, "FixtureFont"}};
  if (desc.fullName) names[4] = desc.family + " " + desc.style;
  Bytes out;
  U16(out, 0);
  U16(out, static_cast<std::uint32_t>(names.size()));
  // The strings start after 6 header bytes and 12 per record, so at 54 for four names. The offsets
  // in the records count from there.
  U16(out, static_cast<std::uint32_t>(6 + 12 * names.size()));
  Bytes strings;
  for (const auto& [id, text] : names) {
    U16(out, 3);       // Windows
    U16(out, 1);       // Unicode BMP
    U16(out, 0x0409);  // English (United States)
    U16(out, static_cast<std::uint32_t>(id));
    U16(out, static_cast<std::uint32_t>(text.size() * 2));
    U16(out, static_cast<std::uint32_t>(strings.size()));
    // Each char becomes one 16-bit unit, so names should be plain ASCII; multi-byte text would be
    // split into separate characters.
    for (const char c : text) U16(strings, static_cast<std::uint8_t>(c));
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

// Format 4: one segment per code and the closing 0xFFFF segment; every
// segment maps through its delta alone.
Bytes CmapTable(const std::vector<TrueTypeGlyph>& glyphs) {
  // Segments are written in the order of the glyphs, and format 4 needs ascending end codes, so
  // the description must list its glyphs by rising code.
  const unsigned segments = static_cast<unsigned>(glyphs.size()) + 1;
  unsigned power = 0, log = 0;
  PowerBelow(segments, &power, &log);
  Bytes sub;
  U16(sub, 4);
  // 16 bytes of fixed fields plus four 2-byte arrays with one entry per segment: five segments
  // take 56 bytes.
  U16(sub, 16 + 8 * segments);
  U16(sub, 0);
  U16(sub, 2 * segments);
  // Search hints derived from the segment count: for five segments the power is 4 and the
  // logarithm 2, so the three fields hold 8, 2 and 2.
  U16(sub, 2 * power);
  U16(sub, log);
  U16(sub, 2 * segments - 2 * power);
  for (const TrueTypeGlyph& g : glyphs) U16(sub, g.code);
  U16(sub, 0xFFFF);
  U16(sub, 0);
  for (const TrueTypeGlyph& g : glyphs) U16(sub, g.code);
  U16(sub, 0xFFFF);
  // Code plus delta gives the glyph index modulo 65536: for 'A' (65) as the second glyph the delta
  // is 2 - 65 = -63. The extra 1 skips the blank glyph 0.
  for (std::size_t i = 0; i < glyphs.size(); ++i) I16(sub, static_cast<std::int32_t>(i + 1) - glyphs[i].code);
  // 0xFFFF + 1 wraps to 0, so the closing segment leads to the blank glyph.
  U16(sub, 1);
  for (unsigned i = 0; i < segments; ++i) U16(sub, 0);
  Bytes out;
  U16(out, 0);
  U16(out, 1);
  U16(out, 3);
  U16(out, 1);
  U32(out, 12);
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

Bytes KernTable(std::vector<TrueTypeKernPair> pairs) {
  // Readers may search the pairs by halves, so they are ordered by left glyph, then right,
  // compared as one 32-bit key.
  std::sort(pairs.begin(), pairs.end(), [](const TrueTypeKernPair& a, const TrueTypeKernPair& b) {
    return (a.left << 16 | a.right) < (b.left << 16 | b.right);
  });
  unsigned power = 0, log = 0;
  PowerBelow(static_cast<unsigned>(std::max<std::size_t>(pairs.size(), 1)), &power, &log);
  Bytes out;
  U16(out, 0);
  U16(out, 1);
  U16(out, 0);
  U16(out, static_cast<std::uint32_t>(14 + 6 * pairs.size()));
  U16(out, 0x0001);
  U16(out, static_cast<std::uint32_t>(pairs.size()));
  U16(out, 6 * power);
  U16(out, log);
  U16(out, static_cast<std::uint32_t>(6 * pairs.size() - 6 * power));
  for (const TrueTypeKernPair& p : pairs) {
    U16(out, p.left);
    U16(out, p.right);
    I16(out, p.value);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> BuildTrueTypeFont(const TrueTypeFontSpec& desc) {
  // Glyph 0 is what characters outside the map show: no outline and half an em of advance.
  std::vector<TrueTypeGlyph> all = {TrueTypeGlyph{0, static_cast<std::uint16_t>(desc.unitsPerEm / 2), {}}};
  all.insert(all.end(), desc.glyphs.begin(), desc.glyphs.end());
  const auto count = static_cast<std::uint32_t>(all.size());

  Bytes glyf, loca, hmtx;
  Box font;
  std::uint32_t maxPoints = 0, maxContours = 0, advanceMax = 0, advanceSum = 0;
  for (const TrueTypeGlyph& g : all) {
    // Taken before the glyph is appended, so it is the glyph's start; the entry added after the
    // loop closes the last one, and a glyph's length is the difference of two neighbours.
    U32(loca, static_cast<std::uint32_t>(glyf.size()));
    const Box box = BoxOf(g);
    const Bytes data = GlyphData(g, box);
    glyf.insert(glyf.end(), data.begin(), data.end());
    U16(hmtx, g.advance);
    I16(hmtx, box.xMin);
    std::uint32_t points = 0;
    for (const auto& contour : g.contours) points += static_cast<std::uint32_t>(contour.size());
    maxPoints = std::max(maxPoints, points);
    maxContours = std::max(maxContours, static_cast<std::uint32_t>(g.contours.size()));
    advanceMax = std::max<std::uint32_t>(advanceMax, g.advance);
    advanceSum += g.advance;
    // A blank glyph counts towards the advances above but must not pull the font's box to the
    // origin.
    if (box.empty) continue;
    if (font.empty) {
      font = box;
    } else {
      font.xMin = std::min(font.xMin, box.xMin);
      font.yMin = std::min(font.yMin, box.yMin);
      font.xMax = std::max(font.xMax, box.xMax);
      font.yMax = std::max(font.yMax, box.yMax);
    }
  }
  U32(loca, static_cast<std::uint32_t>(glyf.size()));

  Bytes head;
  U32(head, 0x00010000);
  U32(head, 0x00010000);
  U32(head, 0);  // checksum adjustment
  U32(head, 0x5F0F3CF5);
  U16(head, 0x000B);
  U16(head, desc.unitsPerEm);
  for (int i = 0; i < 4; ++i) U32(head, 0);  // created, modified
  I16(head, font.xMin);
  I16(head, font.yMin);
  I16(head, font.xMax);
  I16(head, font.yMax);
  U16(head, 0);  // style
  U16(head, 8);  // smallest readable size
  I16(head, 2);
  I16(head, 1);  // long loca offsets
  I16(head, 0);

  Bytes hhea;
  U32(hhea, 0x00010000);
  I16(hhea, desc.ascender);
  I16(hhea, desc.descender);
  I16(hhea, 0);
  U16(hhea, advanceMax);
  I16(hhea, 0);
  I16(hhea, 0);
  I16(hhea, font.xMax);
  I16(hhea, 1);
  I16(hhea, 0);
  I16(hhea, 0);
  for (int i = 0; i < 4; ++i) I16(hhea, 0);
  I16(hhea, 0);
  // Equal to the glyph count because the metrics table stores a full advance and bearing pair for
  // every glyph.
  U16(hhea, count);

  Bytes maxp;
  U32(maxp, 0x00010000);
  U16(maxp, count);
  U16(maxp, maxPoints);
  U16(maxp, maxContours);
  U16(maxp, 0);
  U16(maxp, 0);
  U16(maxp, 2);
  for (int i = 0; i < 7; ++i) U16(maxp, 0);
  U16(maxp, 0);

  Bytes os2;
  U16(os2, 1);
  I16(os2, static_cast<std::int32_t>(advanceSum / count));
  U16(os2, desc.weight);
  U16(os2, 5);
  U16(os2, 0);
  for (int i = 0; i < 10; ++i) I16(os2, desc.unitsPerEm / 4);  // sub- and superscript, strikeout
  I16(os2, 0);
  for (int i = 0; i < 10; ++i) os2.push_back(0);  // classification digits
  U32(os2, 1);                                    // Basic Latin
  for (int i = 0; i < 3; ++i) U32(os2, 0);
  for (const char c : std::string("TEST")) os2.push_back(static_cast<std::uint8_t>(c));
  U16(os2, 0x0040);  // regular
  // First and last character codes, which again relies on the glyphs being listed by rising code.
  U16(os2, desc.glyphs.empty() ? 0x20 : desc.glyphs.front().code);
  U16(os2, desc.glyphs.empty() ? 0x20 : desc.glyphs.back().code);
  I16(os2, desc.ascender);
  I16(os2, desc.descender);
  I16(os2, 0);
  U16(os2, static_cast<std::uint32_t>(desc.ascender));
  // This field is a distance below the baseline, so a descender of -200 is stored as 200.
  U16(os2, static_cast<std::uint32_t>(-desc.descender));
  U32(os2, 1);  // Latin 1
  U32(os2, 0);

  Bytes post;
  U32(post, 0x00030000);
  U32(post, 0);
  I16(post, -100);
  I16(post, 50);
  for (int i = 0; i < 5; ++i) U32(post, 0);

  std::map<std::string, Bytes> tables = {{"OS/2", os2},
                                         {"cmap", CmapTable(desc.glyphs)},
                                         {"glyf", glyf},
                                         {"head", head},
                                         {"hhea", hhea},
                                         {"hmtx", hmtx},
                                         {"loca", loca},
                                         {"maxp", maxp},
                                         {"name", NameTable(desc)},
                                         {"post", post}};
  if (!desc.kerning.empty()) tables["kern"] = KernTable(desc.kerning);

  const auto numTables = static_cast<unsigned>(tables.size());
  unsigned power = 0, log = 0;
  PowerBelow(numTables, &power, &log);
  Bytes out;
  U32(out, 0x00010000);
  U16(out, numTables);
  U16(out, 16 * power);
  U16(out, log);
  U16(out, 16 * numTables - 16 * power);
  // Offsets count from the start of the file, past 12 header bytes and 16 per table: 172 for the
  // ten standard tables, 188 with kerning.
  std::uint32_t offset = 12 + 16 * numTables;
  Bytes body;
  for (const auto& [tag, table] : tables) {  // std::map keeps the tags sorted
    for (const char c : tag) out.push_back(static_cast<std::uint8_t>(c));
    U32(out, Checksum(table));
    U32(out, offset + static_cast<std::uint32_t>(body.size()));
    // The length leaves out the padding, which is added to the body afterwards so that the next
    // table starts on a multiple of four.
    U32(out, static_cast<std::uint32_t>(table.size()));
    body.insert(body.end(), table.begin(), table.end());
    while (body.size() % 4 != 0) body.push_back(0);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TrueTypeFontSpec SimpleTrueTypeFont(const std::string& family) {
  TrueTypeFontSpec desc;
  desc.family = family;
  const std::vector<TrueTypePoint> square = {{50, 0}, {50, 700}, {550, 700}, {550, 0}};
  // Runs counter-clockwise against the clockwise outer square, so the nonzero winding rule leaves
  // a hole in 'B'.
  const std::vector<TrueTypePoint> inner = {{150, 100}, {450, 100}, {450, 600}, {150, 600}};
  const std::vector<TrueTypePoint> bar = {{100, 0}, {100, 500}, {200, 500}, {200, 0}};
  desc.glyphs = {{u' ', 250, {}}, {u'A', 600, {square}}, {u'B', 600, {square, inner}}, {u'i', 300, {bar}}};
  // Kerning uses glyph indices, not codes: 2 and 3 are 'A' and 'B', since the blank glyph is 0 and
  // the space is 1.
  desc.kerning = {{2, 3, -80}};
  return desc;
}

}  // namespace testsupport
