// The MIDI (SMF) player library over FluidSynth: a General MIDI sound font
// renders the listed songs into an output of the host's audio layer. The
// song player is timed by the rendered samples, so the music follows the
// audio device's clock, and a headless run plays it at the real pace
// without a sound card.
//
// Calls come from the game thread; the audio device's thread renders. One
// lock keeps the player from being swapped while a block is rendered.
#include <fluidsynth.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/BuiltinModules.h"
#include "Core/PathResolver.h"
#include "Host/Api/Audio.h"
#include "standin/midiplayer.h"

namespace standin {

namespace {

// Debian's General MIDI sound font, then the system's default choice.
constexpr const char* kSoundFonts[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2"};
// The gain at full level; ApplyGain scales it down from here.
constexpr double kBaseGain = 0.4;
// Channels count from 0 here, so this is General MIDI channel 10. Keys on it pick drum sounds
// rather than notes, so ApplyTuning leaves it out.
constexpr int kPercussionChannel = 9;
constexpr int kChannels = 16;
// Files larger than this are no MIDI song.
constexpr std::size_t kMaxSongBytes = 64u << 20;

// Tries the paths in their listed order and takes the first one that can be opened. Both the
// module lookup and GGS4OpenDevice depend on the result.
std::optional<std::string> FindSoundFont() {
  for (const char* path : kSoundFonts) {
    if (std::ifstream(path).good()) return std::string(path);
  }
  return std::nullopt;
}

// Everything the exported calls share. A non-null `synth` marks the device as open, and `player`
// exists only while a song is loaded, whether it is running, paused or finished.
struct MidiState {
  std::mutex lock;  // the player and the synthesizer against the render thread
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  std::unique_ptr<host::AudioOutput> output;
  // Raw SMF bytes by music id. The timing is parsed from them on demand, not stored beside them.
  std::map<int, std::vector<std::uint8_t>> songs;
  // The id given to GGS4Play, or 0 after DropPlayer.
  int playing = 0;
  bool paused = false;
  // An offset from full level, kept at 0 or below by GGS4SetMasterVolume.
  int volume = 0;
  // A factor on the song's own tempo. It outlives the player, so a new one has to be given it
  // again.
  float tempo = 1.0f;
  // The master pitch and the per-song key shift are kept apart and added in ApplyTuning, so that
  // changing one does not lose the other.
  int pitch = 0;
  int keyShift = 0;
};

MidiState& S() {
  static MidiState state;
  return state;
}

// Fills `frames` interleaved stereo frames: left and right both go into `out`, starting at 0 and 1
// with a stride of 2. Without a synthesizer, or when it fails, the block must still be written, so
// it becomes silence.
void Render(float* out, std::uint32_t frames) {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.synth == nullptr ||
      fluid_synth_write_float(s.synth, static_cast<int>(frames), out, 0, 2, out, 1, 2) != FLUID_OK)
    std::fill(out, out + frames * 2, 0.0f);
}

// Needs the lock and a non-null synthesizer. Coarse tune counts in semitones; as both parts are
// clamped to 24 either way, the sum stays within -48 to 48.
void ApplyTuning(MidiState& s) {
  for (int channel = 0; channel < kChannels; ++channel) {
    if (channel == kPercussionChannel) continue;
    fluid_synth_set_gen(s.synth, channel, GEN_COARSETUNE, static_cast<float>(s.keyShift + s.pitch));
  }
}

void ApplyGain(MidiState& s) {
  // Volume 0 gives level 127 and the full base gain of 0.4, -64 gives level 63 and about 0.198,
  // and -127 or lower gives silence.
  const int level = std::clamp(127 + s.volume, 0, 127);
  fluid_synth_set_gain(s.synth, static_cast<float>(kBaseGain * level / 127.0));
}

// Called with the lock held.
void DropPlayer(MidiState& s) {
  // The player drives the synthesizer, so it must be gone before the synthesizer is deleted;
  // GGS4CloseDevice relies on this order.
  if (s.player != nullptr) {
    fluid_player_stop(s.player);
    delete_fluid_player(s.player);
    s.player = nullptr;
  }
  // Cuts the voices on all channels (-1). Without the player no note-off would arrive for notes
  // still held, and they would ring on.
  if (s.synth != nullptr) fluid_synth_all_sounds_off(s.synth, -1);
  s.playing = 0;
  s.paused = false;
}

int AddSong(const void* data, std::size_t size, int musicId) {
  // 14 bytes are the 8-byte chunk head plus the 6 bytes of a minimal header.
  if (data == nullptr || size < 14 || size > kMaxSongBytes || std::memcmp(data, "MThd", 4) != 0) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied, so the caller may release its buffer afterwards. An id already in the
  // list gets the new song in place of the old one.
  S().songs[musicId].assign(bytes, bytes + size);
  return 0;
}

int AddSongFile(const std::u16string& name, int musicId) {
  const std::optional<std::string> path = core::ResolveHostPath(name, false);
  if (!path) return -1;
  std::ifstream in(*path, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  char block[65536];
  // The last block is usually short: the read then reports failure but gcount is still positive. A
  // file of 70000 bytes gives 65536 and then 4464, and the next read with a count of 0 ends the
  // loop.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.insert(bytes.end(), block, block + in.gcount());
    // Checked after each block, so an oversized file is given up early instead of being loaded
    // whole.
    if (bytes.size() > kMaxSongBytes) return -1;
  }
  return AddSong(bytes.data(), bytes.size(), musicId);
}

// Big-endian, as SMF stores its numbers: the bytes 07 A1 20 give 500000. `count` may be at most 4,
// and the caller checks that the bytes exist.
std::uint32_t ReadBig(const std::uint8_t* p, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

// A variable-length quantity at `at`; false when it runs past `end`.
bool ReadVarLength(const std::vector<std::uint8_t>& data, std::size_t& at, std::size_t end, std::uint32_t& value) {
  value = 0;
  // Seven bits a byte, with the high bit set on all but the last: 81 48 gives 1 * 128 + 72 = 200.
  // A fourth byte that still asks for more makes the quantity invalid.
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return false;
    const std::uint8_t byte = data[at++];
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// A tempo change: from `tick` on, a quarter note lasts `microseconds`.
struct TempoChange {
  std::uint32_t tick = 0;
  std::uint32_t microseconds = 500000;
};

// Walks one track: returns the tick at which it ends and collects its tempo
// changes. Every length is checked against the chunk, and a damaged track
// ends where the damage starts.
std::uint32_t WalkTrack(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t end,
                        std::vector<TempoChange>& tempos) {
  std::uint32_t tick = 0;
  // The last channel status seen, for events that leave theirs out; 0 means none so far.
  std::uint8_t status = 0;
  while (at < end) {
    std::uint32_t delta = 0;
    // A delta time with no event byte behind it is a cut-off track.
    if (!ReadVarLength(data, at, end, delta) || at >= end) break;
    tick += delta;
    std::uint8_t byte = data[at];
    if (byte == 0xFF) {
      if (at + 2 > end) break;
      const std::uint8_t type = data[at + 1];
      at += 2;
      std::uint32_t length = 0;
      // Comparing with `end - at` cannot wrap, because `at` never passes `end` here; adding a huge
      // length to `at` could.
      if (!ReadVarLength(data, at, end, length) || length > end - at) break;
      if (type == 0x51 && length == 3) tempos.push_back({tick, ReadBig(&data[at], 3)});
      at += length;
      // The end-of-track event. Its delta time has already been added, so trailing silence counts
      // towards the length.
      if (type == 0x2F) break;
    } else if (byte == 0xF0 || byte == 0xF7) {
      // System exclusive data carries its own length and is skipped whole.
      ++at;
      std::uint32_t length = 0;
      if (!ReadVarLength(data, at, end, length) || length > end - at) break;
      at += length;
    } else {
      // With the high bit clear this is already a data byte, and the previous status applies again
      // (running status). After 90 3C 64, an event of just 3C 00 is another note event on the same
      // channel.
      if (byte & 0x80) {
        status = byte;
        ++at;
      }
      if (status == 0) break;
      const std::uint8_t kind = status & 0xF0;
      // Program change and channel pressure have one data byte, the other channel messages two.
      const std::size_t size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (size > end - at) break;
      at += size;
    }
  }
  return tick;
}

// What a listed song's header and tracks say about its timing.
struct SongTiming {
  bool valid = false;
  std::uint32_t division = 0;  // ticks per quarter note, or SMPTE frames when bit 15 is set
  // The end of the longest track, since the tracks run side by side.
  std::uint32_t totalTick = 0;
  std::int32_t trackCount = 0;
  std::vector<TempoChange> tempos;  // by tick
};

SongTiming ReadSongTiming(const std::vector<std::uint8_t>& data) {
  SongTiming timing;
  if (data.size() < 14) return timing;
  // Offsets in the file: header length at 4, track count at 10, division at 12. The size check
  // above covers all of them and keeps the subtraction below from wrapping.
  const std::uint32_t headerLength = ReadBig(&data[4], 4);
  if (headerLength < 6 || headerLength > data.size() - 8) return timing;
  const std::uint32_t tracks = ReadBig(&data[10], 2);
  timing.division = ReadBig(&data[12], 2);
  // Uses the stated length, so a header longer than the usual 6 bytes is stepped over. `at` stays
  // within the data from here on, which the loop's subtraction needs.
  std::size_t at = 8 + headerLength;
  for (std::uint32_t t = 0; t < tracks && data.size() - at >= 8; ++t) {
    const std::uint32_t length = ReadBig(&data[at + 4], 4);
    const bool isTrack = std::memcmp(&data[at], "MTrk", 4) == 0;
    at += 8;
    // A chunk that claims more than the file holds ends the walk; the tracks read before it still
    // count.
    if (length > data.size() - at) break;
    if (isTrack) {
      timing.totalTick = std::max(timing.totalTick, WalkTrack(data, at, at + length, timing.tempos));
      ++timing.trackCount;
    }
    at += length;
  }
  // Changes are gathered track by track, while TickToMilliseconds needs them in time order. The
  // stable sort keeps changes at one tick in reading order, so the last one read wins.
  std::stable_sort(timing.tempos.begin(), timing.tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  timing.valid = true;
  return timing;
}

// Milliseconds from the song's start to `tick`, through its tempo changes
// (120 beats a minute until the first one).
std::int32_t TickToMilliseconds(const SongTiming& timing, std::uint32_t tick) {
  if ((timing.division & 0x8000) != 0) {
    // SMPTE: frames a second in the high byte (stored negative), ticks a frame in the low byte.
    const std::uint32_t fps = 256 - ((timing.division >> 8) & 0xFF);
    const std::uint32_t perFrame = timing.division & 0xFF;
    if (fps == 0 || perFrame == 0) return 0;
    // 0xE728 means 256 - 231 = 25 frames of 40 ticks, so 1000 ticks a second, and tick 1500 lies
    // at 1500 ms. The product is taken in 64 bits because a large tick times 1000 exceeds 32.
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(std::uint64_t{tick} * 1000 / (fps * perFrame), 0x7FFFFFFF));
  }
  if (timing.division == 0) return 0;
  // Adds up the stretches between changes. With 480 ticks a quarter and a change to 250000 at tick
  // 480, tick 960 lies at 500000 + 250000 microseconds, so 750 ms.
  double microseconds = 0;
  std::uint32_t from = 0, tempo = 500000;
  for (const TempoChange& change : timing.tempos) {
    if (change.tick >= tick) break;
    microseconds += double(change.tick - from) * tempo / timing.division;
    from = change.tick;
    tempo = change.microseconds;
  }
  microseconds += double(tick - from) * tempo / timing.division;
  return static_cast<std::int32_t>(std::min(microseconds / 1000.0, double(0x7FFFFFFF)));
}

}  // namespace

// Opening an open device succeeds and changes nothing. On failure `synth` stays null, which the
// other calls take as not open.
int WINAPI GGS4OpenDevice(int, HWND) {
  MidiState& s = S();
  if (s.synth != nullptr) return 0;
  const std::optional<std::string> font = FindSoundFont();
  if (!font) return -1;
  // Null handlers silence FluidSynth's own log messages.
  for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  s.settings = new_fluid_settings();
  fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 1);
  // The player advances with the rendered samples, not a timer thread.
  fluid_settings_setstr(s.settings, "player.timing-source", "sample");
  // Opened before the synthesizer, because the rate the output really runs at becomes the
  // synthesizer's rate. A Render call arriving in between finds no synthesizer and gives silence.
  auto output = host::OpenAudioOutput(host::AudioFormat{44100, 2}, Render);
  const int rate = output ? output->Format().sampleRate : 44100;
  fluid_settings_setnum(s.settings, "synth.sample-rate", rate);
  fluid_synth_t* synth = new_fluid_synth(s.settings);
  if (synth == nullptr || fluid_synth_sfload(synth, font->c_str(), 1) == FLUID_FAILED) {
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(s.settings);
    s.settings = nullptr;
    return -1;
  }
  {
    // The synthesizer is shown to the render thread only now, with its sound font loaded, and it
    // gets any volume set before the device was opened.
    std::lock_guard<std::mutex> guard(s.lock);
    s.synth = synth;
    ApplyGain(s);
  }
  s.output = std::move(output);
  if (s.output) s.output->SetPaused(false);
  return 0;
}

void WINAPI GGS4CloseDevice() {
  MidiState& s = S();
  // Released before the lock is taken: a Render call still under way needs the lock to finish, so
  // waiting for it while holding the lock would block both threads.
  s.output.reset();
  std::lock_guard<std::mutex> guard(s.lock);
  DropPlayer(s);
  // The settings go last, as the synthesizer uses them for as long as it lives. The song list and
  // the master values stay for a later open.
  if (s.synth != nullptr) delete_fluid_synth(s.synth);
  if (s.settings != nullptr) delete_fluid_settings(s.settings);
  s.synth = nullptr;
  s.settings = nullptr;
}

int WINAPI GGS4AddDlsW(LPCWSTR fileName) {
  MidiState& s = S();
  if (fileName == nullptr || s.synth == nullptr) return -1;
  const std::optional<std::string> path = core::ResolveHostPath(fileName, false);
  if (!path) return -1;
  // Held while the font loads, so rendering waits. The newest font is searched first, and the 1
  // makes the channels pick their presets again.
  std::lock_guard<std::mutex> guard(s.lock);
  return fluid_synth_sfload(s.synth, path->c_str(), 1) == FLUID_FAILED ? -1 : 0;
}

int WINAPI GGS4AddDlsA(LPCSTR fileName) {
  return fileName == nullptr ? -1 : GGS4AddDlsW(core::Utf8ToWide(fileName).c_str());
}

int WINAPI GGS4Play(int option, int musicId, int seekTick, int, int keyShift) {
  MidiState& s = S();
  if (s.synth == nullptr) return -1;
  // An unknown id is refused before DropPlayer, so the current song plays on. A failure further
  // down leaves nothing playing.
  const auto song = s.songs.find(musicId);
  if (song == s.songs.end()) return -1;
  std::lock_guard<std::mutex> guard(s.lock);
  DropPlayer(s);
  s.player = new_fluid_player(s.synth);
  if (s.player == nullptr) return -1;
  // FluidSynth copies the bytes, so the list entry may change or go while the song plays.
  if (fluid_player_add_mem(s.player, song->second.data(), song->second.size()) != FLUID_OK) {
    delete_fluid_player(s.player);
    s.player = nullptr;
    return -1;
  }
  // -1 repeats without end, 1 plays the song once.
  fluid_player_set_loop(s.player, (option & GGS4_PLAY_LOOP) != 0 ? -1 : 1);
  fluid_player_set_tempo(s.player, FLUID_PLAYER_TEMPO_INTERNAL, s.tempo);
  s.keyShift = std::clamp(keyShift, -24, 24);
  ApplyTuning(s);
  fluid_player_play(s.player);
  // A tick of 0 or below starts from the beginning.
  if (seekTick > 0) fluid_player_seek(s.player, seekTick);
  s.playing = musicId;
  return 0;
}

int WINAPI GGS4Stop(int) {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  DropPlayer(s);
  return 0;
}

void WINAPI GGS4Pause() {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The player is kept, which preserves the position for GGS4Restart.
  if (s.player == nullptr || s.paused) return;
  fluid_player_stop(s.player);
  // Releases the held notes so that they fade out, unlike the hard cut in DropPlayer.
  fluid_synth_all_notes_off(s.synth, -1);
  s.paused = true;
}

void WINAPI GGS4Restart() {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.player == nullptr || !s.paused) return;
  fluid_player_play(s.player);
  s.paused = false;
}

void WINAPI GGS4SetMasterTempo(float tempo) {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.tempo = std::clamp(tempo, 0.01f, 100.0f);
  if (s.player != nullptr) fluid_player_set_tempo(s.player, FLUID_PLAYER_TEMPO_INTERNAL, s.tempo);
}

void WINAPI GGS4SetMasterVolume(int volume) {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Positive values count as full volume. Before the device is open the value is just stored, and
  // GGS4OpenDevice applies it.
  s.volume = std::min(volume, 0);
  if (s.synth != nullptr) ApplyGain(s);
}

void WINAPI GGS4SetMasterPitch(int pitch) {
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.pitch = std::clamp(pitch, -24, 24);
  // Without a synthesizer the pitch waits for the next GGS4Play, which applies it along with the
  // key shift.
  if (s.synth != nullptr) ApplyTuning(s);
}

void WINAPI GGS4GetPlayerStatus(GGS4PlayerStatus* status, int size) {
  if (status == nullptr || size < static_cast<int>(sizeof(GGS4PlayerStatus))) return;
  MidiState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  *status = {};
  if (s.player == nullptr) return;
  // A paused player reports itself done; only an unpaused one that is done
  // has reached the end.
  const bool done = !s.paused && fluid_player_get_status(s.player) == FLUID_PLAYER_DONE;
  status->state = s.paused ? GGS4_PAUSED : done ? GGS4_STOPPED : GGS4_PLAYING;
  status->tempo = fluid_player_get_bpm(s.player);
  // The conversion to an unsigned tick below must not see a negative value.
  const int tick = std::max(fluid_player_get_current_tick(s.player), 0);
  status->tick = tick;
  // The tempo changes are parsed again from the song's bytes on each call. If the id is not in the
  // list, the time stays 0.
  const auto song = s.songs.find(s.playing);
  if (song != s.songs.end())
    status->time = TickToMilliseconds(ReadSongTiming(song->second), static_cast<std::uint32_t>(tick));
  // A song that reached its end reports id 0, though its player exists until the next stop or
  // play.
  status->musicId = done ? 0 : s.playing;
}

int WINAPI GGS4AddListFromFileW(LPCWSTR fileName, int, int musicId) {
  return fileName == nullptr ? -1 : AddSongFile(fileName, musicId);
}

int WINAPI GGS4AddListFromFileA(LPCSTR fileName, int, int musicId) {
  return fileName == nullptr ? -1 : AddSongFile(core::Utf8ToWide(fileName), musicId);
}

int WINAPI GGS4AddListFromMemory(const void* smf, int size, int, int musicId) {
  return size < 0 ? -1 : AddSong(smf, static_cast<std::size_t>(size), musicId);
}

void WINAPI GGS4DeleteListItem(int musicId) {
  MidiState& s = S();
  // Must run without the lock, since GGS4Stop takes it and the mutex is not recursive.
  if (s.playing == musicId) GGS4Stop(0);
  s.songs.erase(musicId);
}

void WINAPI GGS4ClearList() {
  GGS4Stop(0);
  S().songs.clear();
}

int WINAPI GGS4EnumList(int* musicIds, int capacity) {
  const auto& songs = S().songs;
  int written = 0;
  for (const auto& [id, song] : songs) {
    // Returns the full count whatever was written, so a null array asks for the size. With 5 songs
    // and a capacity of 3, the three lowest ids are written and 5 is returned.
    if (musicIds == nullptr || written >= capacity) break;
    musicIds[written++] = id;
  }
  return static_cast<int>(songs.size());
}

int WINAPI GGS4GetSmfInformation(GGS4SmfInformation* information, int size, int musicId) {
  if (information == nullptr || size < static_cast<int>(sizeof(GGS4SmfInformation))) return -1;
  const auto song = S().songs.find(musicId);
  if (song == S().songs.end()) return -1;
  const SongTiming timing = ReadSongTiming(song->second);
  if (!timing.valid) return -1;
  *information = {};
  information->timeBase = static_cast<std::int32_t>(timing.division);
  information->totalTime = TickToMilliseconds(timing, timing.totalTick);
  // Capped, because a larger unsigned tick would turn negative in the signed field.
  information->totalTick = static_cast<std::int32_t>(std::min<std::uint32_t>(timing.totalTick, 0x7FFFFFFF));
  information->trackCount = timing.trackCount;
  return 0;
}

const ModuleDefinition* MidiPlayerModule() {
  static const ProcExport kExports[] = {
      STANDIN_EXPORT(GGS4OpenDevice, Implemented),
      STANDIN_EXPORT(GGS4CloseDevice, Implemented),
      STANDIN_EXPORT(GGS4AddDlsW, Implemented),
      STANDIN_EXPORT(GGS4AddDlsA, Implemented),
      STANDIN_EXPORT(GGS4Play, Implemented),
      STANDIN_EXPORT(GGS4Stop, Implemented),
      STANDIN_EXPORT(GGS4Pause, Implemented),
      STANDIN_EXPORT(GGS4Restart, Implemented),
      STANDIN_EXPORT(GGS4SetMasterTempo, Implemented),
      STANDIN_EXPORT(GGS4SetMasterVolume, Implemented),
      STANDIN_EXPORT(GGS4SetMasterPitch, Implemented),
      STANDIN_EXPORT(GGS4GetPlayerStatus, Implemented),
      STANDIN_EXPORT(GGS4AddListFromFileW, Implemented),
      STANDIN_EXPORT(GGS4AddListFromFileA, Implemented),
      STANDIN_EXPORT(GGS4AddListFromMemory, Implemented),
      STANDIN_EXPORT(GGS4DeleteListItem, Implemented),
      STANDIN_EXPORT(GGS4ClearList, Implemented),
      STANDIN_EXPORT(GGS4EnumList, Implemented),
      STANDIN_EXPORT(GGS4GetSmfInformation, Implemented),
  };
  static const ModuleDefinition kModule{u"GuruGuruSMF4.dll", kExports, std::size(kExports)};
  // Without a sound font no module is offered at all, rather than one whose device cannot open.
  if (!FindSoundFont()) return nullptr;
  return &kModule;
}

}  // namespace standin
