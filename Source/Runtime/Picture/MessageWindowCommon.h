// What the message window and the choice window share: the rows of their
// images, the cursor animation pace, the blend modes they draw with, and
// the per-frame reveal and key tests both run on their text boxes.
#pragma once

#include <cstdint>

#include "Runtime/Picture/TextBox.h"

namespace GameRuntime {

// System database type holding the window images (pause cursor, choice
// frame, choice cursor).
inline constexpr std::int32_t kWindowImagesType = 10;
// Frames of the game each cursor image frame stays up.
inline constexpr std::int32_t kCursorFrameTicks = 5;
// Engine value that lets mouse clicks act on messages and choices (1).
inline constexpr std::int32_t kWindowMouseInputValue = 73;
// The library's blend modes used by the windows.
inline constexpr int kBlendNone = 0;
inline constexpr int kBlendAlpha = 1;
// The reveal never runs past this many units, however long it is left.
inline constexpr double kRevealLimit = 50000000.0;

// Screen pixels per game pixel, at least 1.
std::int32_t WindowMagnification();

// The screen in device pixels: the window's client size once the start-up
// has chosen it, else the game screen times the magnification.
std::int32_t DeviceScreenWidth();
std::int32_t DeviceScreenHeight();

// One frame of revealing: the previous count kept, the count advanced by the
// box's speed unless a key wait or a frame wait holds it, and a running
// frame wait counted down by the frames this update stands for.
void AdvanceReveal(Game_TextBox& box);

// True while whole revealed units and uncounted bytes do not yet cover the
// working text.
bool StillRevealing(const Game_TextBox& box);

// Confirm or cancel pressed this frame, or a left click when the game lets
// the mouse act on the windows.
bool WindowDismissPressed();

}  // namespace GameRuntime
