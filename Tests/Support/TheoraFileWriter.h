// Makes small Ogg Theora movies at test time with libtheora's encoder (and
// libvorbisenc for an optional sound track), muxed into Ogg pages by libogg.
// Every frame shows a fixed picture that tells which frame it is: eight
// vertical bars, each 8 luma samples wide, carry the frame number in binary
// (bar b lit = bit b set; bright luma for 1, dark for 0), and the chroma
// planes split the picture into four quadrants of different colour, so that
// both the frame order and the colour conversion can be checked.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

struct TheoraMovieSpec {
  int Width = 64;  // picture size; the coded frame is rounded up to 16
  int Height = 48;
  int PictureX = 0;  // the picture's place in the coded frame (even values)
  int PictureY = 0;
  int FpsNumerator = 30;
  int FpsDenominator = 1;
  int Frames = 10;
  int KeyframeInterval = 8;  // at most this many frames between key frames
  // Right of the bars, a moving texture that makes the frames cost what real
  // footage costs to decode (for benchmarks).
  bool Texture = false;
  // A sound track: a 440 Hz tone of this many seconds (0 = none).
  double SoundSeconds = 0;
  int SoundRate = 22050;
};

// The luma of the bars and the chroma of the quadrants.
inline constexpr int kTheoraBarOn = 200;
inline constexpr int kTheoraBarOff = 40;
// Cb, Cr of the quadrants: top left, top right, bottom left, bottom right.
inline constexpr int kTheoraQuadrantCb[4] = {90, 170, 128, 200};
inline constexpr int kTheoraQuadrantCr[4] = {170, 90, 128, 60};

// Source samples of a frame at a coded-frame position (luma coordinates).
int TheoraSourceLuma(int frame, int x, int y, bool texture = false);
int TheoraSourceCb(int x, int y, int codedWidth, int codedHeight);
int TheoraSourceCr(int x, int y, int codedWidth, int codedHeight);

// The whole movie file.
std::vector<std::uint8_t> BuildTheoraMovie(const TheoraMovieSpec& described);

// A packet of a movie's Theora stream, copied out of its Ogg pages.
struct TheoraPacket {
  std::vector<std::uint8_t> bytes;
  std::int64_t granule = -1;
};

// Every packet of the Theora stream of a movie this writer made (headers
// first), in order; pages of other streams are passed over.
std::vector<TheoraPacket> ReadTheoraPackets(const std::vector<std::uint8_t>& file);

// Reads the frame number from the bars of a decoded 32-bit image (blue,
// green, red, x per pixel); -1 when a bar is neither clearly lit nor dark.
int ReadTheoraFrameNumber(const std::uint8_t* pixels, int pitch, int width, int height);

}  // namespace testsupport
