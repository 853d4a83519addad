// The scene: what the map screen shows and the frame loop that runs it.
// Each pass of the loop waits for its time slot, shows the frame drawn by
// the pass before, reads the input and runs one frame: first a transfer
// still owed and what a restart or a loaded save left to redo, then every
// game object's update in a fixed order, and the drawing of the whole
// screen back to front when the pacing lets this pass draw.
//
// The map is drawn back to front: the tile layers under every character,
// then the tile rows interleaved with the characters standing in them, then
// the tiles over every character. Game_MapDrawOrder sorts the characters
// into buckets by the screen y of their feet and yields them with the tile
// rows in between.
//
// The panorama is drawn first, behind everything of the map; the fog
// last, over it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Runtime/Map/CharacterSprite.h"
#include "Runtime/Map/MapRenderer.h"
#include "Runtime/Picture/ChoiceWindow.h"
#include "Runtime/Picture/MessageWindow.h"
#include "Runtime/Shell/Parallax.h"
#include "Runtime/Shell/FrameTiming.h"

namespace GameRuntime {

// 1 only while the map updates during the reload after a load: the map's
// events then keep the graphics that the save gave them.
extern std::uint8_t AfterReloadUpdate;

// The map's figures sorted for drawing, with the tile rows between them.
// A figure's code is its event index (>= 0), -10 for the leader or
// -11 - j for follower j; Next hands out those codes, -1000 - r when tile
// row r is due and -1 once everything has been handed out.
class Game_MapDrawOrder {
 public:
  static constexpr std::int32_t kLeaderCode = -10;
  static constexpr std::int32_t kFirstFollowerCode = -11;
  static constexpr std::int32_t kEndCode = -1;
  static constexpr std::int32_t kRowCodeBase = -1000;

  // Pixels of screen y per bucket for the map's chip size.
  static std::int32_t PixelsPerBucket(std::int32_t tile);

  // Sorts the current map's events and the party into the three lists and
  // rewinds the cursor.
  void Build();
  // The next code; y0 is the view's top row in map pixels.
  std::int32_t Next(std::int32_t y0);

  // Lists: 0 under every tile row, 1 among the tile rows, 2 over them;
  // each a vector of buckets of codes.
  std::vector<std::vector<std::int32_t>> lists[3];
  std::int32_t cursorList = 0;
  std::int32_t cursorBucket = 0;
  std::int32_t cursorItem = 0;
  std::int32_t pixelsPerBucket = 4;
  std::int32_t bucketOffset = 0;
};

class Game_Scene;
// The scene the game runs in, null while none is built.
Game_Scene* SceneInPlay();

class Game_Scene {
 public:
  Game_Scene();
  ~Game_Scene();
  Game_Scene(const Game_Scene&) = delete;
  Game_Scene& operator=(const Game_Scene&) = delete;

  // Mode 0: nothing to do.
  void IdleModeHandler();
  // Mode 1: the frame loop.
  void RunGameMode();
  // Runs frames until the game mode leaves 1 or the program is to end.
  void RunFrameLoop();
  // The loop's start: fresh pacing, the sprites rebuilt, the pad's hat
  // checked for being trusted.
  void BeginFrameLoop();
  // One pass of the loop; false when the loop ends.
  bool RunFramePass();
  // One frame: update, then drawing when the pacing chose this pass.
  void RunFrame();
  // Carries out the pending transfer of the party to a map position.
  void ProcessMapTransfer();
  // The images of the message and choice windows and the mask screen, at
  // the start of every outer pass.
  void ReloadWindowImages();
  // The sprites of the party and the map's events made anew and drawn
  // once, and a fresh map renderer.
  void ResetSprites();
  // What a restart or a load reads again of the screen's images: the
  // graphic cache is let go, the sprites, the map renderer and the
  // windows' images are made anew (each image a load misses is reported
  // again), and the windows start closed.
  void ReadImagesAnew();
  // The map with its layers, characters and pictures.
  void DrawMap();
  // Empties the draw order, the sprites and the map renderer, and unbinds
  // the live characters from the sprites that go.
  void ReleaseMapMembers();

  using ModeHandler = void (Game_Scene::*)();
  ModeHandler modeTable[2];

  Game_FrameTiming& frameTiming;
  // The pacing's clocks and waits: the library's unless replaced.
  Game_FrameClock* clock;

  // What the map screen draws. Sprites point at their characters, and the
  // characters back at them, so the vectors are only ever refilled whole.
  Game_CharacterSprite playerSprite;
  std::vector<Game_CharacterSprite> followerSprites;
  Game_MapRenderer mapRenderer;
  Game_ParallaxLayer panorama{Game_ParallaxLayer::Kind::Panorama};
  Game_ParallaxLayer fog{Game_ParallaxLayer::Kind::Fog};
  std::vector<Game_CharacterSprite> eventSprites;
  Game_MapDrawOrder drawOrder;

  // The scene's two windows: the choice window updates before and draws
  // after the message window.
  Game_MessageWindow messageWindow;
  Game_ChoiceWindow choiceWindow;

  // Called with the name of every step of the frame as it runs, when set;
  // lets debug tools and tests follow the frame's order.
  std::function<void(const char*)> stepObserver;
  // Called with every code the map's draw order yields while the map is
  // drawn, when set.
  std::function<void(std::int32_t)> drawOrderObserver;

 private:
  void Step(const char* name);
  // The reload after a restart or a load.
  void RunReloadWork();
  void ResumeSounds();
  // The two orders of the update; false when the frame stops after the
  // interpreters.
  bool UpdateObjects();
  void RunParallelCommonEvents();
  void StepTransitionCounts();
  void DrawFrame();
  // While a prepared transition holds the screen and the graphics came
  // back: the held screen, captured in buffer A, goes up again and is
  // shown at once (the frame counts as not drawn).
  void DrawHeldScreenAgain();
  void DrawTail();
  void ResetWindows();
  // The open keyboard text inputs of the main interpreter and of every
  // parallel one (map events', then parallel common events').
  void DrawTextInputs();
};

}  // namespace GameRuntime
