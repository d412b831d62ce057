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
// headings and the lines written, one at a time, in any order.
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
  explicit SignalsTable(OutputStyle style);

  // Widens the columns to the line's texts.
  void measure(const SignalLine& line);
  // Appends the heading lines and the column heads; the layout is chosen
  // here, from the lines measured so far.
  void appendHeadings(std::string& out, const std::vector<HeadingLine>& headings);
  // Appends one stock's line.
  void appendLine(std::string& out, const SignalLine& line) const;

  static constexpr std::size_t COLUMN_COUNT = 10;

 private:
  void appendFitted(std::string& out, std::string line, bool standsOut) const;
  std::string lineOf(const std::array<std::string_view, COLUMN_COUNT>& cells) const;

  OutputStyle style_;
  std::array<std::size_t, COLUMN_COUNT> natural_{};
  std::array<std::size_t, COLUMN_COUNT> width_{};
  std::array<bool, COLUMN_COUNT> shown_{};
};

// `text` in at most `width` characters: whole when it fits, else its start
// and "…", ending at a blank where one is near the cut.
std::string shortened(std::string_view text, std::size_t width);

}  // namespace blv
