// The FFmpeg wrapper's sample converter: frames of usual rates become
// interleaved 16-bit stereo at the output rate; a frame claiming no rate or
// one far above any recorded sound (as a damaged header can) is refused
// before a resampler is made for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Ffmpeg/MediaInput.h"

namespace {

using standin::ffmpeg::PcmConverter;

// 1,000 samples of mono 16-bit silence at `rate`.
struct MonoFrame {
  explicit MonoFrame(int rate) {
    frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = rate;
    frame->nb_samples = 1000;
    av_channel_layout_default(&frame->ch_layout, 1);
    av_frame_get_buffer(frame, 0);
    av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, 1, AV_SAMPLE_FMT_S16);
  }
  ~MonoFrame() { av_frame_free(&frame); }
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
