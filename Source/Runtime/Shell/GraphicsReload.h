// Bringing the game's own graphics back: after a change of screen mode
// (the library may have dropped every graph; focus coming back to a lost
// full screen takes the same road) every image is loaded anew, after a lost
// graphics device the graphs are refilled in place. Either way the game
// goes on exactly where it stood: no piece of its state changes (open
// windows, a prepared or running transition, the still in place of the
// map, a reserved common event, pictures and their effects), and every
// graph comes back showing what it showed, images from their files and
// the screen buffers from the pixels they kept. Only a new run (the
// start-up, the return to the title, a load) starts the state afresh.
// Every holder of the runtime's handle list (HandleOwners.h) takes its
// part in the list's order: the window images, the graphic cache, the
// icons, the pictures, the screen buffers and the transition mask, the
// filter's work screen; the next frame reloads the map's tileset images.
#pragma once

#include <cstdint>

namespace GameRuntime {

// `flag` 1 after a screen-mode change, 0 after a lost device.
void ReloadGameGraphics(std::int32_t flag);
// The reload after a screen-mode change (flag 1).
void ReloadGraphicsResources();
// Deletes every graph of the library, the graphic cache's first, and lets
// every other holder of a graph handle forget its handles without deleting
// them: new graphs reuse the freed slots, so a stale handle may name one of
// them.
void DeleteAllGameGraphs();
// How many reloads ran. For tests.
std::int32_t GraphicsReloadCount();
// The count back to 0. For tests.
void GraphicsReload_ResetForTests();

}  // namespace GameRuntime
