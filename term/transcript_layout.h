// The layout of a transcript: what the Console printed (Device::printed)
// turned into plain UTF-8 lines. Every printed character appears as its code
// page 437 glyph, in the order printed; a line break at each new line and
// before text that lands on another row than the line before it; blanks
// before text placed right of where the row's text stopped, so that it keeps
// its column. No escape sequence or other control character is ever written.
//
// The layout keeps only the transcript's current line: the row it shows
// (lineRow_), the screen column that follows what it holds (column_), and
// whether it holds anything yet (lineOpen_). Its bytes go straight into the
// block of its own OutputBuffer, which writes them (a member rather than a
// reference: the common item then costs no load of where the buffer is).
//
// A layout may also collect into memory (target): a worker lays out one
// stock's lines there, and the layout that writes the transcript takes them
// as they are (appendLaidOut), exactly as if it had laid them out itself:
// both start and end at the start of a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/output_buffer.h"

namespace blv {

class TranscriptLayout {
 public:
  // The transcript written to outputFd.
  explicit TranscriptLayout(int outputFd) : out_(outputFd) {}
  // A layout collecting into memory, which target() names.
  TranscriptLayout() = default;

  // Lays out what printed reports (see Device::printed).
  void printed(std::int64_t row, int column, std::string_view codes, bool endsLine);
  // Where a run of printable ASCII codes printed at (row, column) may be
  // written straight into the block: it goes on where the line stands, and
  // `longest` codes and a line break after them fit. Null otherwise (printed
  // then takes the run). ranOn(n, endsLine) keeps n codes written there, laid
  // out as printed lays out that run.
  char* runAt(std::int64_t row, int column, std::size_t longest) {
    return row == lineRow_ && column == column_ && longest < out_.room() ? out_.end() : nullptr;
  }
  void ranOn(std::size_t n, bool endsLine) {
    if (endsLine) {
      out_.end()[n] = '\n';
      out_.advance(n + 1);
      ++lineRow_;
      column_ = 1;
      lineOpen_ = false;
    } else {
      out_.advance(n);
      column_ += static_cast<int>(n);
      lineOpen_ = true;
    }
  }

  // True when the last line laid out has ended and none is open.
  bool atLineStart() const { return !lineOpen_ && column_ == 1; }
  // The row the next line starts at.
  std::int64_t lineRow() const { return lineRow_; }
  // From now on the layout collects into the capacity bytes at `at` (raising
  // OutputBuffer::BlockFull when they are full); used() bytes are there.
  void target(char* at, std::size_t capacity) { out_.target(at, capacity); }
  std::size_t used() const { return out_.used(); }
  // Takes bytes that another layout laid out from the start of a line at
  // lineRow() on, over `rows` rows, ending a line (atLineStart() before and
  // after).
  void appendLaidOut(std::string_view bytes, std::int64_t rows);

  // Writes the transcript laid out so far, and waits until it is written.
  void flush() { out_.flush(); }
  // Full blocks are written on a thread of their own (OutputBuffer).
  void writeBehind() { out_.writeBehind(); }

 private:
  // Each code's glyph as UTF-8 (at most three bytes) and its length.
  struct Glyph {
    char bytes[4];
    std::uint8_t length;
  };
  static constexpr std::size_t LONGEST_GLYPH = 3;
  // Room kept in the block for each code: a glyph is copied as four bytes.
  static constexpr std::size_t ROOM = 4;
  // A run no longer than a row: the common item, copied without the loop
  // over pieces.
  static constexpr std::size_t SHORT_RUN = 80;
  static std::array<Glyph, 256> glyphTable();

  // What printed reports, wherever it lands and with any glyphs.
  [[gnu::noinline]] void printedAnywhere(std::int64_t row, int column, std::string_view codes,
                                         bool endsLine);
  // Ends the open line when the item is on another row, then blanks up to
  // the item's column.
  [[gnu::noinline]] void moveTo(std::int64_t row, int column);
  // The codes' glyphs into the block.
  void appendGlyphs(std::string_view codes);
  [[gnu::noinline]] void appendAnyGlyphs(std::string_view codes);
  // Writes the glyphs of n codes to out (room for ROOM bytes a code); returns
  // the bytes written.
  std::size_t translate(const char* in, std::size_t n, char* out) const;

  OutputBuffer out_;
  // Looked up once per layout: every byte of a transcript passes through it.
  const std::array<Glyph, 256> glyphs_ = glyphTable();
  std::int64_t lineRow_ = 0;
  int column_ = 1;
  bool lineOpen_ = false;
};

}  // namespace blv
