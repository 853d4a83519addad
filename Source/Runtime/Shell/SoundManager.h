// Keeps the game's music (BGM), ambient loops (BGS) and effects (SE): the
// library handles loaded for each, the current and the outgoing sound of
// both music channels with their cross-fades, a queue that starts effects
// after a delay, MIDI songs handed to the outside player, and the event
// command that drives all of it.
//
// The system database describes the sounds, one type per kind (1, 2, 3):
// a row's field 0 is a path below the data folder, 1 a volume and 2 a tempo
// in percent, 3 a loop point in ms (for MIDI songs a key shift). Its ten
// last rows serve as a ring of "named slots" for sounds that an event names
// by file. Handle 0 means none. Volumes are percent; a handle gets
// truncate(percent x volumeScale) on the library's 0-255 scale. Fade and
// delay counters are in 1/60 s and drop by the frames per update. Runs on
// the game thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Map/SystemState.h"

namespace GameRuntime {

enum SoundKind : std::int32_t { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

// Results of RunSoundCommand besides a slot number.
inline constexpr std::int32_t kSoundCommandRefused = -1;
inline constexpr std::int32_t kSoundCommandDone = -10;

class Game_SoundManager {
 public:
  Game_SoundManager();
  // Deletes every sound handle not marked to be kept and empties the name
  // caches (shared by all instances).
  ~Game_SoundManager();
  Game_SoundManager(const Game_SoundManager&) = default;
  Game_SoundManager& operator=(const Game_SoundManager&) = default;

  // ---- Tables and the cache ----
  // `midiKindById` back to zeros for every BGM row plus 20; scale 2.5.
  void InitTables();
  // The full reset: everything deleted, every playback field as built.
  void ResizeTables();
  // 1 when nothing is left to do (loaded, sound switched off, not an
  // ordinary entry); 0 when not loaded (a MIDI BGM or a failure, reported).
  std::uint8_t LoadByDatabaseEntry(std::int32_t kind, std::int32_t entry);
  // Loads a file under the data folder into the name cache of its kind; a
  // BGM slot also records whether it is MIDI.
  void LoadByFileName(std::int32_t kind, std::int32_t slot, const std::string& name);
  // Drops a handle from the kind's entry table (stopping and deleting it)
  // and from its name cache; the playing music is left alone.
  void ReleaseHandle(std::int32_t kind, std::int32_t handle);
  // Stops and deletes an entry's cached sound; 1 when something went.
  std::uint8_t ReleaseCached(std::int32_t kind, std::int32_t entry);
  // Deletes cached sounds of every kind: all, or only those that neither
  // play nor wait in the effect queue. Returns 1.
  std::uint8_t PurgeCache(bool all);
  // Lists the MIDI files of the ordinary BGM entries with the MIDI player.
  void PreloadMidi();
  // Reads "LOOPSTART=" and "LOOPLENGTH=" tags that begin in the first 1,000
  // bytes of a loaded file's image into the loop tables (samples).
  void ReadOggLoopLength(std::int32_t handle, const std::uint8_t* image, std::size_t size);

  // ---- Playback ----
  // kind: a SoundKind. entry -1 (65535 too) means stop. fadeOrDelay: the
  // fade of music or the wait before an effect, in frames. position: a
  // start offset in ms, 0 for the beginning. tag: for effects, 0 plays the
  // loaded handle, other values play a tagged copy of it.
  void Play(std::int32_t kind, std::int32_t entry, std::int32_t fadeOrDelay, std::int32_t position, std::int32_t tag);
  // Stops the queued effects of one tag (-1: every tag); tags 0 and -1 also
  // stop every cached effect and the replaced named ones.
  void StopSoundEffects(std::int32_t tag);
  // One frame: volume scale, both music fades and the effect queue.
  void Update();
  // The effects of the queue that have not started yet, and its waiting
  // stop requests, each with what names its sound again: its row, and the
  // row's file, volume and tempo.
  std::vector<WaitingSoundEffect> WaitingEffects() const;
  // Queues such effects again, each with the delay it had left: a row that
  // still names its file plays from that row, any other file through a
  // named slot as a sound given by file name.
  void QueueWaitingEffects(const std::vector<WaitingSoundEffect>& effects);
  // A sound given by file name (with optional lines for volume, tempo and
  // loop time): the named slot to play, preload or release; -1 refused; -10
  // when the request was completed here.
  std::int32_t RunSoundCommand(std::int32_t kind, std::int32_t fade, std::int32_t loopTime, std::int32_t volume,
                               std::int32_t tempo, std::int32_t position, std::string name);

  // ---- Engine values ----
  // Engine values 95 and 97 (kind 0, 1): the music's volume, moved to in a
  // three-frame fade when none runs.
  void SetMusicVolume(Game_SystemState& state, std::int32_t kind, std::int32_t value);
  // Engine values 96 and 98: the music's tempo, applied at once.
  void SetMusicTempo(Game_SystemState& state, std::int32_t kind, std::int32_t value);
  // Engine values 100 and 101: the volume setting of the kind; on the
  // running game's state it applies with the next update.
  void SetVolumeSetting(Game_SystemState& state, bool live, std::int32_t kind, std::int32_t value);

  // ---- Record ----
  std::map<std::int32_t, std::int32_t> handleById[3];
  std::map<std::int32_t, std::int32_t> frequencyByHandle;
  std::map<std::int32_t, std::int64_t> loopPointByHandle;  // samples
  std::map<std::int32_t, std::int64_t> loopEndByHandle;    // samples
  std::int32_t fadingBgm = 0;
  std::int32_t currentBgm = 0;
  std::int32_t fadingBgs = 0;
  std::int32_t currentBgs = 0;
  std::int32_t bgmFadeLeft = -1;
  std::int32_t bgmFadeTotal = -1;
  std::int32_t bgsFadeLeft = -1;
  std::int32_t bgsFadeTotal = -1;
  std::int32_t bgmVolume = 100;  // target, scaled by the volume setting
  std::int32_t bgsVolume = 100;
  std::int32_t bgmFadeOutVolume = 0;
  std::int32_t bgsFadeOutVolume = 0;
  std::int32_t bgmFadeInStart = 0;
  std::int32_t bgsFadeInStart = 0;
  std::int32_t bgmTempo = 100;
  std::int32_t bgsTempo = 100;
  std::vector<std::int32_t> seQueueHandle;  // -1: a stop request of the tag
  std::vector<std::int32_t> seQueueDelay;   // -1: started
  std::vector<std::int32_t> seQueueTag;
  // The system-database row each queued effect was played from (-1 for a
  // stop request), so that a save can name what still waits to start.
  std::vector<std::int32_t> seQueueEntry;
  // The row's file, volume and tempo as they were when the effect was
  // queued: a named slot's file is emptied by the next sound given by name
  // while the effect still waits, and a save must name it all the same.
  struct QueuedSound {
    std::string file;
    std::int32_t volume = 0, tempo = 0;
  };
  std::vector<QueuedSound> seQueueSound;
  std::vector<std::int32_t> replacedNamedSe;
  std::vector<std::int32_t> midiKindById;  // 1 MIDI, -1 MIDI file missing, 0 not MIDI
  std::uint8_t bgmIsMidi = 0;
  std::uint8_t fadingBgmIsMidi = 0;
  std::uint8_t midiPreloaded = 0;
  std::int32_t midiSongId = 0;
  double volumeScale = 2.5;

  // Path (data folder name + file name) to handle, one cache per kind: a
  // file played both as music and as ambience is two sounds, each faded
  // and let go on its own. A name present counts as loaded.
  static std::map<std::string, std::int32_t> bgmNameCache;
  static std::map<std::string, std::int32_t> bgsNameCache;
  static std::map<std::string, std::int32_t> seNameCache;
  static std::map<std::string, std::int32_t>& NameCache(std::int32_t kind) {
    return kind == kSoundBgm ? bgmNameCache : kind == kSoundBgs ? bgsNameCache : seNameCache;
  }

 private:
  static void ClearNameCaches();
  std::int32_t CachedHandle(std::int32_t kind, std::int32_t entry) const;
  // Stops and deletes a handle and forgets its frequency and loop records;
  // the music fields, entry tables and name caches that held it hold none.
  void DeleteHandle(std::int32_t handle);
  // Whether an entry table or the name cache of the kind holds the handle.
  bool HeldByTable(std::int32_t kind, std::int32_t handle) const;
  // Takes entry i out of the lists of the sound-effect queue.
  void DropQueued(std::size_t i);
  // Appends one entry to the lists of the sound-effect queue (handle -1: a
  // stop request).
  void Enqueue(std::int32_t handle, std::int32_t delay, std::int32_t tag, std::int32_t entry);
  // The fields of one music kind (0 BGM, 1 BGS), so that the paths both
  // kinds share run on either.
  struct MusicChannel {
    std::int32_t kind;
    std::int32_t& fading;
    std::int32_t& current;
    std::int32_t& fadeLeft;
    std::int32_t& fadeTotal;
    std::int32_t& volume;
    std::int32_t& fadeOutVolume;
    std::int32_t& fadeInStart;
    std::int32_t& tempo;
    std::int32_t& entry;            // in the live system state
    std::string& fileName;          // in the live system state
    std::int32_t& lastEntryVolume;  // in the sound slots
  };
  MusicChannel Channel(std::int32_t kind);
  // Whether `entry` asks for the music that plays now: its number, unless
  // the ring of named slots has since given that slot to another file.
  static bool PlayingEntry(const MusicChannel& music, std::int32_t entry);
  void StopMusic(std::int32_t kind, std::int32_t fade);
  // An entry whose sound is still loading: the fade and the stored volume
  // wait for it.
  void WaitForLoad(MusicChannel music, std::int32_t fade, std::int32_t storedVolume, std::int32_t loopTime);
  // `handle` becomes the playing sound; the previous one fades out while
  // the new one fades in to `target` over `fade` frames.
  void BeginCrossFade(MusicChannel music, std::int32_t handle, std::int32_t fade, std::int32_t target,
                      std::int32_t entryVolume);
  // The loop: the entry's loop time when set, else the loop point the file
  // names (and, with `loopStart`, where the loop starts again).
  void SetLoopPoints(std::int32_t handle, std::int32_t loopTime, bool loopStart);
  // The entry's tempo (0 none) applied to the handle's frequency.
  void SetTempoFrequency(std::int32_t handle, std::int32_t tempo);
  // Starts the handle looping: at `position` when it is 1 or more, else from
  // the start.
  static void StartLoop(std::int32_t handle, std::int32_t position);
  // The end of one fade step: the faded-out sound goes when the fade is
  // over, and the counters move on by `frames`.
  void EndFadeStep(MusicChannel music, std::int32_t left, std::int32_t total, std::int32_t frames);
  void PlayBgm(std::int32_t entry, std::int32_t fade, std::int32_t position);
  void PlayBgs(std::int32_t entry, std::int32_t fade, std::int32_t position);
  void PlaySe(std::int32_t entry, std::int32_t delay, std::int32_t tag);
  void UpdateBgm(std::int32_t framesPerUpdate, bool newerVersion);
  void UpdateBgs(std::int32_t framesPerUpdate);
  void UpdateEffectQueue(std::int32_t framesPerUpdate);
  void SetHandleVolume(std::int32_t handle, std::int32_t percent) const;
};

// Values kept beside the manager; they survive its resets.
struct Game_SoundSlots {
  std::int32_t firstNamedSlot[3] = {-11, -11, -11};
  std::int32_t namedSlotCounter[3] = {};  // ring position 0-9
  std::int32_t lastBgmEntryVolume = 100;
  std::int32_t lastBgsEntryVolume = 100;
  std::int32_t lastNamedVolume = 0;
  std::uint8_t midiPaused = 0;
};

Game_SoundManager& SoundManager();
Game_SoundSlots& SoundSlots();

// The reset at every start of the outer loop: all three kinds stopped,
// every sound handle deleted, a fresh manager, the named slots taken from
// the system database's row counts with their ring positions at 0.
void RestartSoundManager();
// The named slots alone, from the system database as it is loaded now: the
// outer loop calls this again once it has read the databases anew.
void ResetNamedSoundSlots();

// A window's system sound: the SE entry, when its file name is not empty.
void PlaySystemSound(std::int32_t entry);

// Called with every request Game_SoundManager::Play takes (kind, entry,
// fade or delay, start position, tag), before it is carried out; null for
// none. For tools that compare what two runs of a game ask to hear.
using SoundRequestObserver = void (*)(std::int32_t kind, std::int32_t entry, std::int32_t fadeOrDelay,
                                      std::int32_t position, std::int32_t tag);
void SetSoundRequestObserver(SoundRequestObserver observer);

// A fresh manager and fresh slot values. For tests.
void SoundManager_ResetForTests();

}  // namespace GameRuntime
