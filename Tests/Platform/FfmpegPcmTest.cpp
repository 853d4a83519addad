// The FFmpeg wrapper: its libraries, opened at the first use, and its
// sample converter: frames of usual rates become interleaved 16-bit stereo
// at the output rate; a frame claiming no rate or one far above any recorded
// sound (as a damaged header can) is refused before a resampler is made for
// it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Ffmpeg/MediaInput.h"

namespace {

using standin::ffmpeg::Av;
using standin::ffmpeg::PcmConverter;

#define SONAME_TEXT(x) #x
#define SONAME(name, major) "lib" name ".so." SONAME_TEXT(major)

// Where a library is missing, or lacks a function, the reason says which,
// and nothing found is handed out.
TEST(FfmpegLibrariesTest, AMissingLibraryOrFunctionIsNamedAndNothingIsHandedOut) {
  standin::ffmpeg::Functions functions;
  const char* missing[] = {SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), "libavnosuchlibrary.so.1"};
  const std::string noLibrary = standin::ffmpeg::OpenLibraries(missing, &functions);
  EXPECT_NE(noLibrary.find("libavnosuchlibrary.so.1"), std::string::npos) << noLibrary;
  // libavutil alone has no decoders.
  const char* utilities[] = {SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)};
  const std::string noFunction = standin::ffmpeg::OpenLibraries(utilities, &functions);
  EXPECT_NE(noFunction.find("no function"), std::string::npos) << noFunction;
  EXPECT_EQ(functions.av_frame_alloc, nullptr);
  EXPECT_EQ(functions.avformat_open_input, nullptr);
  ASSERT_TRUE(standin::ffmpeg::LoadLibraries());
  EXPECT_NE(Av().avformat_open_input, nullptr);
}

// 1,000 samples of mono 16-bit silence at `rate`.
struct MonoFrame {
  explicit MonoFrame(int rate) {
    EXPECT_TRUE(standin::ffmpeg::LoadLibraries());
    frame = Av().av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate;
    frame->nb_samples = 1000;
    Av().av_channel_layout_default(&frame->ch_layout, 1);
    Av().av_frame_get_buffer(frame, 0);
    std::memset(frame->extended_data[0], 0, static_cast<std::size_t>(frame->nb_samples) * 2);
  }
  ~MonoFrame() { Av().av_frame_free(&frame); }
  AVFrame* frame = nullptr;
};

TEST(FfmpegPcmTest, RatesOutsideRecordedSoundAreRefused) {
  struct Case {
    int rate;
    bool converted;
  };
  for (const Case c : {Case{22050, true}, Case{768000, true}, Case{0, false}, Case{768001, false},
                       Case{791617344, false}}) {
    SCOPED_TRACE(c.rate);
    PcmConverter converter(2, 44100);
    MonoFrame mono(c.rate);
    std::vector<std::uint8_t> pcm;
    EXPECT_EQ(converter.Convert(mono.frame, &pcm), c.converted);
    EXPECT_EQ(pcm.size() % 4, 0u);
  }
}

}  // namespace
