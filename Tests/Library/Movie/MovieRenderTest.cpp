// The video renderer filter: the media types it takes and the buffers each
// makes, the frame written from RGB and YUV samples, and frames taken by the
// game thread while another thread renders them (run under
// AddressSanitizer, whose checks catch a buffer freed or overrun under a
// reader).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphicsFilter.h"
#include "Windows/DxUseCStrmBaseFilter.h"

namespace {

using namespace GameLib;
using standin::GUID;

// A sample over bytes the test owns.
class Sample final : public standin::IMediaSample {
 public:
  explicit Sample(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  standin::HRESULT STDMETHODCALLTYPE QueryInterface(standin::REFIID, void** object) override {
    *object = nullptr;
    return standin::E_NOINTERFACE;
  }
  standin::ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  standin::ULONG STDMETHODCALLTYPE Release() override { return 1; }
  standin::HRESULT STDMETHODCALLTYPE GetPointer(standin::BYTE** buffer) override {
    *buffer = bytes_.data();
    return standin::S_OK;
  }
  standin::LONG STDMETHODCALLTYPE GetSize() override { return static_cast<standin::LONG>(bytes_.size()); }
  standin::HRESULT STDMETHODCALLTYPE GetTime(standin::REFERENCE_TIME*, standin::REFERENCE_TIME*) override {
    return standin::E_NOTIMPL;
  }
  standin::HRESULT STDMETHODCALLTYPE SetTime(standin::REFERENCE_TIME*, standin::REFERENCE_TIME*) override {
    return standin::E_NOTIMPL;
  }
  standin::HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return standin::S_OK; }
  standin::HRESULT STDMETHODCALLTYPE SetSyncPoint(standin::BOOL) override { return standin::S_OK; }
  standin::HRESULT STDMETHODCALLTYPE IsPreroll() override { return standin::S_FALSE; }
  standin::HRESULT STDMETHODCALLTYPE SetPreroll(standin::BOOL) override { return standin::S_OK; }
  standin::LONG STDMETHODCALLTYPE GetActualDataLength() override { return static_cast<standin::LONG>(bytes_.size()); }
  standin::HRESULT STDMETHODCALLTYPE SetActualDataLength(standin::LONG) override { return standin::E_NOTIMPL; }
  standin::HRESULT STDMETHODCALLTYPE GetMediaType(standin::AM_MEDIA_TYPE**) override { return standin::S_FALSE; }
  standin::HRESULT STDMETHODCALLTYPE SetMediaType(standin::AM_MEDIA_TYPE*) override { return standin::E_NOTIMPL; }
  standin::HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return standin::S_FALSE; }
  standin::HRESULT STDMETHODCALLTYPE SetDiscontinuity(standin::BOOL) override { return standin::S_OK; }
  standin::HRESULT STDMETHODCALLTYPE GetMediaTime(standin::LONGLONG*, standin::LONGLONG*) override {
    return standin::E_NOTIMPL;
  }
  standin::HRESULT STDMETHODCALLTYPE SetMediaTime(standin::LONGLONG*, standin::LONGLONG*) override {
    return standin::E_NOTIMPL;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A video media type of `subtype` with a video-info block of the size.
struct VideoType {
  VideoType(const GUID& subtype, int width, int height) {
    info.bmiHeader.biSize = sizeof(standin::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    type.majortype = standin::MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = standin::FORMAT_VideoInfo;
    type.cbFormat = sizeof(info);
    type.pbFormat = reinterpret_cast<standin::BYTE*>(&info);
  }
  standin::VIDEOINFO info{};
  standin::AM_MEDIA_TYPE type{};
};

class MovieRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseImage_InitModule();
    D_CMovieRender::SetShaderModelForTests(0);
    standin::HRESULT result = standin::E_FAIL;
    renderer_ = CreateMovieRenderFilter(nullptr, &result);
    ASSERT_NE(renderer_, nullptr);
    EXPECT_EQ(result, standin::S_OK);
  }
  void TearDown() override {
    if (renderer_ != nullptr) {
      EXPECT_EQ(renderer_->Release(), 0u);
    }
    D_CMovieRender::SetShaderModelForTests(-1);
  }
  // Checks and sets the type as a graph does when the pins connect.
  void Connect(const VideoType& video) {
    ASSERT_EQ(renderer_->CheckMediaType(&video.type), standin::S_OK);
    ASSERT_EQ(renderer_->SetMediaType(&video.type), standin::S_OK);
  }

  D_CMovieRender* renderer_ = nullptr;
};

TEST_F(MovieRenderTest, MediaTypesItTakesAndRefuses) {
  struct Case {
    const GUID* subtype;
    std::int32_t code;
  };
  const Case taken[] = {
      {&standin::MEDIASUBTYPE_RGB24, 0}, {&standin::MEDIASUBTYPE_RGB32, 1}, {&standin::MEDIASUBTYPE_YV12, 2},
      {&standin::MEDIASUBTYPE_NV12, 3},  {&standin::MEDIASUBTYPE_YUY2, 4},  {&standin::MEDIASUBTYPE_UYVY, 5},
      {&standin::MEDIASUBTYPE_YVYU, 6},  {&standin::MEDIASUBTYPE_NV11, 7},  {&standin::MEDIASUBTYPE_RGB565, 8},
      {&standin::MEDIASUBTYPE_RGB555, 9}, {&standin::MEDIASUBTYPE_RGB8, 10},
  };
  for (const Case& c : taken) {
    VideoType video(*c.subtype, 16, 16);
    EXPECT_EQ(renderer_->CheckMediaType(&video.type), standin::S_OK) << c.code;
    EXPECT_EQ(renderer_->FormatCode, c.code);
  }
  VideoType mpeg2(standin::MEDIASUBTYPE_MPEG2_VIDEO, 16, 16);
  EXPECT_EQ(renderer_->CheckMediaType(&mpeg2.type), standin::E_FAIL);
  VideoType audio(standin::MEDIASUBTYPE_RGB24, 16, 16);
  audio.type.majortype = standin::MEDIATYPE_Audio;
  EXPECT_EQ(renderer_->CheckMediaType(&audio.type), standin::E_FAIL);
  VideoType wave(standin::MEDIASUBTYPE_RGB24, 16, 16);
  wave.type.formattype = standin::FORMAT_WaveFormatEx;
  EXPECT_EQ(renderer_->CheckMediaType(&wave.type), standin::E_INVALIDARG);
  EXPECT_EQ(renderer_->CheckMediaType(nullptr), standin::E_POINTER);
  EXPECT_EQ(renderer_->DoRenderSample(nullptr), standin::E_POINTER);
  // YUV sizes that split a chroma pair are refused rather than read past.
  VideoType odd(standin::MEDIASUBTYPE_YV12, 15, 16);
  ASSERT_EQ(renderer_->CheckMediaType(&odd.type), standin::S_OK);
  EXPECT_EQ(renderer_->SetMediaType(&odd.type), standin::E_INVALIDARG);
}

TEST_F(MovieRenderTest, BottomUpRgb24FramesAreStoredTopRowFirst) {
  VideoType video(standin::MEDIASUBTYPE_RGB24, 320, 240);
  Connect(video);
  EXPECT_EQ(renderer_->Pitch, 960);
  EXPECT_EQ(renderer_->BottomUp, 1);
  EXPECT_EQ(renderer_->PlaneBuffer, nullptr);
  std::vector<std::uint8_t> rows(960 * 240);
  for (int row = 0; row < 240; ++row) std::memset(rows.data() + row * 960, row, 960);
  Sample sample(rows);
  ASSERT_EQ(renderer_->DoRenderSample(&sample), standin::S_OK);
  ASSERT_TRUE(renderer_->TakeNewFrameFlag());
  EXPECT_FALSE(renderer_->TakeNewFrameFlag());
  std::vector<std::uint8_t> frame(960 * 240);
  ASSERT_TRUE(renderer_->CopyFrame(frame.data(), 960));
  EXPECT_EQ(frame[0], 239);  // the sample's last row is the picture's top
  EXPECT_EQ(frame[959 * 240], 0);
  EXPECT_EQ(frame[960 * 100], 139);

  // Top-down (negative height) rows keep their order; widths pad to 4 bytes.
  VideoType topDown(standin::MEDIASUBTYPE_RGB24, 5, -2);
  Connect(topDown);
  EXPECT_EQ(renderer_->Pitch, 16);
  EXPECT_EQ(renderer_->BottomUp, 0);
  std::vector<std::uint8_t> two(32);
  std::memset(two.data() + 16, 7, 16);
  Sample small(two);
  renderer_->DoRenderSample(&small);
  std::vector<std::uint8_t> out(32);
  ASSERT_TRUE(renderer_->CopyFrame(out.data(), 16));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[16], 7);
}

TEST_F(MovieRenderTest, YuvSourcesGiveXrgbFramesAndPlanesByShaderModel) {
  for (const int shaderModel : {300, 100}) {
    SCOPED_TRACE(shaderModel);
    D_CMovieRender::SetShaderModelForTests(shaderModel);
    standin::HRESULT result = standin::S_OK;
    D_CMovieRender* r = CreateMovieRenderFilter(nullptr, &result);
    VideoType video(standin::MEDIASUBTYPE_YUY2, 320, 240);
    ASSERT_EQ(r->CheckMediaType(&video.type), standin::S_OK);
    ASSERT_EQ(r->SetMediaType(&video.type), standin::S_OK);
    EXPECT_EQ(r->YuvSource, 1);
    EXPECT_EQ(r->BottomUp, 0);  // YUV rows always run top-down
    EXPECT_EQ(r->Pitch, 1280);
    ASSERT_NE(r->FrameBuffer, nullptr);
    if (shaderModel >= 200) {
      ASSERT_NE(r->PlaneBuffer, nullptr);
      EXPECT_EQ(r->YWidth, 320);
      EXPECT_EQ(r->YHeight, 240);
      EXPECT_EQ(r->UVWidth, 160);
      EXPECT_EQ(r->UVHeight, 240);
      EXPECT_EQ(r->UVPitch, 320);
      EXPECT_EQ(r->UVPlane, r->PlaneBuffer + 320 * 240);
    } else {
      EXPECT_EQ(r->PlaneBuffer, nullptr);
    }
    // The frame is the graphics converter's XRGB form of the sample, and the
    // planes hold the sample's bytes split into Y and U, V pairs.
    std::vector<std::uint8_t> yuy2(320 * 240 * 2);
    for (std::size_t i = 0; i < yuy2.size(); i += 4) {
      yuy2[i] = 126;
      yuy2[i + 1] = 100;
      yuy2[i + 2] = 126;
      yuy2[i + 3] = 200;
    }
    Sample sample(yuy2);
    ASSERT_EQ(r->DoRenderSample(&sample), standin::S_OK);
    std::vector<std::uint8_t> frame(1280 * 240);
    ASSERT_TRUE(r->CopyFrame(frame.data(), 1280));
    BASEIMAGE expected{};
    ASSERT_EQ(BaseImage_CreateXRGB8(320, 240, &expected), 0);
    YuvConv_YUY2ToXRGB32(yuy2.data(), 320, 240, &expected);
    EXPECT_EQ(std::memcmp(frame.data(), expected.Pixels, 1280), 0);
    BaseImage_Free(&expected);
    if (r->PlaneBuffer != nullptr) {
      EXPECT_EQ(r->PlaneBuffer[5], 126);
      EXPECT_EQ(r->UVPlane[0], 100);
      EXPECT_EQ(r->UVPlane[1], 200);
    }
    EXPECT_EQ(r->Release(), 0u);
  }
}

// The second video-info block: its colour description, when present,
// gives the YUV samples' range, which the frames are converted in; a
// luma of 255 is white in full range and clips in studio range alike,
// a luma of 235 is the studio white and a light grey in full range.
TEST_F(MovieRenderTest, TheSecondVideoInfoBlockGivesTheSamplesRange) {
  struct Case {
    const char* what;
    standin::DWORD controlFlags;
    YuvRange range;
  };
  constexpr standin::DWORD kFull = standin::DXVA_NominalRange_0_255 << standin::kControlFlagsNominalRangeShift;
  constexpr standin::DWORD kStudio = standin::DXVA_NominalRange_16_235 << standin::kControlFlagsNominalRangeShift;
  const Case cases[] = {
      {"full range", standin::AMCONTROL_COLORINFO_PRESENT | kFull, YuvRange::Full},
      {"studio range", standin::AMCONTROL_COLORINFO_PRESENT | kStudio, YuvRange::Studio},
      {"no colour description", kFull, YuvRange::Studio},
  };
  for (const Case& c : cases) {
    standin::HRESULT result = standin::E_FAIL;
    D_CMovieRender* r = CreateMovieRenderFilter(nullptr, &result);
    ASSERT_NE(r, nullptr);
    standin::VIDEOINFOHEADER2 info{};
    info.bmiHeader.biSize = sizeof(standin::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 2;
    info.dwControlFlags = c.controlFlags;
    standin::AM_MEDIA_TYPE type{};
    type.majortype = standin::MEDIATYPE_Video;
    type.subtype = standin::MEDIASUBTYPE_YUY2;
    type.formattype = standin::FORMAT_VideoInfo2;
    type.cbFormat = sizeof(info);
    type.pbFormat = reinterpret_cast<standin::BYTE*>(&info);
    ASSERT_EQ(r->CheckMediaType(&type), standin::S_OK) << c.what;
    ASSERT_EQ(r->SetMediaType(&type), standin::S_OK) << c.what;
    EXPECT_EQ(r->Range, c.range) << c.what;
    const std::vector<std::uint8_t> yuy2 = {235, 128, 16, 128, 255, 128, 0, 128,
                                            235, 128, 16, 128, 255, 128, 0, 128};
    Sample sample(yuy2);
    ASSERT_EQ(r->DoRenderSample(&sample), standin::S_OK);
    std::vector<std::uint8_t> frame(16 * 2);
    ASSERT_TRUE(r->CopyFrame(frame.data(), 16));
    BASEIMAGE expected{};
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 2, &expected), 0);
    YuvConv_YUY2ToXRGB32(yuy2.data(), 4, 2, &expected, c.range);
    EXPECT_EQ(std::memcmp(frame.data(), expected.Pixels, 16), 0) << c.what;
    EXPECT_EQ(frame[0], c.range == YuvRange::Full ? 235 : 254) << c.what;
    BaseImage_Free(&expected);
    EXPECT_EQ(r->Release(), 0u);
  }
}

TEST_F(MovieRenderTest, ShortSamplesAreDropped) {
  VideoType video(standin::MEDIASUBTYPE_YV12, 64, 48);
  Connect(video);
  Sample shortSample(std::vector<std::uint8_t>(64 * 48));  // the chroma planes are missing
  EXPECT_EQ(renderer_->DoRenderSample(&shortSample), standin::S_OK);
  EXPECT_FALSE(renderer_->TakeNewFrameFlag());
  std::vector<std::uint8_t> frame(64 * 4 * 48);
  EXPECT_FALSE(renderer_->CopyFrame(frame.data(), 64 * 4));
}

// One thread renders frames of a single value each, as a streaming thread
// does, while this one takes them: every frame taken is whole, and the
// buffers stay valid throughout.
TEST_F(MovieRenderTest, FramesTakenWhileAnotherThreadRendersAreWhole) {
  D_CMovieRender::SetShaderModelForTests(300);
  VideoType video(standin::MEDIASUBTYPE_RGB32, 64, -48);
  Connect(video);
  std::atomic<bool> stop{false};
  std::thread streaming([&] {
    for (int n = 0; !stop.load(); ++n) {
      Sample sample(std::vector<std::uint8_t>(64 * 4 * 48, static_cast<std::uint8_t>(n)));
      renderer_->DoRenderSample(&sample);
    }
  });
  std::vector<std::uint8_t> frame(64 * 4 * 48);
  int taken = 0;
  int torn = 0;
  // Until 300 frames are taken, however long the streaming thread takes to
  // be scheduled (a bound of ten million tries, a fraction of a second,
  // could run out first on a busy machine); a renderer that never gives a
  // frame runs into the test's timeout.
  while (taken < 300) {
    if (!renderer_->CopyFrame(frame.data(), 64 * 4)) continue;
    ++taken;
    for (const std::uint8_t byte : frame) torn += byte != frame[0] ? 1 : 0;
  }
  stop = true;
  streaming.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(torn, 0);
}

}  // namespace
