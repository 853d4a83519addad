#include "Runtime/Map/RunState.h"

#include <utility>

#include "DxGraphics.h"
#include "DxSoftImage.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/NumberConversion.h"
#include "Runtime/Data/RuntimeText.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/HandleOwners.h"
#include "Runtime/Shell/IniSettings.h"
#include "Windows/DxWindow.h"
#include "standin/user32.h"

namespace GameRuntime {

namespace {

// The system-database type whose rows name the transition masks.
constexpr std::int32_t kTransitionMaskType = 11;
// Data of this version or older keeps the older window behaviour.
constexpr std::int32_t kLastOldDataVersion = 202;
// The soft edge of a mask transition.
constexpr int kMaskBorderRange = 64;

}  // namespace

Game_RunState::Game_RunState() {
  osVersion.dwOSVersionInfoSize = sizeof osVersion;
  standin::GetVersionExA(&osVersion);
  if (GameBasicSettings().CompatibilityVersion() <= kLastOldDataVersion) {
    oldDataFlag = 1;
    oldDataValue = -1;
  }
}

OwnedSoftImage::~OwnedSoftImage() {
  // After the library's end its soft images are gone already.
  if (handle != -1 && GameLib::SoftImageTypeRegistered != 0) GameLib::DeleteSoftImageHandle(handle);
}

const GameLib::BASEIMAGE* OwnedSoftImage::TakeDrawTarget(int width, int height) {
  const GameLib::BASEIMAGE* pixels = Pixels();
  if (pixels != nullptr && (pixels->Width != width || pixels->Height != height)) Release();
  if (handle == -1) handle = GameLib::CreateSoftImageXRGB8(width, height);
  if (handle == -1 || GameLib::CaptureScreenToSoftImage(0, 0, width, height, handle) != 0) return nullptr;
  return Pixels();
}

const GameLib::BASEIMAGE* OwnedSoftImage::Pixels() const {
  return handle != -1 ? GameLib::SoftImage_GetBaseImage(handle) : nullptr;
}

void OwnedSoftImage::Release() {
  if (handle != -1 && GameLib::SoftImageTypeRegistered != 0) GameLib::DeleteSoftImageHandle(handle);
  handle = -1;
}

namespace {

// A buffer that took nothing from the screen yet: opaque black, as a
// buffer without alpha starts. A new graph's pixels are left as the memory
// or the device gives them, and they would differ between renderers.
void ClearScreenBuffer(std::int32_t buffer) { GameLib::FillGraphColor(buffer, 0, 0, 0, 255); }

// A screen buffer made anew, and cleared, at the window size cut down to a
// multiple of the pixel scale.
void RemakeScreenBuffer(std::int32_t& buffer) {
  GameLib::DeleteGraphHandle(buffer);
  buffer = 0;
  const int scale = PixelScale > 0 ? PixelScale : 1;
  buffer = GameLib::CreateEmptyGraph(g_Shell.windowWidth / scale * scale, g_Shell.windowHeight / scale * scale);
  ClearScreenBuffer(buffer);
}

// A buffer brought back after the graphics came back: made again when its
// graph went (its number was let go), then given the pixels it last took,
// or cleared again when it took none (a lost device may have lost them).
void RestoreScreenBuffer(std::int32_t& buffer, const OwnedSoftImage& kept) {
  const bool remade = buffer <= 0;
  if (remade) RemakeScreenBuffer(buffer);
  const GameLib::BASEIMAGE* pixels = kept.Pixels();
  if (pixels != nullptr) {
    GameLib::Graphics_TransferBaseImageAt(pixels, nullptr, 0, 0, buffer, 0);
  } else if (!remade) {
    ClearScreenBuffer(buffer);
  }
}

}  // namespace

void Game_RunState::CreateScreenBuffers(OwnedSoftImage* oldScreen) {
  GameLib::DeleteGraphHandle(screenBufferA);
  GameLib::DeleteGraphHandle(screenBufferB);
  screenBufferA = screenBufferB = 0;
  keptScreenA.Release();
  keptScreenB.Release();
  reservedCommonEvent = -1;
  RemakeScreenBuffer(screenBufferA);
  RemakeScreenBuffer(screenBufferB);
  if (oldScreen != nullptr && oldScreen->Pixels() != nullptr) {
    RestoreScreenBuffer(screenBufferA, *oldScreen);
    std::swap(oldScreen->handle, keptScreenA.handle);
  }
}

void Game_RunState::LetGoOfLostGraphs() {
  LetGoIfLost(screenBufferA, 0);
  LetGoIfLost(screenBufferB, 0);
  LetGoIfLost(loadedMask, 0);
  LetGoIfLost(maskInUse, -1);
}

void Game_RunState::RestoreGraphs() {
  RestoreScreenBuffer(screenBufferA, keptScreenA);
  RestoreScreenBuffer(screenBufferB, keptScreenB);
  if (capturePending != 0) heldScreenLost = 1;
  // The masks come anew from their files: a mask graph kept over the
  // restore need not hold its file's values any more (a rebuilt Direct3D 9
  // device brings graphs back by a road of its own), and a wipe drawn
  // through it would move its edge.
  const std::int32_t oldMask = maskInUse;
  SetTransitionMask(-2, 0, false);
  if (oldMask >= 1 && oldMask != loadedMask && (transitionRunning == 0 || crossFade != 0 || !maskInUseFile.empty())) {
    GameLib::DeleteGraphHandle(oldMask);
    maskInUse = -1;
  }
  BringBackRunningMask();
}

void Game_RunState::BringBackRunningMask() {
  if (transitionRunning == 0 || crossFade != 0 || maskInUse != -1 || maskInUseFile.empty()) return;
  maskInUse = maskInUseFile == transitionMaskFile ? loadedMask : GameLib::LoadBlendGraphFromFile(maskInUseFile.c_str());
}

void Game_RunState::CaptureScreenInto(ScreenBuffer which) {
  const bool old = which == ScreenBuffer::kOldScreen;
  const std::int32_t buffer = old ? screenBufferA : screenBufferB;
  int width = 0;
  int height = 0;
  if (GameLib::GetGraphSize(buffer, &width, &height) != 0) return;
  GameLib::CaptureDrawTargetToGraph(0, 0, width, height, buffer);
  (old ? keptScreenA : keptScreenB).TakeDrawTarget(width, height);
}

void Game_RunState::ReleaseGraphs() {
  GameLib::DeleteGraphHandle(screenBufferA);
  GameLib::DeleteGraphHandle(screenBufferB);
  screenBufferA = screenBufferB = 0;
  keptScreenA.Release();
  keptScreenB.Release();
  if (maskInUse != loadedMask && maskInUse >= 1) GameLib::DeleteGraphHandle(maskInUse);
  if (loadedMask >= 1) GameLib::DeleteGraphHandle(loadedMask);
  loadedMask = 0;
  maskInUse = -1;
}

void Game_RunState::ForgetGraphs() {
  screenBufferA = screenBufferB = 0;
  keptScreenA.Release();
  keptScreenB.Release();
  const bool drawingThroughLoaded = loadedMask >= 1 && maskInUse == loadedMask;
  loadedMask = 0;
  maskInUse = -1;
  if (!transitionMaskFile.empty()) loadedMask = GameLib::LoadBlendGraphFromFile(transitionMaskFile.c_str());
  if (drawingThroughLoaded) maskInUse = loadedMask;
  // A transition may draw through a mask other than the loaded one (a mask
  // chosen again while it ran); it goes on through that file's mask too.
  BringBackRunningMask();
}

void Game_RunState::ConfineMouse(std::int32_t request) {
  if (request != -1) confineRequested = request < 0 ? 0 : request > 1 ? 1 : request;
  if (IniSettings().windowModeFlag != 0 && confineRequested != 0 && confineEnabled != 0) {
    standin::POINT corner{0, 0};
    standin::ClientToScreen(GameLib::GetMainWindowHandle(), &corner);
    const double rate = GameLib::GetWindowZoomRate();
    const standin::RECT area{corner.x, corner.y, TruncateTo<int>(corner.x + rate * g_Shell.windowWidth),
                             TruncateTo<int>(corner.y + rate * g_Shell.windowHeight)};
    standin::ClipCursor(&area);
  } else {
    standin::ClipCursor(nullptr);
  }
}

void Game_RunState::SetTransitionMask(std::int32_t entry, std::int32_t frames, bool waitFlag) {
  if (loadedMask != maskInUse && loadedMask >= 1) GameLib::DeleteGraphHandle(loadedMask);
  loadedMask = 0;
  if (entry == -2) {
    if (!transitionMaskFile.empty()) loadedMask = GameLib::LoadBlendGraphFromFile(transitionMaskFile.c_str());
    return;
  }
  if (entry < 0) {
    transitionMaskFile.clear();
    crossFadeNext = 1;
  } else {
    // The mask is a file of the game's data; a name that leaves the game
    // folder loads nothing, any other name is read as it stands.
    const std::string name = SystemDatabase.GetCellString(kTransitionMaskType, entry, 0);
    transitionMaskFile.clear();
    if (ResolvesInsideGameFolder(g_Shell.dataFolderName + name)) {
      transitionMaskFile = g_Shell.basePath + name;
      loadedMask = GameLib::LoadBlendGraphFromFile(transitionMaskFile.c_str());
    }
    crossFadeNext = 0;
  }
  transitionFrames = frames;
  waitForTransition = waitFlag ? 1 : 0;
}

void Game_RunState::DrawTransition() {
  if (transitionRunning == 0) return;
  GameLib::SetDrawTintRGB(255, 255, 255);
  if (count >= 0 && total > 0) {
    if (crossFade != 0) {
      GameLib::SetBlendModeAndParam(1, count * 255 / total);
      GameLib::DrawGraphAt(0, 0, screenBufferA, 0);
    } else {
      GameLib::SetBlendModeAndParam(1, 255);
      GameLib::DrawGraphWithBlendGraph(0, 0, screenBufferA, 0, maskInUse, 255 - count * 255 / total, kMaskBorderRange);
    }
    return;
  }
  if (capturePending != 0) {
    capturePending = 0;
    CaptureScreenInto(ScreenBuffer::kOldScreen);
    noDraw = 0;
    transitionRunning = 1;
    transitionCount = count = total;
    return;
  }
  transitionRunning = 0;
  crossFade = -1;
  if (maskInUse != loadedMask) {
    GameLib::DeleteGraphHandle(maskInUse);
    maskInUse = -1;
  }
}

namespace {

Game_RunState* g_ExistingRunState = nullptr;

// Keeps the run state and tells whether it exists: made at first use (its
// defaults read the basic settings), gone once static destruction reaches it.
struct RunStateHolder {
  Game_RunState state;
  RunStateHolder() { g_ExistingRunState = &state; }
  ~RunStateHolder() { g_ExistingRunState = nullptr; }
};

}  // namespace

Game_RunState& RunState() {
  static RunStateHolder holder;
  return holder.state;
}

Game_RunState* ExistingRunState() { return g_ExistingRunState; }

void RunState_ResetForTests() {
  // Assigning a fresh record leaves the kept screens in place.
  RunState().keptScreenA.Release();
  RunState().keptScreenB.Release();
  RunState() = Game_RunState();
  RunState().mode = kGameModeRunning;
}

}  // namespace GameRuntime
