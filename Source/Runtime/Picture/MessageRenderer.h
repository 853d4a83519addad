// The message text renderer: lays out and draws one text box glyph by
// glyph, obeying the control sequences the escape expansion left in its
// text (colours, sizes, edges, shadows, spacing, alignment, waits, ruby,
// icons and inline images). Message windows, choice windows and string
// pictures all call it twice a frame: once to measure the lines (widths,
// tops and heights, which alignment and window sizes need) and once to
// draw. Lines end only at line feeds; nothing wraps.
//
// Units: the pen moves in pen units; sizes written in the text are text
// units; u, the text box's pixel unit, is twice the screen magnification
// (the magnification alone when the game draws half-size fonts doubled),
// and a text-unit value v is v * u / 2 pen units. Game thread only.
#pragma once

#include <cstdint>

#include "Runtime/Picture/TextBox.h"

namespace GameRuntime {

// drawFlag 0 measures (no drawing; line metrics recorded), 1 draws. The
// angle (radians) is used from data version 230 on; scales are the
// caller's (1.0 for the windows).
void RenderMessageText(Game_TextBox& box, std::int32_t drawFlag, double angle, double scaleX, double scaleY);

// The font size a text asks for turned into the size used, which depends
// on the magnification and the data version.
std::int32_t ClampMessageFontSize(std::int32_t size);

// Measures the text box unscaled and unrotated: the widest line in text
// units, and the lowest line bottom (line top plus height).
void MeasureTextBox(Game_TextBox& box, std::int32_t* width, std::int32_t* height);

}  // namespace GameRuntime
