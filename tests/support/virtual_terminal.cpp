/*
 * Replays a byte stream on a grid of cells. feed sorts the bytes: those of an escape sequence
 * gather in held_ until control can carry it out, those of a UTF-8 character go through the
 * decoder, and finished characters go to printable. control and printable share the cursor, the
 * current style and the waiting wrap. All of this lasts between calls of feed, so a sequence may
 * be split over two of them. What is not understood is added to errors_ and the replay goes on.
 */
#include "tests/support/virtual_terminal.h"

#include <algorithm>
#include <sstream>

#include "screen/screen.h"
#include "term/glyphs.h"

namespace blv {

VirtualTerminal::VirtualTerminal(int rows, int columns, bool backgroundErase)
    : rows_(rows),
      columns_(columns),
      backgroundErase_(backgroundErase),
      cells_(static_cast<std::size_t>(rows * columns)),
      bottom_(rows) {}

const VirtualTerminal::Cell& VirtualTerminal::cell(int row, int column) const {
  // Rows lie one after another and both numbers count from 1: with 80 columns, row 2, column 3 is
  // index 82. The caller must stay within the grid.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::string VirtualTerminal::rowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) {
    const char32_t glyph = cell(row, c).glyph;
    if ((glyph & LINE_DRAWING) != 0) {
      text.push_back(static_cast<char>(glyph & 0x7F));
    } else {
      appendUtf8(text, glyph);
    }
  }
  return text;
}

std::string VirtualTerminal::differences(const VirtualTerminal& other) const {
  std::ostringstream out;
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= columns_; ++c) {
      const Cell& a = cell(r, c);
      const Cell& b = other.cell(r, c);
      // A blank has no ink, so its foreground, bold and blink cannot be seen and are left out of
      // the comparison.
      const bool blank = a.glyph == U' ' && b.glyph == U' ';
      const bool same =
          blank ? a.style.background == b.style.background && a.style.reverse == b.style.reverse
                : a.glyph == b.glyph && a.style == b.style;
      if (!same) out << "(" << r << "," << c << ") ";
    }
  }
  return out.str();
}

void VirtualTerminal::erase(int row, int fromColumn, int toColumn) {
  Cell blank;
  // Of the current style an erased cell takes the background at most, never reverse or bold.
  if (backgroundErase_) blank.style.background = style_.background;
  for (int c = fromColumn; c <= toColumn; ++c)
    cells_[static_cast<std::size_t>((row - 1) * columns_ + c - 1)] = blank;
}

void VirtualTerminal::scrollUp() {
  // Copies from the top down, so a row is read before it is overwritten. Rows outside top_ to
  // bottom_ stay as they are.
  for (int r = top_; r < bottom_; ++r)
    for (int c = 1; c <= columns_; ++c)
      cells_[static_cast<std::size_t>((r - 1) * columns_ + c - 1)] =
          cells_[static_cast<std::size_t>(r * columns_ + c - 1)];
  erase(bottom_, 1, columns_);
}

void VirtualTerminal::lineFeed() {
  // A pseudo-terminal turns a line feed into carriage return and line feed.
  column_ = 1;
  pendingWrap_ = false;
  // On the region's last row the text moves instead of the cursor; below the region the cursor
  // goes down as far as the window's last row.
  if (row_ == bottom_) {
    scrollUp();
  } else if (row_ < rows_) {
    ++row_;
  }
}

void VirtualTerminal::printable(char32_t glyph) {
  // A character in the last column leaves the cursor there, and the wrap waits for the next one.
  // So 80 characters on the bottom row of 80 columns do not scroll, but one more does.
  if (pendingWrap_) {
    lineFeed();
  }
  Cell& cell = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)];
  const bool lineDrawing = shifted_ ? g1LineDrawing_ : g0LineDrawing_;
  cell.glyph = lineDrawing && glyph < 128 && glyph != U' ' ? (LINE_DRAWING | glyph) : glyph;
  cell.style = style_;
  if (column_ == columns_) {
    pendingWrap_ = true;
  } else {
    ++column_;
  }
}

void VirtualTerminal::control(const std::string& parameters, char final) {
  std::vector<int> numbers;
  bool privateForm = !parameters.empty() && parameters[0] == '?';
  // "5;12" becomes 5 and 12, "?25" becomes 25, and an empty text leaves the list empty.
  if (parameters.size() > (privateForm ? 1u : 0u)) {
    numbers.push_back(0);
    for (std::size_t i = privateForm ? 1 : 0; i < parameters.size(); ++i) {
      if (parameters[i] == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (parameters[i] - '0');
      }
    }
  }
  // A zero counts as missing, so "H" and "0;0H" both go to row 1, column 1.
  auto number = [&](std::size_t i, int otherwise) {
    return i < numbers.size() && numbers[i] != 0 ? numbers[i] : otherwise;
  };
  // Any sequence but a style change drops the waiting wrap.
  pendingWrap_ = pendingWrap_ && final == 'm';
  switch (final) {
    case 'H':
      row_ = std::clamp(number(0, 1), 1, rows_);
      column_ = std::clamp(number(1, 1), 1, columns_);
      return;
    case 'C':
      column_ = std::min(columns_, column_ + number(0, 1));
      return;
    case 'D':
      column_ = std::max(1, column_ - number(0, 1));
      return;
    case 'J':
      if (number(0, 0) != 2) break;
      for (int r = 1; r <= rows_; ++r) erase(r, 1, columns_);
      return;
    case 'K':
      if (number(0, 0) != 0) break;
      erase(row_, column_, columns_);
      return;
    case 'r':
      // Without parameters the region is the whole window again; the cursor goes home in either
      // case.
      top_ = number(0, 1);
      bottom_ = number(1, rows_);
      row_ = column_ = 1;
      return;
    case 'h':
    case 'l':
      if (privateForm && number(0, 0) == 25) {
        cursorVisible_ = final == 'h';
        return;
      }
      // The cursor's blinking (xterm) changes nothing that is shown here.
      if (privateForm && number(0, 0) == 12) return;
      if (!privateForm && number(0, 0) == 34) return;
      break;
    case 'c':
      // The Linux console's cursor size, sent with its cursor visibility.
      if (privateForm && numbers.size() == 1 && number(0, 0) <= 1) return;
      break;
    case 'm':
      if (numbers.empty()) numbers.push_back(0);
      // Taken from left to right: "0;1;33" clears the style, then sets bold and foreground 33.
      for (int n : numbers) {
        if (n == 0) {
          style_ = Style{};
        } else if (n == 1) {
          style_.bold = true;
        } else if (n == 5) {
          style_.blink = true;
        } else if (n == 7) {
          style_.reverse = true;
        } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
          style_.foreground = n;
        } else if (n >= 40 && n <= 47) {
          style_.background = n;
        } else {
          errors_ += "SGR " + std::to_string(n) + "; ";
        }
      }
      return;
    default:
      break;
  }
  // The cases that were carried out have returned, so what arrives here was not understood.
  errors_ += "CSI " + parameters + final + "; ";
}

void VirtualTerminal::feed(const std::string& bytes) {
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (!held_.empty() && held_[0] == '\x1b') {
      held_.push_back(byte);
      if (held_.size() == 2 && b != '[' && b != '(' && b != ')') {
        errors_ += "ESC " + std::string(1, byte) + "; ";
        held_.clear();
      } else if (held_.size() == 3 && (held_[1] == '(' || held_[1] == ')')) {
        (held_[1] == '(' ? g0LineDrawing_ : g1LineDrawing_) = b == '0';
        held_.clear();
      } else if (held_.size() >= 3 && held_[1] == '[' && b >= 0x40 && b <= 0x7E) {
        // For "\x1b[5;12H" seven bytes are held and the four of "5;12" are passed on. The length
        // test above is needed because '[' itself lies in the range of final bytes.
        control(held_.substr(2, held_.size() - 3), byte);
        held_.clear();
      }
      continue;
    }
    // While a character is unfinished even a byte below 0x80 goes to the decoder, not straight to
    // the screen.
    if (utf8_.pending() || b >= 0x80) {
      switch (utf8_.add(b)) {
        case Utf8Decoder::Step::CHARACTER:
          printable(utf8_.codePoint());
          break;
        case Utf8Decoder::Step::INVALID:
          errors_ += "byte " + std::to_string(b) + " in UTF-8; ";
          break;
        case Utf8Decoder::Step::MORE:
          break;
      }
      continue;
    }
    if (b == 0x1b) {
      held_.push_back(byte);
    } else if (b == '\r') {
      column_ = 1;
      pendingWrap_ = false;
    } else if (b == '\n') {
      lineFeed();
    } else if (b == 0x0E || b == 0x0F) {
      shifted_ = b == 0x0E;
    } else if (b == '\a') {
      ++bells_;
    } else if (b < 32 || b == 127) {
      errors_ += "byte " + std::to_string(b) + "; ";
    } else {
      printable(b);
    }
  }
}

}  // namespace blv
