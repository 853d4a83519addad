#include "Runtime/Picture/PicturePasses.h"

#include <limits>

#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/TextGraphics.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kMapBandFirst = -99999;
constexpr std::int32_t kWindowBandFirst = 100000;

bool Removable(const Game_Picture& picture) { return picture.erased && picture.queuedArgs.empty(); }

}  // namespace

void UpdatePictures() {
  std::vector<Game_Picture>& pictures = LivePictures().pictures;
  // Runs of removable records go in one erase each, so a long run costs
  // one move of the records behind it.
  std::size_t runStart = pictures.size();
  std::size_t i = 0;
  while (i < pictures.size()) {
    // The per-frame step of the record (delayed commands, motion, fading,
    // effects) belongs here, before the removal test.
    if (Removable(pictures[i])) {
      if (runStart == pictures.size()) runStart = i;
      ++i;
      continue;
    }
    if (runStart != pictures.size()) {
      const auto first = pictures.begin() + static_cast<std::ptrdiff_t>(runStart);
      pictures.erase(first, pictures.begin() + static_cast<std::ptrdiff_t>(i));
      i = runStart;
      runStart = pictures.size();
    }
    ++i;
  }
  if (runStart != pictures.size()) pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(runStart), pictures.end());
  LivePictures().RebuildSkipTable();
}

void DrawPictures(std::int32_t layer) {
  std::int32_t first, last;
  switch (layer) {
    case kPictureLayerUnderTiles:
      first = std::numeric_limits<std::int32_t>::min();
      last = kMapBandFirst - 1;
      break;
    case kPictureLayerMap:
      first = kMapBandFirst;
      last = -1;
      break;
    case kPictureLayerBelowWindows:
      first = 0;
      last = kWindowBandFirst - 1;
      break;
    case kPictureLayerAboveWindows:
      first = kWindowBandFirst;
      last = std::numeric_limits<std::int32_t>::max();
      break;
    default: return;
  }
  Game_PictureList& list = LivePictures();
  // The list is sorted by number, so the band is one stretch of it.
  for (std::size_t i = static_cast<std::size_t>(list.FindPictureIndex(first));
       i < list.pictures.size() && list.pictures[i].number <= last; ++i)
    DrawPicture(list.pictures[i], 1);
  if (PictureMaskModeOn()) CurrentTextGraphics().EnableMaskScreen(0);
}

}  // namespace GameRuntime
