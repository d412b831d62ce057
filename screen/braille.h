// Braille cells: how a character cell of a graphics screen is shown on a
// terminal that has no pixels.
//
// A cell's pixel block is divided into 2 columns by 4 rows of sub-blocks, one
// per dot of a Unicode braille pattern (U+2800 to U+28FF); a dot is lit when
// any pixel of its sub-block is set. Sub-block boundaries follow the same
// cut-down mapping as the cells themselves, so a block of 9 x 14 pixels gives
// dot columns of 5 and 4 pixels and dot rows of 4, 3, 4 and 3.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace blv {

// True when the cell shows its pixels: the screen has a pixel plane and no
// visible character has been printed into the cell (a blank leaves none).
bool cellShowsPixels(const Screen& screen, int row, int column);

// The braille pattern of the cell's pixels; U+2800 (no dots) when none is set.
// This and brailleColour need a screen with a pixel plane.
char32_t brailleForCell(const Screen& screen, int row, int column);

// The PC text colour (0 to 15) in which the cell's dots are shown: the colour
// of most of its set pixels (a tie goes to the higher colour number) as the
// mode shows it; 0 when no pixel is set.
std::uint8_t brailleColour(const Screen& screen, int row, int column);

}  // namespace blv
