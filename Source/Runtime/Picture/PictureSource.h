// The images behind pictures. Files load once per (name, columns, rows)
// into the picture image cache and their cells are handed to each picture
// that asks again; screen captures stand in for files under two keyword
// names; a file is dropped in the frame's clean-up once no picture holds
// it; after a lost device or reloaded data everything is loaded again; and
// movie files start, loop and keep their settings here.
//
// The map and message-text images use a different cache (GraphicCache):
// that one keys by name only, refuses movies and is only ever emptied as a
// whole.
// Names are relative to the data folder and compared byte for byte; a name
// whose path would leave the game folder is refused like a missing file.
// Game thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace GameRuntime {

// The names that stand for the screen captures of the system state.
inline constexpr const char* kScreenCaptureName = "<SCREENSHOT>";
inline constexpr const char* kMapCaptureName = "<MAP_SCREENSHOT>";

inline constexpr std::int32_t kImageFlagMovie = 1;
inline constexpr std::int32_t kImageFlagLoop = 2;

struct PictureImageEntry {
  std::string name;  // as the show gave it, not the full path
  // The counts asked for when the entry was made; with the name they are
  // the key, even when the load had to fall back to one cell.
  std::int32_t splitX = 1, splitY = 1;
  std::int32_t baseGraph = -1;      // whole image, movie or capture graph
  std::vector<std::int32_t> cells;  // rows top down, each left to right
  std::int32_t flags = 0;           // kImageFlagMovie | kImageFlagLoop
  std::int32_t width = 0, height = 0;
  std::int32_t cellWidth = 0, cellHeight = 0;
};

struct PictureImageCache {
  std::vector<PictureImageEntry> entries;
  // Files whose pictures let them go since the last clean-up.
  std::set<std::string> releaseCandidates;
};

PictureImageCache& LivePictureImageCache();

// Makes `name` a release candidate: a picture let it go.
void ReleasePictureImage(const std::string& name);
// Takes `name` out of the candidates again (a show gave it to a picture).
void KeepPictureImage(const std::string& name);

// Drops every entry of `name` (letter case ignored) and loads every
// picture that shows it again; used after a capture was taken anew.
void LoadPictureGraphic(const std::string& name);
// The end-of-frame clean-up: deletes the entries of candidate files that no
// picture shows any more (an erased picture shows none), then forgets the
// candidates.
void PurgeReleasedPictureImages();
// After a lost device (mode 0) the cached graphs are refilled under their
// old handle values. After reloaded data (mode 1) each entry gets new
// handles and the pictures are pointed at them. Either way the captures
// are made anew from their pixels and their entries and pictures follow.
// Both finish with the screen-mask replay.
void ReloadPictureGraphics(std::int32_t mode);
// Before a reload after a change of screen mode: the cached graphs and the
// private filtered copies whose numbers name no live graph any more are
// let go, so that the reload deletes none of them.
void LetGoOfLostPictureGraphs();
// Deletes every cached graph (a capture's stays with the system state)
// and empties the cache.
void ClearPictureImageCache();
// Empties the cache without deleting anything: every graph was deleted
// already.
void ForgetPictureImages();

// The library volume (0-10,000 and above) of a movie picture at
// `moviePercent` with the BGM volume at `bgmPercent`.
std::int32_t PictureMovieVolume(std::int32_t bgmPercent, std::int32_t moviePercent);
// The same with the system state's BGM volume percent, which movie
// pictures follow.
std::int32_t PictureMovieVolume(std::int32_t moviePercent);

// Marks the end of a step of the pictures, at which every movie picture
// told its position: a movie restored at a later step plays on from there.
void NoteMoviePicturesStepped();

// An empty cache (and no step of the pictures yet) without deleting
// handles. For tests.
void PictureImageCache_ResetForTests();

}  // namespace GameRuntime
