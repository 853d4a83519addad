// Mask screens and Mask handles. The mask screen holds one byte per pixel
// of the draw target; 0 lets a draw through at that pixel, anything else
// keeps the pixel as it was. With the mask on, a draw call first paints a
// separate surface (inside the mask bracket), and closing the bracket copies
// to the target just the painted pixels whose mask byte is 0. A Mask handle
// (type 7) keeps a byte image read from a picture file; it is merged into
// the mask screen by AND, by OR or by overwriting. On a device the back end
// keeps a copy of the mask of its own through its mask operations.
#pragma once

#include <cstdint>

#include "DxHandle.h"
#include "DxMemImg.h"
#include "standin/types.h"

namespace GameLib {

struct MaskScreenStateRecord {
  std::int32_t ready = 0;   // the module is started; every operation refuses without it
  std::int32_t width = 0;   // buffer size; grows with larger targets, never shrinks
  std::int32_t height = 0;
  std::int32_t pitch = 0;   // width rounded up to a multiple of 4
  std::uint8_t* buffer = nullptr;  // pitch x height mask values, rows top down
  std::int32_t screenExists = 0;   // a mask screen has been set up
  std::int32_t userSwitch = 0;     // the caller's wish
  std::int32_t enabled = 0;        // the mask is in force: the wish and a mask screen
  // A bracket the 3-D set-up opened over the draw region waits to be closed.
  std::int32_t applyPending = 0;
  std::int32_t nesting = 0;  // brackets open
  // The software drawing surface (the mask screen's size, default format);
  // while the mask is on it is what the software renderer draws into.
  MEMIMG drawImage{};
  std::int32_t drawImageMade = 0;
};

inline MaskScreenStateRecord MaskScreenState{};

// The record of one Mask handle.
struct MaskHandleData {
  HandleHeader header;
  std::uint8_t* image;  // pitch x height mask values
  std::int32_t pitch;   // width rounded up to a multiple of 4
  std::int32_t width;
  std::int32_t height;
  std::int32_t reserved;
  std::int32_t imageMade;
};

inline constexpr int kMaxMaskHandles = 32768;

// Combine types of DrawMaskImage.
inline constexpr int DX_MASKTRANS_AND = 0;
inline constexpr int DX_MASKTRANS_OR = 1;
inline constexpr int DX_MASKTRANS_COPY = 2;

// Start and end of the module (graphics start-up and shut-down): the handle
// type and the ready flag. Initialize refuses when already ready.
int Mask_Initialize();
int Mask_Terminate();

// Makes a mask screen of the screen's size (all 0: everything lands) and
// turns the mask on.
int SetupMaskScreen();
// Turns the mask off and frees the mask screen.
int ReleaseMaskScreen();
// Switches drawing under the mask on or off; -1 without a mask screen.
int EnableMaskScreen(int flag);
// Fills the mask screen: non-zero holds every draw back, 0 lets every draw
// through. -1 without a mask screen.
int ClearMaskScreen(int flag);
// The rows of the mask a clear covers: those the draw target shows, at most
// the mask's height, each across the whole mask.
int Mask_ClearedRows();
// The mask screen grows (never shrinks) to width x height, keeping its
// contents at the top left; `make` 0 does nothing. 0, or -1 when the buffer
// or the device copy cannot be made.
int Mask_ResizeScreen(int make, int width, int height);
// Makes the mask screen again after a device restore, at the draw target's
// size, with the contents the mask buffer kept.
int Mask_RecreateScreen();
// Frees the device's mask textures and the drawing surface before a device
// reset; the mask buffer and the flags stay.
int Mask_ReleaseBuffers();

// The mask bracket around one draw call: begin copies the target's pixels
// into the drawing surface, end carries the drawn pixels under a 0 mask
// back. Brackets nest; only the outermost one applies.
int Mask_BeginPrimitive(const standin::RECT& rect);
int Mask_EndPrimitive(const standin::RECT& rect);
// Ends the bracket left open at the end of a frame (by a draw or by the 3-D
// set-up) over the draw region, and clears the 3-D set-up's pending flag so
// that its next model opens a bracket of its own. Run by the screen flip and
// by a clear of the draw target; 0.
int Mask_EndOpenBracket();

// A Mask handle from an image file (name in the current text format); the
// blue channel of each pixel becomes its mask value. -1 on failure.
int LoadMaskImageFile(const char* fileName);
int Mask_LoadFromFileW(const char16_t* fileName, int async);
// Combines the mask image at (x, y) into the mask screen, clipped to the
// draw region: DX_MASKTRANS_AND, _OR or _COPY. -1 for a bad handle; 0
// without a mask screen.
int DrawMaskImage(int x, int y, int mask, int type);
int GetMaskImageSize(int* width, int* height, int mask);
int DeleteMaskHandle(int mask);
int DeleteAllMaskHandles();
// The record of a valid Mask handle, else null.
MaskHandleData* Mask_GetHandleData(int mask);

// Frees everything the module holds and forgets its state (tests).
void Mask_ResetForTests();

}  // namespace GameLib
