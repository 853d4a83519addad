// The Theora decoder against movies made with libtheora's encoder: the
// writer's bytes pinned by hand, the index, frame-exact moves and seeks,
// the wrap of the stock, the colour conversion worked by hand, and files
// that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "MovieTestUtil.h"
#include "standin/kernel32.h"

namespace {

using namespace GameLib;
using movietest::Bytes;
using movietest::MemoryDecoder;
using movietest::Movie;

// ---- The writer --------------------------------------------------------------------------------

TEST(TheoraFileWriterTest, FirstPageHoldsTheIdentificationHeader) {
  // 63 x 47 rounds up to 4 x 3 macroblocks; the header counts the picture's
  // offset from the bottom, so a picture at the top of a 48-row frame sits
  // one row up.
  const Bytes file = Movie(63, 47, 2);
  ASSERT_GT(file.size(), 28u + 42u);
  const Bytes page(file.begin(), file.begin() + 28);
  const Bytes expectedHead = {
      'O', 'g', 'g', 'S',  0,    0x02, 0, 0, 0, 0, 0,
      0,   0,   0,   0x01, 0x7E, 0,    0, 0, 0, 0, 0};  // version, BOS, granule 0, serial, sequence 0
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 22), expectedHead);
  EXPECT_EQ(page[26], 1);                                                                 // one segment
  EXPECT_EQ(page[27], 42);                                                                // of 42 bytes
  const Bytes expectedPacket = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1, 0, 4, 0, 3,  // frame size in macroblocks
                                0,    0,   63,  0,   0,   47,                             // picture size
                                0,    1,                                 // picture offset x, and y from the bottom
                                0,    0,   0,   30,  0,   0,   0,   1};  // 30 / 1 frames per second
  EXPECT_EQ(Bytes(file.begin() + 28, file.begin() + 28 + 30), expectedPacket);
}

TEST(TheoraFileWriterTest, BarsNameTheFrame) {
  EXPECT_EQ(testsupport::TheoraSourceLuma(5, 3, 0), testsupport::kTheoraBarOn);    // bit 0
  EXPECT_EQ(testsupport::TheoraSourceLuma(5, 12, 0), testsupport::kTheoraBarOff);  // bit 1
  EXPECT_EQ(testsupport::TheoraSourceLuma(5, 20, 9), testsupport::kTheoraBarOn);   // bit 2
}

// ---- Conversion --------------------------------------------------------------------------------

struct ConvertCase {
  const char* what;
  int yWidth, yHeight, uvWidth, uvHeight;
  std::uint8_t luma, cb, cr;
  std::uint8_t blue, green, red;
};

TEST(TheoraConvertTest, HandWorkedPixels) {
  // Integer path (chroma half size): y = 19,070 (Y - 16), then
  //   Y 200, Cb 110, Cr 150: blue (3,508,880 - 595,116) >> 14 = 177,
  //   green (3,508,880 + 115,308 - 293,040) >> 14 = 203, red (3,508,880 + 575,256) >> 14 = 249.
  //   Y 16, Cb 128, Cr 255: red 26,148 x 127 >> 14 = 202, green -13,320 x 127 >> 14 = -104 -> 0.
  // Floating path (chroma full size, as 4:4:4 gives): Y' = 184 x 1.164 = 214.176,
  //   blue 214.176 + 2.018 x -18 = 177.852 -> 177, green 214.176 + 7.038 - 17.886 = 203.328 -> 203,
  //   red 214.176 + 35.112 = 249.288 -> 249.
  const ConvertCase cases[] = {
      {"integer", 2, 2, 1, 1, 200, 110, 150, 177, 203, 249},
      {"integer clamps", 2, 2, 1, 1, 16, 128, 255, 0, 0, 202},
      {"floating", 2, 2, 2, 2, 200, 110, 150, 177, 203, 249},
  };
  BaseImage_InitModule();
  for (const ConvertCase& c : cases) {
    std::uint8_t y[4];
    std::uint8_t uv[8];
    std::memset(y, c.luma, sizeof y);
    for (int i = 0; i < 4; ++i) {
      uv[2 * i] = c.cb;
      uv[2 * i + 1] = c.cr;
    }
    TheoraStockEntry entry{1, 0, y, uv, c.yWidth, c.yHeight, 2, c.uvWidth, c.uvHeight, 2 * c.uvWidth};
    std::uint8_t out[16] = {};
    Theora_ConvertToXRGB(entry, 0, 0, 2, 2, out, 8, YuvRange::Studio);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(out[4 * p + 0], c.blue) << c.what;
      EXPECT_EQ(out[4 * p + 1], c.green) << c.what;
      EXPECT_EQ(out[4 * p + 2], c.red) << c.what;
      EXPECT_EQ(out[4 * p + 3], 255) << c.what;
    }
  }
}

TEST(TheoraConvertTest, EachPixelTakesTheChromaSampleThatCoversIt) {
  BaseImage_InitModule();
  // 4 x 2 luma of 128; chroma samples alternate Cr 255 and 0 like a
  // chequerboard, so red shows which sample a pixel took: H high, L low.
  struct Case {
    const char* layout;
    int uvWidth, uvHeight, x0, width;
    const char* rows[2];
  } cases[] = {
      {"4:2:0", 2, 1, 0, 4, {"HHLL", "HHLL"}},
      {"4:2:0 from an odd column", 2, 1, 1, 3, {"HLL", "HLL"}},
      {"4:2:2", 2, 2, 0, 4, {"HHLL", "LLHH"}},
      {"4:4:4", 4, 2, 0, 4, {"HLHL", "LHLH"}},
  };
  for (const Case& c : cases) {
    std::uint8_t y[8];
    std::memset(y, 128, sizeof y);
    std::vector<std::uint8_t> uv;
    for (int sy = 0; sy < c.uvHeight; ++sy)
      for (int sx = 0; sx < c.uvWidth; ++sx) {
        uv.push_back(128);
        uv.push_back((sx + sy) % 2 == 0 ? 255 : 0);
      }
    TheoraStockEntry entry{1, 0, y, uv.data(), 4, 2, 4, c.uvWidth, c.uvHeight, 2 * c.uvWidth};
    std::uint8_t out[32] = {};
    Theora_ConvertToXRGB(entry, c.x0, 0, c.width, 2, out, 16, YuvRange::Studio);
    for (int row = 0; row < 2; ++row) {
      std::string seen;
      for (int x = 0; x < c.width; ++x)
        seen += out[row * 16 + x * 4 + 2] > 200 ? 'H' : out[row * 16 + x * 4 + 2] < 60 ? 'L' : '?';
      EXPECT_EQ(seen, c.rows[row]) << c.layout << " row " << row;
    }
  }
}

// ---- Decoding ----------------------------------------------------------------------------------

class TheoraDecoderTest : public movietest::MovieTest {};

TEST_F(TheoraDecoderTest, IndexesAndShowsEveryFrameInOrder) {
  const Bytes file = Movie(64, 48, 40);
  MemoryDecoder d(file);
  ASSERT_NE(d.get(), nullptr);
  TheoraMovieInfo info{};
  ASSERT_EQ(Theora_GetInfo(d.get(), &info), 0);
  EXPECT_EQ(info.FrameCount, 40);
  EXPECT_DOUBLE_EQ(info.FramesPerSecond, 30.0);
  EXPECT_EQ(info.Width, 64);
  EXPECT_EQ(info.Height, 48);
  EXPECT_EQ(d->PacketCount, 40);
  EXPECT_EQ(d->Pages[0].Offset, 0u);
  EXPECT_EQ(d->KeyFrames[0], 1);
  EXPECT_EQ(d->KeyFrames[8], 1);  // a key frame at least every 8 frames
  EXPECT_EQ(Theora_GetCurrentFrame(d.get()), 0);
  for (int frame = 0; frame < 40; ++frame) {
    EXPECT_EQ(d.ShownFrame(), frame);
    Theora_AdvanceFrames(d.get(), 1);
  }
  EXPECT_EQ(Theora_GetCurrentFrame(d.get()), 0);  // advanced past the last frame: wrapped
  EXPECT_EQ(d.ShownFrame(), 0);
}

TEST_F(TheoraDecoderTest, ColoursOfTheQuadrantsSurviveDecoding) {
  const Bytes file = Movie(64, 48, 3);
  MemoryDecoder d(file);
  ASSERT_NE(d.get(), nullptr);
  Theora_SeekToFrame(d.get(), 1);  // bar 0 lit, bars 1-7 dark
  const BASEIMAGE* image = Theora_GetFrameImage(d.get());
  // Each quadrant's centre is compared with the source colour converted by
  // the same fixed-point formula; the codec may move a sample by a little.
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const int x = quadrant % 2 == 0 ? 20 : 52;
    const int y = quadrant < 2 ? 12 : 36;
    const int luma = testsupport::TheoraSourceLuma(1, x, y);
    const int cb = testsupport::kTheoraQuadrantCb[quadrant];
    const int cr = testsupport::kTheoraQuadrantCr[quadrant];
    const auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    const int yy = 19070 * (luma - 16);
    const int blue = clamp((yy + 33062 * (cb - 128)) >> 14);
    const int green = clamp((yy - 6406 * (cb - 128) - 13320 * (cr - 128)) >> 14);
    const int red = clamp((yy + 26148 * (cr - 128)) >> 14);
    const auto* p = static_cast<const std::uint8_t*>(image->Pixels) + y * image->Pitch + x * 4;
    EXPECT_NEAR(p[0], blue, 4) << quadrant;
    EXPECT_NEAR(p[1], green, 4) << quadrant;
    EXPECT_NEAR(p[2], red, 4) << quadrant;
  }
}

TEST_F(TheoraDecoderTest, SeeksForwardAndBackwardAreFrameExact) {
  const Bytes file = Movie(64, 48, 60);
  MemoryDecoder d(file);
  ASSERT_NE(d.get(), nullptr);
  for (const int frame : {37, 5, 59, 0, 58, 17, 16, 33}) {
    Theora_SeekToFrame(d.get(), frame);
    EXPECT_EQ(Theora_GetCurrentFrame(d.get()), frame);
    EXPECT_EQ(d.ShownFrame(), frame) << "seek to " << frame;
  }
  Theora_SeekToFrame(d.get(), 500);  // clamped to the last frame
  EXPECT_EQ(d.ShownFrame(), 59);
  Theora_SeekToTime(d.get(), 1'000'000);  // 1 s at 30 fps
  EXPECT_EQ(d.ShownFrame(), 30);
}

TEST_F(TheoraDecoderTest, StockNearTheEndHoldsTheFirstFramesAgain) {
  const Bytes file = Movie(64, 48, 30);
  MemoryDecoder d(file, 5);
  ASSERT_NE(d.get(), nullptr);
  Theora_SeekToFrame(d.get(), 28);
  EXPECT_EQ(d.ShownFrame(), 28);
  // Wait until the thread has filled the window 28, 29, 0, 1, 2: it tells
  // each step it finishes on its state event.
  for (;;) {
    CRITSECT_LOCK(&d->Lock);
    const int state = d->ThreadState;
    CritSect_Unlock(&d->Lock);
    if (state == kTheoraThreadIdle) break;
    ASSERT_EQ(standin::WaitForSingleObject(d->StateEvent, 10000), standin::WAIT_OBJECT_0);
  }
  std::vector<int> held;
  for (int i = 0; i < d->StockSize; ++i)
    if (d->Stock[i].Valid != 0) held.push_back(d->Stock[i].Packet);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 28, 29}));
  Theora_AdvanceFrames(d.get(), 3);
  EXPECT_EQ(Theora_GetCurrentFrame(d.get()), 1);
  EXPECT_EQ(d.ShownFrame(), 1);
}

TEST_F(TheoraDecoderTest, OddPictureSizeAndInterleavedSound) {
  const Bytes file = Movie(63, 47, 12, 1.0);
  MemoryDecoder d(file);
  ASSERT_NE(d.get(), nullptr);
  TheoraMovieInfo info{};
  Theora_GetInfo(d.get(), &info);
  EXPECT_EQ(info.FrameCount, 12);  // the Vorbis packets are not counted
  EXPECT_EQ(info.Width, 63);
  EXPECT_EQ(info.Height, 47);
  EXPECT_EQ(d->PictureX, 0);
  EXPECT_EQ(d->PictureY, 0);  // the writer put the picture at the top of the coded frame
  const BASEIMAGE* image = Theora_GetFrameImage(d.get());
  EXPECT_EQ(image->Width, 63);
  EXPECT_EQ(image->Height, 47);
  for (const int frame : {11, 3, 7}) {
    Theora_SeekToFrame(d.get(), frame);
    EXPECT_EQ(d.ShownFrame(), frame);
  }
}

// Every frame of the file decoded by libtheora's own interface and
// converted with the BT.601 fixed-point formula (pinned by hand above), each
// a vector of XRGB pixels of the picture.
std::vector<std::vector<std::uint32_t>> ReferenceFrames(const Bytes& file) {
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  th_dec_ctx* decoder = nullptr;
  std::vector<std::vector<std::uint32_t>> frames;
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  const std::vector<testsupport::TheoraPacket> packets = testsupport::ReadTheoraPackets(file);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    ogg_packet packet{const_cast<unsigned char*>(packets[i].bytes.data()),
                      static_cast<long>(packets[i].bytes.size()),
                      i == 0,
                      0,
                      packets[i].granule,
                      static_cast<ogg_int64_t>(i)};
    if (decoder == nullptr) {
      if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
      decoder = th_decode_alloc(&info, setup);
    }
    th_decode_packetin(decoder, &packet, nullptr);
    th_ycbcr_buffer planes;
    th_decode_ycbcr_out(decoder, planes);
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = info.pic_y; y < info.pic_y + info.pic_height; ++y)
      for (std::uint32_t x = info.pic_x; x < info.pic_x + info.pic_width; ++x) {
        const int luma = planes[0].data[y * planes[0].stride + x];
        const int cb = planes[1].data[(y / 2) * planes[1].stride + x / 2] - 128;
        const int cr = planes[2].data[(y / 2) * planes[2].stride + x / 2] - 128;
        const int yy = 19070 * (luma - 16);
        pixels.push_back(clamp((yy + 33062 * cb) >> 14) | clamp((yy - 6406 * cb - 13320 * cr) >> 14) << 8 |
                         clamp((yy + 26148 * cr) >> 14) << 16);
      }
    frames.push_back(pixels);
  }
  th_decode_free(decoder);
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
  return frames;
}

TEST_F(TheoraDecoderTest, EveryFrameMatchesLibtheorasOwnDecode) {
  struct Case {
    int width, height, x, y;
  } cases[] = {{64, 48, 0, 0}, {63, 47, 0, 0}, {48, 32, 16, 16}};
  for (const Case& c : cases) {
    testsupport::TheoraMovieSpec described;
    described.Width = c.width;
    described.Height = c.height;
    described.PictureX = c.x;
    described.PictureY = c.y;
    described.Frames = 12;
    described.KeyframeInterval = 5;
    described.Texture = true;
    const Bytes file = testsupport::BuildTheoraMovie(described);
    const auto reference = ReferenceFrames(file);
    ASSERT_EQ(reference.size(), 12u);
    MemoryDecoder d(file);
    ASSERT_NE(d.get(), nullptr);
    // Backwards, so that every picture comes from a seek.
    for (int frame = 11; frame >= 0; --frame) {
      Theora_SeekToFrame(d.get(), frame);
      const BASEIMAGE* image = Theora_GetFrameImage(d.get());
      ASSERT_EQ(image->Width, c.width);
      std::vector<std::uint32_t> pixels;
      for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x) {
          std::uint32_t p = 0;
          std::memcpy(&p, static_cast<const std::uint8_t*>(image->Pixels) + y * image->Pitch + x * 4, 4);
          pixels.push_back(p & 0xFFFFFF);
        }
      EXPECT_EQ(pixels, reference[static_cast<std::size_t>(frame)])
          << c.width << "x" << c.height << " at " << c.x << "," << c.y << " frame " << frame;
    }
  }
}

// ---- Refused files -----------------------------------------------------------------------------

// Rewrites the granule position of the first page of the Theora stream that
// carries pictures, and its checksum.
Bytes WithGranule(Bytes file, std::int64_t granule) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  ogg_page page;
  std::size_t offset = 0;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    const std::size_t size = static_cast<std::size_t>(page.header_len + page.body_len);
    if (ogg_page_serialno(&page) == 0x7E01 && ogg_page_granulepos(&page) > 0) {
      for (int i = 0; i < 8; ++i) file[offset + 6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
      ogg_page copy = page;
      Bytes header(file.begin() + offset, file.begin() + offset + page.header_len);
      copy.header = header.data();
      ogg_page_checksum_set(&copy);
      std::copy(header.begin(), header.end(), file.begin() + offset);
      break;
    }
    offset += size;
  }
  ogg_sync_clear(&sync);
  return file;
}

TEST_F(TheoraDecoderTest, RefusesWhatIsNotAUsableTheoraStream) {
  const Bytes good = Movie(64, 48, 4);
  const Bytes headersOnly(good.begin(), good.begin() + 28 + 42);
  Bytes damagedHeader = good;
  damagedHeader[28 + 1] = 'X';  // "theora" misspelt: not a Theora stream
  const Bytes notOgg = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  const Bytes oggGarbage = {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"not Ogg", notOgg},
      {"three bytes", Bytes{'O', 'g', 'g'}},
      {"Ogg capture pattern and garbage", oggGarbage},
      {"headers cut short", headersOnly},
      {"not a Theora header", damagedHeader},
      {"granule beyond any movie", WithGranule(good, std::int64_t{1} << 40)},
  };
  for (const Case& c : cases) {
    MemoryDecoder d(c.file);
    EXPECT_EQ(d.get(), nullptr) << c.what;
  }
  MemoryDecoder stillGood(good);
  EXPECT_NE(stillGood.get(), nullptr);
}

TEST_F(TheoraDecoderTest, LargeButPlausibleGranuleStretchesThePicture) {
  // A granule that jumps ahead (to frame 99) keeps its packet on screen for
  // the frames it skips.
  const Bytes file = WithGranule(Movie(64, 48, 4), std::int64_t{100} << 6);
  MemoryDecoder d(file);
  ASSERT_NE(d.get(), nullptr);
  EXPECT_GE(d->FrameCount, 100);
  EXPECT_EQ(d->FrameTable[50], d->FrameTable[99]);
}

}  // namespace
