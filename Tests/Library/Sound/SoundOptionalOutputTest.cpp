// The outputs that only a setting chooses (ASIO, waveOut, DirectMusic) and
// the Music handles. On the stand-in each optional output fails cleanly and
// the choice moves on to the next one; fakes put into the run-time function
// table stand for a registry that lists ASIO drivers, a waveOut device that
// takes blocks, and MCI.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/ComClasses.h"
#include "DxSound.h"
#include "DxSoundWin.h"
#include "DxWinAPI.h"
#include "Library/Core/LogTestUtil.h"
#include "SoundTestUtil.h"
#include "Support/FakeDirectSound.h"

namespace {

using namespace GameLib;

// Restores the function table that a test changed.
class SavedWinAPI {
 public:
  // The load runs before the copy, so the saved table is the one that stands after loading. The
  // destructor copies the whole table back, so a test may replace as many entries as it needs
  // without listing them.
  SavedWinAPI() {
    WinAPI_EnsureLoaded();
    saved_ = WinAPIData;
  }
  ~SavedWinAPI() { WinAPIData = saved_; }

 private:
  WinAPIFunctionTable saved_;
};

// Runs each test between two resets of the global sound state. TearDown runs before the members
// are destroyed, so the closing reset still sees the function table the test installed; api_ puts
// the old table back only after that.
class OptionalOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound_ResetForTests();
    SoundOutput_SetLogicalProcessorCount(1);
  }
  void TearDown() override { Sound_ResetForTests(); }

  logtest::LogCapture log_;
  SavedWinAPI api_;
};

TEST_F(OptionalOutputTest, EachOptionalOutputFailsCleanlyAndTheChoiceMovesOn) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and reach the global
    // SoundOutputData.
    void (*select)();
    // A pointer to the member that the case switches on, so the loop can check through it that
    // startup has put the setting back to 0.
    std::int32_t SoundOutputState::*setting;
    const char* logged;
  };
  const Case cases[] = {
      {"ASIO: no driver in the registry", [] { SoundOutputData.UseAsio = 1; }, &SoundOutputState::UseAsio,
       "ASIOドライバがみつかりませんでした"},
      {"waveOut: no device opens", [] { SoundOutputData.UseWaveOut = 1; }, &SoundOutputState::UseWaveOut,
       "waveOutOpen が失敗しました"},
      {"DirectMusic: no loader class", [] { SoundOutputData.DirectMusicMode = 1; },
       &SoundOutputState::DirectMusicMode, "DirectMusicLoader8 オブジェクトの作成に失敗しました"},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, so each case repeats its reset here; otherwise the
    // output started for one case would carry over into the next. The log is not cleared between
    // cases, which works because the three expected messages differ.
    Sound_ResetForTests();
    SoundOutput_SetLogicalProcessorCount(1);
    c.select();
    ASSERT_EQ(StartupSoundSystem(), 0) << c.what;
    EXPECT_EQ(SoundOutputData.*c.setting, 0) << c.what;
    EXPECT_EQ(OutputIsReady(), 1) << c.what;
    EXPECT_EQ(SoundOutputData.SelfMixing, 1) << c.what << ": the null output runs";
    EXPECT_EQ(SoundOutputData.AsioDriver, nullptr) << c.what;
    EXPECT_EQ(SoundOutputData.WaveOut, nullptr) << c.what;
    EXPECT_EQ(SoundOutputData.WaveOutHeaders, nullptr) << c.what;
    EXPECT_EQ(SoundOutputData.DirectMusicLoader, nullptr) << c.what;
    EXPECT_TRUE(log_.Contains(c.logged)) << c.what;
    EXPECT_EQ(ShutdownSoundSystem(), 0) << c.what;
  }
}

// ---- A registry of two ASIO drivers, one whose server file is missing ----------------------------

struct FakeKey {
  // The pointers do not own their keys. Lookup in the map is exact, letter case included, so a
  // test must spell a name as the calling code asks for it.
  std::map<std::u16string, FakeKey*> children;  // in enumeration order by name
  // The empty name holds the default value of the key.
  std::map<std::u16string, std::u16string> values;
};

FakeKey g_machine;
FakeKey g_classes;
std::vector<std::u16string> g_existingFiles;

// An opened key's handle is simply the address of its FakeKey, so only the two predefined roots
// need translating and no open call allocates anything.
FakeKey* Resolve(standin::HKEY key) {
  if (key == standin::HKEY_LOCAL_MACHINE) return &g_machine;
  if (key == standin::HKEY_CLASSES_ROOT) return &g_classes;
  return reinterpret_cast<FakeKey*>(key);
}

standin::LSTATUS WINAPI FakeRegOpenKeyExW(standin::HKEY key, standin::LPCWSTR path, standin::DWORD,
                                          standin::REGSAM, standin::PHKEY result) {
  FakeKey* node = Resolve(key);
  // Walks the path one part at a time. For "software\asio" the first pass looks up "software" and
  // leaves "asio"; the second finds no backslash, takes the rest whole and leaves an empty string,
  // which ends the loop. An empty path yields the starting key itself.
  std::u16string rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find(u'\\');
    const std::u16string part = rest.substr(0, slash);
    rest = slash == std::u16string::npos ? u"" : rest.substr(slash + 1);
    const auto it = node->children.find(part);
    if (it == node->children.end()) return 2;  // not found
    node = it->second;
  }
  *result = reinterpret_cast<standin::HKEY>(node);
  return standin::ERROR_SUCCESS;
}
standin::LSTATUS WINAPI FakeRegOpenKeyW(standin::HKEY key, standin::LPCWSTR path, standin::PHKEY result) {
  return FakeRegOpenKeyExW(key, path, 0, 0, result);
}
standin::LSTATUS WINAPI FakeRegEnumKeyW(standin::HKEY key, standin::DWORD index, standin::LPWSTR name,
                                        standin::DWORD length) {
  FakeKey* node = Resolve(key);
  // The caller counts the index up from 0 until this answer, so an index equal to the number of
  // children has to end the listing.
  if (index >= node->children.size()) return 259;  // no more items
  // The index follows the map's sorted order, not the order in which a test lists the children.
  // "Gone Card" sorts before "Good Card", so it is index 0.
  const std::u16string& child = std::next(node->children.begin(), index)->first;
  // The length counts characters and must leave room for the terminator: "Good Card" has 9
  // characters and needs a length of at least 10.
  if (child.size() + 1 > length) return 234;
  std::memcpy(name, child.c_str(), (child.size() + 1) * sizeof(char16_t));
  return standin::ERROR_SUCCESS;
}
standin::LSTATUS WINAPI FakeRegQueryValueExW(standin::HKEY key, standin::LPCWSTR name, standin::LPDWORD,
                                             standin::LPDWORD type, standin::LPBYTE data, standin::LPDWORD size) {
  FakeKey* node = Resolve(key);
  // A null name asks for the default value, which is stored under the empty name.
  const auto it = node->values.find(name != nullptr ? name : u"");
  if (it == node->values.end()) return 2;
  // The size is in bytes and includes the terminator: the 14 characters of "Good Card ASIO" give
  // 15 * 2 = 30.
  const standin::DWORD bytes = static_cast<standin::DWORD>((it->second.size() + 1) * sizeof(char16_t));
  if (type != nullptr) *type = standin::REG_SZ;
  // On entry the size is the room in the caller's buffer, and on success it becomes the bytes
  // written. When the room is too small, neither the data nor the size is touched.
  if (*size < bytes) return 234;
  std::memcpy(data, it->second.c_str(), bytes);
  *size = bytes;
  return standin::ERROR_SUCCESS;
}
standin::HANDLE WINAPI FakeFindFirstFileW(standin::LPCWSTR path, standin::LPWIN32_FIND_DATAW data) {
  // The path is compared character by character, with no wildcards and no folding of letter case.
  for (const std::u16string& file : g_existingFiles) {
    if (file == path) {
      *data = standin::WIN32_FIND_DATAW{};
      // Any value other than INVALID_HANDLE_VALUE means found. FakeFindClose ignores its argument,
      // so the handle needs nothing behind it.
      return reinterpret_cast<standin::HANDLE>(std::uintptr_t{0x1234});
    }
  }
  return standin::INVALID_HANDLE_VALUE;
}
standin::BOOL WINAPI FakeFindClose(standin::HANDLE) { return standin::TRUE; }
// Reads only the first group of hex digits: enough to tell the drivers apart.
standin::HRESULT WINAPI FakeCLSIDFromString(standin::LPCOLESTR text, standin::LPCLSID id) {
  *id = standin::CLSID{};
  // Index 0 is the opening brace, so the digits are at 1 to 8. Each one shifts the value left by
  // four bits: "{0000ABCD-" ends as 0xABCD.
  for (int i = 1; i <= 8; ++i) {
    const char16_t c = text[i];
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 'B' and 'b' both
    // give 1 + 10 = 11 and the two spellings of an identifier yield the same number.
    const int digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    id->Data1 = id->Data1 << 4 | static_cast<standin::DWORD>(digit);
  }
  return standin::S_OK;
}

// Builds a small registry from local keys, points the run-time functions at it and starts the
// sound system with ASIO chosen. The driver without its file is enumerated first, so leaving it
// out must not end the search before the good one is reached.
TEST_F(OptionalOutputTest, AsioDriversWithoutTheirServerFileAreLeftOut) {
  FakeKey asio, good, gone, clsid, goodClass, goneClass, goodServer, goneServer;
  good.values = {{u"clsid", u"{0000ABCD-0000-0000-0000-000000000001}"}, {u"description", u"Good Card ASIO"}};
  gone.values = {{u"clsid", u"{0000BEEF-0000-0000-0000-000000000002}"}};
  asio.children = {{u"Good Card", &good}, {u"Gone Card", &gone}};
  // The null child only holds the place until the software key is declared below. It must be
  // replaced before startup, because walking on through it would dereference null.
  g_machine.children = {{u"software", nullptr}};
  FakeKey software;
  software.children = {{u"asio", &asio}};
  g_machine.children[u"software"] = &software;
  // The class keys are in another letter case than the driver keys name them.
  goodServer.values = {{u"", u"C:\\Drivers\\good.dll"}};
  goneServer.values = {{u"", u"C:\\Drivers\\gone.dll"}};
  goodClass.children = {{u"InprocServer32", &goodServer}};
  goneClass.children = {{u"InprocServer32", &goneServer}};
  // FakeRegOpenKeyExW matches names exactly, so opening a class key by the driver's own upper-case
  // spelling would fail. The driver is found only if the code under test allows for the difference
  // in case.
  clsid.children = {{u"{0000abcd-0000-0000-0000-000000000001}", &goodClass},
                    {u"{0000beef-0000-0000-0000-000000000002}", &goneClass}};
  g_classes.children = {{u"clsid", &clsid}};
  g_existingFiles = {u"C:\\Drivers\\good.dll"};

  WinAPIData.RegOpenKeyWFunc = &FakeRegOpenKeyW;
  WinAPIData.RegOpenKeyExWFunc = &FakeRegOpenKeyExW;
  WinAPIData.RegEnumKeyWFunc = &FakeRegEnumKeyW;
  WinAPIData.RegQueryValueExWFunc = &FakeRegQueryValueExW;
  WinAPIData.FindFirstFileWFunc = &FakeFindFirstFileW;
  WinAPIData.FindCloseFunc = &FakeFindClose;
  WinAPIData.CLSIDFromStringFunc = &FakeCLSIDFromString;

  SoundOutputData.UseAsio = 1;
  ASSERT_EQ(StartupSoundSystem(), 0);
  // The count proves that the driver was left out, and the two checks below that the remaining
  // entry is the good one, stored at index 0.
  ASSERT_EQ(SoundOutputData.AsioDriverCount, 1);
  EXPECT_EQ(SoundOutputData.AsioDrivers[0].ClassId.Data1, 0xABCDu);
  EXPECT_EQ(std::u16string(SoundOutputData.AsioDrivers[0].Description), u"Good Card ASIO");
  EXPECT_TRUE(log_.Contains("のドライバDllの存在が確認できませんでした"));
  // No class of that identifier exists here, so the driver does not load
  // and the choice goes on.
  EXPECT_TRUE(log_.Contains("ASIOドライバのロードに失敗しました"));
  EXPECT_EQ(SoundOutputData.UseAsio, 0);
  EXPECT_EQ(OutputIsReady(), 1);
  // The two roots are globals that point at keys local to this test, so they are emptied before
  // those keys go out of scope.
  g_machine = FakeKey{};
  g_classes = FakeKey{};
}

// ---- A waveOut device that takes blocks ---------------------------------------------------------

struct WaveOutRecord {
  // A copy of the format, because the caller's structure need not outlive the open call.
  standin::WAVEFORMATEX format{};
  standin::DWORD_PTR callback = 0;
  // The headers belong to the sound system; only their addresses are kept, to tell which block was
  // written again.
  std::vector<standin::WAVEHDR*> written;
  // The samples are copied at each write because a header's buffer is filled again later. Entry n
  // belongs to written[n].
  std::vector<std::vector<std::int16_t>> blocks;
  int prepared = 0, unprepared = 0, resets = 0, closes = 0;
} g_wave;
// Only its address matters: it serves as the device handle that the open call gives out.
standin::HWAVEOUT__ g_device{};

standin::MMRESULT WINAPI FakeWaveOutOpen(standin::LPHWAVEOUT out, standin::UINT, standin::LPCWAVEFORMATEX format,
                                         standin::DWORD_PTR callback, standin::DWORD_PTR, standin::DWORD) {
  g_wave.format = *format;
  g_wave.callback = callback;
  *out = &g_device;
  return standin::MMSYSERR_NOERROR;
}
standin::MMRESULT WINAPI FakeWaveOutPrepare(standin::HWAVEOUT, standin::LPWAVEHDR, standin::UINT) {
  ++g_wave.prepared;
  return standin::MMSYSERR_NOERROR;
}
standin::MMRESULT WINAPI FakeWaveOutUnprepare(standin::HWAVEOUT, standin::LPWAVEHDR, standin::UINT) {
  ++g_wave.unprepared;
  return standin::MMSYSERR_NOERROR;
}
standin::MMRESULT WINAPI FakeWaveOutWrite(standin::HWAVEOUT, standin::LPWAVEHDR header, standin::UINT) {
  g_wave.written.push_back(header);
  const auto* samples = reinterpret_cast<const std::int16_t*>(header->lpData);
  // The length is in bytes and a sample takes two, so a block of 1,470 stereo frames, 5,880 bytes,
  // is recorded as 2,940 samples.
  g_wave.blocks.emplace_back(samples, samples + header->dwBufferLength / 2);
  return standin::MMSYSERR_NOERROR;
}
standin::MMRESULT WINAPI FakeWaveOutReset(standin::HWAVEOUT) {
  ++g_wave.resets;
  return standin::MMSYSERR_NOERROR;
}
standin::MMRESULT WINAPI FakeWaveOutClose(standin::HWAVEOUT) {
  ++g_wave.closes;
  return standin::MMSYSERR_NOERROR;
}

TEST_F(OptionalOutputTest, WaveOutMixesBlocksOf1470FramesTwoInFlight) {
  // The record is global, so counts from an earlier run in the same process would spoil the checks
  // below.
  g_wave = WaveOutRecord{};
  WinAPIData.waveOutOpenFunc = &FakeWaveOutOpen;
  WinAPIData.waveOutPrepareHeaderFunc = &FakeWaveOutPrepare;
  WinAPIData.waveOutUnprepareHeaderFunc = &FakeWaveOutUnprepare;
  WinAPIData.waveOutWriteFunc = &FakeWaveOutWrite;
  WinAPIData.waveOutResetFunc = &FakeWaveOutReset;
  WinAPIData.waveOutCloseFunc = &FakeWaveOutClose;
  SoundOutput_UseNullOutputForTests(0);
  SoundOutputData.UseWaveOut = 1;
  ASSERT_EQ(StartupSoundSystem(), 0);
  SoundOutput_UseNullOutputForTests(1);

  EXPECT_EQ(SoundOutputData.SelfMixing, 1);
  EXPECT_EQ(g_wave.format.nSamplesPerSec, 44100u);
  EXPECT_EQ(g_wave.format.nChannels, 2);
  EXPECT_EQ(g_wave.format.wBitsPerSample, 16);
  // Both blocks are written during startup, before any notice arrives, so one can play while the
  // other is being refilled. At 44,100 Hz a block of 1,470 frames lasts a thirtieth of a second.
  ASSERT_EQ(g_wave.written.size(), 2u);
  EXPECT_EQ(g_wave.prepared, 2);
  EXPECT_NE(g_wave.written[0], g_wave.written[1]);
  for (const standin::WAVEHDR* header : g_wave.written) EXPECT_EQ(header->dwBufferLength, 1470u * 4);

  // A sound started now is heard in the block the device hands back.
  std::vector<std::int16_t> ramp(2000);
  // Frame f holds f + 1, so no frame is 0 and both silence and a shift by a single frame would
  // show. The 2,000 frames are more than one block needs, so the sound cannot end inside it.
  for (int i = 0; i < 2000; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
  const int sound = soundtest::MakeSound(soundtest::PcmFormat(1, 16, 44100), ramp.data(), 4000, 1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, kSoundPlayBackground, 1), 0);
  // The callback travels through the open call as an integer and is cast back to the type of
  // WaveOutBlockDone, so the test can play the device's part and call it directly.
  auto done = reinterpret_cast<decltype(&WaveOutBlockDone)>(g_wave.callback);
  // 0x3BD is the notice that a block has finished, and the fourth argument names its header. The
  // callback mixes and writes before it returns, so the third write can be checked at once,
  // without waiting.
  done(&g_device, 0x3BD, 0, reinterpret_cast<standin::DWORD_PTR>(g_wave.written[0]), 0);
  ASSERT_EQ(g_wave.written.size(), 3u);
  EXPECT_EQ(g_wave.written[2], g_wave.written[0]);
  // Blocks 0 and 1 were written at startup, before the sound was played, so the sound is first
  // heard in block 2.
  const std::vector<std::int16_t>& block = g_wave.blocks[2];
  for (int f = 0; f < 1470; ++f) {
    // The mono sound reaches both channels at full level: left and right of frame f both equal f +
    // 1, with no rounding.
    ASSERT_EQ(block[static_cast<std::size_t>(f) * 2], f + 1) << f;
    ASSERT_EQ(block[static_cast<std::size_t>(f) * 2 + 1], f + 1) << f;
  }
  // Other notices are not block ends.
  done(&g_device, 0x3BC, 0, reinterpret_cast<standin::DWORD_PTR>(g_wave.written[1]), 0);
  EXPECT_EQ(g_wave.written.size(), 3u);

  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(g_wave.resets, 1);
  // One call for each of the two headers, not for each of the three writes.
  EXPECT_EQ(g_wave.unprepared, 2);
  EXPECT_EQ(g_wave.closes, 1);
  EXPECT_EQ(SoundOutputData.WaveOutHeaders, nullptr);
}

// ---- DirectMusic objects that count their references ------------------------------------------

template <typename Interface>
class Counted : public Interface {
 public:
  // Clears the result before refusing, as COM requires, so a caller that looks at the pointer
  // finds null.
  standin::HRESULT QueryInterface(standin::REFIID, void** object) override {
    *object = nullptr;
    return standin::E_NOINTERFACE;
  }
  standin::ULONG AddRef() override { return static_cast<standin::ULONG>(++references); }
  // Never deletes the object, since the tests hold these as fixture members. The count can
  // therefore be read after the last release, and one release too many shows as a negative number.
  standin::ULONG Release() override { return static_cast<standin::ULONG>(--references); }
  // Starts at 0 rather than the usual 1 because the reference is added when the object is handed
  // out. A count of 0 after shutdown thus means that all references came back.
  int references = 0;
};

struct FakeLoader final : Counted<standin::IDirectMusicLoader8> {
  standin::HRESULT ReleaseObjectByUnknown(standin::IUnknown*) override { return standin::S_OK; }
};

struct FakePerformance final : Counted<standin::IDirectMusicPerformance8> {
  standin::HRESULT InitAudio(standin::IUnknown**, standin::IDirectSound** sound, standin::HWND, standin::DWORD path,
                             standin::DWORD channels, standin::DWORD, standin::DMUS_AUDIOPARAMS* params) override {
    // The arguments are recorded before the device is checked, so they can be read even when the
    // call fails.
    pathType = path;
    performanceChannels = channels;
    sampleRate = params->dwSampleRate;
    if (device == nullptr) return static_cast<standin::HRESULT>(0x80004005u);
    // The caller receives a reference of its own and has to release it; the test checks the
    // device's count after shutdown.
    device->AddRef();
    *sound = device;
    return standin::S_OK;
  }
  // S_FALSE means that nothing is playing, so code that waits for playback to end has nothing to
  // wait for.
  standin::HRESULT IsPlaying(standin::IDirectMusicSegment8*, standin::IUnknown*) override { return standin::S_FALSE; }
  standin::HRESULT StopEx(standin::IUnknown*, std::int64_t, standin::DWORD) override {
    ++stops;
    return standin::S_OK;
  }
  standin::HRESULT CloseDown() override {
    ++closes;
    return standin::S_OK;
  }
  // Not owned. While it is null, InitAudio fails.
  standin::IDirectSound* device = nullptr;
  standin::DWORD pathType = 0, performanceChannels = 0, sampleRate = 0;
  int stops = 0, closes = 0;
};

struct FakeMusic final : Counted<standin::IDirectMusic8> {
  standin::HRESULT EnumPort(standin::DWORD index, standin::DMUS_PORTCAPS* caps) override {
    // Two ports exist, at index 0 and 1. S_FALSE counts as a success code, so the caller must
    // compare with S_OK to notice the end of the list.
    if (index >= 2) return standin::S_FALSE;
    // Port 1 gets a class other than output, which the log is expected to report as an input port.
    caps->dwClass = index == 0 ? standin::DMUS_PC_OUTPUTCLASS : 0;
    const std::u16string name = index == 0 ? u"Synth Out" : u"Keyboard In";
    std::memcpy(caps->wszDescription, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    return standin::S_OK;
  }
};

// The DirectMusic object as made: it hands out the version-8 interface.
struct FakeMusicObject final : Counted<standin::IUnknown> {
  standin::HRESULT QueryInterface(standin::REFIID iid, void** object) override {
    *object = nullptr;
    if (!(iid == standin::IID_IDirectMusic8)) return standin::E_NOINTERFACE;
    // The reference is counted on the separate music object, so the caller has two objects to
    // release: this one and the interface it asked for.
    music->AddRef();
    *object = static_cast<standin::IDirectMusic8*>(music);
    return standin::S_OK;
  }
  FakeMusic* music = nullptr;
};

// The class factories registered in SetUp capture nothing, so they find the current fixture's
// objects through these globals.
FakeLoader* g_loader = nullptr;
FakePerformance* g_performance = nullptr;
FakeMusicObject* g_musicObject = nullptr;

template <typename Object, typename Interface>
standin::HRESULT Make(Object* object, void** out) {
  // The cast to the interface comes before the conversion to void*, because the receiver will read
  // the pointer as that interface. Passing the object's own address would be wrong wherever the
  // two differ.
  object->AddRef();
  *out = static_cast<Interface*>(object);
  return standin::S_OK;
}

class DirectMusicTest : public OptionalOutputTest {
 protected:
  // The base set-up goes first because it resets the sound state, and the DirectMusic choice is
  // made after that. CLSID_DirectMusic is deliberately not registered here, so a test that needs
  // that object registers it itself.
  void SetUp() override {
    OptionalOutputTest::SetUp();
    g_loader = &loader_;
    g_performance = &performance_;
    g_musicObject = &musicObject_;
    musicObject_.music = &music_;
    standin::RegisterComClass(standin::CLSID_DirectMusicLoader, [](standin::REFIID, void** out) {
      return Make<FakeLoader, standin::IDirectMusicLoader8>(g_loader, out);
    });
    standin::RegisterComClass(standin::CLSID_DirectMusicPerformance, [](standin::REFIID, void** out) {
      return Make<FakePerformance, standin::IDirectMusicPerformance8>(g_performance, out);
    });
    SoundOutputData.DirectMusicMode = 2;
  }
  // The sound system is reset before the registered classes are dropped. The fixture's objects are
  // still alive then, so late releases reach valid memory.
  void TearDown() override {
    OptionalOutputTest::TearDown();
    standin::ResetComClassesForTests();
  }
  void ExpectAllReleased() {
    EXPECT_EQ(loader_.references, 0);
    EXPECT_EQ(performance_.references, 0);
    EXPECT_EQ(musicObject_.references, 0);
    EXPECT_EQ(music_.references, 0);
  }

  FakeLoader loader_;
  FakePerformance performance_;
  FakeMusic music_;
  FakeMusicObject musicObject_;
};

TEST_F(DirectMusicTest, WithoutTheDirectMusicObjectTheSoundSystemDoesNotStart) {
  // In contrast to the missing loader class in the first test, this failure does not move on to
  // another output: startup itself returns -1. What was already created must still be released,
  // which the last line checks.
  EXPECT_EQ(StartupSoundSystem(), -1);
  EXPECT_EQ(OutputIsReady(), 0);
  EXPECT_TRUE(log_.Contains("DirectMusic オブジェクトの取得に失敗しました"));
  ExpectAllReleased();
}

TEST_F(DirectMusicTest, ThePerformanceMakesTheDeviceThatTheBuffersUse) {
  testsupport::FakeDirectSound device;
  performance_.device = &device;
  standin::RegisterComClass(standin::CLSID_DirectMusic, [](standin::REFIID, void** out) {
    return Make<FakeMusicObject, standin::IUnknown>(g_musicObject, out);
  });
  ASSERT_EQ(StartupSoundSystem(), 0);
  // The device is first cast to IDirectSound because an object's address can differ from that of
  // its base; comparing the void* values is only meaningful for the same interface.
  EXPECT_EQ(SoundOutputData.DeviceObject, static_cast<void*>(static_cast<standin::IDirectSound*>(&device)));
  // The device mixes its own buffers here, unlike the waveOut and null outputs.
  EXPECT_EQ(SoundOutputData.SelfMixing, 0);
  EXPECT_EQ(performance_.pathType, standin::DMUS_APATH_DYNAMIC_STEREO);
  EXPECT_EQ(performance_.performanceChannels, 64u);
  EXPECT_EQ(performance_.sampleRate, 44100u);
  EXPECT_TRUE(log_.Contains("Output port  Device0:Synth Out"));
  EXPECT_TRUE(log_.Contains("Input port  Device1:Keyboard In"));
  EXPECT_EQ(music_.references, 0) << "the port list is read and let go";

  // Buffers are the device's secondary buffers (the three tone buffers
  // came first); no silent buffer is made beside DirectMusic.
  EXPECT_EQ(device.buffers.size(), 3u);
  const int sound = soundtest::MakeSound(soundtest::PcmFormat(1, 16, 44100), nullptr, 200, 1);
  ASSERT_NE(sound, -1);
  EXPECT_EQ(device.buffers.size(), 4u);

  // Shutdown has to happen inside the test: the device is a local and is gone before TearDown
  // runs.
  ASSERT_EQ(ShutdownSoundSystem(), 0);
  EXPECT_EQ(performance_.stops, 1);
  EXPECT_EQ(performance_.closes, 1);
  EXPECT_EQ(device.references, 1) << "the reference the performance handed out is given back";
  ExpectAllReleased();
}

// ---- Music handles --------------------------------------------------------------------------------

struct MciCall {
  standin::MCIDEVICEID device;
  standin::UINT message;
  standin::DWORD_PTR flags;
  standin::DWORD from;
};
std::vector<MciCall> g_mci;
int g_pumpRuns = 0;

standin::MCIERROR WINAPI FakeMci(standin::MCIDEVICEID device, standin::UINT message, standin::DWORD_PTR flags,
                                 standin::DWORD_PTR parameter) {
  // The parameter block differs by message, so it is read only for MCI_PLAY. Other messages record
  // 0xFFFFFFFF, which cannot be mistaken for a start at 0.
  standin::DWORD from = 0xFFFFFFFF;
  if (message == standin::MCI_PLAY) from = reinterpret_cast<standin::MCI_PLAY_PARMS*>(parameter)->dwFrom;
  g_mci.push_back({device, message, flags, from});
  return 0;
}
int CountingPump() {
  ++g_pumpRuns;
  return 0;
}

// Replaces the MCI entry and the message pump with recorders. Both records are global and are
// therefore cleared for each test.
class MusicTest : public soundtest::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    g_mci.clear();
    g_pumpRuns = 0;
    WinAPIData.mciSendCommandWFunc = &FakeMci;
    SoundOutput_SetMessagePump(&CountingPump);
  }
  SavedWinAPI api_;
};

TEST_F(MusicTest, NothingToDoWithoutMusic) {
  EXPECT_EQ(ProcessMusicHandles(), 0);
  EXPECT_EQ(StopCurrentMusic(), 0);
  EXPECT_EQ(CurrentMusic.Handle, -1);
  EXPECT_EQ(CheckMusicHandlePlaying(-1), -1);
  // A number that is no music handle gives -1, while having no current music to process or stop
  // counts as success and gives 0.
  EXPECT_EQ(StopMusicHandle(12345), -1);
  EXPECT_TRUE(g_mci.empty());
}

TEST_F(MusicTest, ALoopingSongRestartsFromTheStartAtEachEndAndStopsByClosing) {
  const std::uint8_t midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  const int music = CreateMusicHandle(midi, sizeof midi);
  ASSERT_NE(music, -1);
  auto* data = reinterpret_cast<MusicHandleData*>(Handle_GetData(music));
  EXPECT_EQ(data->Volume, 255);
  ASSERT_EQ(data->MidiDataSize, sizeof midi);
  EXPECT_EQ(std::memcmp(data->MidiData, midi, sizeof midi), 0);

  // The state of a playing song is set by hand, since no MCI device is opened. The 0 in the record
  // marks the current music as a music handle and not a sound.
  SoundOutputData.MciDevice = 7;
  SoundOutputData.MciMusicLoop = 1;
  SoundOutputData.MciPlaying = 1;
  CurrentMusic = CurrentMusicRecord{music, 0};
  // Each call stands for one end-of-song notice, and each must lead to exactly one new play
  // command.
  for (int end = 0; end < 2; ++end) ASSERT_EQ(ProcessMidiNotification(), 0);
  ASSERT_EQ(g_mci.size(), 2u);
  for (const MciCall& call : g_mci) {
    EXPECT_EQ(call.device, 7u);
    EXPECT_EQ(call.message, standin::MCI_PLAY);
    // MCI_FROM makes the start position count, and MCI_NOTIFY asks for the next end notice;
    // without it the song would restart only once.
    EXPECT_EQ(call.flags, standin::MCI_NOTIFY | standin::MCI_FROM);
    EXPECT_EQ(call.from, 0u);
  }
  EXPECT_EQ(CheckMusicHandlePlaying(music), 1);

  // Stopping clears the loop, so the notice closes the device; the pump
  // runs five times to deliver the close.
  ASSERT_EQ(StopMusicHandle(music), 0);
  ASSERT_EQ(g_mci.size(), 3u);
  EXPECT_EQ(g_mci[2].message, standin::MCI_CLOSE);
  EXPECT_EQ(g_pumpRuns, 5);
  // The answer is 0 and not -1, so StopMusicHandle has left the handle itself in existence.
  // StopCurrentMusic, further down, deletes it.
  EXPECT_EQ(CheckMusicHandlePlaying(music), 0);
  // A late notice for a closed device does nothing.
  ProcessMidiNotification();
  EXPECT_EQ(g_mci.size(), 3u);

  EXPECT_EQ(StopCurrentMusic(), 0);
  EXPECT_EQ(CurrentMusic.Handle, -1);
  EXPECT_EQ(Handle_GetData(music), nullptr);
}

TEST_F(MusicTest, ASoundHandleAsCurrentMusicIsAnsweredAndStoppedAsASound) {
  // This handle has no data and is not the current music. The checks below still use it, because
  // the answer comes from the sound recorded as current and not from the handle passed in.
  const int music = CreateMusicHandle(nullptr, 0);
  // A tenth of a second of sound, 8,820 bytes, played in a loop so that it cannot run out before
  // the checks.
  std::vector<std::int16_t> tone(4410, 1000);
  const int sound = soundtest::MakeSound(soundtest::PcmFormat(1, 16, 44100), tone.data(), 8820, 1);
  ASSERT_EQ(PlaySoundHandle(sound, kSoundPlayLoop, 1), 0);
  CurrentMusic = CurrentMusicRecord{sound, kCurrentMusicIsSound};
  EXPECT_EQ(CheckMusicHandlePlaying(music), 1);
  ASSERT_EQ(StopMusicHandle(music), 0);
  EXPECT_EQ(CurrentMusic.Handle, -1);
  EXPECT_EQ(GetSoundHandleData(sound), nullptr) << "the sound is deleted";
  EXPECT_EQ(CheckMusicHandlePlaying(music), 0);
  // The whole exchange went through the sound functions, so no MCI command may have been sent.
  EXPECT_TRUE(g_mci.empty());
}

}  // namespace
