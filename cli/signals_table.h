// The signals table laid out for a width: which columns show, how wide each
// one is, and what is shortened with "…" so that every line fits.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal_output.h"

namespace blv {

// One stock's line, each column's text in UTF-8; the texts are only read
// while the call that is given the line runs.
struct SignalLine {
  std::string_view action;  // SELL, BUY, WATCH, HOLD or AVOID
  std::string_view record;
  std::string_view name;
  std::string_view price;
  std::string_view trend5;
  std::string_view trend15;
  std::string_view trend40;
  std::string_view owned;
  std::string_view rule;
  std::string_view recommendation;
  bool standsOut = false;
};

// A line above the columns: the week, a warning, the market.
struct HeadingLine {
  std::string text;
  bool standsOut = false;
};

// The table of ACTION REC NAME PRICE 5WK 15WK 40WK OWNED RULE RECOMMENDATION,
// formed in two passes over the same lines: every line measured, then the
// headings and the lines written, one at a time, in any order. A line may
// be measured from its texts' lengths alone, which its caller often knows
// without forming the texts.
//
// Without a width every text is whole and each column as wide as its
// longest text. With one, every line is at most that many characters: the
// recommendations are shortened first (to no fewer than 16 characters),
// then the RULE column is left out, then long names are shortened (to no
// fewer than 12 characters), then the trends, OWNED and PRICE are left out
// in that order. The heading lines are wrapped at blanks. A line that
// stands out is written between the style's emphasis sequences; every line
// ends in "\n" without trailing blanks.
class SignalsTable {
 public:
  static constexpr std::size_t COLUMN_COUNT = 10;
  // The characters of each text of a line, in the order of SignalLine.
  using Lengths = std::array<std::size_t, COLUMN_COUNT>;

  explicit SignalsTable(OutputStyle style);

  // The lengths of the line's texts, counted.
  static Lengths lengthsOf(const SignalLine& line);
  // Whether the recommendations' lengths are read. Without a width the
  // recommendations are whole and, as the last column, never filled out,
  // so a caller may leave their length 0.
  bool recommendationLengthsRead() const { return style_.width.has_value(); }

  // Widens the columns to the line's texts.
  void measure(const SignalLine& line) { measure(lengthsOf(line)); }
  void measure(const Lengths& lengths);
  // Appends the heading lines and the column heads; the layout is chosen
  // here, from the lines measured so far.
  void appendHeadings(std::string& out, const std::vector<HeadingLine>& headings);
  // Appends one stock's line; `lengths` are those of its texts.
  void appendLine(std::string& out, const SignalLine& line) const {
    appendLine(out, line, lengthsOf(line));
  }
  void appendLine(std::string& out, const SignalLine& line, const Lengths& lengths) const;
  // The most bytes appendLine appends for one line once the headings have
  // laid the table out, the lengths given it being its texts' own (the
  // recommendation's may be 0 where they are not read): each text of
  // column c at most `bytesPerCharacter[c]` bytes a character (1 for ASCII,
  // 4 for any UTF-8), the recommendation `recommendationBytes` bytes.
  std::size_t lineBytesAtMost(const Lengths& bytesPerCharacter,
                              std::size_t recommendationBytes) const;

 private:
  void appendFitted(std::string& out, std::string line, bool standsOut) const;
  void appendCells(std::string& out, const std::array<std::string_view, COLUMN_COUNT>& cells,
                   const Lengths& lengths, bool standsOut) const;

  OutputStyle style_;
  std::array<std::size_t, COLUMN_COUNT> natural_{};
  std::array<std::size_t, COLUMN_COUNT> width_{};
  std::array<bool, COLUMN_COUNT> shown_{};
  // The shortened texts of the line being written, kept for the next.
  mutable std::array<std::string, COLUMN_COUNT> cut_;
};

// `text` in at most `width` characters: whole when it fits, else its start
// and "…", ending at a blank where one is near the cut.
std::string shortened(std::string_view text, std::size_t width);

}  // namespace blv
