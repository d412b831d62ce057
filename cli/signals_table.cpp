// The signals table's layout.
//
// A column is as wide as its longest text (its head included); columns are
// parted by one blank, numbers stand right, texts left. For a width the
// layout is the first of a fixed series of choices that leaves the
// recommendations their least width: every column whole; without RULE; with
// names shortened; without the trends; without OWNED; without PRICE. ACTION,
// REC, NAME and RECOMMENDATION always show. A width too narrow even for the
// last choice shortens each whole line, so no line is ever wider.
#include "cli/signals_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/code_page.h"

namespace blv {

namespace {

enum Column { ACTION, RECORD, NAME, PRICE, TREND5, TREND15, TREND40, OWNED, RULE, TEXT, COLUMNS };
static_assert(COLUMNS == SignalsTable::COLUMN_COUNT);

using Cells = std::array<std::string_view, COLUMNS>;

struct ColumnKind {
  const char* head;
  bool right;
  std::string_view SignalLine::*text;
};

const ColumnKind KINDS[COLUMNS] = {
    {"ACTION", false, &SignalLine::action}, {"REC", true, &SignalLine::record},
    {"NAME", false, &SignalLine::name},     {"PRICE", true, &SignalLine::price},
    {"5WK", false, &SignalLine::trend5},    {"15WK", false, &SignalLine::trend15},
    {"40WK", false, &SignalLine::trend40},  {"OWNED", false, &SignalLine::owned},
    {"RULE", true, &SignalLine::rule},      {"RECOMMENDATION", false, &SignalLine::recommendation},
};

// The least widths a layout gives the recommendations and, once shortened,
// the names: enough to read a few words of each.
constexpr std::size_t TEXT_LEAST = 16;
constexpr std::size_t NAME_LEAST = 12;
// A cut backs up to a blank at most this many characters before it, so that
// a long word is cut rather than left out whole.
constexpr std::size_t WORD_BACKUP = 5;
constexpr std::string_view ELLIPSIS = "…";

// The columns each choice leaves out, the first choice leaving out none.
const std::vector<std::vector<Column>> LEFT_OUT = {
    {},
    {RULE},
    {RULE, TREND5, TREND15, TREND40},
    {RULE, TREND5, TREND15, TREND40, OWNED},
    {RULE, TREND5, TREND15, TREND40, OWNED, PRICE},
};

// The byte offset of character `characters` of a UTF-8 text (its size when
// the text has no more).
std::size_t byteOffset(std::string_view text, std::size_t characters) {
  for (std::size_t at = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters-- == 0) return at;
  return text.size();
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

Cells cellsOf(const SignalLine& line) {
  Cells cells;
  for (std::size_t c = 0; c < COLUMNS; ++c) cells[c] = line.*KINDS[c].text;
  return cells;
}

Cells heads() {
  Cells cells;
  for (std::size_t c = 0; c < COLUMNS; ++c) cells[c] = KINDS[c].head;
  return cells;
}

// A heading line broken at blanks into lines of at most `width` characters;
// a word longer than that is broken where the width ends.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (utf8Length(text) > width) {
    const std::size_t end = byteOffset(text, width);
    std::size_t cut = text[end] == ' ' ? end : text.rfind(' ', end);
    if (cut == std::string_view::npos || cut == 0) cut = end;
    lines.emplace_back(withoutTrailingBlanks(text.substr(0, cut)));
    const std::size_t next = text.find_first_not_of(' ', cut);
    text = next == std::string_view::npos ? std::string_view() : text.substr(next);
  }
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

}  // namespace

namespace {

// shortened(text, width) into `out`, in the storage it has; `text` is not
// out's.
void shortenInto(std::string& out, std::string_view text, std::size_t width) {
  if (utf8Length(text) <= width) {
    out.assign(text);
    return;
  }
  out.clear();
  if (width == 0) return;
  std::string_view kept = text.substr(0, byteOffset(text, width - 1));
  if (text[kept.size()] != ' ') {
    const std::size_t blank = kept.rfind(' ');
    if (blank != std::string_view::npos && blank > 0 &&
        utf8Length(kept.substr(blank)) <= WORD_BACKUP)
      kept = kept.substr(0, blank);
  }
  // A full stop or a blank before the ellipsis would only take its place.
  const std::size_t end = kept.find_last_not_of(" .");
  kept = kept.substr(0, end == std::string_view::npos ? 0 : end + 1);
  out.append(kept);
  out.append(ELLIPSIS);
}

}  // namespace

std::string shortened(std::string_view text, std::size_t width) {
  std::string out;
  shortenInto(out, text, width);
  return out;
}

SignalsTable::SignalsTable(OutputStyle style) : style_(std::move(style)) {
  const Cells cells = heads();
  for (std::size_t c = 0; c < COLUMNS; ++c) natural_[c] = utf8Length(cells[c]);
}

SignalsTable::Lengths SignalsTable::lengthsOf(const SignalLine& line) {
  const Cells cells = cellsOf(line);
  Lengths lengths;
  for (std::size_t c = 0; c < COLUMNS; ++c) lengths[c] = utf8Length(cells[c]);
  return lengths;
}

void SignalsTable::measure(const Lengths& lengths) {
  for (std::size_t c = 0; c < COLUMNS; ++c) natural_[c] = std::max(natural_[c], lengths[c]);
}

void SignalsTable::appendHeadings(std::string& out, const std::vector<HeadingLine>& headings) {
  width_ = natural_;
  shown_.fill(true);
  if (style_.width) {
    const std::size_t width = *style_.width;
    const std::size_t textLeast = std::min(TEXT_LEAST, natural_[TEXT]);
    const std::size_t nameLeast = std::min(NAME_LEAST, natural_[NAME]);
    for (std::size_t choice = 0; choice < LEFT_OUT.size(); ++choice) {
      width_ = natural_;
      shown_.fill(true);
      for (Column c : LEFT_OUT[choice]) shown_[c] = false;
      // The shown columns but NAME and RECOMMENDATION, and the blanks
      // between all shown columns.
      std::size_t fixed = 0;
      for (std::size_t c = 0; c < COLUMNS; ++c)
        if (shown_[c]) fixed += 1 + (c == NAME || c == TEXT ? 0 : natural_[c]);
      fixed -= 1;
      const std::size_t room = width > fixed ? width - fixed : 0;
      if (room >= natural_[NAME] + textLeast) {
        width_[TEXT] = std::min(natural_[TEXT], room - natural_[NAME]);
        break;
      }
      // Names are shortened only once RULE is left out.
      if (choice > 0 && room >= nameLeast + textLeast) {
        width_[NAME] = room - textLeast;
        width_[TEXT] = textLeast;
        break;
      }
      // The last choice, too narrow even so: each whole line is shortened.
      width_[NAME] = nameLeast;
      width_[TEXT] = room > nameLeast ? room - nameLeast : 1;
    }
  } else {
    // Whole, whatever length the caller gave.
    width_[TEXT] = SIZE_MAX;
  }
  for (const HeadingLine& heading : headings) {
    if (!style_.width) {
      appendFitted(out, heading.text, heading.standsOut);
      continue;
    }
    for (std::string& line : wrapped(heading.text, *style_.width))
      appendFitted(out, std::move(line), heading.standsOut);
  }
  const Cells cells = heads();
  Lengths lengths;
  for (std::size_t c = 0; c < COLUMNS; ++c) lengths[c] = utf8Length(cells[c]);
  appendCells(out, cells, lengths, false);
}

void SignalsTable::appendLine(std::string& out, const SignalLine& line,
                              const Lengths& lengths) const {
  appendCells(out, cellsOf(line), lengths, line.standsOut);
}

std::size_t SignalsTable::lineBytesAtMost(const Lengths& bytesPerCharacter,
                                          std::size_t recommendationBytes) const {
  // A text is at most as wide as its column (the recommendation whole
  // where it has no width), and one cut to it ends in an ellipsis, three
  // bytes for one character; so may the whole line. A column's blanks fill
  // it up to its width.
  std::size_t bytes = ELLIPSIS.size() + 1;
  if (!style_.emphasisOn.empty()) bytes += style_.emphasisOn.size() + style_.emphasisOff.size();
  for (std::size_t c = 0; c < COLUMNS; ++c)
    if (shown_[c])
      bytes += 1 + ELLIPSIS.size() +
               (c == TEXT ? recommendationBytes : bytesPerCharacter[c] * width_[c]);
  return bytes;
}

void SignalsTable::appendCells(std::string& out, const Cells& cells, const Lengths& lengths,
                               bool standsOut) const {
  // Laid out first, then written in place in one piece: blanks, and each
  // text copied to where it stands. A line is copied again only when it is
  // shortened.
  const bool emphasised = standsOut && !style_.emphasisOn.empty();
  if (emphasised) out += style_.emphasisOn;
  Cells texts;
  std::array<std::size_t, COLUMNS> fills{};
  std::size_t bytes = 0;
  std::size_t length = 0;  // in characters
  bool first = true;
  for (std::size_t c = 0; c < COLUMNS; ++c) {
    if (!shown_[c]) continue;
    const std::size_t blank = first ? 0 : 1;
    first = false;
    std::string_view text = cells[c];
    std::size_t textLength = lengths[c];
    if (textLength > width_[c]) {
      shortenInto(cut_[c], text, width_[c]);
      text = cut_[c];
      textLength = utf8Length(text);
    }
    // The recommendations end the line, whose trailing blanks go.
    fills[c] = c != TEXT && textLength < width_[c] ? width_[c] - textLength : 0;
    texts[c] = text;
    bytes += blank + fills[c] + text.size();
    length += blank + fills[c] + textLength;
  }
  const std::size_t start = out.size();
  out.append(bytes, ' ');
  char* at = out.data() + start;
  first = true;
  for (std::size_t c = 0; c < COLUMNS; ++c) {
    if (!shown_[c]) continue;
    if (!first) ++at;
    first = false;
    if (KINDS[c].right) at += fills[c];
    if (!texts[c].empty()) std::memcpy(at, texts[c].data(), texts[c].size());
    at += texts[c].size();
    if (!KINDS[c].right) at += fills[c];
  }
  while (out.size() > start && out.back() == ' ') {
    out.pop_back();
    --length;
  }
  if (style_.width && length > *style_.width) {
    const std::string line = out.substr(start);
    out.resize(start);
    out += shortened(line, *style_.width);
  }
  if (emphasised) out += style_.emphasisOff;
  out += '\n';
}

void SignalsTable::appendFitted(std::string& out, std::string line, bool standsOut) const {
  if (style_.width) line = shortened(line, *style_.width);
  const bool emphasised = standsOut && !style_.emphasisOn.empty();
  if (emphasised) out += style_.emphasisOn;
  out += line;
  if (emphasised) out += style_.emphasisOff;
  out += '\n';
}

}  // namespace blv
