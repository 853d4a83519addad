/*
 * Keeps the live picture records sorted by number and finds them by a jump through sampled numbers
 * followed by a short walk. The samples and `count` describe the list as it was at the last
 * RebuildSkipTable, so a changed list needs a rebuild before searches can rely on them. The
 * remaining functions reset a record or line up its motion's start values with its targets.
 */
#include "Runtime/Picture/Picture.h"

#include <utility>

#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Picture/PictureSource.h"

namespace GameRuntime {

namespace {

Game_PictureList g_livePictures;

constexpr std::int32_t kSkipSlots = 31;
constexpr std::int32_t kSkipDivisor = kSkipSlots + 1;

// The index the skip table's slot k samples, for a list of `count` records.
std::int32_t SampledIndex(std::int32_t count, std::int32_t k) {
  // With 100 records, k = 1 gives index 3 and k = 31 gives 96; the 64-bit product cannot overflow.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * k / kSkipDivisor);
}

}  // namespace

std::int32_t PackedColorOffset(std::int32_t packed, std::int32_t channel) {
  const std::int32_t value = channel == 0 ? packed / 65536 : channel == 1 ? (packed % 65536) / 256 : packed % 256;
  // Channel 200 gives 254, not 255, because 100 * 2.55 lands just below 255 in a double.
  return TruncateTo<std::int32_t>((value - 100) * 2.55);
}

Game_Picture::Game_Picture() = default;

void Game_Picture::Init() {
  // Only what is carried over below survives, so a newly added field is reset unless it is listed
  // here. `number` returns to -1 and must be set again before the record can be found.
  Game_Picture fresh;
  fresh.textBox = std::move(textBox);
  fresh.cellGraphs = std::move(cellGraphs);
  fresh.previousCellGraphs = std::move(previousCellGraphs);
  fresh.fileName = std::move(fileName);
  for (int i = 0; i < 4; ++i) {
    fresh.cornerXStart[i] = cornerXStart[i];
    fresh.cornerYStart[i] = cornerYStart[i];
    fresh.drawnCornerX[i] = drawnCornerX[i];
    fresh.drawnCornerY[i] = drawnCornerY[i];
  }
  fresh.movieVolume = movieVolume;
  fresh.movieRate = movieRate;
  fresh.filterList = std::move(filterList);
  fresh.unfilteredCellGraphs = std::move(unfilteredCellGraphs);
  // Both delayed-command lists empty together: texts left behind would pair
  // with the arguments of later commands.
  *this = std::move(fresh);
}

std::int32_t Game_PictureList::FindPictureIndex(std::int32_t number) const {
  const std::int32_t live = static_cast<std::int32_t>(pictures.size());
  std::int32_t i = 0;
  // Jump over the sampled records below `number`; a table older than the
  // list never sends the walk past the records there are.
  for (std::int32_t k = 0; k < kSkipSlots && skipTable[static_cast<std::size_t>(k)] < number; ++k) {
    // Slot k holds the number at sample k + 1. With numbers 0 to 63 and 50 sought, the jumps end
    // at index 48 and the walk takes two steps.
    const std::int32_t next = SampledIndex(count, k + 1);
    if (next >= live) break;
    i = next;
  }
  while (i < live && pictures[static_cast<std::size_t>(i)].number < number) ++i;
  return i;
}

void Game_PictureList::RebuildSkipTable() {
  count = static_cast<std::int32_t>(pictures.size());
  // Old slot values may stay: with `count` 0 each sample is index 0, so a search simply walks from
  // the start.
  if (count <= 0) return;
  for (std::int32_t k = 1; k <= kSkipSlots; ++k)
    skipTable[static_cast<std::size_t>(k - 1)] = pictures[static_cast<std::size_t>(SampledIndex(count, k))].number;
}

void Game_PictureList::Clear(bool alsoImages) {
  if (alsoImages) ClearPictureImageCache();
  pictures.clear();
  count = 0;
  skipTable.fill(0);
}

Game_Picture* Game_PictureList::Find(std::int32_t number) {
  // The index may be the list's size or belong to a higher number, hence both tests. The returned
  // pointer lasts only until the vector reallocates or shifts its records.
  const std::size_t index = static_cast<std::size_t>(FindPictureIndex(number));
  if (index < pictures.size() && pictures[index].number == number) return &pictures[index];
  return nullptr;
}

Game_PictureList& LivePictures() { return g_livePictures; }

void LivePictures_ResetForTests() { g_livePictures = Game_PictureList(); }

std::string GetPictureText(std::int32_t number) {
  const Game_Picture* picture = LivePictures().Find(number);
  if (picture == nullptr) return "<<NotFound>>";
  return picture->isString ? picture->textBox.sourceText : picture->fileName;
}

void StandCornersAt(Game_Picture& p, double left, double top, double right, double bottom) {
  p.cornerX[0] = p.cornerX[2] = p.cornerXStart[0] = p.cornerXStart[2] = left;
  p.cornerX[1] = p.cornerX[3] = p.cornerXStart[1] = p.cornerXStart[3] = right;
  p.cornerY[0] = p.cornerY[1] = p.cornerYStart[0] = p.cornerYStart[1] = top;
  p.cornerY[2] = p.cornerY[3] = p.cornerYStart[2] = p.cornerYStart[3] = bottom;
}

// With start equal to target, a value shows its target whatever frames remain. The anchor and
// cell-size starts are not touched here.
void SetStartsToTargets(Game_Picture& p, bool corners, bool position) {
  p.patternStart = p.pattern;
  p.opacityStart = p.opacity;
  p.blendModeStart = p.blendMode;
  p.zoomXStart = p.zoomX;
  p.zoomYStart = p.zoomY;
  p.angleStart = p.angle;
  p.colorRStart = p.colorR;
  p.colorGStart = p.colorG;
  p.colorBStart = p.colorB;
  if (position) {
    p.xStart = p.x;
    p.yStart = p.y;
  }
  for (int i = 0; corners && i < 4; ++i) {
    p.cornerXStart[i] = p.cornerX[i];
    p.cornerYStart[i] = p.cornerY[i];
  }
}

}  // namespace GameRuntime
