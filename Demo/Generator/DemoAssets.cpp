/*
 * Draws and synthesises the demo's images, its movie clip and its sounds in code, each known by a
 * path. MakeAsset looks the path up in a table of makers and runs the one it finds, so nothing is
 * generated until asked for and a second request does the work again. Pictures are painted on a
 * Canvas and leave through Png, while sounds are built as float samples by Tune, Effect or Knock
 * and leave through EncodeVorbis. Texture and noise come from Noise, which depends on nothing but
 * its arguments, so a drawing has the same pixels on each run.
 */
#include "DemoAssets.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "Support/ImageFileWriter.h"
#include "Support/TheoraFileWriter.h"

namespace demo {

namespace {

// The tile drawings below use offsets written for a side of 16, such as a 14-wide tree crown, so
// changing this value alone would misplace their details.
constexpr int kChip = 16;

// ---- Images ---------------------------------------------------------------------------------

struct Rgba {
  // Alpha defaults to opaque, so colours written with three values, as in the palette below, are
  // solid.
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A row-major pixel grid. Drawing replaces pixels, alpha included, and never blends, so the order
// of calls decides what is seen.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {
    // A default Rgba is opaque black; clearing alpha makes whatever is never drawn on transparent,
    // as character sheets need around the figure.
    for (Rgba& p : pixels_) p.a = 0;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Pixels off the canvas are dropped, so shapes may overrun its edge. Nothing clips to a single
  // chip, though: a shape that overruns its chip lands in the neighbouring one.
  void Set(int x, int y, Rgba colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y * width_ + x)] = colour;
  }
  void Fill(int x0, int y0, int w, int h, Rgba colour) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Set(x, y, colour);
  }
  // A filled ellipse inside the box.
  void Ellipse(int x0, int y0, int w, int h, Rgba colour) {
    // The centre falls between pixels when a side is even. With x0 = 1 and w = 14, cx is 7.5 and
    // rx is 7, so columns 1 and 14 both lie 6.5 from the centre and the shape stays symmetrical.
    const double cx = x0 + (w - 1) / 2.0, cy = y0 + (h - 1) / 2.0, rx = w / 2.0, ry = h / 2.0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) Set(x, y, colour);
      }
  }
  Bytes Png() const {
    testsupport::PngSpec layout;
    layout.width = static_cast<std::uint32_t>(width_);
    layout.height = static_cast<std::uint32_t>(height_);
    // In PNG, colour type 6 is RGB with alpha, which matches the four bytes pushed for each pixel
    // below, in that order.
    layout.colorType = 6;
    for (int y = 0; y < height_; ++y) {
      testsupport::Bytes row;
      for (int x = 0; x < width_; ++x) {
        const Rgba& p = pixels_[static_cast<std::size_t>(y * width_ + x)];
        row.insert(row.end(), {p.r, p.g, p.b, p.a});
      }
      layout.rows.push_back(std::move(row));
    }
    return testsupport::BuildPng(layout);
  }

 private:
  int width_, height_;
  std::vector<Rgba> pixels_;
};

// A fixed pseudo-random value 0-255 of a position, for texture.
int Noise(int x, int y, int salt) {
  // The mix wraps at 32 bits on purpose, so it is done unsigned.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(salt) * 2147483647u;
  // The shifts fold high bits into the low byte that is returned. Without them that byte would
  // depend on only the low bytes of x and y, and the texture would repeat every 256 pixels.
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<int>((h ^ (h >> 16)) & 0xFF);
}

// Moves the three colour channels by the same amount and keeps alpha. The sum is an int and is
// clamped before narrowing: 250 + 30 gives 255 instead of wrapping to 24.
Rgba Shade(Rgba c, int amount) {
  const auto ch = [amount](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v + amount, 0, 255)); };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

// Covers a whole chip, so it has to come before any detail in that chip. A spread of 30 turns
// noise 0 to 255 into shifts of -15 to 15. Noise is sampled at canvas coordinates, so two grass
// chips share a colour but not a grain.
void Textured(Canvas& canvas, int x0, int y0, Rgba base, int spread, int salt) {
  for (int y = 0; y < kChip; ++y)
    for (int x = 0; x < kChip; ++x)
      canvas.Set(x0 + x, y0 + y, Shade(base, Noise(x0 + x, y0 + y, salt) * spread / 255 - spread / 2));
}

const Rgba kGrass{86, 160, 70}, kDirt{170, 130, 84}, kWood{150, 100, 60}, kStone{140, 140, 150};
const Rgba kSand{220, 200, 140}, kLeaf{40, 110, 50}, kBark{100, 70, 40}, kBrick{170, 80, 60};
const Rgba kRoof{70, 80, 150}, kWater{50, 110, 200};

// The base tileset: 8 chips a row, two rows.
//  0 grass   1 flowers  2 path   3 wooden floor  4 tree   5 rock   6 brick wall  7 roof
//  8 sand    9 fence   10 door  11 sign post    12 bridge 13 tall grass 14 stone floor 15 flower bed
Bytes BaseTiles() {
  Canvas c(8 * kChip, 2 * kChip);
  for (int k = 0; k < 16; ++k) {
    // Chip 13, for example, starts at x 80, y 16: column 5 of the second row.
    const int x0 = (k % 8) * kChip, y0 = (k / 8) * kChip;
    switch (k) {
      case 0: Textured(c, x0, y0, kGrass, 30, 1); break;
      case 1:
        Textured(c, x0, y0, kGrass, 30, 1);
        // The remainder plus 2 puts each dot's corner at 2 to 13, so a 2 x 2 dot stays inside the
        // chip. Different salts for x and y keep the dots from lining up on the diagonal.
        for (int i = 0; i < 5; ++i)
          c.Fill(x0 + 2 + Noise(k, i, 7) % 12, y0 + 2 + Noise(k, i, 8) % 12, 2, 2, i % 2 ? Rgba{240, 80, 90} : Rgba{250, 230, 90});
        break;
      case 2: Textured(c, x0, y0, kDirt, 40, 2); break;
      case 3:
        Textured(c, x0, y0, kWood, 20, 3);
        // Dark seams fall on rows 3, 7, 11 and 15. The last one closes the chip, so boards keep
        // their height of four rows across stacked chips.
        for (int y = 3; y < kChip; y += 4) c.Fill(x0, y0 + y, kChip, 1, Shade(kWood, -40));
        break;
      case 4:
        Textured(c, x0, y0, kGrass, 30, 1);
        // The trunk goes first so that the crown covers its top two rows; the highlight comes
        // last.
        c.Fill(x0 + 6, y0 + 10, 4, 6, kBark);
        c.Ellipse(x0 + 1, y0, 14, 12, kLeaf);
        c.Ellipse(x0 + 4, y0 + 2, 5, 4, Shade(kLeaf, 30));
        break;
      case 5:
        Textured(c, x0, y0, kGrass, 30, 1);
        c.Ellipse(x0 + 1, y0 + 3, 14, 12, kStone);
        c.Ellipse(x0 + 4, y0 + 5, 5, 4, Shade(kStone, 40));
        break;
      case 6:
        // Bricks of 8 x 4 with a line of mortar, every second row offset.
        for (int y = 0; y < kChip; ++y)
          for (int x = 0; x < kChip; ++x) {
            // Rows 4-7 and 12-15 shift by half a brick: at x = 4, row 1 gives 4, which is brick,
            // while row 5 gives 8, which is mortar. Dividing the shifted value by 8 then numbers
            // the brick, so each brick has one even shade.
            const int shifted = x + (y / 4 % 2) * 4;
            const bool mortar = y % 4 == 0 || shifted % 8 == 0;
            c.Set(x0 + x, y0 + y, mortar ? Shade(kBrick, -50) : Shade(kBrick, Noise(shifted / 8, y / 4, 5) % 30));
          }
        break;
      case 7:
        // Each course of four rows ends in a dark line; the other rows brighten downwards, from 0
        // at the top to 28 on row 14.
        for (int y = 0; y < kChip; ++y) c.Fill(x0, y0 + y, kChip, 1, Shade(kRoof, (y % 4 == 3) ? -40 : y * 2));
        break;
      case 8: Textured(c, x0, y0, kSand, 24, 4); break;
      case 9:
        Textured(c, x0, y0, kGrass, 30, 1);
        // The rails run the full width so that fence chips side by side join up; the posts are
        // painted over them.
        c.Fill(x0, y0 + 5, kChip, 2, kWood);
        c.Fill(x0, y0 + 10, kChip, 2, kWood);
        c.Fill(x0 + 2, y0 + 3, 2, 12, Shade(kWood, -20));
        c.Fill(x0 + 12, y0 + 3, 2, 12, Shade(kWood, -20));
        break;
      case 10:
        c.Fill(x0, y0, kChip, kChip, Shade(kBrick, -50));
        c.Fill(x0 + 3, y0 + 2, 10, 14, kBark);
        c.Set(x0 + 10, y0 + 9, {230, 200, 80});
        break;
      case 11:
        Textured(c, x0, y0, kGrass, 30, 1);
        c.Fill(x0 + 7, y0 + 8, 2, 8, kBark);
        c.Fill(x0 + 2, y0 + 2, 12, 7, kWood);
        c.Fill(x0 + 4, y0 + 4, 8, 1, Shade(kWood, -60));
        c.Fill(x0 + 4, y0 + 6, 6, 1, Shade(kWood, -60));
        break;
      case 12:
        Textured(c, x0, y0, kWater, 20, 6);
        // Planks three rows high, repeated every four, leave one row of water showing between
        // them.
        for (int y = 0; y < kChip; y += 4) c.Fill(x0, y0 + y, kChip, 3, Shade(kWood, Noise(y, k, 9) % 20));
        break;
      case 13:
        Textured(c, x0, y0, kGrass, 30, 1);
        // Blades stand at x 1, 4, 5, 8, 9 and 12, and their tops cycle through rows 6, 7 and 8, so
        // the clump looks uneven without any noise.
        for (int i = 0; i < 6; ++i) c.Fill(x0 + 1 + i * 2 + i % 2, y0 + 6 + i % 3, 1, 8, Shade(kLeaf, 10));
        break;
      case 14: Textured(c, x0, y0, kStone, 30, 10); break;
      case 15:
        Textured(c, x0, y0, kDirt, 30, 2);
        for (int i = 0; i < 4; ++i) c.Ellipse(x0 + 1 + (i % 2) * 8, y0 + 1 + (i / 2) * 8, 6, 6, Rgba{230, 90, 140});
        break;
      default: break;
    }
  }
  return c.Png();
}

// The water autotile: four animation frames across, five shape rows
// down. Each shape chip carries the shore where that shape has no water
// beside it, so that every quarter the map takes from it lines up.
Bytes WaterAutotile() {
  Canvas c(4 * kChip, 5 * kChip);
  for (int frame = 0; frame < 4; ++frame) {
    for (int shape = 0; shape < 5; ++shape) {
      const int x0 = frame * kChip, y0 = shape * kChip;
      for (int y = 0; y < kChip; ++y)
        for (int x = 0; x < kChip; ++x) {
          // Two waves, one moving left 4 pixels a frame and the other down 3. Their sum stays
          // within -2 to 2, so the shade changes by at most 24 either way.
          const double wave = std::sin((x + y * 0.5 + frame * 4) * 0.8) + std::sin((y - frame * 3) * 0.6);
          c.Set(x0 + x, y0 + y, Shade(kWater, static_cast<int>(wave * 12)));
        }
      // Shape 0 has shore on all four sides, 1 on left and right, 2 on top and bottom, 3 at the
      // corners alone, and 4 is open water.
      const bool sides = shape == 0 || shape == 1;     // shore left and right
      const bool ends = shape == 0 || shape == 2;      // shore top and bottom
      if (sides) {
        c.Fill(x0, y0, 2, kChip, kSand);
        c.Fill(x0 + kChip - 2, y0, 2, kChip, kSand);
      }
      if (ends) {
        c.Fill(x0, y0, kChip, 2, kSand);
        c.Fill(x0, y0 + kChip - 2, kChip, 2, kSand);
      }
      if (shape == 3) {
        for (int cx : {0, kChip - 2})
          for (int cy : {0, kChip - 2}) c.Fill(x0 + cx, y0 + cy, 2, 2, kSand);
      }
    }
  }
  return c.Png();
}

// A character sheet: three walking patterns across, the four facings down
// (down, left, right, up), cells of 16 x 24.
Bytes CharacterSheet(Rgba body, Rgba hair) {
  constexpr int kW = 16, kH = 24;
  Canvas c(3 * kW, 4 * kH);
  const Rgba skin{240, 200, 160}, eye{30, 30, 40}, legs{60, 50, 70};
  for (int facing = 0; facing < 4; ++facing) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      const int x0 = pattern * kW, y0 = facing * kH;
      // Legs: the middle pattern stands, the others step out.
      const int step = pattern == 1 ? 0 : (pattern == 0 ? -1 : 1);
      c.Fill(x0 + 5, y0 + 18 + std::max(0, step), 2, 6 - std::max(0, step), legs);
      c.Fill(x0 + 9, y0 + 18 + std::max(0, -step), 2, 6 - std::max(0, -step), legs);
      c.Fill(x0 + 4, y0 + 11, 8, 8, body);
      // The arms swing against each other: in pattern 0 the one on the left covers rows 11-15 and
      // the one on the right rows 13-17. They occupy the columns just outside the body.
      c.Fill(x0 + 3, y0 + 12 + step, 1, 5, skin);
      c.Fill(x0 + 12, y0 + 12 - step, 1, 5, skin);
      c.Ellipse(x0 + 3, y0 + 1, 10, 10, skin);
      c.Fill(x0 + 3, y0 + 1, 10, 3, hair);
      // Seen from behind, hair covers nearly the whole head and no eye is drawn. It must follow
      // the skin ellipse, which it overwrites.
      if (facing == 3) c.Ellipse(x0 + 3, y0 + 1, 10, 9, hair);
      if (facing == 0) {
        c.Set(x0 + 6, y0 + 6, eye);
        c.Set(x0 + 9, y0 + 6, eye);
      } else if (facing == 1) {
        // Side views show one eye towards the front and a block of hair at the back; the two are
        // mirror images within the head's columns 3 to 12.
        c.Set(x0 + 5, y0 + 6, eye);
        c.Fill(x0 + 10, y0 + 1, 3, 7, hair);
      } else if (facing == 2) {
        c.Set(x0 + 10, y0 + 6, eye);
        c.Fill(x0 + 3, y0 + 1, 3, 7, hair);
      }
    }
  }
  return c.Png();
}

// Window images: a frame of 3 x 3 cells, a choice cursor of 3 x 3 cells
// and the pause cursor.
Bytes WindowFrame() {
  Canvas c(24, 24);
  c.Fill(0, 0, 24, 24, {230, 230, 250, 255});
  c.Fill(1, 1, 22, 22, {30, 40, 110, 255});
  // The cells are 8 pixels wide. This gradient replaces the opaque fill inside a two-pixel border,
  // leaving the interior slightly see-through at alpha 220. Blue ends at 152, well within a byte.
  for (int y = 2; y < 22; ++y) c.Fill(2, y, 20, 1, {static_cast<std::uint8_t>(30 + y), 40, static_cast<std::uint8_t>(110 + y * 2), 220});
  return c.Png();
}

Bytes ChoiceCursor() {
  Canvas c(24, 24);
  c.Fill(0, 0, 24, 24, {255, 255, 255, 200});
  // Because fills replace pixels, this lowers the inside to alpha 90 and leaves a one-pixel rim at
  // 200.
  c.Fill(1, 1, 22, 22, {255, 255, 255, 90});
  return c.Png();
}

Bytes PauseCursor() {
  Canvas c(8, 8);
  // Rows of width 8, 6, 4 and 2 make a triangle pointing down; the fifth pass has width 0 and
  // draws nothing.
  for (int y = 0; y < 5; ++y) c.Fill(y, y + 1, 8 - 2 * y, 1, {255, 255, 255, 255});
  return c.Png();
}

// A banner picture: a sunset gradient with a row of stars.
Bytes Banner() {
  Canvas c(96, 32);
  for (int y = 0; y < 32; ++y)
    c.Fill(0, y, 96, 1, {static_cast<std::uint8_t>(250 - y * 3), static_cast<std::uint8_t>(150 + y * 2), static_cast<std::uint8_t>(60 + y * 4), 235});
  c.Fill(0, 0, 96, 1, {255, 255, 255, 255});
  c.Fill(0, 31, 96, 1, {255, 255, 255, 255});
  for (int s = 0; s < 5; ++s) {
    // Star centres run from x 12 to 84, so arms reaching 4 pixels out stay on the 96-pixel banner.
    // The disc is painted last, over the crossing.
    const int cx = 12 + s * 18, cy = 16;
    c.Fill(cx - 4, cy, 9, 1, {255, 250, 200, 255});
    c.Fill(cx, cy - 4, 1, 9, {255, 250, 200, 255});
    c.Ellipse(cx - 2, cy - 2, 5, 5, {255, 240, 140, 255});
  }
  return c.Png();
}

// A screen mask the size of the banner on screen (twice its picture):
// white bars (held back) between black ones (let through), 16 pixels
// each.
Bytes MaskBars() {
  Canvas c(192, 64);
  c.Fill(0, 0, 192, 64, {0, 0, 0, 255});
  for (int x = 16; x < 192; x += 32) c.Fill(x, 0, 16, 64, {255, 255, 255, 255});
  return c.Png();
}

// A transition mask as large as the screen: a ramp from black in the top
// left corner to white in the bottom right, so that a transition through
// it wipes the old screen away along the diagonal.
Bytes DiagonalWipe() {
  constexpr int kWidth = 320, kHeight = 240;
  Canvas c(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The divisor is the largest x + y, 319 + 239 = 558, so the last corner reaches exactly 255
      // and the level never wraps.
      const auto level = static_cast<std::uint8_t>((x + y) * 255 / (kWidth + kHeight - 2));
      c.Set(x, y, {level, level, level, 255});
    }
  return c.Png();
}

// A movie of one frame, so that every run shows the same picture whatever
// its clock: the test writer's numbered bars over four coloured quadrants.
Bytes MovieClip() {
  testsupport::TheoraMovieSpec desc;
  // Both sides are multiples of 16, the block size in which Theora codes its frames.
  desc.Width = 64;
  desc.Height = 48;
  desc.Frames = 1;
  return testsupport::BuildTheoraMovie(desc);
}

// ---- Sounds ---------------------------------------------------------------------------------

constexpr int kRate = 22050;

// Equal temperament: 0 is 440 Hz, 12 doubles it to 880, and -9 gives about 262 Hz, middle C.
double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// Adds a plucked note: a few harmonics under an exponential decay.
void AddNote(std::vector<float>& out, double start, double seconds, int note, float level) {
  const double hz = NoteHz(note);
  const std::size_t first = static_cast<std::size_t>(start * kRate);
  const std::size_t count = static_cast<std::size_t>(seconds * kRate);
  // Samples are added to what is already there, so notes may overlap. A note that runs past the
  // end of the buffer is cut off, not wrapped to the start.
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The decay reaches about 5 per cent at the note's end whatever its length, and the second
    // factor ramps up over the first 5 ms so that the start does not click.
    const double envelope = std::exp(-3.0 * t / seconds) * std::min(1.0, t * 200.0);
    const double wave = std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t) + 0.1 * std::sin(6 * M_PI * hz * t);
    out[first + i] += static_cast<float>(level * envelope * wave);
  }
}

// A looping tune: a melody over a bass line, `beat` seconds a step; a
// note of 99 rests. The bass notes share the whole loop evenly, so the
// music never falls silent under the melody's rests.
std::vector<float> Tune(const std::vector<int>& melody, const std::vector<int>& bass, double beat) {
  // The length is exactly the melody's steps: 32 at 0.25 seconds make 8 seconds. Tails beyond that
  // are dropped, which keeps the loop on the beat.
  std::vector<float> out(static_cast<std::size_t>(melody.size() * beat * kRate), 0.0f);
  // Each note rings for 1.8 steps and so blends into the next one.
  for (std::size_t i = 0; i < melody.size(); ++i)
    if (melody[i] != 99) AddNote(out, i * beat, beat * 1.8, melody[i], 0.22f);
  // With 32 steps of 0.25 seconds and 4 bass notes, each lasts 2 seconds. The minimum of 1 avoids
  // dividing by zero when there is no bass.
  const double bassStep =
      beat * static_cast<double>(melody.size()) / static_cast<double>(std::max<std::size_t>(1, bass.size()));
  for (std::size_t i = 0; i < bass.size(); ++i)
    if (bass[i] != 99) AddNote(out, i * bassStep, bassStep, bass[i], 0.18f);
  return out;
}

std::vector<float> Effect(const std::vector<int>& notes, double step, double length) {
  std::vector<float> out(static_cast<std::size_t>((step * notes.size() + length) * kRate), 0.0f);
  for (std::size_t i = 0; i < notes.size(); ++i) AddNote(out, i * step, length, notes[i], 0.35f);
  return out;
}

// Noise centred on zero, roughly -1 to 1, under a decay that falls to about 5 per cent within a
// tenth of a second.
std::vector<float> Knock() {
  std::vector<float> out(static_cast<std::size_t>(0.25 * kRate), 0.0f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    out[i] = static_cast<float>(0.5 * std::exp(-t * 30) * ((Noise(static_cast<int>(i), 0, 11) - 128) / 128.0));
  }
  return out;
}

using Maker = std::function<Bytes()>;

// Holds functions, not finished bytes, so building the table on the first call costs little. The
// keys are the exact strings MakeAsset accepts.
const std::map<std::string, Maker>& Assets() {
  static const std::map<std::string, Maker> assets = {
      {"MapChip/Base.png", BaseTiles},
      {"MapChip/Water.png", WaterAutotile},
      {"CharaChip/Hero.png", [] { return CharacterSheet({200, 60, 60}, {90, 50, 30}); }},
      {"CharaChip/Guide.png", [] { return CharacterSheet({60, 120, 200}, {220, 200, 90}); }},
      {"CharaChip/Bard.png", [] { return CharacterSheet({120, 180, 90}, {40, 40, 40}); }},
      {"Picture/Banner.png", Banner},
      {"Picture/Mask.png", MaskBars},
      {"Picture/Wipe.png", DiagonalWipe},
      {"Movie/Clip.ogv", MovieClip},
      {"System/WindowFrame.png", WindowFrame},
      {"System/ChoiceCursor.png", ChoiceCursor},
      {"System/Pause.png", PauseCursor},
      // C major and A minor: eight bars of eight steps, looping.
      {"BGM/Town.ogg",
       [] {
         return EncodeVorbis(Tune({-9, -5, -2, -5, 3, 99, -2, -5, -7, -4, 0, -4, 3, 99, 0, -4,
                                   -9, -5, -2, 3, 7, 3, -2, -5, -10, -7, -2, -5, -9, 99, 99, 99},
                                  {-33, -28, -31, -33}, 0.25),
                              kRate);
       }},
      {"BGM/Field.ogg",
       [] {
         return EncodeVorbis(Tune({0, 4, 7, 12, 7, 4, 0, 99, 2, 5, 9, 14, 9, 5, 2, 99,
                                   4, 7, 11, 16, 11, 7, 4, 99, 0, 4, 7, 12, 0, 99, 99, 99},
                                  {-24, -22, -20, -24}, 0.2),
                              kRate);
       }},
      {"SE/Chime.ogg", [] { return EncodeVorbis(Effect({15, 19, 22}, 0.08, 0.4), kRate); }},
      {"SE/Save.ogg", [] { return EncodeVorbis(Effect({3, 7, 10, 15, 19}, 0.06, 0.3), kRate); }},
      {"SE/Door.ogg", [] { return EncodeVorbis(Knock(), kRate); }},
      // A low hum of two notes, looping.
      {"BGS/Stream.ogg", [] { return EncodeVorbis(Effect({-24, -17, -24, -17}, 0.5, 0.6), kRate); }},
  };
  return assets;
}

}  // namespace

// An unknown path gives empty Bytes, not an error, so callers must check for that. A sound maker
// can throw if the encoder cannot be set up.
Bytes MakeAsset(const std::string& path) {
  const auto it = Assets().find(path);
  return it == Assets().end() ? Bytes{} : it->second();
}

// The paths come out in sorted order, because the table is a std::map, and no asset is generated.
std::vector<std::string> AssetPaths() {
  std::vector<std::string> paths;
  for (const auto& [path, maker] : Assets()) paths.push_back(path);
  return paths;
}

// Encodes mono samples into a complete Ogg Vorbis stream held in memory. The set-up follows the
// library's order: info, comment, analysis state, block, then the Ogg stream that packs packets
// into pages.
Bytes EncodeVorbis(const std::vector<float>& samples, int rate) {
  Bytes out;
  // A page only points into the stream's own buffers, which later calls reuse, so its bytes are
  // copied out at once.
  const auto append = [&out](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  vorbis_info info;
  vorbis_info_init(&info);
  // One channel at variable bitrate. If this fails, the info is the only structure set up so far,
  // so it alone is cleared before throwing.
  if (vorbis_encode_init_vbr(&info, 1, rate, 0.4f) != 0) {
    vorbis_info_clear(&info);
    throw std::runtime_error("the Vorbis encoder refused its settings");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // The serial number only has to differ between streams sharing one file, and there is just one
  // here, so a constant will do.
  ogg_stream_init(&stream, 0x44454D4F);

  ogg_packet header, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  // Flushing forces the three header packets out even though their last page is not full, because
  // Vorbis audio has to begin on a fresh page.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) > 0) append(page);

  constexpr std::size_t kBlock = 1024;
  // The loop has no end condition of its own: it makes one extra pass with count 0. For 2500
  // samples the counts are 1024, 1024, 452 and 0.
  for (std::size_t at = 0;; at += kBlock) {
    const std::size_t count = at < samples.size() ? std::min(kBlock, samples.size() - at) : 0;
    if (count > 0) {
      // Overlapping notes can add up to more than full scale, so samples are clamped as they are
      // handed over.
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (std::size_t i = 0; i < count; ++i) buffer[0][i] = std::clamp(samples[at + i], -1.0f, 1.0f);
    }
    // A count of 0 tells the encoder that the input has ended, so it must come once, after all the
    // samples.
    vorbis_analysis_wrote(&dsp, static_cast<int>(count));
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here, since the bitrate manager collects the block and hands out
      // finished packets in the loop below.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) > 0) append(page);
      }
    }
    // Leaving only after the drain above lets the encoder deliver its last blocks and mark the end
    // of the stream; the flush that follows writes the final, partly filled page.
    if (count == 0) break;
  }
  while (ogg_stream_flush(&stream, &page) > 0) append(page);

  // Released in reverse order of set-up; the analysis state refers to the info, so the info goes
  // last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace demo
