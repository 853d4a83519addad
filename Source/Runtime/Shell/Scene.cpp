#include "Runtime/Shell/Scene.h"

#include <algorithm>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxInput.h"
#include "DxMask.h"
#include "DxWindow.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Data/DebugWindow.h"
#include "Runtime/Event/Interpreter.h"
#include "Runtime/Event/Precompiler.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/PicturePasses.h"
#include "Runtime/Picture/PictureSource.h"
#include "Runtime/Shell/CommonEventNames.h"
#include "Runtime/Shell/Downloader.h"
#include "Runtime/Shell/ErrorReport.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/GameInput.h"
#include "Runtime/Shell/GameMain.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/ReplayState.h"
#include "Runtime/Shell/SaveCache.h"
#include "Runtime/Shell/SoundManager.h"
#include "Runtime/Shell/SoundResume.h"

namespace GameRuntime {

namespace {

// Data of this version and below runs the interpreters before the party's
// movement; newer data moves the party first.
constexpr std::int32_t kLastVersionOfFirstOrder = 230;
constexpr std::int32_t kFrameCounterWrap = 10000000;
// The lowest a transition count falls to.
constexpr std::int32_t kTransitionCountFloor = -10;

std::int32_t Magnification() { return PixelScale > 0 ? PixelScale : 1; }

// The tone's darkening goes into the draw tint; brightening is drawn on
// top by the tone box.
void ApplyToneTint(const Game_SystemState& state) {
  std::int32_t tint[3];
  if (ScreenToneTint(state, tint)) GameLib::SetDrawTintRGB(tint[0], tint[1], tint[2]);
}

// One axis of the scroll that centres the view on a party position (half
// tiles), in quarter pixels; a map that does not loop keeps its edge on
// screen.
std::int32_t CentredScroll(std::int32_t position, std::int32_t view, std::int32_t offset, std::int32_t tile,
                           std::int32_t mapTiles, bool loops) {
  const std::int32_t scroll = (2 * position + 2) * tile - (2 * view + 4 * offset);
  if (loops) return scroll;
  return std::max(0, std::min(scroll, (mapTiles * tile - view) * 4));
}

}  // namespace

std::uint8_t AfterReloadUpdate = 0;

namespace {
Game_Scene* g_SceneInPlay = nullptr;
}  // namespace

Game_Scene* SceneInPlay() { return g_SceneInPlay; }

Game_Scene::Game_Scene() : modeTable{&Game_Scene::IdleModeHandler, &Game_Scene::RunGameMode},
                           frameTiming(FrameTiming()), clock(&LibraryFrameClock()) {
  drawOrder.pixelsPerBucket = Game_MapDrawOrder::PixelsPerBucket(MapChipSize());
  ResetSprites();
  g_SceneInPlay = this;
}

Game_Scene::~Game_Scene() {
  if (g_SceneInPlay == this) g_SceneInPlay = nullptr;
  if (PanoramaLayer() == &panorama) SetParallaxLayers(nullptr, nullptr);
  ReleaseMapMembers();
}

void Game_Scene::ReleaseMapMembers() {
  // The live characters outlive the scene and must not keep pointing at its
  // sprites. They are found through the party and the map, not through the
  // sprites: the characters a sprite was made for may have been replaced
  // since.
  auto owned = [this](const Game_CharacterSprite* sprite) {
    if (sprite == &playerSprite) return true;
    for (const std::vector<Game_CharacterSprite>* list : {&followerSprites, &eventSprites})
      for (const Game_CharacterSprite& own : *list)
        if (sprite == &own) return true;
    return false;
  };
  auto unbind = [&owned](Game_Character& character) {
    if (character.sprite != nullptr && owned(character.sprite)) character.sprite = nullptr;
  };
  Game_Player& party = GameParty();
  unbind(party);
  for (Game_Character& follower : party.followers) unbind(follower);
  for (Game_Character& event : CurrentMap().events) unbind(event);

  for (auto& list : drawOrder.lists) list.clear();
  eventSprites.clear();
  mapRenderer = Game_MapRenderer();
  followerSprites.clear();
  playerSprite = Game_CharacterSprite(nullptr);
}

void Game_Scene::Step(const char* name) {
  if (stepObserver) stepObserver(name);
}

void Game_Scene::IdleModeHandler() {}

void Game_Scene::RunGameMode() { RunFrameLoop(); }

void Game_Scene::RunFrameLoop() {
  BeginFrameLoop();
  while (RunFramePass()) {
  }
}

void Game_Scene::BeginFrameLoop() {
  frameTiming.BeginPacing(*clock);
  ResetSprites();
  clock->PumpMessages();
  Game_InputState& input = InputState();
  input.hatTrusted = 1;
  clock->PumpMessages();
  // A hat that reads pressed while nobody touches the pad is not trusted.
  GameLib::PadJoystickState pad{};
  if (GameLib::GetPadDirectInputState(1, &pad) == 0 && pad.POV[0] != 0xFFFFFFFFu) input.hatTrusted = 0;
}

bool Game_Scene::RunFramePass() {
  Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();
  if (clock->PumpMessages() != 0) return false;
  frameTiming.PaceFrame(*clock, state.speedFactor, state.values[kEvMeasuredRate], run.waitBalance);
  if (frameTiming.drawn != 0) GameLib::PresentFrame();
  Step("UpdateInput");
  Game_InputState::Update();
  if (ReplayPlayingFlag != 0 && ReplayEndedFlag != 0) {
    ReplayPlayingFlag = 0;
    ReplayEndedFlag = 0;
    run.mode = 0;
    ResetWindows();
    return false;
  }
  std::copy_backward(run.updateTimes, run.updateTimes + 4, run.updateTimes + 5);
  run.updateTimes[0] = clock->Microseconds();
  RunFrame();
  if (run.mode == -1) return false;
  Step("HandleFunctionKeys");
  HandleFunctionKeys(*clock);
  UpdateFrameCountersAt(true, clock->Milliseconds());
  if (run.mode != 1) {
    ResetWindows();
    Step("StopSounds");
    MidiPlayer_EnsureInstance();
    MidiPlayer_Stop(0);
    SoundManager().StopSoundEffects(0);
    SoundManager().PurgeCache(true);
    return false;
  }
  // While a replay plays, the keys held on the devices (not the replayed
  // ones) speed it up or end it.
  const Game_InputState& input = InputState();
  const bool replaying = ReplayPlayingFlag != 0;
  frameTiming.ChooseBudget(replaying, input.rawConfirm != 0, input.rawSub != 0);
  if (replaying && input.rawCancel != 0) ReplayEndedFlag = 1;
  return true;
}

void Game_Scene::ResetWindows() {
  Step("ResetWindows");
  choiceWindow.Reset();
  messageWindow.Reset();
}

void Game_Scene::ReloadWindowImages() {
  Step("ReloadWindowImages");
  messageWindow.LoadImages();
  choiceWindow.LoadImages();
  GameLib::SetupMaskScreen();
  GameLib::EnableMaskScreen(0);
}

void Game_Scene::ResetSprites() {
  Step("ResetSprites");
  Game_Player& party = GameParty();
  playerSprite = Game_CharacterSprite(&party);
  playerSprite.Draw();
  party.overlaysChanged = 1;

  constexpr std::size_t kFollowerSlots = 5;
  followerSprites.resize(kFollowerSlots);
  for (std::size_t j = 0; j < kFollowerSlots; ++j) {
    Game_Character* follower = party.Member(static_cast<std::int32_t>(j) + 1);
    followerSprites[j] = Game_CharacterSprite(follower);
    followerSprites[j].Draw();
    if (follower != nullptr) follower->overlaysChanged = 1;
  }

  std::vector<Game_Event>& events = CurrentMap().events;
  eventSprites.clear();
  eventSprites.reserve(events.size());
  for (Game_Event& event : events) eventSprites.emplace_back(&event);
  for (Game_CharacterSprite& sprite : eventSprites) sprite.Draw();

  mapRenderer = Game_MapRenderer();
  panorama.ResetToStart();
  fog.ResetToStart();
  LiveSystemState().fogExtra = 0;
  SetParallaxLayers(&panorama, &fog);
}

void Game_Scene::DrawMap() {
  Step("DrawMap");
  Game_Map& map = CurrentMap();
  const Game_SystemState& state = LiveSystemState();
  const bool floatDrawing = state.values[kEvFloatDrawing] == 1;
  ApplyToneTint(state);
  panorama.DrawPanorama();
  // The pictures under the map; the band's pass also switches the screen
  // mask off for the map when it is in use.
  DrawPictures(kPictureLayerUnderTiles);

  ApplyToneTint(state);
  if (floatDrawing) GameLib::SetDrawFilterMode(2);
  MapRendererWindowMarker() = kNoLayerValue;
  mapRenderer.DrawLayers(0, -1);
  GameLib::SetDrawFilterMode(g_Shell.screenFilter);
  Step("DrawMapPictures");
  DrawPictures(kPictureLayerMap);
  GameLib::SetDrawFilterMode(0);
  if (floatDrawing) GameLib::SetDrawFilterMode(1);

  ApplyToneTint(state);
  drawOrder.Build();
  std::int32_t tint[3] = {255, 255, 255};
  ScreenToneTint(state, tint);

  const std::int32_t tile = MapChipSize();
  const std::int32_t mapPixelHeight = map.height * tile;
  std::int32_t y0 = 0;
  if (mapPixelHeight > 0) {
    y0 = ScrollPixel(map.scrollY) % mapPixelHeight;
    const std::int32_t imageMode = state.values[kEvTileImageMode];
    if (imageMode == 0) {
      while (y0 < 0) y0 += mapPixelHeight;
    } else if (imageMode == 1) {
      const double limit = (map.height - static_cast<double>(g_Shell.windowHeight) / tile) * tile;
      while (y0 > limit) y0 -= mapPixelHeight;
    }
  }

  for (;;) {
    GameLib::SetDrawTintRGB(tint[0], tint[1], tint[2]);
    const std::int32_t code = drawOrder.Next(y0);
    if (drawOrderObserver) drawOrderObserver(code);
    if (code == Game_MapDrawOrder::kEndCode) break;
    if (code >= 0) {
      if (static_cast<std::size_t>(code) < eventSprites.size()) eventSprites[static_cast<std::size_t>(code)].Draw();
    } else if (code == Game_MapDrawOrder::kLeaderCode) {
      playerSprite.Draw();
    } else if (code <= Game_MapDrawOrder::kFirstFollowerCode && code >= Game_MapDrawOrder::kFirstFollowerCode - 4) {
      const std::size_t j = static_cast<std::size_t>(Game_MapDrawOrder::kFirstFollowerCode - code);
      if (j < followerSprites.size()) followerSprites[j].Draw();
    } else if (code <= -20) {
      mapRenderer.DrawLayers(1, Game_MapDrawOrder::kRowCodeBase - code);
    }
  }
  mapRenderer.DrawLayers(2, -1);
  fog.DrawFog();
}

void Game_Scene::RunFrame() {
  Game_Map& map = CurrentMap();
  Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();
  // A save taken before the game's first arrival holds no map. Its load is
  // applied first, and the arrival then comes as it would have without the
  // load: its update of the map and its events whole (the load's replaced
  // state is over), and the map's music started by it, not brought in
  // again as music the save held.
  if (map.mapId == -1 && run.reloadPending != 0 && run.reloadAfterLoad != 0) RunReloadWork();
  if (map.mapId == -1) {
    ProcessMapTransfer();
    if (run.mode == -1) return;
  }
  if (run.reloadPending != 0) RunReloadWork();

  state.values[kEvFrameCounter] = (state.values[kEvFrameCounter] + 1) % kFrameCounterWrap;
  if (run.mapGraphicsReload != 0) {
    run.mapGraphicsReload = 0;
    Step("LoadTileset");
    mapRenderer.LoadTileset();
    if (state.values[kEvTileImageMode] == 1) {
      Step("LoadTilesetImages");
      mapRenderer.LoadTilesetImages();
    }
  }

  const bool completed = UpdateObjects();
  if (completed) {
    // Saves changed by slot writes this frame go to their files.
    Step("FlushSaves");
    SaveCache().FlushDirty();
  }
  // A frame that stops after the interpreters records its duration too:
  // the title status reads these records as update times.
  run.updateTimes[0] = clock->Microseconds() - run.updateTimes[0];
  if (!completed) return;
  // The ground moves by the same whole pixels as the figures standing on
  // it, below 0 as above.
  mapRenderer.scrollX = ScrollPixel(map.scrollX);
  mapRenderer.scrollY = ScrollPixel(map.scrollY);
  if (run.chipReload != 0) {
    Step("LoadChipImages");
    for (Game_CharacterSprite& sprite : eventSprites) sprite.LoadChipImages();
  }

  frameTiming.drawn = 0;
  if (run.capturePending != 0) {
    // The screen is held for a prepared transition; when the graphics came
    // back meanwhile, the screen lost what it held and shows the captured
    // old screen again.
    if (run.heldScreenLost != 0 && frameTiming.drawFlag != 0) DrawHeldScreenAgain();
    return;
  }
  run.heldScreenLost = 0;
  if (frameTiming.drawFlag == 0) return;
  DrawFrame();
}

void Game_Scene::DrawHeldScreenAgain() {
  Game_RunState& run = RunState();
  run.heldScreenLost = 0;
  Step("DrawHeldScreenAgain");
  GameLib::SetDrawTintRGB(255, 255, 255);
  GameLib::SetBlendModeAndParam(0, 255);
  GameLib::DrawGraphAt(0, 0, run.screenBufferA, 0);
  // Shown at once rather than as the frame's drawing: the held frames are
  // not drawn, and one counted as drawn would be paced as drawn frames are
  // and counted among them, so that the game's clock, and the music on
  // it, would run on differently for a restore the player never sees.
  GameLib::PresentFrame();
}

void Game_Scene::ReadImagesAnew() {
  choiceWindow.Reset();
  ReleaseGraphicCache();
  // The fog's divisor came with a loaded save (a fresh game has 0): the
  // layers start anew, but the fog follows the map as it did when saved.
  Game_SystemState& state = LiveSystemState();
  const std::int32_t fogDivisor = state.fogExtra;
  ResetSprites();
  state.fogExtra = fogDivisor;
  choiceWindow.LoadImages();
  messageWindow.Reset();
  messageWindow.LoadImages();
}

void Game_Scene::RunReloadWork() {
  Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();
  run.textInput = 0;
  state.textInputMarker = -1;
  // The windows start closed on their images loaded anew, and the cached
  // graphics of the game before the restart or load are let go. A report
  // raised before the reload flag is down would be dropped (a window image
  // or a figure's chip gone since the save, an image the databases read
  // again now name): it is held and shown once the loaded game runs.
  Step("ReloadWindows");
  HoldErrorReports(true);
  ReadImagesAnew();
  HoldErrorReports(false);
  run.reloadPending = 0;
  StateReplacedFlag = false;
  ShowHeldErrorReports();
  ResumeSounds();
  VariableDatabase.userDb = &UserDatabase;
  VariableDatabase.variableDb = &VariableDatabase;
  VariableDatabase.systemDb = &SystemDatabase;
  // The common events are read from their file again and prepared for the
  // rebuilt store; an emptied list first gets its entry 0 back. The name
  // index follows the list just read, so that no name points past it.
  Step("LoadCommonEvents");
  if (CommonEventList().empty()) CommonEventList().assign(1, CommonEvent());
  LoadCommonEvents();
  RefillCommonEventNames();
  PrecompileCommonEvents();
  // Without a map yet the arrival reads the layers with the rest of it.
  if (run.tileLayerReload != 0 && CurrentMap().mapId != -1) {
    Step("ReloadTileLayers");
    CurrentMap().ReloadTileLayers(CurrentMap().mapId);
  }
  state.mainInterpreter.Start(true);
  AfterReloadUpdate = 1;
  Step("MapUpdate");
  if (run.reloadAfterLoad != 0) {
    // A loaded map stands as it stood when it was saved, after its update
    // of that frame: its pages are chosen again (the loaded graphics kept),
    // but its events do not move, count or run a second time before this
    // frame's own update.
    run.reloadAfterLoad = 0;
    if (CurrentMap().pageRefresh != 0) CurrentMap().RefreshEventPages();
  } else {
    CurrentMap().Update();
  }
  AfterReloadUpdate = 0;
  if (run.clearScreenRequest != 0) {
    Step("ClearScreen");
    GameLib::ClearDrawTarget();
    GameLib::PresentFrame();
    run.clearScreenRequest = 0;
  }
}

void Game_Scene::ResumeSounds() {
  Step("ResumeSounds");
  ResumeSavedMusic();
}

bool Game_Scene::UpdateObjects() {
  Game_Map& map = CurrentMap();
  Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();
  const bool partyFirst = GameBasicSettings().CompatibilityVersion() > kLastVersionOfFirstOrder;
  auto stopped = [&run]() { return StateReplacedFlag || run.reloadPending != 0 || run.mode == -1; };
  auto tail = [&]() {
    if (run.transferPending != 0) ProcessMapTransfer();
    Step("UpdateWindows");
    choiceWindow.Update();
    messageWindow.Update();
    Step("UpdatePictures");
    UpdatePictures();
    Step("UpdateSound");
    SoundManager().Update();
    StepTransitionCounts();
    if (GameLib::GetWindowActiveFlag() != 0) {
      Step("ConfineMouse");
      run.ConfineMouse(-1);
    }
    Step("UpdateEffects");
    state.UpdateEffects();
  };
  Step("MapUpdate");
  map.Update();
  if (partyFirst) {
    Step("PlayerMove");
    GameParty().Update(0, 1);
    Step("ScrollParallax");
    panorama.ScrollPanorama();
    fog.ScrollFog();
    Step("PollDownload");
    Downloader().Poll();
  }
  Step("MainInterpreter");
  state.mainInterpreter.Run();
  RunParallelCommonEvents();
  if (stopped()) return false;
  Step(partyFirst ? "PlayerInput" : "PlayerMoveAndInput");
  GameParty().Update(1, partyFirst ? 0 : 1);
  tail();
  if (!partyFirst) {
    Step("ScrollParallax");
    panorama.ScrollPanorama();
    fog.ScrollFog();
    Step("PollDownload");
    Downloader().Poll();
  }
  return true;
}

void Game_Scene::RunParallelCommonEvents() {
  Step("ParallelCommonEvents");
  std::vector<ParallelCommonRunner>& runners = CurrentMap().runners;
  // A runner may end the list's growth or shrink it: its length is read
  // again after each one.
  for (std::size_t i = 0; i < runners.size(); ++i) RunParallelCommon(runners[i]);
}

void Game_Scene::StepTransitionCounts() {
  Game_RunState& run = RunState();
  const std::int32_t n = frameTiming.framesPerUpdate;
  run.transitionCount = std::max(kTransitionCountFloor, run.transitionCount - n);
  // The running transition's own count, which its drawing reads, runs one
  // update's frames below the transition count.
  run.count = std::max(kTransitionCountFloor, run.transitionCount - n);
}

void Game_Scene::DrawFrame() {
  Game_RunState& run = RunState();
  Game_SystemState& state = LiveSystemState();
  frameTiming.drawn = 1;
  const std::uint64_t drawStart = clock->Microseconds();
  Step("FilterBegin");
  state.ApplyScreenFilter(0);
  GameLib::ClearDrawTargetRect(nullptr);
  frameTiming.drawAccumulator = 0.0f;
  GameLib::SetDrawFilterMode(0);
  if (run.captureRequest != 0) {
    Step("DrawTransition");
    run.DrawTransition();
  } else {
    ApplyToneTint(state);
    if (state.mapDisplay != 0) {
      DrawMap();
    } else {
      GameLib::SetBlendModeAndParam(0, 255);
      Step("DrawHeldScreen");
      GameLib::DrawGraphAt(0, 0, run.screenBufferB, 0);
    }
    Step("ApplyScreenTone");
    state.ApplyScreenTone(true, false);
    GameLib::SetDrawTintRGB(255, 255, 255);
    GameLib::SetDrawFilterMode(g_Shell.screenFilter);
    // An invisible one-pixel add settles the draw state before the pictures.
    GameLib::SetBlendModeAndParam(2, 255);
    GameLib::DrawRect(0, 0, 1, 1, 0, 1);
    GameLib::SetBlendModeAndParam(0, 255);
    Step("FilterMapLayer");
    state.ApplyScreenFilter(1);
    if (state.CaptureScreen(1) == 1) LoadPictureGraphic(kMapCaptureName);
    Step("DrawPicturesBelow");
    DrawPictures(kPictureLayerBelowWindows);
    GameLib::SetDrawTintRGB(255, 255, 255);
    Step("DrawWindows");
    messageWindow.Draw();
    choiceWindow.Draw();
    Step("DrawPicturesAbove");
    DrawPictures(kPictureLayerAboveWindows);
    GameLib::SetDrawFilterMode(0);
    if (state.flashCount > 0) {
      Step("DrawFlash");
      const std::int32_t duration = state.flashDuration != 0 ? state.flashDuration : 1;
      GameLib::SetBlendModeAndParam(1, state.flashCount * 255 / duration);
      GameLib::SetDrawTintRGB(255, 255, 255);
      auto clamp = [](std::int16_t value) { return std::max(0, std::min<std::int32_t>(value, 255)); };
      GameLib::DrawRect(0, 0, g_Shell.windowWidth, g_Shell.windowHeight,
                        static_cast<int>(GameLib::MakeScreenColor(clamp(state.flashColor[0]), clamp(state.flashColor[1]),
                                                                  clamp(state.flashColor[2]))),
                        1);
    }
    Step("DrawTransition");
    run.DrawTransition();
    Step("DrawTextInput");
    DrawTextInputs();
  }
  DrawTail();
  run.drawTime = clock->Microseconds() - drawStart;
}

void Game_Scene::DrawTextInputs() {
  LiveSystemState().mainInterpreter.DrawTextInput();
  for (Game_Event& event : CurrentMap().events) {
    for (Game_Interpreter& interpreter : event.interpreters) interpreter.DrawTextInput();
  }
  for (ParallelCommonRunner& runner : CurrentMap().runners) {
    for (Game_Interpreter& interpreter : runner.interpreters) interpreter.DrawTextInput();
  }
}

void Game_Scene::DrawTail() {
  Game_RunState& run = RunState();
  Step("DrawTail");
  UpdateWindowTitleStatus(*clock);
  LiveSystemState().ApplyScreenFilter(2);
  if (DebugText().windowOpen != 0) DebugText().changed = true;
  if (DebugText().changed) DebugWindow_Refresh();
  run.chipReload = 0;
}

void Game_Scene::ProcessMapTransfer() {
  Game_Map& map = CurrentMap();
  Game_RunState& run = RunState();
  const Game_SystemState& state = LiveSystemState();
  run.transferPending = 0;
  bool changed = false;
  if (map.mapId != run.transferMapId) {
    Step("LoadMap");
    SoundManager().PurgeCache(false);
    map.Setup(run.transferMapId);
    if (run.mode == -1) return;
    map.PlayMapBgm();
    changed = true;
  }
  // Half-tile units; a place off the map is reported and pulled onto it.
  Game_Character& leader = GameParty();
  Step("PlaceLeader");
  leader.PlaceAt(run.transferX, run.transferY, 1);

  const std::int32_t tile = MapChipSize();
  const std::int32_t viewWidth = g_Shell.windowWidth / Magnification();
  const std::int32_t viewHeight = g_Shell.windowHeight / Magnification();
  map.scrollX = CentredScroll(run.transferX, viewWidth, state.values[kEvViewOffsetX], tile, map.width, map.loopX);
  map.scrollY = CentredScroll(run.transferY, viewHeight, state.values[kEvViewOffsetY], tile, map.height, map.loopY);

  // The leader arrives standing, with no turn of an event to undo.
  if (leader.walkAnimation || leader.stepAnimation) leader.pattern = leader.standPattern;
  leader.directionBeforeEvent = 0;
  leader.animAccumulator = 0.0;
  leader.appliedOption = -1;
  map.pageRefresh = 1;
  Step("MapUpdate");
  map.Update();
  if (changed) {
    Step("ReleaseGraphicCache");
    ReleaseGraphicCache();
    ResetSprites();
  }
  Step("GatherFollowers");
  GameParty().GatherFollowers();
}

}  // namespace GameRuntime
