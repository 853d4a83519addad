/*
 * Encodes synthetic frames and an optional tone into an Ogg movie held in memory, and takes such a
 * movie apart again. BuildTheoraMovie paints planes from the TheoraSource functions, feeds them to
 * libtheora and lets VorbisTrack produce the matching sound; both sides queue packets in their own
 * Ogg stream, whose pages are appended to one byte vector. The order of those appends is the
 * interleaving of the file. ReadTheoraPackets picks the video stream out by its serial number, and
 * ReadTheoraFrameNumber turns the painted bars of a decoded picture back into a frame index.
 */
#include "Support/TheoraFileWriter.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

namespace testsupport {

namespace {

// The serial number of the movie's Theora stream.
constexpr int kVideoSerial = 0x7E01;

// The page points into buffers that libogg owns and reuses, so header and body are copied out
// before the next call on the stream.
void Append(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Forces out whatever is queued, even as a short page. Headers need this so that the data after
// them starts on a fresh page; Pages leaves it to libogg to decide when a page is full enough.
void Flush(std::vector<std::uint8_t>& out, ogg_stream_state* stream) {
  ogg_page page;
  while (ogg_stream_flush(stream, &page) > 0) Append(out, page);
}

void Pages(std::vector<std::uint8_t>& out, ogg_stream_state* stream) {
  ogg_page page;
  while (ogg_stream_pageout(stream, &page) > 0) Append(out, page);
}

// The right half adds 1 and the lower half adds 2: in a 64 by 48 frame, (40, 30) gives 3, the
// bottom right entry of the colour tables.
int Quadrant(int x, int y, int codedWidth, int codedHeight) {
  return (x >= codedWidth / 2 ? 1 : 0) + (y >= codedHeight / 2 ? 2 : 0);
}

// The Vorbis side: encoder state and the time its pages have reached.
struct VorbisTrack {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  long long written = 0;  // sample frames handed to the encoder
  long long total = 0;
  int rate = 0;

  // `upTo` is a position from the start of the track, not a count, so repeated calls submit just
  // the difference, and nothing is submitted beyond `total`.
  void Feed(long long upTo, std::vector<std::uint8_t>& out) {
    upTo = std::min(upTo, total);
    while (written < upTo) {
      const int count = static_cast<int>(std::min<long long>(1024, upTo - written));
      float** buffer = vorbis_analysis_buffer(&dsp, count);
      // The phase comes from the absolute sample index, so the tone runs on without a jump between
      // blocks.
      for (int i = 0; i < count; ++i)
        buffer[0][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * static_cast<double>(written + i) / rate));
      vorbis_analysis_wrote(&dsp, count);
      written += count;
      Drain(out);
    }
  }
  // A count of zero tells libvorbis that the input has ended, which releases the blocks it still
  // holds. It must follow the last Feed.
  void Finish(std::vector<std::uint8_t>& out) {
    vorbis_analysis_wrote(&dsp, 0);
    Drain(out);
    Flush(out, &stream);
  }
  // Blocks pass through analysis and then the bitrate manager, which may hand back no packet for a
  // block, hence the inner loop.
  void Drain(std::vector<std::uint8_t>& out) {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        Pages(out, &stream);
      }
    }
  }
};

}  // namespace

int TheoraSourceLuma(int frame, int x, int y, bool texture) {
  // The texture starts where the eight bars of 8 samples end, so the frame number stays readable.
  if (texture && x >= 64) {
    // A diagonal ramp that moves with the frames, with a little fixed noise.
    const unsigned noise = (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 27;
    // The remainder keeps the result within 16 to 235. For frame 1 at (64, 0) the noise is 17, so
    // 64 + 5 + 17 = 86 gives 102.
    return 16 + static_cast<int>((static_cast<unsigned>(x + 2 * y + 5 * frame) + noise) % 220u);
  }
  // Frame 5 (binary 101) lights bars 0 and 2, that is x 0-7 and 16-23. Eight bars hold eight bits,
  // so frame 256 looks like frame 0.
  const int bar = x / 8;
  return bar < 8 && (frame >> bar & 1) != 0 ? kTheoraBarOn : kTheoraBarOff;
}

int TheoraSourceCb(int x, int y, int codedWidth, int codedHeight) {
  return kTheoraQuadrantCb[Quadrant(x, y, codedWidth, codedHeight)];
}

int TheoraSourceCr(int x, int y, int codedWidth, int codedHeight) {
  return kTheoraQuadrantCr[Quadrant(x, y, codedWidth, codedHeight)];
}

// Throws std::runtime_error when an encoder refuses its settings or a frame. The header pages of
// both streams are written before the first frame is encoded.
std::vector<std::uint8_t> BuildTheoraMovie(const TheoraMovieSpec& described) {
  th_info info;
  th_info_init(&info);
  // Rounds up to whole 16-sample blocks: offset 2 plus width 64 gives 81 & ~15 = 80, while 64
  // alone stays 64.
  info.frame_width = static_cast<ogg_uint32_t>((described.PictureX + described.Width + 15) & ~15);
  info.frame_height = static_cast<ogg_uint32_t>((described.PictureY + described.Height + 15) & ~15);
  info.pic_width = static_cast<ogg_uint32_t>(described.Width);
  info.pic_height = static_cast<ogg_uint32_t>(described.Height);
  info.pic_x = static_cast<ogg_uint32_t>(described.PictureX);
  info.pic_y = static_cast<ogg_uint32_t>(described.PictureY);
  info.fps_numerator = static_cast<ogg_uint32_t>(described.FpsNumerator);
  info.fps_denominator = static_cast<ogg_uint32_t>(described.FpsDenominator);
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = TH_PF_420;
  // The top of libtheora's quality scale, with no target bitrate, keeps the decoded bars close to
  // their source luma.
  info.quality = 63;
  info.target_bitrate = 0;
  // The low 6 bits of a granule position count the frames since the last key frame; the bits above
  // identify that key frame.
  info.keyframe_granule_shift = 6;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  if (encoder == nullptr) throw std::runtime_error("theora encoder refused the settings");
  ogg_uint32_t interval = static_cast<ogg_uint32_t>(described.KeyframeInterval);
  th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

  std::vector<std::uint8_t> out;
  ogg_stream_state video;
  ogg_stream_init(&video, kVideoSerial);
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;

  // The first header alone on the first page, as every stream begins.
  if (th_encode_flushheader(encoder, &comment, &packet) <= 0) throw std::runtime_error("no theora header");
  ogg_stream_packetin(&video, &packet);
  Flush(out, &video);

  VorbisTrack sound;
  const bool withSound = described.SoundSeconds > 0;
  if (withSound) {
    vorbis_info_init(&sound.info);
    // One channel, which is why Feed fills buffer[0] alone.
    if (vorbis_encode_init_vbr(&sound.info, 1, described.SoundRate, 0.2f) != 0)
      throw std::runtime_error("vorbis encoder refused the settings");
    vorbis_comment_init(&sound.comment);
    vorbis_analysis_init(&sound.dsp, &sound.info);
    vorbis_block_init(&sound.dsp, &sound.block);
    ogg_stream_init(&sound.stream, 0x50A1);
    sound.rate = described.SoundRate;
    sound.total = static_cast<long long>(described.SoundSeconds * described.SoundRate);
    ogg_packet id, tags, books;
    vorbis_analysis_headerout(&sound.dsp, &sound.comment, &id, &tags, &books);
    ogg_stream_packetin(&sound.stream, &id);
    // The first pages of all streams must precede any other page in Ogg, so this one goes out
    // before the remaining Theora headers.
    Flush(out, &sound.stream);
    ogg_stream_packetin(&sound.stream, &tags);
    ogg_stream_packetin(&sound.stream, &books);
  }
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) ogg_stream_packetin(&video, &packet);
  Flush(out, &video);
  if (withSound) Flush(out, &sound.stream);

  const int width = static_cast<int>(info.frame_width);
  const int height = static_cast<int>(info.frame_height);
  std::vector<unsigned char> luma(static_cast<std::size_t>(width) * height);
  std::vector<unsigned char> cb(static_cast<std::size_t>(width / 2) * (height / 2));
  std::vector<unsigned char> cr(cb.size());
  // The chroma does not depend on the frame, so it is filled once. With 4:2:0 each chroma sample
  // stands for two luma columns and rows, hence the doubled coordinates.
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      cb[static_cast<std::size_t>(y) * (width / 2) + x] =
          static_cast<unsigned char>(TheoraSourceCb(2 * x, 2 * y, width, height));
      cr[static_cast<std::size_t>(y) * (width / 2) + x] =
          static_cast<unsigned char>(TheoraSourceCr(2 * x, 2 * y, width, height));
    }
  for (int frame = 0; frame < described.Frames; ++frame) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        luma[static_cast<std::size_t>(y) * width + x] =
            static_cast<unsigned char>(TheoraSourceLuma(frame, x, y, described.Texture));
    // The planes span the whole coded frame, so source coordinates count from its corner and not
    // from the picture's.
    th_ycbcr_buffer planes = {{width, height, width, luma.data()},
                              {width / 2, height / 2, width / 2, cb.data()},
                              {width / 2, height / 2, width / 2, cr.data()}};
    if (th_encode_ycbcr_in(encoder, planes) != 0) throw std::runtime_error("theora encoder refused a frame");
    // Flags the final frame so that its packet closes the Theora stream.
    const int last = frame + 1 == described.Frames ? 1 : 0;
    while (th_encode_packetout(encoder, last, &packet) > 0) ogg_stream_packetin(&video, &packet);
    Pages(out, &video);
    if (withSound) {
      // The sound due by the end of this frame: at 30 frames a second and 22050 Hz, 735 samples
      // after the first and 1470 after the second. The 1.0 keeps the division out of integers.
      sound.Feed(static_cast<long long>((frame + 1.0) * described.FpsDenominator / described.FpsNumerator *
                                        described.SoundRate),
                 out);
      // Each frame's sound goes out beside it, as a muxer interleaves by
      // time: a sound held back in one page behind the picture's last page
      // is a layout that the Vorbis file reader takes for an empty track.
      Flush(out, &sound.stream);
    }
  }
  if (withSound) {
    // Sound that outlasts the picture is submitted here: ten frames at 30 a second cover 7350
    // samples, leaving 14700 of a one-second tone.
    sound.Feed(sound.total, out);
  }
  Flush(out, &video);
  if (withSound) {
    sound.Finish(out);
    ogg_stream_clear(&sound.stream);
    // The block and the encoder state refer to the info structure, so that one is cleared last.
    vorbis_block_clear(&sound.block);
    vorbis_dsp_clear(&sound.dsp);
    vorbis_comment_clear(&sound.comment);
    vorbis_info_clear(&sound.info);
  }
  ogg_stream_clear(&video);
  th_comment_clear(&comment);
  th_encode_free(encoder);
  th_info_clear(&info);
  return out;
}

int ReadTheoraFrameNumber(const std::uint8_t* pixels, int pitch, int width, int height) {
  // The green channel follows the luma closely in every quadrant; sample
  // each bar in its middle, one row below the top.
  int frame = 0;
  // Bars whose middle lies outside the image read as 0: at width 32 just bars 0 to 3 count, and
  // frame 17 would come back as 1.
  for (int bar = 0; bar < 8 && bar * 8 + 4 < width; ++bar) {
    const std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(std::min(2, height - 1)) * pitch + (bar * 8 + 4) * 4;
    const int sum = p[0] + p[1] + p[2];
    // Compares the mean of the three channels: above 150 is lit, 100 or less is dark, and the band
    // between makes the whole reading fail.
    if (sum > 3 * 150) {
      frame |= 1 << bar;
    } else if (sum > 3 * 100) {
      return -1;
    }
  }
  return frame;
}

std::vector<TheoraPacket> ReadTheoraPackets(const std::vector<std::uint8_t>& file) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  ogg_stream_state stream;
  ogg_stream_init(&stream, kVideoSerial);
  std::vector<TheoraPacket> packets;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    // The stream state was set up for the video serial, so pages of the sound track are skipped
    // before they reach it.
    if (ogg_page_serialno(&page) != kVideoSerial) continue;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    // The packet's bytes belong to the stream state and are copied. libogg gives a granule
    // position just to the last packet completed on a page; the others carry -1.
    while (ogg_stream_packetout(&stream, &packet) == 1)
      packets.push_back({std::vector<std::uint8_t>(packet.packet, packet.packet + packet.bytes), packet.granulepos});
  }
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

}  // namespace testsupport
