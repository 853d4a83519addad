// Shared parts of the movie tests: the library pieces a movie needs (handles,
// file streams, the image tables, a started sound system on the null output)
// and movies made with the Theora writer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DxArchive_Stream.h"
#include "DxBaseImage.h"
#include "DxFile.h"
#include "DxFont.h"
#include "DxGraphics.h"
#include "DxHandle.h"
#include "DxMovie.h"
#include "DxMovieTheora.h"
#include "Library/Sound/SoundTestUtil.h"
#include "Support/DxArchiveWriter.h"
#include "Support/TheoraFileWriter.h"
#include "standin/dshow.h"

namespace movietest {

using Bytes = std::vector<std::uint8_t>;

// A path of the test's own (ASCII) folders as the library's wide text.
inline std::u16string Wide(const std::filesystem::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

// Packs the file `source` as `name` into the archive `folder`.velk (key
// "MovieKey") and sets the library to read such archives, so that
// `folder` / `name` opens from inside it. Returns the file's bytes.
inline std::string ArchiveFile(const std::filesystem::path& source, const std::filesystem::path& folder,
                               const std::string& name) {
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  testsupport::ArchiveBuilder builder;
  builder.keyString = "MovieKey";
  builder.AddFile(name, bytes);
  const Bytes archive = builder.Build().bytes;
  std::ofstream(folder.string() + ".velk", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  GameLib::SetArchiveExtension("velk");
  GameLib::SetArchiveKeyString("MovieKey");
  return bytes;
}

inline Bytes Movie(int width, int height, int frames, double soundSeconds = 0) {
  testsupport::TheoraMovieSpec described;
  described.Width = width;
  described.Height = height;
  described.Frames = frames;
  described.SoundSeconds = soundSeconds;
  return testsupport::BuildTheoraMovie(described);
}

// A decoder over a memory stream of `file` (which must outlive it).
class MemoryDecoder {
 public:
  explicit MemoryDecoder(const Bytes& file, int stock = 20) {
    stream_ = GameLib::MemStream_Open(file.data(), static_cast<std::uint32_t>(file.size()));
    decoder_ = GameLib::Theora_Open(GameLib::GetMemStreamFunctions(), stream_, stock, 0, 0, nullptr);
  }
  ~MemoryDecoder() {
    GameLib::Theora_Close(decoder_);
    GameLib::MemStream_Close(stream_);
  }
  MemoryDecoder(const MemoryDecoder&) = delete;
  MemoryDecoder& operator=(const MemoryDecoder&) = delete;
  GameLib::TheoraDecoder* get() const { return decoder_; }
  GameLib::TheoraDecoder* operator->() const { return decoder_; }

  // The frame number the current image shows (-1 unreadable).
  int ShownFrame() const {
    const GameLib::BASEIMAGE* image = GameLib::Theora_GetFrameImage(decoder_);
    return testsupport::ReadTheoraFrameNumber(static_cast<const std::uint8_t*>(image->Pixels), image->Pitch,
                                              image->Width, image->Height);
  }

 private:
  GameLib::MemStream* stream_ = nullptr;
  GameLib::TheoraDecoder* decoder_ = nullptr;
};

class MovieTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    soundtest::SoundTest::SetUp();
    GameLib::BaseImage_InitModule();
    GameLib::StreamDataFunctions_Fill();
  }
};

// Runs `step` (an update or draw of movie `handle` as the game makes it;
// false is a failure) until `done` holds. Between steps it blocks until the
// movie can have moved on: a DirectShow graph hands its renderer a new
// picture, or the real clock runs one frame time on, which is what moves a
// clock-driven back end (and a graph past its last picture) to its next
// frame or its end. False when 20 s pass first, which only a hang takes.
inline bool StepMovieUntil(int handle, const std::function<bool()>& step, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  const auto limit = Clock::now() + std::chrono::seconds(20);
  const auto frameMs = static_cast<standin::DWORD>(std::max(GameLib::GetMovieHandleFrameTime(handle) / 1000, 1));
  for (;;) {
    // Read before the step, so that a picture handed over during it ends
    // the wait at once.
    const std::uint64_t delivered = standin::VideoSamplesDelivered();
    if (!step()) return false;
    if (done()) return true;
    if (Clock::now() > limit) return false;
    standin::WaitForVideoSamplesDelivered(delivered + 1, frameMs);
  }
}

// A sound track shorter than the picture stays over once the picture has
// passed its end: resuming the movie (by the caller or after the window
// was in the background) or seeking beyond the sound's end must not start
// the sound again from its beginning under a later picture. `open` makes
// the movie, `tick` moves its clock on by 10 ms and updates it; the sound
// has ended by `pastMs` of play and `beyondMs` lies past its end.
inline void ExpectASoundShorterThanThePictureStaysOver(const std::function<int()>& open,
                                                       const std::function<void(int)>& tick, int pastMs,
                                                       int beyondMs) {
  using namespace GameLib;
  struct Case {
    const char* what;
    bool pastTheSound;  // else the action starts 200 ms in, the sound playing
    std::function<void(int)> act;
  } const cases[] = {
      {"pause and play", true, [](int h) { PauseMovieHandle(h, 0), PlayMovieHandle(h, -1, 0); }},
      {"window in the background", true, [](int) { PauseMoviesForDeactivation(), ResumeMoviesAfterActivation(); }},
      {"seek past the sound while playing", false, [&](int h) { SeekMovieHandle(h, beyondMs); }},
      {"seek past the sound while paused, then play", false,
       [&](int h) { PauseMovieHandle(h, 0), SeekMovieHandle(h, beyondMs), PlayMovieHandle(h, -1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int handle = open();
    ASSERT_GE(handle, 0);
    const MovieHandleData* m = GetMovieHandleData(handle);
    ASSERT_GE(m->SoundHandle, 0);
    ASSERT_EQ(PlayMovieHandle(handle, -1, 0), 0);
    // Plays on for `milliseconds`; true when all of it was silent.
    const auto play = [&](int milliseconds) {
      bool silent = true;
      for (int played = 0; played < milliseconds; played += 10) {
        std::vector<std::int16_t> out(882);
        MixPlayingBuffers(out.data(), out.data() + 1, 4, 441);
        for (const std::int16_t v : out) silent = silent && v == 0;
        ProcessStreamSounds();
        tick(handle);
      }
      return silent;
    };
    play(c.pastTheSound ? pastMs : 200);
    ASSERT_EQ(CheckSoundHandlePlaying(m->SoundHandle), c.pastTheSound ? 0 : 1);
    c.act(handle);
    EXPECT_EQ(GetMovieHandleData(handle)->Paused, 0);
    EXPECT_TRUE(play(50));
    EXPECT_EQ(CheckSoundHandlePlaying(m->SoundHandle), 0);
    // Back within the sound, it plays again from the picture's time.
    ASSERT_EQ(SeekMovieHandle(handle, 300), 0);
    EXPECT_EQ(CheckSoundHandlePlaying(m->SoundHandle), 1);
    EXPECT_EQ(GetSoundHandleCurrentTime(m->SoundHandle), 300);
    Handle_Delete(handle);
  }
}

// Movies with the graphics started on a 640 x 480 software screen.
class MovieGraphicsTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    GameLib::Graphics_ResetForTests();
    GameLib::ScreenModeSettings.screenWidth = 640;
    GameLib::ScreenModeSettings.screenHeight = 480;
    GameLib::ScreenModeSettings.colorBits = 32;
    ASSERT_EQ(GameLib::Graphics_Startup(), 0);
    ASSERT_EQ(GameLib::StartupMovieSystem(), 0);
  }
  void TearDown() override {
    GameLib::Movie_ResetForTests();
    GameLib::Font_ResetForTests();  // the default font the graphics start made
    GameLib::Graphics_ResetForTests();
    MovieTest::TearDown();
  }
};

}  // namespace movietest
