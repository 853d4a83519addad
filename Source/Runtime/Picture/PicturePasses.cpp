#include "Runtime/Picture/PicturePasses.h"

#include <algorithm>
#include <limits>

#include "Runtime/Picture/Picture.h"
#include "Runtime/Picture/PictureDraw.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Picture/TextGraphics.h"

namespace GameRuntime {

namespace {

constexpr std::int32_t kMapBandFirst = -99999;
constexpr std::int32_t kWindowBandFirst = 100000;

bool Removable(const Game_Picture& picture) { return picture.erased && picture.queuedArgs.empty(); }

}  // namespace

void UpdatePictures() {
  std::vector<Game_Picture>& pictures = LivePictures().pictures;
  // Each record's per-frame step (delayed commands, motion, fading,
  // effects) runs once per record in list order, before any record leaves;
  // a step works on its own record only.
  for (std::size_t i = 0; i < pictures.size(); ++i) pictures[i].StepFrame();
  NoteMoviePicturesStepped();
  // One stable compaction drops every removable record however they are
  // spread, keeping the others in number order.
  pictures.erase(std::remove_if(pictures.begin(), pictures.end(), Removable), pictures.end());
  LivePictures().RebuildSkipTable();
  PurgeReleasedPictureImages();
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
