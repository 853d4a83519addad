// The sound manager against the real library sound system on the headless
// null output: sounds are WAVE files written into a game folder (Ogg files
// are made by oggenc at test time), the system database names them, and the
// frame's update is stepped by hand, reading each handle's 0-255 volume
// after every update. MIDI goes to a recording stand-in for the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../Event/EventTestSupport.h"
#include "DxHandle.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/SoundResume.h"
#include "Support/FakeClock.h"
#include "Support/GameFolderFixture.h"
#include "Support/RuntimeWalk.h"
#include "Support/WaveFileWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kOrdinary = 3;  // entries 0-2; named slots 3-12

// Every call that reaches the MIDI player, as text.
std::vector<std::string> g_midiCalls;

void InstallRecordingMidi() {
  Game_MidiLibrary& midi = MidiLibrary();
  midi.play = [](int option, int song, int position, int fade, int keyShift) {
    g_midiCalls.push_back("play " + std::to_string(option) + " " + std::to_string(song) + " " +
                          std::to_string(position) + " " + std::to_string(fade) + " " + std::to_string(keyShift));
    return 0;
  };
  midi.stop = [](int fade) {
    g_midiCalls.push_back("stop " + std::to_string(fade));
    return 0;
  };
  midi.pause = [] { g_midiCalls.push_back("pause"); };
  midi.restart = [] { g_midiCalls.push_back("restart"); };
  midi.setMasterTempo = [](float tempo) {
    g_midiCalls.push_back("tempo " + std::to_string(static_cast<int>(tempo * 100 + 0.5f)));
  };
  midi.setMasterVolume = [](int volume) { g_midiCalls.push_back("volume " + std::to_string(volume)); };
  midi.addListFromMemory = [](const void*, int size, int option, int song) {
    g_midiCalls.push_back("add " + std::to_string(size) + " " + std::to_string(option) + " " + std::to_string(song));
    return 0;
  };
  midi.deleteListItem = [](int song) { g_midiCalls.push_back("delete " + std::to_string(song)); };
}

// A mono 16-bit WAVE file at 44,100 Hz holding `frames` frames of one value.
testsupport::WaveBytes FlatWave(int frames, std::int16_t value = 8000) {
  return testsupport::BuildRiffWave({{"fmt ", testsupport::WaveFmtBody(1, 1, 44100, 16)},
                                     {"data", testsupport::WavePcm16(std::vector<std::int16_t>(frames, value))}});
}

class SoundManagerTest : public VariablesTest {
 protected:
  void SetUp() override {
    VariablesTest::SetUp();
    GameLib::Sound_ResetForTests();
    GameLib::SoundOutput_UseNullOutputForTests(1);
    GameLib::SoundOutput_SetLogicalProcessorCount(1);
    ASSERT_EQ(GameLib::StartupSoundSystem(), 0);
    MidiPlayer_ResetForTests();
    g_midiCalls.clear();
    SoundManager_ResetForTests();
    BasicSettings_ResetForTests();
    g_Shell.exeFolder = ShellFolder(folder_.WindowsPath());
    g_Shell.basePath = g_Shell.exeFolder + "Data/";
    g_Shell.midiAvailable = 1;
    AddType(SystemDatabase, {1000}, 0);
    for (int kind = 0; kind < 3; ++kind) {
      AddType(SystemDatabase, {2000, 1000, 1001, 1002}, kOrdinary + 10);
      for (int row = 0; row < kOrdinary + 10; ++row) Define(kind, row, "", 0, 0, 0);
    }
    Write("Sound/a.wav", FlatWave(44100));
    Write("Sound/b.wav", FlatWave(44100));
    Write("Sound/se.wav", FlatWave(200));
    RestartSoundManager();
  }
  void TearDown() override {
    SoundManager_ResetForTests();
    MidiPlayer_ResetForTests();
    GameLib::Sound_ResetForTests();
    g_Shell.midiAvailable = 0;
    VariablesTest::TearDown();
  }

  static void Define(int kind, int entry, const std::string& name, int volume, int tempo, int loop) {
    SystemDatabase.SetCellString(kind + 1, entry, 0, name);
    SystemDatabase.SetCellInt(kind + 1, entry, 1, volume);
    SystemDatabase.SetCellInt(kind + 1, entry, 2, tempo);
    SystemDatabase.SetCellInt(kind + 1, entry, 3, loop);
  }
  void Write(const std::string& relative, const testsupport::WaveBytes& bytes) {
    folder_.WriteFile("Data/" + relative, std::string(bytes.begin(), bytes.end()));
  }

  // A save and its load as the shell runs them: the music stops, the
  // databases are read again (the named slots of `kind` empty), the saved
  // state comes back and the next frame resumes the music.
  static void SaveAndLoad(std::int32_t kind) {
    const Game_SystemState saved = LiveSystemState();
    Sound().Play(kSoundBgm, -1, 0, 0, 0);
    Sound().Play(kSoundBgs, -1, 0, 0, 0);
    for (int row = kOrdinary; row < kOrdinary + 10; ++row) Define(kind, row, "", 0, 0, 0);
    LiveSystemState() = saved;
    ResumeSavedMusic();
  }
  static Game_SoundManager& Sound() { return SoundManager(); }
  static std::int32_t Handle(int kind, int entry) {
    const auto it = Sound().handleById[kind].find(entry);
    return it == Sound().handleById[kind].end() ? 0 : it->second;
  }
  // The handle's 0-255 volume, or -1 once it is gone.
  static int Volume(std::int32_t handle) {
    const GameLib::SoundHandleData* data = GameLib::GetSoundHandleData(handle);
    return data == nullptr ? -1 : data->ChannelVolume255[0];
  }
  static bool Alive(std::int32_t handle) { return GameLib::GetSoundHandleData(handle) != nullptr; }
  static bool Playing(std::int32_t handle) { return GameLib::CheckSoundHandlePlaying(handle) == 1; }
  // The loudest sample of `frames` frames of the null output.
  static int Mix(int frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    GameLib::MixPlayingBuffers(out.data(), out.data() + 1, 4, frames);
    int peak = 0;
    for (std::int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
  }
  static const ErrorReportEntry& Report() { return ErrorReport_Entries().back(); }

  // Runs oggenc on a short WAVE file with the given comments.
  void MakeOgg(const std::string& relative, const std::vector<std::string>& comments) {
    const fs::path wave = folder_.Path("source.wav");
    const testsupport::WaveBytes bytes = FlatWave(4410);
    std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string command = "oggenc -Q";
    for (const std::string& c : comments) command += " -c '" + c + "'";
    command += " -o '" + folder_.Path("Data/" + relative).string() + "' '" + wave.string() + "'";
    fs::create_directories(folder_.Path("Data/" + relative).parent_path());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  testsupport::FakeClock clock_;
  testsupport::GameFolderFixture folder_;
};

// ---- Fades --------------------------------------------------------------------------------

// The BGM fades in over fade + 1 frames counted down by the frames per
// update; the library volume is the percent times 2.5 (1.0 for games of
// version 210 and older). Worked by hand: entry volume 80, fade 3.
TEST_F(SoundManagerTest, BgmFadesInFrameByFrame) {
  struct Case {
    std::int32_t framesPerUpdate;
    std::int16_t version;
    std::vector<int> volumes;
  };
  const Case cases[] = {
      {1, 250, {0, 50, 100, 150, 200, 200}},
      {2, 250, {0, 100, 200, 200}},
      {1, 210, {0, 20, 40, 60, 80, 80}},
  };
  Define(0, 0, "Sound/a.wav", 80, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framesPerUpdate * 1000 + c.version);
    RestartSoundManager();
    FrameTiming().framesPerUpdate = c.framesPerUpdate;
    GameBasicSettings().int16s[BasicSettings::kCompatibilityVersion] = c.version;
    Sound().Play(kSoundBgm, 0, 3, 0, -1);
    const std::int32_t handle = Handle(kSoundBgm, 0);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(Playing(handle));
    std::vector<int> volumes;
    for (std::size_t i = 0; i < c.volumes.size(); ++i) {
      Sound().Update();
      volumes.push_back(Volume(handle));
    }
    EXPECT_EQ(volumes, c.volumes);
    EXPECT_EQ(Sound().bgmFadeLeft, -1);
    EXPECT_EQ(LiveSystemState().bgmEntry, 0);
    EXPECT_EQ(LiveSystemState().bgmFileName, "Sound/a.wav");
    EXPECT_EQ(LiveSystemState().bgmPlay[0], 80);
  }
}

// A change of music fades the old sound out while the new one fades in;
// the old one is deleted when its fade ends. Then stops: with a fade the
// sound fades out and goes; with fade 0 it goes at once.
TEST_F(SoundManagerTest, CrossFadeAndStops) {
  Define(0, 0, "Sound/a.wav", 80, 0, 0);
  Define(0, 1, "Sound/b.wav", 0, 0, 0);  // volume 0 counts as 100
  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  Sound().Update();
  Sound().Update();
  const std::int32_t first = Handle(kSoundBgm, 0);
  EXPECT_EQ(Volume(first), 200);

  Sound().Play(kSoundBgm, 1, 1, 0, -1);
  const std::int32_t second = Handle(kSoundBgm, 1);
  std::vector<std::pair<int, int>> volumes;
  for (int i = 0; i < 3; ++i) {
    Sound().Update();
    volumes.emplace_back(Volume(first), Volume(second));
  }
  EXPECT_EQ(volumes, (std::vector<std::pair<int, int>>{{200, 0}, {100, 125}, {-1, 250}}));
  EXPECT_EQ(Handle(kSoundBgm, 0), 0);

  // The same entry again without a position changes nothing.
  Sound().Play(kSoundBgm, 1, 5, 0, -1);
  EXPECT_EQ(Sound().bgmFadeLeft, -1);
  EXPECT_EQ(Handle(kSoundBgm, 1), second);
  // With a position it restarts there, still without a fade.
  Sound().Play(kSoundBgm, 1, 5, 500, -1);
  EXPECT_EQ(Sound().bgmFadeLeft, -1);
  EXPECT_TRUE(Playing(second));
  EXPECT_EQ(GameLib::GetSoundHandleCurrentTime(second), 500);

  // Stop over fade 2 + 1 frames: 100 x 3/3, 2/3, 1/3, 0 of the old volume.
  Sound().Play(kSoundBgm, 65535, 2, 0, -1);
  EXPECT_EQ(LiveSystemState().bgmEntry, -1);
  EXPECT_EQ(LiveSystemState().bgmFileName, "");
  std::vector<int> fading;
  for (int i = 0; i < 4; ++i) {
    Sound().Update();
    fading.push_back(Volume(second));
  }
  EXPECT_EQ(fading, (std::vector<int>{250, 165, 82, -1}));

  // Stop with fade 0 deletes an ordinary entry's sound at once; the output
  // is heard while it plays and silent afterwards.
  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  const std::int32_t again = Handle(kSoundBgm, 0);
  ASSERT_TRUE(Alive(again));
  Sound().Update();
  Sound().Update();
  EXPECT_GT(Mix(441), 0);
  Sound().Play(kSoundBgm, -1, 0, 0, -1);
  EXPECT_FALSE(Alive(again));
  EXPECT_EQ(Handle(kSoundBgm, 0), 0);
  Sound().Update();
  Sound().Update();
  EXPECT_EQ(Sound().bgmFadeLeft, -1);
  EXPECT_EQ(Mix(441), 0);
}

// The BGS plays at least at 1 %; the engine values move the music's volume
// in a three-frame fade, and the volume setting applies in the next update.
TEST_F(SoundManagerTest, BgsFloorAndEngineValueFades) {
  Define(1, 0, "Sound/a.wav", 50, 0, 0);
  LiveSystemState().values[101] = 1;
  Sound().Play(kSoundBgs, 0, 0, 0, -1);
  const std::int32_t bgs = Handle(kSoundBgs, 0);
  Sound().Update();
  Sound().Update();
  EXPECT_EQ(Sound().bgsVolume, 1);
  EXPECT_EQ(Volume(bgs), 2);
  EXPECT_EQ(LiveSystemState().bgsPlay[0], 50);

  Define(0, 0, "Sound/b.wav", 100, 0, 0);
  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  const std::int32_t bgm = Handle(kSoundBgm, 0);
  Sound().Update();
  Sound().Update();
  LiveVariables().SetIntValue(9000095, 40);  // from 100 % to 40 % over three frames
  std::vector<int> volumes;
  for (int i = 0; i < 4; ++i) {
    Sound().Update();
    volumes.push_back(Volume(bgm));
  }
  // trunc(40 x (3 - L) / 3) + 100 x L / 3 percent, times 2.5, truncated.
  EXPECT_EQ(volumes, (std::vector<int>{250, 197, 147, 100}));
  LiveVariables().SetIntValue(9000100, 50);  // the setting: 40 x 50 / 100
  Sound().Update();
  EXPECT_EQ(Volume(bgm), 50);
  LiveVariables().SetIntValue(9000096, 50);
  EXPECT_EQ(GameLib::GetSoundHandleFrequency(bgm), 22050);
}

// A volume past full from a database cell or an engine value (300 %, or
// 2,000,000,000 %, which would overflow on the way) plays at full volume,
// the library's 255: above it the self-mixed output would play louder than
// DirectSound, which cannot go past full. Music, ambience and effects
// alike, from their entries and from the music's engine values.
TEST_F(SoundManagerTest, VolumesPastFullPlayAtFullOnEveryOutput) {
  const auto full = [](std::int32_t handle) {
    const GameLib::SoundHandleData* data = GameLib::GetSoundHandleData(handle);
    EXPECT_NE(data, nullptr);
    if (data == nullptr) return;
    EXPECT_EQ(data->ChannelVolume255[0], 255);
    EXPECT_EQ(data->ChannelVolumeDb[0], 0);
    EXPECT_EQ(data->Buffers[0].VolumeFactor, 1.0f);
  };
  for (const int volume : {300, 2'000'000'000}) {
    SCOPED_TRACE(volume);
    SoundManager_ResetForTests();
    RestartSoundManager();
    Define(0, 0, "Sound/a.wav", volume, 0, 0);
    Define(1, 0, "Sound/b.wav", volume, 0, 0);
    Define(2, 0, "Sound/se.wav", volume, 0, 0);
    Sound().Play(kSoundBgm, 0, 0, 0, -1);
    Sound().Play(kSoundBgs, 0, 0, 0, -1);
    Sound().Play(kSoundSe, 0, 0, 0, 0);
    const std::int32_t bgm = Handle(kSoundBgm, 0);
    const std::int32_t bgs = Handle(kSoundBgs, 0);
    full(Handle(kSoundSe, 0));
    for (int i = 0; i < 3; ++i) Sound().Update();
    full(bgm);
    full(bgs);
    // The engine values of the music volumes, in their three-frame fades.
    Define(0, 0, "Sound/a.wav", 100, 0, 0);
    Define(1, 0, "Sound/b.wav", 100, 0, 0);
    LiveVariables().SetIntValue(9000095, volume);
    LiveVariables().SetIntValue(9000097, volume);
    for (int i = 0; i < 4; ++i) Sound().Update();
    full(bgm);
    full(bgs);
  }
}

// ---- Sound effects ----------------------------------------------------------------------------

TEST_F(SoundManagerTest, EffectQueueDelaysTagsAndStops) {
  Define(2, 0, "Sound/se.wav", 50, 0, 0);
  Define(2, 1, "Sound/se.wav", 0, 200, 0);

  // Delay 0 starts in the same update, delay 1 in the next one.
  Sound().Play(kSoundSe, 0, 0, 0, 0);
  const std::int32_t shared = Handle(kSoundSe, 0);
  EXPECT_EQ(Volume(shared), 125);
  Sound().Update();
  EXPECT_TRUE(Playing(shared));
  SoundManager_ResetForTests();
  RestartSoundManager();
  Sound().Play(kSoundSe, 0, 1, 0, 0);
  const std::int32_t late = Handle(kSoundSe, 0);
  Sound().Update();
  EXPECT_FALSE(Playing(late));
  Sound().Update();
  EXPECT_TRUE(Playing(late));

  // A finished effect leaves the queue and its cached sound is deleted.
  Mix(441);
  EXPECT_FALSE(Playing(late));
  Sound().Update();
  EXPECT_TRUE(Sound().seQueueHandle.empty());
  EXPECT_FALSE(Alive(late));
  EXPECT_EQ(Handle(kSoundSe, 0), 0);

  // Tagged effects play private copies; a stop of one tag reaches only them.
  Sound().Play(kSoundSe, 0, 0, 0, 5);
  Sound().Play(kSoundSe, 1, 0, 0, 6);
  ASSERT_EQ(Sound().seQueueHandle.size(), 2u);
  const std::int32_t copy5 = Sound().seQueueHandle[0];
  const std::int32_t copy6 = Sound().seQueueHandle[1];
  EXPECT_NE(copy5, Handle(kSoundSe, 0));
  EXPECT_EQ(GameLib::GetSoundHandleFrequency(copy6), 88200);
  Sound().Update();
  EXPECT_TRUE(Playing(copy5));
  Sound().StopSoundEffects(5);
  EXPECT_FALSE(Alive(copy5));
  EXPECT_TRUE(Playing(copy6));
  EXPECT_EQ(Sound().seQueueTag, std::vector<std::int32_t>{6});

  // A delayed stop of every tag comes due like an effect.
  Sound().Play(kSoundSe, -1, 2, 0, -1);
  Sound().Update();
  Sound().Update();
  EXPECT_TRUE(Playing(copy6));
  Sound().Update();
  EXPECT_FALSE(Alive(copy6));
  EXPECT_TRUE(Sound().seQueueHandle.empty());

  // With the effect volume setting at 0 nothing is queued, not even a stop.
  Sound().Play(kSoundSe, 0, 3, 0, 0);
  LiveSystemState().values[102] = 0;
  Sound().Play(kSoundSe, 1, 0, 0, 0);
  Sound().Play(kSoundSe, -1, 0, 0, -1);
  EXPECT_EQ(Sound().seQueueHandle.size(), 1u);
  // Effects switched off in Game.ini play nothing either.
  LiveSystemState().values[102] = 100;
  IniSettings().seAndBgm = 2;
  Sound().Play(kSoundSe, 1, 0, 0, 0);
  EXPECT_EQ(Sound().seQueueHandle.size(), 1u);
}

// What a save keeps of the effect queue: the effects that wait to start,
// by row, with the row's file, volume and tempo, and the stop requests
// that wait their turn; not the effects that play. Queued again, each
// waits what it had left: a row that still names its file plays from it,
// a named slot's file (the ring's rows are empty after a load) through
// the ring again.
TEST_F(SoundManagerTest, WaitingEffectsAreQueuedAgainWithTheirDelays) {
  Define(2, 0, "Sound/se.wav", 50, 0, 0);
  Sound().Play(kSoundSe, 0, 0, 0, 0);
  Sound().Update();  // started: not kept
  Sound().Play(kSoundSe, 0, 9, 0, 0);
  const std::int32_t named = Sound().RunSoundCommand(kSoundSe, 0, 0, 70, 200, 0, "Sound/se.wav");
  ASSERT_GE(named, 0);
  Sound().Play(kSoundSe, named, 12, 0, 4);
  Sound().Play(kSoundSe, -1, 15, 0, 4);
  const std::vector<WaitingSoundEffect> waiting = Sound().WaitingEffects();
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[0].file, "Sound/se.wav");
  EXPECT_EQ(waiting[0].entry, 0);
  EXPECT_EQ(waiting[0].volume, 50);
  EXPECT_EQ(waiting[0].delay, 9);
  EXPECT_EQ(waiting[1].entry, named);
  EXPECT_EQ(waiting[1].volume, 70);
  EXPECT_EQ(waiting[1].tempo, 200);
  EXPECT_EQ(waiting[1].tag, 4);
  EXPECT_TRUE(waiting[2].file.empty());
  EXPECT_EQ(waiting[2].delay, 15);

  Sound().StopSoundEffects(-1);
  SystemDatabase.SetCellString(3, named, 0, "");
  Sound().QueueWaitingEffects(waiting);
  ASSERT_EQ(Sound().seQueueHandle.size(), 3u);
  EXPECT_EQ(Sound().seQueueDelay, (std::vector<std::int32_t>{9, 12, 15}));
  EXPECT_EQ(Sound().seQueueTag, (std::vector<std::int32_t>{0, 4, 4}));
  EXPECT_EQ(Sound().seQueueHandle[0], Handle(kSoundSe, 0));
  EXPECT_EQ(Sound().seQueueHandle[2], -1);
  // The named file took the ring's next slot, with its volume and tempo.
  ASSERT_EQ(Sound().seQueueEntry.size(), 3u);
  const std::int32_t slot = Sound().seQueueEntry[1];
  EXPECT_NE(slot, named);
  EXPECT_EQ(SystemDatabase.GetCellString(3, slot, 0), "Sound/se.wav");
  EXPECT_EQ(SystemDatabase.GetCellInt(3, slot, 1), 70);
  EXPECT_EQ(SystemDatabase.GetCellInt(3, slot, 2), 200);
  EXPECT_EQ(Sound().WaitingEffects().size(), 3u);
}

// A delayed stop of one tag and an effect queued after it come due in the
// same update: the stop ends its own tag only, and the effect still starts
// (once) rather than being counted as started without a sound.
TEST_F(SoundManagerTest, AnEffectDueBehindAStopOfAnotherTagStillStarts) {
  Define(2, 0, "Sound/se.wav", 50, 0, 0);
  Define(2, 1, "Sound/se.wav", 0, 0, 0);
  Sound().Play(kSoundSe, 1, 0, 0, 5);
  Sound().Update();
  const std::int32_t tagged = Sound().seQueueHandle[0];
  ASSERT_TRUE(Playing(tagged));
  Sound().Play(kSoundSe, -1, 1, 0, 5);
  Sound().Play(kSoundSe, 0, 1, 0, 0);
  const std::int32_t shared = Handle(kSoundSe, 0);
  Sound().Update();
  EXPECT_FALSE(Playing(shared));
  Sound().Update();
  EXPECT_FALSE(Alive(tagged));
  EXPECT_TRUE(Playing(shared));
  EXPECT_EQ(Sound().seQueueHandle, std::vector<std::int32_t>{shared});
  Sound().Update();
  EXPECT_TRUE(Playing(shared));
  EXPECT_EQ(Sound().seQueueDelay, std::vector<std::int32_t>{-1});
}

// A release of an effect's entry by the sound command takes its waiting
// plays with it: nothing later starts or releases the deleted number, which
// the next load may give to another sound. And a shared effect queued twice
// keeps its sound until its last play has ended.
TEST_F(SoundManagerTest, QueuedEffectsFollowTheirSoundsRelease) {
  Define(2, 0, "Sound/se.wav", 0, 0, 0);
  Define(2, 1, "Sound/a.wav", 0, 0, 0);
  Game_Interpreter interpreter;
  auto run = [&](std::vector<std::int32_t> args) {
    EventCommand command;
    args.insert(args.begin(), 140);
    command.args = args;
    interpreter.currentCommand = &command;
    interpreter.CommandSound();
  };
  run({0x00000020, 5});  // SE entry 0 with delay 5
  ASSERT_EQ(Sound().seQueueHandle.size(), 1u);
  run({0x00000022, 0});  // release SE entry 0
  EXPECT_TRUE(Sound().seQueueHandle.empty());
  run({0x00000121, 0});  // preload SE entry 1, which may take the number
  const std::int32_t other = Handle(kSoundSe, 1);
  ASSERT_NE(other, 0);
  for (int i = 0; i < 8; ++i) Sound().Update();
  EXPECT_FALSE(Playing(other));
  EXPECT_TRUE(Alive(other));
  EXPECT_EQ(Handle(kSoundSe, 1), other);

  run({0x00000020, 0});
  run({0x00000020, 3});
  const std::int32_t shared = Handle(kSoundSe, 0);
  EXPECT_EQ(Sound().seQueueHandle, (std::vector<std::int32_t>{shared, shared}));
  Sound().Update();
  Mix(441);
  Sound().Update();  // the first play has ended
  EXPECT_EQ(Sound().seQueueHandle, std::vector<std::int32_t>{shared});
  EXPECT_TRUE(Alive(shared));
  Sound().Update();
  Sound().Update();
  EXPECT_TRUE(Playing(shared));
  Mix(441);
  Sound().Update();
  EXPECT_FALSE(Alive(shared));
  EXPECT_EQ(Handle(kSoundSe, 0), 0);
}

// ---- Loop tags ----------------------------------------------------------------------------------

// Hand-made images: the tags must begin in the first 1,000 bytes; digits
// stop at the first other byte; a later tag wins; no digits read as 0.
TEST_F(SoundManagerTest, LoopTagsReadFromTheImageHead) {
  struct Case {
    std::string image;
    std::int64_t point;  // 0: none recorded
    std::int64_t end;
  };
  const std::string pad(990, 'x');
  const Case cases[] = {
      {"..LOOPSTART=12ab LOOPLENGTH=30.", 12, 42},
      {"LOOPSTART=5;LOOPSTART=7", 7, 0},
      {"LOOPLENGTH=700", 0, 700},
      {"LOOPSTART=-5", 0, 0},
      {"LOOPSTART=", 0, 0},
      {"LOOPSTAR", 0, 0},
      {pad + "LOOPSTART=123456", 123456, 0},  // begins at 990, digits run past 1,000
      {pad + "xxxxxxxxxxLOOPSTART=9", 0, 0},  // begins at 1,000
      {"LOOPSTART=99999999999", 0x7FFFFFFF, 0},
  };
  std::int32_t handle = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.substr(0, 40));
    ++handle;
    Sound().ReadOggLoopLength(handle, reinterpret_cast<const std::uint8_t*>(c.image.data()), c.image.size());
    EXPECT_EQ(Sound().loopPointByHandle.count(handle) ? Sound().loopPointByHandle[handle] : 0, c.point);
    EXPECT_EQ(Sound().loopEndByHandle.count(handle) ? Sound().loopEndByHandle[handle] : 0, c.end);
  }
}

// Ogg Vorbis files with loop comments, loaded as BGM entries; the loop
// point and end reach the playing stream.
TEST_F(SoundManagerTest, LoopTagsFromOggComments) {
  MakeOgg("Ogg/both.ogg", {"LOOPSTART=1234", "LOOPLENGTH=2000"});
  MakeOgg("Ogg/length.ogg", {"LOOPLENGTH=700"});
  MakeOgg("Ogg/late.ogg", {"COMMENT=" + std::string(1100, 'p'), "LOOPSTART=99"});
  Define(0, 0, "Ogg/both.ogg", 0, 0, 0);
  Define(0, 1, "Ogg/length.ogg", 0, 0, 0);
  Define(0, 2, "Ogg/late.ogg", 0, 0, 0);
  for (int entry = 0; entry < 3; ++entry) ASSERT_EQ(Sound().LoadByDatabaseEntry(kSoundBgm, entry), 1);
  const std::int32_t both = Handle(kSoundBgm, 0);
  const std::int32_t length = Handle(kSoundBgm, 1);
  const std::int32_t late = Handle(kSoundBgm, 2);
  EXPECT_EQ(Sound().loopPointByHandle[both], 1234);
  EXPECT_EQ(Sound().loopEndByHandle[both], 3234);
  EXPECT_EQ(Sound().loopPointByHandle.count(length), 0u);
  EXPECT_EQ(Sound().loopEndByHandle[length], 700);
  EXPECT_EQ(Sound().loopPointByHandle.count(late), 0u);
  EXPECT_EQ(Sound().frequencyByHandle[both], 44100);

  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  const GameLib::SoundHandleData* data = GameLib::GetSoundHandleData(both);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->StreamSources[0].LoopPoint, 1234);
  EXPECT_EQ(data->StreamSources[0].LoopStartPosition, 3234);
  EXPECT_TRUE(Playing(both));
}

// ---- Loading errors ---------------------------------------------------------------------------

TEST_F(SoundManagerTest, DatabaseLoadsReportWhatIsWrong) {
  struct Case {
    int kind;
    const char* name;
    std::uint8_t result;
    std::string title;  // empty: no report
    std::string message;
  };
  const std::string data = g_Shell.basePath;
  Write("Sound/x.MID.wav", FlatWave(10));
  Write("Sound/100%.wav", FlatWave(10));
  Write("Sound/wait..wav", FlatWave(10));
  const Case cases[] = {
      {0, "Sound/a.wav", 1, "", ""},
      {0, "Sound/100%.wav", 1, "", ""},
      {1, "Sound/./wait..wav", 1, "", ""},
      {2, "Sound/../Sound/a.wav", 1, "", ""},
      {0, "", 0, "Sound File Rear Error",
       "Attempted to load empty file name for System DB Type \uFF9F1-0. Check file name."},
      {1, "Sound/none.ogg", 0, "Sound File Rear Error", "Cannot find System DB Type 2-0:" + data + "Sound/none.ogg"},
      {1, "Sound/x.MID.wav", 0, "Sound File Read Error  SE set as BGS", "Sound/x.MID.wav"},
      {2, "Sound/x.MID.wav", 0, "Sound File Read Error  SE set as MIDI", "Sound/x.MID.wav"},
      {2, "../../outside.wav", 0,
       "Error: files outside the game folder cannot be written or read ([./] cannot be used either)",
       "../../outside.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundManager_ResetForTests();
    RestartSoundManager();
    ErrorReport_Reset();
    Define(c.kind, 0, c.name, 0, 0, 0);
    EXPECT_EQ(Sound().LoadByDatabaseEntry(c.kind, 0), c.result);
    EXPECT_EQ(Handle(c.kind, 0) != 0, c.result == 1);
    if (c.title.empty()) {
      EXPECT_TRUE(ErrorReport_Entries().empty());
    } else {
      ASSERT_EQ(ErrorReport_Entries().size(), 1u);
      EXPECT_EQ(Report().lines[0], c.title);
      EXPECT_EQ(Report().lines[1], c.message);
    }
  }
  // Music switched off in Game.ini: nothing to do, nothing loaded.
  SoundManager_ResetForTests();
  RestartSoundManager();
  IniSettings().seAndBgm = 1;
  Define(0, 0, "Sound/a.wav", 0, 0, 0);
  EXPECT_EQ(Sound().LoadByDatabaseEntry(kSoundBgm, 0), 1);
  EXPECT_EQ(Handle(kSoundBgm, 0), 0);
  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  EXPECT_EQ(LiveSystemState().bgmEntry, 0);  // recorded only
  EXPECT_EQ(Sound().currentBgm, 0);
  // Entry 65535 is the stop, recorded as -1 as it is with the music on.
  Sound().Play(kSoundBgm, 65535, 0, 0, -1);
  Sound().Play(kSoundBgs, 65535, 0, 0, -1);
  EXPECT_EQ(LiveSystemState().bgmEntry, -1);
  EXPECT_EQ(LiveSystemState().bgsEntry, -1);
}

// ---- Sounds given by file name -----------------------------------------------------------------

// A name that stays inside the game folder plays whatever characters it
// holds; naming the playing music again leaves it playing.
TEST_F(SoundManagerTest, NamesInsideTheGameFolderPlayByName) {
  Write("Sound/100%.wav", FlatWave(44100));
  const std::int32_t slot = Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Sound/./100%.wav");
  ASSERT_GE(slot, 0);
  Sound().Play(kSoundBgm, slot, 0, 0, -1);
  const std::int32_t handle = Sound().currentBgm;
  ASSERT_NE(handle, 0);
  EXPECT_EQ(Sound().RunSoundCommand(kSoundBgm, 0, 0, 50, 100, 0, "Sound/./100%.wav"), kSoundCommandDone);
  EXPECT_EQ(Sound().currentBgm, handle);
  EXPECT_EQ(LiveSystemState().bgmEntry, slot);
  EXPECT_TRUE(Playing(handle));
  EXPECT_TRUE(ErrorReport_Entries().empty());
}

TEST_F(SoundManagerTest, FileNamesTakeTheNamedSlots) {
  // Four lines: file, volume, tempo, loop time.
  const std::int32_t slot = Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Sound/a.wav\r\n80\n120\n5000");
  EXPECT_EQ(slot, kOrdinary);
  EXPECT_EQ(SystemDatabase.GetCellString(1, slot, 0), "Sound/a.wav");
  EXPECT_EQ(SystemDatabase.GetCellInt(1, slot, 1), 80);
  EXPECT_EQ(SystemDatabase.GetCellInt(1, slot, 2), 120);
  EXPECT_EQ(SystemDatabase.GetCellInt(1, slot, 3), 5000);
  EXPECT_EQ(SoundSlots().lastNamedVolume, 80);
  Sound().Play(kSoundBgm, slot, 0, 0, -1);
  const std::int32_t handle = Sound().currentBgm;
  ASSERT_NE(handle, 0);
  EXPECT_EQ(GameLib::GetSoundHandleFrequency(handle), 52920);
  EXPECT_EQ(Sound().bgmVolume, 80);

  // The same playing file again: only volume and tempo change, over at
  // least one frame.
  EXPECT_EQ(Sound().RunSoundCommand(kSoundBgm, 0, 0, 50, 100, 0, "Sound/a.wav"), kSoundCommandDone);
  EXPECT_EQ(Sound().bgmFadeLeft, 1);
  EXPECT_EQ(Sound().bgmVolume, 50);
  EXPECT_EQ(Sound().currentBgm, handle);
  EXPECT_EQ(GameLib::GetSoundHandleFrequency(handle), 44100);

  // Refused names.
  for (const char* name : {"", "a\n", "\nx", "Sound/../../../x.wav"}) {
    EXPECT_EQ(Sound().RunSoundCommand(kSoundSe, 0, 0, 100, 100, 0, name), kSoundCommandRefused) << name;
  }

  // Each effect name takes the next slot of the ring and clears the name of
  // the slot before it; after ten the ring starts over.
  std::vector<std::int32_t> slots;
  for (int i = 0; i < 11; ++i) slots.push_back(Sound().RunSoundCommand(kSoundSe, 0, 0, 100, 100, 0, "Sound/se.wav"));
  EXPECT_EQ(slots, (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 3}));
  EXPECT_EQ(SystemDatabase.GetCellString(3, 3, 0), "Sound/se.wav");
  EXPECT_EQ(SystemDatabase.GetCellString(3, 12, 0), "");
  EXPECT_EQ(Handle(kSoundSe, 3), Game_SoundManager::seNameCache["Data/Sound/se.wav"]);

  // A missing file is reported and the request goes on with no sound; the
  // name stays known (handle 0) until a full purge.
  ErrorReport_Reset();
  const std::int32_t missing = Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Sound/none.ogg");
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(Report().lines[0], "Sound File Rear Error");
  EXPECT_EQ(Report().lines[1], "Cannot locate sound file [Data/Sound/none.ogg]\n");
  EXPECT_EQ(Report().lines[2], "");
  Sound().Play(kSoundBgm, missing, 0, 0, -1);
  EXPECT_EQ(LiveSystemState().bgmEntry, -1);
  EXPECT_EQ(Game_SoundManager::bgmNameCache.count("Data/Sound/none.ogg"), 1u);
  Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Sound/none.ogg");
  EXPECT_EQ(ErrorReport_Entries().size(), 1u);  // not tried again
  Sound().PurgeCache(false);
  EXPECT_EQ(Game_SoundManager::bgmNameCache.count("Data/Sound/none.ogg"), 1u);
  Sound().PurgeCache(true);
  EXPECT_EQ(Game_SoundManager::bgmNameCache.count("Data/Sound/none.ogg"), 0u);

  // "INITIALIZE" resets everything.
  Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Sound/b.wav");
  EXPECT_EQ(Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "INITIALIZE"), kSoundCommandDone);
  EXPECT_TRUE(Game_SoundManager::bgmNameCache.empty());
  EXPECT_EQ(Sound().midiPreloaded, 0);
  EXPECT_EQ(Sound().currentBgm, 0);
}

// The runtime's walk of the manager: the name caches and the named slots
// hold live sounds, and the music playing and fading out is held by a
// table. Each case leaves the manager through its own entries; the walk
// names what it finds broken.
TEST_F(SoundManagerTest, TheWalkFindsTheNamedSoundsAndTheMusicInTheTables) {
  const auto walk = [] { return testsupport::WalkRuntimeState(); };
  const auto playByName = [&](const char* name, std::int32_t fade, std::int32_t position) {
    const std::int32_t slot = Sound().RunSoundCommand(kSoundBgm, fade, 0, 100, 100, position, name);
    if (slot >= 0) Sound().Play(kSoundBgm, slot, fade, position, 0);
    return slot;
  };
  const std::vector<std::string> none;

  // Every sound handle deleted under the manager, as the library's own
  // end does: the name cache, the named slot and the music are named.
  const std::int32_t slot = playByName("Sound/a.wav", 0, 0);
  const std::int32_t a = Sound().currentBgm;
  ASSERT_NE(a, 0);
  EXPECT_EQ(walk(), none);
  GameLib::DeleteAllSoundHandles();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(a));
  EXPECT_EQ(walk(), (std::vector<std::string>{
                        "sound manager handleById[0][" + std::to_string(slot) + "]: handle " + hex + " is dead",
                        "sound manager \"Data/Sound/a.wav\" bgmNameCache: handle " + std::string(hex) + " is dead",
                        "sound manager currentBgm: handle " + std::string(hex) + " is dead"}));
  RestartSoundManager();
  EXPECT_EQ(walk(), none);

  // The playing music named again to start at a position: its old sound
  // goes, and nothing keeps the deleted handle.
  playByName("Sound/a.wav", 0, 0);
  playByName("Sound/a.wav", 0, 500);
  EXPECT_EQ(walk(), none);
  for (int i = 0; i < 3; ++i) Sound().Update();
  EXPECT_EQ(walk(), none);
  RestartSoundManager();

  // The music fading out let go by its slot's release command.
  const std::int32_t first = playByName("Sound/a.wav", 0, 0);
  playByName("Sound/b.wav", 60, 0);
  ASSERT_NE(Sound().fadingBgm, 0);
  Sound().ReleaseCached(kSoundBgm, first);
  EXPECT_EQ(walk(), none);
  for (int i = 0; i < 3; ++i) Sound().Update();
  EXPECT_EQ(walk(), none);
  RestartSoundManager();

  // The music fading out loses its slot to the ring of named slots: nine
  // more names preloaded while it fades come round to its slot. The fade
  // holds it to its end, and then deletes it.
  playByName("Sound/a.wav", 0, 0);
  playByName("Sound/b.wav", 60, 0);
  const std::int32_t fading = Sound().fadingBgm;
  ASSERT_NE(fading, 0);
  for (int i = 0; i < 9; ++i) {
    const std::string name = "Sound/c" + std::to_string(i) + ".wav";
    Write(name.substr(6).insert(0, "Sound/"), FlatWave(100));
    Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, name);
  }
  EXPECT_EQ(walk(), none);
  for (int i = 0; i < 70; ++i) Sound().Update();
  EXPECT_FALSE(Alive(fading));
  EXPECT_EQ(walk(), none);
}

TEST_F(SoundManagerTest, PurgeKeepsWhatPlaysOrWaits) {
  Define(0, 0, "Sound/a.wav", 0, 0, 0);
  Define(1, 0, "Sound/b.wav", 0, 0, 0);
  Define(2, 0, "Sound/se.wav", 0, 0, 0);
  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  Sound().LoadByDatabaseEntry(kSoundBgs, 0);
  Sound().Play(kSoundSe, 0, 5, 0, 0);
  const std::int32_t bgm = Handle(kSoundBgm, 0);
  const std::int32_t bgs = Handle(kSoundBgs, 0);
  const std::int32_t se = Handle(kSoundSe, 0);
  EXPECT_EQ(Sound().PurgeCache(false), 1);
  EXPECT_TRUE(Alive(bgm));
  EXPECT_FALSE(Alive(bgs));
  EXPECT_TRUE(Alive(se));
  EXPECT_EQ(Handle(kSoundBgs, 0), 0);
  Sound().PurgeCache(true);
  EXPECT_FALSE(Alive(bgm));
  EXPECT_FALSE(Alive(se));
}

// Cases where the manager does the safe thing: a released named slot is
// loaded afresh next time, a negative fade ends at once, and an effect whose
// file is missing queues nothing (rather than a stop of its tag).
TEST_F(SoundManagerTest, ReleasesNegativeFadesAndMissingEffects) {
  const std::int32_t slot = Sound().RunSoundCommand(kSoundSe, 0, 0, 100, 100, 0, "Sound/se.wav");
  const std::int32_t first = Handle(kSoundSe, slot);
  ASSERT_NE(first, 0);
  EXPECT_EQ(Sound().ReleaseCached(kSoundSe, slot), 1);
  EXPECT_FALSE(Alive(first));
  EXPECT_EQ(Game_SoundManager::seNameCache.count("Data/Sound/se.wav"), 0u);
  const std::int32_t again = Sound().RunSoundCommand(kSoundSe, 0, 0, 100, 100, 0, "Sound/se.wav");
  EXPECT_TRUE(Alive(Handle(kSoundSe, again)));

  Define(0, 0, "Sound/a.wav", 0, 0, 0);
  Sound().Play(kSoundBgm, 0, -5, 0, -1);
  Sound().Update();
  EXPECT_EQ(Volume(Sound().currentBgm), 250);
  EXPECT_EQ(Sound().bgmFadeLeft, -1);

  Define(2, 1, "Sound/none.wav", 0, 0, 0);
  Sound().Play(kSoundSe, 1, 0, 0, 4);
  EXPECT_TRUE(Sound().seQueueHandle.empty());
}

// A game without the sound types of the system database: nothing loads,
// nothing breaks, and names are refused for want of slots.
TEST_F(SoundManagerTest, WithoutSoundTypesNothingPlays) {
  Databases_ResetForTests();
  RestartSoundManager();
  EXPECT_EQ(SoundSlots().firstNamedSlot[0], -11);
  for (std::int32_t kind = 0; kind < 3; ++kind) {
    Sound().Play(kind, 0, 0, 0, 0);
    EXPECT_EQ(Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/a.wav"), kSoundCommandRefused);
  }
  Sound().StopSoundEffects(0);
  Sound().Update();
  EXPECT_EQ(Sound().currentBgm, 0);
  EXPECT_TRUE(Sound().seQueueHandle.empty());
  EXPECT_EQ(Sound().midiKindById.size(), 19u);
}

// ---- MIDI ------------------------------------------------------------------------------------------

TEST_F(SoundManagerTest, MidiMusicGoesToThePlayer) {
  InstallRecordingMidi();
  folder_.WriteFile("Data/Music/song.mid", "MThd-song");
  Define(0, 0, "Music/song.mid", 0, 150, 30);
  Define(0, 1, "Music/none.MID", 0, 0, 0);
  Define(0, 2, "Sound/a.wav", 0, 0, 0);

  // The first play request lists the MIDI files; the missing one is
  // reported and stays silent.
  Sound().Play(kSoundBgm, 0, 0, 0, -1);
  ASSERT_EQ(ErrorReport_Entries().size(), 1u);
  EXPECT_EQ(Report().lines[0], "MIDI Read Error");
  EXPECT_EQ(Report().lines[1], "[Initialize] Cannot locate MIDI file type 1-1:Music/none.MID \n");
  EXPECT_EQ(Sound().midiKindById[0], 1);
  EXPECT_EQ(Sound().midiKindById[1], -1);
  EXPECT_EQ(Sound().midiKindById[2], 0);
  EXPECT_EQ(Handle(kSoundBgm, 0), 0);
  // Fade 0 (two updates): m(0) = trunc(-110 x 1.27) = -139, softened to
  // -139 - (-29 / 2) = -125; then m(100) = trunc(-10 x 1.27) = -12.
  Sound().Update();
  Sound().Update();
  EXPECT_EQ(g_midiCalls, (std::vector<std::string>{"add 9 1 1", "volume -127", "tempo 150", "play 1 1 0 0 24",
                                                   "volume -125", "volume -12"}));
  EXPECT_EQ(Sound().bgmTempo, 150);
  EXPECT_EQ(LiveSystemState().bgmPlay[1], 150);

  // The same entry asked for again with a start position, by its number
  // and by its file name (which lists the file under a slot of its own),
  // plays from there with the entry's key shift.
  g_midiCalls.clear();
  Sound().Play(kSoundBgm, 0, 0, 480, -1);
  Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 150, 960, "Music/song.mid");
  EXPECT_EQ(g_midiCalls, (std::vector<std::string>{"stop 0", "play 1 1 480 0 24", "add 9 1 4", "tempo 150", "stop 0",
                                                   "play 1 1 960 0 24"}));
  Sound().Update();
  Sound().Update();

  // Volume 0 pauses the player after the fade; the volume coming back
  // resumes it.
  g_midiCalls.clear();
  LiveVariables().SetIntValue(9000100, 0);
  Sound().Update();
  LiveVariables().SetIntValue(9000100, 100);
  Sound().Update();
  EXPECT_EQ(g_midiCalls, (std::vector<std::string>{"pause", "restart", "volume -12"}));

  // A sound BGM after the MIDI one fades the player out and stops it; the
  // next change stops it again at once.
  g_midiCalls.clear();
  Sound().Play(kSoundBgm, 2, 0, 0, -1);
  Sound().Update();
  Sound().Update();
  // The stop waits a millisecond on the clock, spinning on it: the clock
  // moves on a tenth of a millisecond at each read meanwhile.
  clock_.MoveOnEachRead(100'000);
  Sound().Play(kSoundBgm, 1, 0, 0, -1);  // the missing MIDI file: nothing more plays
  clock_.MoveOnEachRead(0);
  EXPECT_EQ(LiveSystemState().bgmEntry, 1);
  EXPECT_EQ(g_midiCalls, (std::vector<std::string>{"volume -12", "volume -125", "stop 0", "stop 0"}));

  // By file name, ".midi" counts as MIDI and ".mid.ogg" does not; a MIDI
  // slot is listed under the slot + 1.
  folder_.WriteFile("Data/Music/b.midi", "MThd");
  g_midiCalls.clear();
  const std::int32_t slot = Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Music/b.midi");
  EXPECT_EQ(Sound().midiKindById[static_cast<std::size_t>(slot)], 1);
  EXPECT_EQ(g_midiCalls, (std::vector<std::string>{"add 4 1 " + std::to_string(slot + 1)}));
  const std::int32_t next = Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 0, "Music/c.mid.ogg");
  EXPECT_EQ(Sound().midiKindById[static_cast<std::size_t>(next)], 0);
}

// ---- The event command ------------------------------------------------------------------------------

TEST_F(SoundManagerTest, EventCommandDecodesItsFields) {
  Define(0, 0, "Sound/a.wav", 0, 0, 0);
  Define(2, 0, "Sound/se.wav", 0, 0, 0);
  Game_Interpreter interpreter;
  auto run = [&](std::vector<std::int32_t> args, std::vector<std::string> strings = {}) {
    EventCommand command;
    args.insert(args.begin(), 140);
    command.args = args;
    command.strings = strings;
    interpreter.currentCommand = &command;
    interpreter.CommandSound();
  };
  run({0x000000, 3});  // play BGM entry 0, fade 3
  EXPECT_EQ(LiveSystemState().bgmEntry, 0);
  EXPECT_EQ(Sound().bgmFadeTotal, 4);
  run({0xFFFF00, 0});  // entry 65535 stops
  EXPECT_EQ(LiveSystemState().bgmEntry, -1);

  run({0x01000021, 0, 0});  // preload SE entry 0 named by a value
  const std::int32_t se = Handle(kSoundSe, 0);
  EXPECT_NE(se, 0);
  run({0x01000022, 0, -1});  // a release named -1 does nothing
  EXPECT_TRUE(Alive(se));
  run({0x00000022, 0});  // release SE entry 0
  EXPECT_FALSE(Alive(se));

  run({0x01000020, 0, -2});  // -2: nothing to play
  EXPECT_TRUE(Sound().seQueueHandle.empty());
  run({0x00000020, 4, 0, 0, 0, 0, 9});  // SE with delay 4 and tag 9
  EXPECT_EQ(Sound().seQueueTag, std::vector<std::int32_t>{9});
  EXPECT_EQ(Sound().seQueueDelay, std::vector<std::int32_t>{4});

  run({0x02000000, 0, 0, 0, 0, 0}, {"Sound/b.wav"});  // by name, volume and tempo 0 count as 100
  EXPECT_EQ(LiveSystemState().bgmFileName, "Sound/b.wav");
  EXPECT_EQ(Sound().bgmVolume, 100);
  run({0x02000000, 0}, {"INITIALIZE"});
  EXPECT_EQ(Sound().currentBgm, 0);
  EXPECT_TRUE(Sound().seQueueHandle.empty());
  run({0x000000F0, 0});  // no such kind
}

// After a load the saved music plays again with a 20-frame fade-in: an
// entry of the sound table as it is; music started by file name (-3 or a
// named slot) goes back into the first named slot with its saved volume,
// tempo and loop; without a saved file name it stays off.
TEST_F(SoundManagerTest, SavedMusicResumesAfterALoad) {
  struct Case {
    const char* what;
    std::int32_t savedEntry;
    std::string savedFile;
    std::int32_t entry;    // what the state holds afterwards
    const char* playing;   // the file of the playing BGM, or none
    std::int32_t counter;  // the named-slot ring position afterwards
  };
  const Case cases[] = {
      {"table entry", 1, "Sound/b.wav", 1, "Sound/b.wav", 0},
      {"started by file name", -3, "Sound/a.wav", kOrdinary, "Sound/a.wav", 1},
      {"named slot", kOrdinary + 4, "Sound/a.wav", kOrdinary, "Sound/a.wav", 1},
      {"named slot without a file", kOrdinary + 4, "", -1, nullptr, 0},
      {"no music", -1, "", -1, nullptr, 0},
  };
  Define(0, 1, "Sound/b.wav", 60, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestartSoundManager();
    Define(0, kOrdinary, "", 0, 0, 0);
    SoundSlots().namedSlotCounter[0] = 0;
    Game_SystemState& state = LiveSystemState();
    state.bgmEntry = c.savedEntry;
    state.bgmFileName = c.savedFile;
    state.bgmPlay[0] = 70;
    state.bgmPlay[1] = 120;
    state.bgmPlay[2] = 0;
    state.bgsEntry = -1;
    ResumeSavedMusic();
    EXPECT_EQ(state.bgmEntry, c.entry);
    EXPECT_EQ(SoundSlots().namedSlotCounter[0], c.counter);
    if (c.playing == nullptr) {
      EXPECT_EQ(Sound().currentBgm, 0);
      continue;
    }
    ASSERT_NE(Sound().currentBgm, 0);
    EXPECT_TRUE(Playing(Sound().currentBgm));
    EXPECT_EQ(Sound().currentBgm, Handle(kSoundBgm, c.entry));
    EXPECT_EQ(Sound().bgmFadeTotal, 21);
    EXPECT_EQ(state.bgmFileName, c.playing);
    if (c.entry == kOrdinary) {
      EXPECT_EQ(SystemDatabase.GetCellString(1, kOrdinary, 0), c.playing);
      EXPECT_EQ(SystemDatabase.GetCellInt(1, kOrdinary, 1), 70);
      EXPECT_EQ(SystemDatabase.GetCellInt(1, kOrdinary, 2), 120);
    }
  }
}

// ---- Named music after a load, shared files and released slots -----------------------------

// Music started by name comes back after a load in the first named slot,
// and the ring goes on after it wherever it stood at the save: nine names
// before the save brought it round to the resumed slot, which the next
// name then took while the music it held still counted as playing.
TEST_F(SoundManagerTest, NamedMusicChangesAfterALoadWhereverTheRingStood) {
  const auto playByName = [](std::int32_t kind, const char* name) {
    const std::int32_t slot = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, name);
    if (slot >= 0) Sound().Play(kind, slot, 0, 0, -1);
    return slot;
  };
  for (const std::int32_t kind : {kSoundBgm, kSoundBgs}) {
    for (const int namesBefore : {1, 9, 10, 19}) {
      SCOPED_TRACE(std::to_string(kind) + ": " + std::to_string(namesBefore) + " names before the save");
      RestartSoundManager();
      for (int i = namesBefore; i > 0; --i) ASSERT_GE(playByName(kind, i % 2 == 1 ? "Sound/a.wav" : "Sound/b.wav"), 0);
      SaveAndLoad(kind);
      std::int32_t& current = kind == kSoundBgm ? Sound().currentBgm : Sound().currentBgs;
      const std::int32_t resumed = current;
      ASSERT_NE(resumed, 0);
      EXPECT_EQ(resumed, Game_SoundManager::NameCache(kind)["Data/Sound/a.wav"]);

      const std::int32_t slot = playByName(kind, "Sound/b.wav");
      EXPECT_EQ(slot, kOrdinary + 1);
      EXPECT_EQ(SystemDatabase.GetCellString(kind + 1, kOrdinary, 0), "");
      EXPECT_NE(current, resumed);
      EXPECT_EQ(current, Game_SoundManager::NameCache(kind)["Data/Sound/b.wav"]);
      EXPECT_TRUE(Playing(current));
      const Game_SystemState& state = LiveSystemState();
      EXPECT_EQ(kind == kSoundBgm ? state.bgmFileName : state.bgsFileName, "Sound/b.wav");
      for (int i = 0; i < 3; ++i) Sound().Update();
      EXPECT_FALSE(Alive(resumed));
      EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
    }
  }
}

// Without a load the ring comes round to the playing music's slot too:
// nine names preloaded while it plays, then a tenth played there starts.
TEST_F(SoundManagerTest, TheRingComingRoundToThePlayingSlotStartsTheNewMusic) {
  for (const std::int32_t kind : {kSoundBgm, kSoundBgs}) {
    SCOPED_TRACE(kind);
    RestartSoundManager();
    const std::int32_t first = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/a.wav");
    Sound().Play(kind, first, 0, 0, -1);
    for (int i = 0; i < 9; ++i) {
      const std::string name = "Sound/c" + std::to_string(i) + ".wav";
      Write(name, FlatWave(100));
      Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, name);
    }
    const std::int32_t slot = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/b.wav");
    ASSERT_EQ(slot, first);
    Sound().Play(kind, slot, 0, 0, -1);
    const std::int32_t current = kind == kSoundBgm ? Sound().currentBgm : Sound().currentBgs;
    EXPECT_EQ(current, Game_SoundManager::NameCache(kind)["Data/Sound/b.wav"]);
    EXPECT_TRUE(Playing(current));
    // Played again, the slot's music is the one playing: nothing changes.
    Sound().Play(kind, slot, 0, 0, -1);
    EXPECT_EQ(kind == kSoundBgm ? Sound().currentBgm : Sound().currentBgs, current);
  }
}

// One file as music, as ambience and as an effect is three sounds: the
// ambience's fade-out and end leave the music alone and the other way
// round, and the music named again to start at a position loads only its
// own sound afresh.
TEST_F(SoundManagerTest, OneFileAsMusicAmbienceAndEffectIsThreeSounds) {
  for (const std::int32_t stopped : {kSoundBgs, kSoundBgm}) {
    SCOPED_TRACE(stopped);
    RestartSoundManager();
    for (const std::int32_t kind : {kSoundBgm, kSoundBgs}) {
      const std::int32_t slot = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/a.wav");
      Sound().Play(kind, slot, 0, 0, -1);
    }
    Sound().Update();
    const std::int32_t bgm = Sound().currentBgm;
    const std::int32_t bgs = Sound().currentBgs;
    ASSERT_NE(bgm, bgs);
    const std::int32_t kept = stopped == kSoundBgs ? bgm : bgs;
    Sound().Play(stopped, -1, 10, 0, -1);
    for (int i = 0; i < 5; ++i) Sound().Update();
    EXPECT_EQ(Volume(kept), 250);
    for (int i = 0; i < 10; ++i) Sound().Update();
    EXPECT_FALSE(Alive(stopped == kSoundBgs ? bgs : bgm));
    EXPECT_TRUE(Playing(kept));
    EXPECT_EQ(Volume(kept), 250);
    const Game_SystemState& state = LiveSystemState();
    EXPECT_EQ(stopped == kSoundBgs ? state.bgmFileName : state.bgsFileName, "Sound/a.wav");
    EXPECT_EQ(stopped == kSoundBgs ? Sound().currentBgm : Sound().currentBgs, kept);
  }

  RestartSoundManager();
  for (const std::int32_t kind : {kSoundBgm, kSoundBgs}) {
    const std::int32_t slot = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/a.wav");
    Sound().Play(kind, slot, 0, 0, -1);
  }
  const std::int32_t effect = Sound().RunSoundCommand(kSoundSe, 0, 0, 100, 100, 0, "Sound/a.wav");
  Sound().Play(kSoundSe, effect, 30, 0, 0);
  const std::int32_t bgs = Sound().currentBgs;
  const std::int32_t queued = Sound().seQueueHandle.at(0);
  const std::int32_t slot = Sound().RunSoundCommand(kSoundBgm, 0, 0, 100, 100, 500, "Sound/a.wav");
  Sound().Play(kSoundBgm, slot, 0, 500, -1);
  EXPECT_TRUE(Playing(Sound().currentBgm));
  EXPECT_EQ(Sound().currentBgs, bgs);
  EXPECT_TRUE(Playing(bgs));
  EXPECT_EQ(Sound().seQueueHandle, std::vector<std::int32_t>{queued});
  EXPECT_TRUE(Alive(queued));
  EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
}

// A named slot released by number after the ring emptied its name: its
// sound goes from the name cache too, so the file named again loads anew
// and sounds, for every kind.
TEST_F(SoundManagerTest, ANamedSlotReleasedAfterTheRingEmptiedItsNameLoadsAfresh) {
  for (const std::int32_t kind : {kSoundSe, kSoundBgm, kSoundBgs}) {
    SCOPED_TRACE(kind);
    RestartSoundManager();
    const std::int32_t slot = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/a.wav");
    const std::int32_t first = Handle(kind, slot);
    ASSERT_NE(first, 0);
    Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/b.wav");
    ASSERT_EQ(SystemDatabase.GetCellString(kind + 1, slot, 0), "");
    EXPECT_EQ(Sound().ReleaseCached(kind, slot), 1);
    EXPECT_FALSE(Alive(first));
    EXPECT_EQ(Game_SoundManager::NameCache(kind).count("Data/Sound/a.wav"), 0u);

    const std::int32_t again = Sound().RunSoundCommand(kind, 0, 0, 100, 100, 0, "Sound/a.wav");
    Sound().Play(kind, again, 0, 0, 0);
    Sound().Update();
    const std::int32_t playing = kind == kSoundSe    ? Sound().seQueueHandle.at(0)
                                 : kind == kSoundBgm ? Sound().currentBgm
                                                     : Sound().currentBgs;
    EXPECT_TRUE(Playing(playing));
    EXPECT_EQ(testsupport::WalkRuntimeState(), std::vector<std::string>());
  }
}

// A map whose music and ambience are named by file, entered again (or a
// map that names the same files): both go on as they play. The ambience
// named again only asks the playing sound to keep its volume; playing the
// answer as an entry stopped it.
TEST_F(SoundManagerTest, MapMusicAndAmbienceByNameGoOnInAMapOfTheSameFiles) {
  const std::uint8_t kinds[] = {2, 1, 1, 1, 1, 2, 2};  // file, BGM, BGS, three more, BGM file, BGS file
  ASSERT_TRUE(SystemDatabase.SetFieldKinds(0, kinds, 7, {}));
  SystemDatabase.EnsureDataCount(0, 1);
  SystemDatabase.SetCellInt(0, 0, 1, -3);
  SystemDatabase.SetCellInt(0, 0, 2, -3);
  SystemDatabase.SetCellString(0, 0, 5, "Sound/a.wav");
  SystemDatabase.SetCellString(0, 0, 6, "Sound/b.wav");
  CurrentMap().mapId = 0;
  CurrentMap().PlayMapBgm();
  for (int i = 0; i < 3; ++i) Sound().Update();
  const std::int32_t bgm = Sound().currentBgm;
  const std::int32_t bgs = Sound().currentBgs;
  ASSERT_TRUE(Playing(bgm));
  ASSERT_TRUE(Playing(bgs));

  CurrentMap().PlayMapBgm();
  for (int i = 0; i < 10; ++i) Sound().Update();
  EXPECT_EQ(Sound().currentBgm, bgm);
  EXPECT_EQ(Sound().currentBgs, bgs);
  EXPECT_TRUE(Playing(bgm));
  EXPECT_TRUE(Playing(bgs));
  EXPECT_EQ(Volume(bgs), 250);
  EXPECT_EQ(LiveSystemState().bgsFileName, "Sound/b.wav");
}

// Music given by name again with a new volume plays at that volume from
// then on: a load resumes it there, and a change of the player's volume
// setting scales that volume, as it would for music first started at it.
// Worked through at the default setting and at 50 %, where a volume kept
// already scaled by the setting was scaled a second time.
TEST_F(SoundManagerTest, MusicNamedAgainAtANewVolumeKeepsItThroughALoadAndASettingChange) {
  for (const std::int32_t kind : {kSoundBgm, kSoundBgs}) {
    for (const std::int32_t setting : {100, 50, 30}) {
      SCOPED_TRACE(std::to_string(kind) + " at setting " + std::to_string(setting));
      RestartSoundManager();
      Game_SystemState& state = LiveSystemState();
      state.values[100 + kind] = setting;
      const std::int32_t& target = kind == kSoundBgm ? Sound().bgmVolume : Sound().bgsVolume;
      const std::int32_t& current = kind == kSoundBgm ? Sound().currentBgm : Sound().currentBgs;
      const std::int32_t slot = Sound().RunSoundCommand(kind, 0, 0, 80, 100, 0, "Sound/a.wav");
      ASSERT_GE(slot, 0);
      Sound().Play(kind, slot, 0, 0, -1);
      ASSERT_EQ(Sound().RunSoundCommand(kind, 2, 0, 60, 100, 0, "Sound/a.wav"), kSoundCommandDone);
      for (int i = 0; i < 4; ++i) Sound().Update();
      const std::int32_t want = 60 * setting / 100;
      ASSERT_EQ(target, want);
      const int heard = Volume(current);
      EXPECT_EQ((kind == kSoundBgm ? state.bgmPlay : state.bgsPlay)[0], 60);

      // The player sets the same volume again: nothing moves.
      LiveVariables().SetIntValue(9000100 + kind, setting);
      Sound().Update();
      EXPECT_EQ(target, want);
      EXPECT_EQ(Volume(current), heard);

      SaveAndLoad(kind);
      for (int i = 0; i < 25; ++i) Sound().Update();
      ASSERT_NE(current, 0);
      EXPECT_EQ(target, want);
      EXPECT_EQ(Volume(current), heard);
    }
  }
}

}  // namespace
