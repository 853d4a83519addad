// Everything a played game leaves in the library and the runtime, cleared so
// that the next play in the same process starts as a fresh program would.
// The end-to-end replay and the demo benchmark both play the game twice or
// more in one process.
#pragma once

#include "DxArchive_Stream.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxModel.h"
#include "DxSystem.h"
#include "Runtime/Catalog/MessageCatalog.h"
#include "Runtime/Data/BasicSettings.h"
#include "Runtime/Data/CommonEvent.h"
#include "Runtime/Data/Database.h"
#include "Runtime/Map/GameMap.h"
#include "Runtime/Map/SystemState.h"
#include "Runtime/Picture/FontCache.h"
#include "Runtime/Picture/GraphicCache.h"
#include "Runtime/Picture/ScreenMask.h"
#include "Runtime/Shell/FrameCounters.h"
#include "Runtime/Shell/FrameTiming.h"
#include "Runtime/Shell/FunctionKeys.h"
#include "Runtime/Shell/IniSettings.h"
#include "Runtime/Shell/MessageLanguage.h"
#include "Runtime/Shell/MidiPlayer.h"
#include "Runtime/Shell/ReplayState.h"
#include "standin/user32.h"

namespace testsupport {

inline void ResetWholeGame() {
  using namespace GameRuntime;
  GameLib::LibraryStartup_ResetForTests();
  GameLib::MV1_ResetCoreState();
  GameLib::Graphics_ResetForTests();
  GameLib::ArchiveTable_ResetForTests();
  GameLib::StreamFunctionTable_ResetForTests();
  standin::ResetUser32State();
  GraphicCache_ResetForTests();
  FontCache_ResetForTests();
  ScreenMask_ResetForTests();
  BasicSettings_ResetForTests();
  CommonEvents_ResetForTests();
  Databases_ResetForTests();
  GameMap_ResetForTests();
  FrameTiming_ResetForTests();
  // The frame-rate counts and the window title's count of frames drawn
  // in the last second start over, as a fresh program's do.
  FrameCounters_ResetForTests();
  FunctionKeys_ResetForTests();
  IniSettings_ResetForTests();
  SystemState_ResetForTests();
  MidiPlayer_ResetForTests();
  ReplayState_ResetForTests();
  MessageLanguage_Reset();
  MessageCatalog_Reset();
}

}  // namespace testsupport
