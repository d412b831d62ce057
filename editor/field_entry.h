// Field entry: the boxed one-line editor through which the record editor
// takes a stock's name, line of business, earnings and purchase price.
//
// A field is a label at (fieldRow, labelColumn) followed by a box of
// maxLength underscores in brackets; the typed text starts at fieldColumn =
// labelColumn + length of the label + 1, right after the "[". While the field
// is edited the label is bright (15 on 0) and a blinking block (character 219
// in 31 on 0) stands right after the text. The text only ever holds
// characters with codes 32 to 126, at most maxLength of them; Enter accepts
// it once it holds at least minLength, Esc gives the empty text.
#pragma once

#include <string>
#include <string_view>

#include "program/console.h"

namespace blv {

struct Field {
  int fieldRow;
  int labelColumn;
  std::string_view fieldLabel;  // its trailing blank included
  int minLength;
  int maxLength;  // also the width of the box
};

// The first column of the typed text.
int fieldColumn(const Field& field);

// Prints the label at its place, in the colours in force, and a new line.
void showFieldLabel(Console& console, const Field& field);

// Draws the empty box in 7 on 0 and leaves the cursor at the field's first column.
void drawFieldBox(Console& console, const Field& field);

// Takes one entry key by key, from an empty field to Enter (the typed text,
// shown in the box followed by a blank; cursor at column 1 of the next row)
// or Esc (the empty text; the box shown empty, cursor at its first column).
std::string enterField(Console& console, const Field& field);

}  // namespace blv
