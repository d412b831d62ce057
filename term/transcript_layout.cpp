// The layout has one short path, for the common item (printable ASCII that
// goes on where the line stands), and slow paths for items that land
// elsewhere and for runs holding other codes, whose glyphs are looked up a
// code at a time.
#include "term/transcript_layout.h"

#include <algorithm>
#include <cstring>

#include "core/code_page.h"
#include "term/plain_codes.h"

namespace blv {

std::array<TranscriptLayout::Glyph, 256> TranscriptLayout::glyphTable() {
  std::array<Glyph, 256> table{};
  for (int code = 0; code < 256; ++code) {
    std::string_view utf8 = cp437Utf8(static_cast<std::uint8_t>(code));
    Glyph& glyph = table[static_cast<std::size_t>(code)];
    std::memcpy(glyph.bytes, utf8.data(), std::min(utf8.size(), sizeof glyph.bytes));
    glyph.length = static_cast<std::uint8_t>(std::min(utf8.size(), LONGEST_GLYPH));
  }
  return table;
}

void TranscriptLayout::printed(std::int64_t row, int column, std::string_view codes,
                               bool endsLine) {
  // Most items go on where the line stands and are printable ASCII that
  // fits in the block with a line break after it: copied as they are, with
  // no further call.
  const std::size_t n = codes.size();
  if (n - 1 < SHORT_RUN) {
    if (char* const at = runAt(row, column, n); at != nullptr && copyPlain(codes.data(), n, at)) {
      ranOn(n, endsLine);
      return;
    }
  }
  printedAnywhere(row, column, codes, endsLine);
}

void TranscriptLayout::printedAnywhere(std::int64_t row, int column, std::string_view codes,
                                       bool endsLine) {
  if (row != lineRow_ || column > column_)
    moveTo(row, column);
  else
    column_ = column;
  if (!codes.empty()) {
    appendGlyphs(codes);
    column_ += static_cast<int>(codes.size());
    lineOpen_ = true;
  }
  if (endsLine) {
    out_.put('\n');
    lineRow_ = row + 1;
    column_ = 1;
    lineOpen_ = false;
  }
}

void TranscriptLayout::moveTo(std::int64_t row, int column) {
  if (row != lineRow_) {
    if (lineOpen_) out_.put('\n');
    lineRow_ = row;
    column_ = 1;
    lineOpen_ = false;
  }
  if (column > column_) {
    out_.putBlanks(static_cast<std::size_t>(column - column_));
    lineOpen_ = true;
  }
  column_ = column;
}

// Printable ASCII, nearly every code of a transcript, goes over as it is; a
// piece with any other code goes a code at a time through the table.
void TranscriptLayout::appendGlyphs(std::string_view codes) {
  if (codes.size() <= SHORT_RUN && codes.size() * ROOM <= out_.room() &&
      copyPlain(codes.data(), codes.size(), out_.end())) {
    out_.advance(codes.size());
    return;
  }
  appendAnyGlyphs(codes);
}

void TranscriptLayout::appendAnyGlyphs(std::string_view codes) {
  while (!codes.empty()) {
    const std::size_t piece = std::min(codes.size(), OutputBuffer::BLOCK / ROOM);
    out_.makeRoom(piece * ROOM);
    char* const at = out_.end();
    out_.advance(copyPlain(codes.data(), piece, at) ? piece : translate(codes.data(), piece, at));
    codes.remove_prefix(piece);
  }
}

void TranscriptLayout::appendLaidOut(std::string_view bytes, std::int64_t rows) {
  while (!bytes.empty()) {
    if (out_.room() == 0) out_.sendBlock();
    const std::size_t n = std::min(bytes.size(), out_.room());
    std::memcpy(out_.end(), bytes.data(), n);
    out_.advance(n);
    bytes.remove_prefix(n);
  }
  lineRow_ += rows;
}

std::size_t TranscriptLayout::translate(const char* in, std::size_t n, char* out) const {
  char* at = out;
  for (std::size_t i = 0; i < n; ++i) {
    const Glyph& glyph = glyphs_[static_cast<std::uint8_t>(in[i])];
    std::memcpy(at, glyph.bytes, ROOM);
    at += glyph.length;
  }
  return static_cast<std::size_t>(at - out);
}

}  // namespace blv
