// Drawing calls whose work reaches a device outside its batch of vertices
// (a filter, a fill, a copy, a read-back, an upload into a graph, a
// deletion, a change of the mask) right after draws the batch still holds,
// drawn on the software renderer and on both Direct3D record devices: as
// they come, and with the batch drawn after every step, the pictures must
// be the same, and the devices' the software renderer's. The same table
// drawn in exclusive full screen, where Direct3D 9 draws into an
// off-screen image of the screen's size and Direct3D 11 straight into its
// swap chain's buffer, and there after a lost device, must show what the
// window shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxMask.h"
#include "RendererCompare.h"
#include "Windows/DxWindow.h"
#include "standin/d3d9record.h"

namespace comparetest {
namespace {

// A step of a scenario, with the scene and four slots for the graphs the
// scenario makes (deleted after it).
using Step = std::function<void(Scene&, int*)>;
// Each step is a unit for the comparison: the flushed run draws the batch only between steps, so
// draws made inside one step stay together in every run. The work under test therefore sits in a
// step of its own, after the draws it must follow.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// The filter calls take the filter as an int, and an enum class does not convert to one by itself.
int K(GraphFilterType t) { return static_cast<int>(t); }

// A drawable graph without alpha filled with one opaque colour.
int Filled(int width, int height, int red, int green, int blue) {
  // The caller keeps the handle in one of its four slots, and Draw deletes it from there once the
  // picture is read.
  const int graph = CreateDrawableGraph(width, height, 0);
  FillGraphColor(graph, red, green, blue, 255);
  return graph;
}

// The picture drawn into `graph` at (x, y), which stays the draw target.
void PictureInto(const Scene& s, int graph, int x, int y) {
  // Since the target stays changed, each scenario using this selects DX_SCREEN_BACK again before
  // it draws its result.
  SelectDrawTarget(graph);
  DrawGraphAt(x, y, s.picture, 0);
}

// The table is built once, on the first call, and its order is fixed. The pictures of a run are
// matched to scenarios by index alone, so Draw and the test must walk the same table.
const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> table = [] {
    std::vector<Scenario> out;
    // The waiting draw goes into the graph being filtered. Run too early, the filter would turn
    // only the black ground white, and the picture would then land on it without being inverted.
    out.push_back({"FilterAfterDrawIntoGraph",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 32, 0, 0, 0); },
                    [](Scene& s, int* r) { PictureInto(s, r[0], 4, 4); },
                    [](Scene& s, int* r) { ApplyGraphFilter(r[0], K(GraphFilterType::Invert)); },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(DX_SCREEN_BACK);
                      DrawGraphAt(8, 8, r[0], 0);
                    }}});
    // Here the graph is the source of the waiting draw. The copy at (8, 8) must keep 200, 10, 10,
    // while the one at (48, 8) shows the inverted 55, 245, 245. A late first draw would make both
    // alike.
    out.push_back({"FilterAfterDrawOfGraph",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 32, 200, 10, 10); },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[0], 0); },
                    [](Scene& s, int* r) { ApplyGraphFilter(r[0], K(GraphFilterType::Invert)); },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, r[0], 0); }}});
    // r[0] is both the target of the waiting draw and the source of the filter, whose result goes
    // to r[1]. Drawing both at the end also shows whether the source was left as it was.
    out.push_back({"FilterBltAfterDraw",
                   {[](Scene& s, int* r) {
                      r[0] = Filled(32, 32, 0, 0, 0);
                      r[1] = Filled(32, 32, 0, 0, 0);
                    },
                    [](Scene& s, int* r) { PictureInto(s, r[0], 4, 4); },
                    [](Scene& s, int* r) { ApplyGraphFilterBlt(r[0], r[1], K(GraphFilterType::Mono), -60, 40); },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(DX_SCREEN_BACK);
                      DrawGraphAt(8, 8, r[1], 0);
                      DrawGraphAt(48, 8, r[0], 0);
                    }}});
    // The order must be picture, fill, red graph. A fill ahead of the batch would leave the
    // picture visible, and one that came after the next draw would wipe out the red graph, which
    // is drawn while r[0] is still the target.
    out.push_back({"FillAfterDrawIntoGraph",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 32, 0, 0, 0); },
                    [](Scene& s, int* r) { PictureInto(s, r[0], 4, 4); },
                    [](Scene& s, int* r) { FillGraphColor(r[0], 10, 200, 10, 255); },
                    [](Scene& s, int* r) { DrawGraphAt(0, 0, s.red, 0); },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(DX_SCREEN_BACK);
                      DrawGraphAt(8, 8, r[0], 0);
                    }}});
    // Only the copy at (48, 8) may show the green patch. The one at (8, 8) was drawn while the
    // graph was plain blue.
    out.push_back({"FillRectAfterDrawOfGraph",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 32, 0, 0, 200); },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[0], 0); },
                    [](Scene& s, int* r) { FillGraphRect(r[0], 4, 4, 8, 8, 10, 200, 10, 255); },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, r[0], 0); }}});
    // The clear must beat the draw before it and lose to the draw after it. The rectangle starts
    // inside the first picture, and the second, at (16, 16), covers its lower right part again.
    out.push_back({"ClearAfterDraw",
                   {[](Scene& s, int* r) { DrawGraphAt(8, 8, s.picture, 0); },
                    [](Scene& s, int* r) {
                      standin::RECT rc{10, 10, 20, 20};
                      ClearDrawTargetRect(&rc);
                    },
                    [](Scene& s, int* r) { DrawGraphAt(16, 16, s.picture, 0); }}});
    // The captured area takes in the picture's corner at (8, 8), so that corner must turn up again
    // at (58, 28) when the copy is drawn at (50, 20). A capture ahead of the batch would hold
    // nothing but the background.
    out.push_back({"CaptureAfterDraw",
                   {[](Scene& s, int* r) { r[0] = CreateDrawableGraph(32, 32, 0); },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, s.picture, 0); },
                    [](Scene& s, int* r) { CaptureDrawTargetToGraph(0, 0, 32, 32, r[0]); },
                    [](Scene& s, int* r) { DrawGraphAt(50, 20, r[0], 0); }}});
    // The copy reads r[0] while the picture drawn into it may still be waiting. Too early a copy
    // would carry only black into the grey of r[1].
    out.push_back({"CopyRectAfterDrawIntoGraph",
                   {[](Scene& s, int* r) {
                      r[0] = Filled(32, 32, 0, 0, 0);
                      r[1] = Filled(32, 32, 50, 50, 50);
                    },
                    [](Scene& s, int* r) { PictureInto(s, r[0], 4, 4); },
                    [](Scene& s, int* r) { Graphics_CopyGraphRect(r[0], 0, 0, 0, 0, 24, 24, 2, 2, r[1]); },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(DX_SCREEN_BACK);
                      DrawGraphAt(8, 8, r[1], 0);
                    }}});
    // The copy writes into r[1], which a waiting draw still reads. The first drawing must be all
    // 200, 200, 0, and the blue part may appear only in the second.
    out.push_back({"CopyRectAfterDrawOfGraph",
                   {[](Scene& s, int* r) {
                      r[0] = Filled(32, 32, 0, 0, 200);
                      r[1] = Filled(32, 32, 200, 200, 0);
                    },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[1], 0); },
                    [](Scene& s, int* r) { Graphics_CopyGraphRect(r[0], 0, 0, 0, 0, 16, 16, 2, 2, r[1]); },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, r[1], 0); }}});
    out.push_back({"RebuildAfterDrawOfGraph",
                   {[](Scene& s, int* r) {
                      const auto& p = testsupport::BuildRgbPng(16, 16, PictureColor);
                      // The image bytes are static, so they outlive both the step and the graph
                      // made from them. They are assigned again each time the scenario runs.
                      static testsupport::Bytes keep;
                      keep = p;
                      r[0] = CreateGraphFromMemoryImage(keep.data(), static_cast<int>(keep.size()));
                    },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[0], 0); },
                    [](Scene& s, int* r) {
                      // The lambda ignores the position, so the new image is one flat colour. It
                      // has the size of the old one, 16 by 16, and must show only in the drawing
                      // at (48, 8).
                      static testsupport::Bytes red =
                          testsupport::BuildRgbPng(16, 16, [](int, int) { return 0x00FF00u; });
                      RebuildGraphFromMemory(red.data(), static_cast<int>(red.size()), r[0]);
                    },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, r[0], 0); }}});
    out.push_back({"TransferAfterDrawOfGraph",
                   {[](Scene& s, int* r) {
                      static std::vector<std::uint32_t> px(16 * 16, 0xFF123456u);
                      BASEIMAGE img{};
                      ColorData_SetXRGB8(&img.ColorData);
                      img.Width = 16;
                      img.Height = 16;
                      // The pitch is counted in bytes: 16 pixels of 4 bytes each make 64.
                      img.Pitch = 64;
                      img.Pixels = px.data();
                      r[0] = CreateGraphFromBaseImage(&img);
                    },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[0], 0); },
                    [](Scene& s, int* r) {
                      static std::vector<std::uint32_t> px(16 * 16, 0xFFE0A040u);
                      BASEIMAGE img{};
                      ColorData_SetXRGB8(&img.ColorData);
                      img.Width = 16;
                      img.Height = 16;
                      img.Pitch = 64;
                      img.Pixels = px.data();
                      // The upload has the graph's own size and replaces its whole content. The
                      // drawing at (8, 8) must keep 0x123456, and the one at (48, 8) must show
                      // 0xE0A040.
                      Graphics_TransferBaseImageAt(&img, nullptr, 0, 0, r[0], 0);
                    },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, r[0], 0); }}});
    out.push_back({"DeleteAfterDrawOfGraph",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 32, 0, 200, 200); },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[0], 0); },
                    [](Scene& s, int* r) {
                      // The waiting draw still needs the graph's pixels, so the picture at (8, 8)
                      // must appear although its handle is gone. Setting the slot to -1 keeps Draw
                      // from deleting the same handle again.
                      DeleteGraphHandle(r[0]);
                      r[0] = -1;
                    },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, s.picture, 0); }}});
    out.push_back(
        {"MaskChangeAfterMaskedDraw",
         {[](Scene& s, int* r) {
            // Each of the three draws that follow must be cut by the mask as it stood at that
            // moment: the copied mask, then the mask after the OR, then the one cleared to 1. The
            // release at the end matters beyond this scenario, because Draw does not reset the
            // mask between scenarios.
            SetupMaskScreen();
            ClearMaskScreen(0);
            DrawMaskImage(0, 0, s.mask, DX_MASKTRANS_COPY);
          },
          [](Scene& s, int* r) { DrawGraphAt(0, 0, s.red, 0); },
          [](Scene& s, int* r) { DrawMaskImage(0, 0, s.mask, DX_MASKTRANS_OR); },
          [](Scene& s, int* r) { DrawGraphAt(2, 20, s.picture, 0); }, [](Scene& s, int* r) { ClearMaskScreen(1); },
          [](Scene& s, int* r) { DrawGraphAt(40, 20, s.picture, 0); }, [](Scene& s, int* r) { ReleaseMaskScreen(); }}});
    // No filter or fill is involved, only a graph that turns from source into target. The drawing
    // at (8, 8) must stay plain blue, and the red graph may show only at (48, 8).
    out.push_back({"DrawIntoGraphAfterDrawOfIt",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 32, 0, 0, 200); },
                    [](Scene& s, int* r) { DrawGraphAt(8, 8, r[0], 0); },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(r[0]);
                      DrawGraphAt(0, 0, s.red, 0);
                    },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(DX_SCREEN_BACK);
                      DrawGraphAt(48, 8, r[0], 0);
                    }}});
    out.push_back({"RegionChangeBetweenDraws",
                   {[](Scene& s, int* r) {
                      // The region cuts two pixels off the left and top of the picture, which
                      // starts at 8 while the region starts at 10. If the wider region of the next
                      // step reached this draw, the whole picture would show.
                      SetDrawRegion(10, 10, 30, 30);
                      DrawGraphAt(8, 8, s.picture, 0);
                    },
                    [](Scene& s, int* r) {
                      SetDrawRegion(0, 0, kWindowW, kWindowH);
                      DrawGraphAt(40, 8, s.picture, 0);
                    }}});
    out.push_back({"FillOfBlendGraphAfterItsDraw",
                   {[](Scene& s, int* r) { r[0] = Filled(32, 16, 128, 128, 128); },
                    [](Scene& s, int* r) {
                      // The waiting draw uses r[0] as its blend graph and not as the graph drawn,
                      // so a fill has to heed that use too. Blending is switched off within the
                      // step, and the later draw at (48, 8) goes without it.
                      SetBlendGraph(r[0], 0, 100);
                      DrawGraphAt(8, 8, s.picture, 0);
                      SetBlendGraph(-1, 0, 0);
                    },
                    [](Scene& s, int* r) { FillGraphColor(r[0], 255, 255, 255, 255); },
                    [](Scene& s, int* r) { DrawGraphAt(48, 8, s.picture, 0); }}});
    // The checker as the mask, and a graph larger than the screen (the
    // mask grows to it when it becomes the target).
    const Step maskedLargeGraph = [](Scene& s, int* r) {
      // Two scenarios start with this step. It leaves the new graph unselected, so the mask meets
      // the larger size only in the step after it.
      SetupMaskScreen();
      DrawMaskImage(0, 0, s.mask, DX_MASKTRANS_COPY);
      r[0] = Filled(200, 150, 0, 0, 90);
    };
    out.push_back({"MaskedDrawIntoGraphLargerThanScreen",
                   {maskedLargeGraph,
                    [](Scene& s, int* r) {
                      SelectDrawTarget(r[0]);
                      DrawGraphAt(0, 0, s.red, 0);
                      // This draw and the stretched one reach the far corner of the 200 by 150
                      // graph, where the mask holds only what it gained by growing.
                      DrawGraphAt(170, 120, s.picture, 0);
                      DrawGraphStretched(150, 100, 200, 150, s.red, 0);
                    },
                    [](Scene& s, int* r) {
                      SelectDrawTarget(DX_SCREEN_BACK);
                      // The mask goes before the graph is shown, so that the screen displays all
                      // the graph holds and is not masked a second time.
                      ReleaseMaskScreen();
                      DrawGraphAt(0, 0, r[0], 0);
                      // The shift puts graph pixel (130, 100) at the screen's origin and so brings
                      // the far corner into view: the picture drawn at (170, 120) appears at (40,
                      // 20).
                      DrawGraphAt(-130, -100, r[0], 0);
                    }}});
    out.push_back({"MaskGrowsWithLargeGraphThenScreen",
                   {maskedLargeGraph,
                    [](Scene& s, int* r) {
                      SelectDrawTarget(r[0]);
                      DrawGraphAt(0, 0, s.red, 0);
                    },
                    [](Scene& s, int* r) {
                      // The grown mask is now used for the smaller screen again. This draw must be
                      // cut as the mask says at the screen's size, whatever size the mask has by
                      // then.
                      SelectDrawTarget(DX_SCREEN_BACK);
                      DrawGraphStretched(0, 0, 96, 64, s.picture, 0);
                    },
                    [](Scene& s, int* r) {
                      ReleaseMaskScreen();
                      DrawGraphAt(0, 40, r[0], 0);
                    }}});
    out.push_back(
        {"OddFiltersIntoOddGraphs",
         {[](Scene& s, int* r) {
            // The sizes are odd and differ from each other, and the picture is cut at the left and
            // top edges. Five filters then write into the same r[1], with a draw after each, so
            // every draw must show the result of its own filter and not that of a later one.
            r[0] = Filled(17, 11, 0, 0, 0);
            r[1] = Filled(23, 13, 0, 0, 0);
            PictureInto(s, r[0], -1, -2);
            SelectDrawTarget(DX_SCREEN_BACK);
          },
          [](Scene& s, int* r) { ApplyGraphFilterBlt(r[0], r[1], K(GraphFilterType::Hsb), 0, 30, 40, 20); },
          [](Scene& s, int* r) { DrawGraphAt(2, 2, r[1], 0); },
          [](Scene& s, int* r) { ApplyGraphFilterBlt(r[0], r[1], K(GraphFilterType::Level), 30, 200, 120, 0, 255); },
          [](Scene& s, int* r) { DrawGraphAt(30, 2, r[1], 0); },
          [](Scene& s, int* r) {
            ApplyGraphFilterBlt(r[0], r[1], K(GraphFilterType::TwoColor), 128,
                                static_cast<int>(MakeScreenColor(0, 0, 128)), 255,
                                static_cast<int>(MakeScreenColor(255, 255, 0)), 255);
          },
          [](Scene& s, int* r) { DrawGraphAt(60, 2, r[1], 0); },
          [](Scene& s, int* r) {
            ApplyGraphFilterBlt(r[0], r[1], K(GraphFilterType::BrightClip), 0, 100, 1,
                                static_cast<int>(MakeScreenColor(16, 32, 48)), 255);
          },
          [](Scene& s, int* r) { DrawGraphAt(2, 30, r[1], 0); },
          [](Scene& s, int* r) { ApplyGraphFilterBlt(r[0], r[1], K(GraphFilterType::Mono), 30, -50); },
          [](Scene& s, int* r) { DrawGraphAt(30, 30, r[1], 0); }}});
    out.push_back({"FilterOnSubGraphs",
                   {[](Scene& s, int* r) {
                      r[0] = Filled(40, 30, 0, 0, 0);
                      SelectDrawTarget(r[0]);
                      DrawGraphStretched(0, 0, 40, 30, s.picture, 0);
                      SelectDrawTarget(DX_SCREEN_BACK);
                      // The two parts, 13 by 9 each, do not overlap: one spans columns 5 to 17,
                      // the other 20 to 32. Drawing r[0] whole at the end shows whether the
                      // filters kept within them.
                      r[1] = CreateSubGraph(5, 3, 13, 9, r[0]);
                      r[2] = CreateSubGraph(20, 14, 13, 9, r[0]);
                    },
                    [](Scene& s, int* r) { ApplyGraphFilter(r[1], K(GraphFilterType::Invert)); },
                    [](Scene& s, int* r) { ApplyGraphFilterBlt(r[1], r[2], K(GraphFilterType::Mono), 0, 0); },
                    [](Scene& s, int* r) {
                      DrawGraphAt(2, 2, r[0], 0);
                      DrawGraphAt(50, 2, r[2], 0);
                    }}});
    // The screen itself is filtered, background included: 0x20, 0x30, 0x40 becomes 0xDF, 0xCF,
    // 0xBF. The picture drawn afterwards must stay as it is.
    out.push_back({"FilterOnTheBackScreen",
                   {[](Scene& s, int* r) { DrawGraphStretched(0, 0, 48, 32, s.picture, 0); },
                    [](Scene& s, int* r) { ApplyGraphFilter(DX_SCREEN_BACK, K(GraphFilterType::Invert)); },
                    [](Scene& s, int* r) { DrawGraphAt(50, 20, s.picture, 0); }}});
    out.push_back({"GaussOnOddGraph",
                   {[](Scene& s, int* r) {
                      r[0] = Filled(19, 13, 0, 0, 0);
                      PictureInto(s, r[0], 1, -1);
                      // The target changes before the filter runs, so r[0] is no longer the target
                      // then, unlike in FilterAfterDrawIntoGraph.
                      SelectDrawTarget(DX_SCREEN_BACK);
                    },
                    [](Scene& s, int* r) { ApplyGraphFilter(r[0], K(GraphFilterType::Gauss), 8, 100); },
                    [](Scene& s, int* r) { DrawGraphAt(4, 4, r[0], 0); }}});
    return out;
  }();
  return table;
}

// The test prints the value as a number in its failure trace, so Flushed reads as 1 and
// FullScreenAfterALostDevice as 4. Draw takes every way but the first two for full screen, so a
// new windowed way must be excluded there as well.
enum class Way { Batched, Flushed, FullScreenScaled, FullScreenAtItsSize, FullScreenAfterALostDevice };

// The parameter is the renderer under test. Draw still takes a renderer of its own, because each
// test also draws the software reference.
class BatchOrderCompareTest : public RendererFixture, public ::testing::WithParamInterface<Renderer> {
 protected:
  // The Direct3D 9 adapter offers the display's modes, the screen's own
  // size among them, so that full screen runs on the device.
  static standin::d3d9record::Options Adapter() {
    standin::d3d9record::Options options = standin::d3d9record::DefaultOptions();
    options.displayMode = {1920, 1080, 60, standin::D3DFMT_X8R8G8B8};
    // The default modes are dropped, leaving just the three sizes listed here.
    options.modes.clear();
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{640, 480}, std::pair{kWindowW, kWindowH}})
      options.modes.push_back(
          {static_cast<standin::UINT>(w), static_cast<standin::UINT>(h), 60, standin::D3DFMT_X8R8G8B8});
    return options;
  }

  // Every scenario on a screen cleared to the background, read back.
  std::vector<Picture> Draw(Renderer renderer, Way way) {
    std::vector<Picture> pictures;
    ResetAll();
    if (renderer == Renderer::Software) standin::d3d9record::RegisterDirectDraw();
    const standin::d3d9record::Options adapter = Adapter();
    // The options are a local of this function and so last until after EndGraphics.
    StartGraphics(renderer == Renderer::Software ? nullptr : RendererName(renderer), 32, kWindowW, kWindowH, &adapter);
    // A fatal assertion inside a helper leaves only that helper, so the run has to be stopped
    // here. The empty result then fails the size check in the test.
    if (HasFatalFailure()) return pictures;
    BuildSineTable();
    const bool fullScreen = way != Way::Batched && way != Way::Flushed;
    if (fullScreen) {
      EXPECT_EQ(SetFullscreenScalingMode(way == Way::FullScreenAtItsSize ? 2 : 1), 0);
      // The check after this call makes a refused change fail. Otherwise windowed pictures would
      // be compared with windowed ones and agree for nothing.
      EXPECT_EQ(ChangeWindowMode(0), 0);
      EXPECT_EQ(IsWindowedMode(), 0);
    }
    // A device run that had fallen back to software would match the reference without testing
    // anything. The check comes after the change to full screen, so it covers the renderer in use
    // from there on.
    EXPECT_EQ(IsHardwareRendering() != 0, renderer != Renderer::Software);
    // The scene is loaded after the change of mode but before the device is lost, so its graphs
    // have to come through the loss. The scenarios' own graphs are made later.
    Scene s = Load();
    if (way == Way::FullScreenAfterALostDevice) LoseAndRestoreDevice();
    const bool flush = way == Way::Flushed;
    for (const Scenario& scenario : Scenarios()) {
      // The blend mode, target and region are set afresh, since a scenario may have left them
      // changed. The mask and the blend graph are not, so a scenario that sets either must undo it
      // itself.
      SetBlendModeAndParam(0, 255);
      SelectDrawTarget(DX_SCREEN_BACK);
      SetDrawRegion(0, 0, kWindowW, kWindowH);
      DrawRect(0, 0, kScreenW, kScreenH, static_cast<int>(MakeScreenColor(0x20, 0x30, 0x40)), 1);
      int graphs[4] = {-1, -1, -1, -1};
      for (const Step& step : scenario.steps) {
        step(s, graphs);
        // With nothing left waiting after a step, the next step cannot overtake it. These pictures
        // therefore show the order the batched run has to reproduce.
        if (flush) Graphics_FlushVertices();
      }
      // The picture is read before the frame is presented, as a back buffer's content cannot be
      // relied on after that.
      pictures.push_back(Read(kWhole));
      // Slots that were never filled, or were emptied by the scenario, hold -1 and are passed
      // over.
      for (int graph : graphs)
        if (graph > 0) DeleteGraphHandle(graph);
      if (fullScreen) PresentFrame();
    }
    // Each run closes the library again, as the test calls Draw six times, each time with its own
    // renderer and way.
    EndGraphics();
    return pictures;
  }
};

TEST_P(BatchOrderCompareTest, WorkOutsideTheBatchFollowsTheDrawsBeforeItInAWindowAndInFullScreen) {
  const std::vector<Scenario>& scenarios = Scenarios();
  const std::vector<Picture> software = Draw(Renderer::Software, Way::Batched);
  const std::vector<Picture> batched = Draw(GetParam(), Way::Batched);
  ASSERT_EQ(software.size(), scenarios.size());
  ASSERT_EQ(batched.size(), scenarios.size());
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    SCOPED_TRACE(scenarios[i].name);
    // Devices may differ from the software renderer by kRounding. For the software parameter both
    // runs have the same setup, so they must agree exactly.
    EXPECT_TRUE(WithinArea(kWhole, GetParam() == Renderer::Software ? 0 : kRounding, software[i], batched[i]));
  }
  for (Way way : {Way::Flushed, Way::FullScreenScaled, Way::FullScreenAtItsSize, Way::FullScreenAfterALostDevice}) {
    const std::vector<Picture> other = Draw(GetParam(), way);
    ASSERT_EQ(other.size(), scenarios.size());
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
      SCOPED_TRACE(std::string(scenarios[i].name) + " drawn " + std::to_string(static_cast<int>(way)));
      // The comparison is with the same renderer's batched run, so no rounding between renderers
      // comes in and no difference is allowed.
      EXPECT_TRUE(WithinArea(kWhole, 0, batched[i], other[i]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, BatchOrderCompareTest,
                         ::testing::Values(Renderer::Software, Renderer::D3D11, Renderer::D3D9),
                         [](const ::testing::TestParamInfo<Renderer>& info) {
                           // The name becomes part of the test's name, which must be unique and
                           // made of plain letters and digits. Any renderer other than the first
                           // two is called D3D9 here, so a fourth one needs its own case.
                           return std::string(info.param == Renderer::Software ? "Software"
                                              : info.param == Renderer::D3D11  ? "D3D11"
                                                                               : "D3D9");
                         });

}  // namespace
}  // namespace comparetest
