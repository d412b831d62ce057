// Input from a regular file is read in blocks; before a hand-over the file
// offset is moved back over what was read but not used, so the next program
// reads on exactly where this one stopped. Other input (a pipe) is read one
// byte at a time for the same reason. Output is collected in blocks; a full
// block is written on a thread of its own while the next one fills, and what
// is collected is written, and waited for, at the end and at each wait for
// input that may come from a live peer (a pipe or terminal), so a peer sees
// each prompt. Output that is not a regular file (a pipe, a terminal, a
// device) is written at each wait as well: a reader that has gone or a full
// device is found at the next prompt, before the run goes on changing
// MARKET.DAT. A write that fails ends the program with a message on
// standard error.
#include "term/stream_device.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/background_io.h"
#include "core/code_page.h"
#include "core/process_start.h"
#include "core/runtime_error.h"
#include "screen/screen.h"

namespace blv {

namespace {

constexpr std::size_t BLOCK = 65536;

class StreamDevice : public Device {
 public:
  StreamDevice(int inputFd, int outputFd) : in_(inputFd), out_(outputFd) {
    struct stat st {};
    inputIsFile_ = fstat(in_, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
    inputIsRegular_ = inputIsFile_ && S_ISREG(st.st_mode);
    outputIsTerminal_ = isatty(out_) != 0;
    outputIsRegular_ = fstat(out_, &st) == 0 && S_ISREG(st.st_mode);
    if (inputIsFile_ && isatty(in_)) inputIsFile_ = false;
  }
  ~StreamDevice() override { release(); }

  void present(const Screen&, bool) override {
    if (!inputIsFile_ || !outputIsRegular_) flush();
  }

  std::string waitKey() override {
    for (;;) {
      int byte = nextByte();
      if (byte < 0) {
        flush();
        raiseRuntimeError(ErrorNumber::INPUT_PAST_END);
      }
      if (skipLineFeed_) {
        skipLineFeed_ = false;
        if (byte == '\n') continue;
      }
      if (byte == '\r') {
        skipLineFeed_ = true;
        return "\r";
      }
      if (byte == '\n') return "\r";
      return std::string(1, static_cast<char>(byte));
    }
  }

  std::string_view bufferedKeys() override {
    if (!inputIsFile_ || start_ == buffer_.size()) return {};
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (buffer_[start_] == '\n' && ++start_ == buffer_.size()) return {};
    }
    return std::string_view(buffer_).substr(start_);
  }

  void keysTaken(std::size_t count) override {
    start_ += count;
    if (count != 0 && buffer_[start_ - 1] == '\r') skipLineFeed_ = true;
  }

  void beep() override {}

  void pause(std::chrono::milliseconds length) override {
    // Only someone watching a terminal needs the time to read.
    if (!outputIsTerminal_) return;
    flush();
    timespec t{static_cast<time_t>(length.count() / 1000),
               static_cast<long>((length.count() % 1000) * 1000000)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }

  void discardTypeAhead() override {}
  bool redirected() const override { return true; }
  bool canShowGrid(int, int) const override { return false; }

  bool showsScreen() const override { return false; }

  void printed(std::int64_t row, int column, std::string_view codes, bool endsLine) override {
    // Most items go on where the line stands and are printable ASCII that
    // fits in the block with a line break after it: copied as they are, with
    // no call on the way (the break is written in any case, and stays only
    // with endsLine).
    const std::size_t n = codes.size();
    if (row == lineRow_ && column == column_ && n - 1 < SHORT_RUN && n < BLOCK - used_) {
      char* const out = text() + used_;
      if (copyPlain(codes.data(), n, out)) {
        out[n] = '\n';
        if (endsLine) {
          used_ += n + 1;
          lineRow_ = row + 1;
          column_ = 1;
          lineOpen_ = false;
        } else {
          used_ += n;
          column_ += static_cast<int>(n);
          lineOpen_ = true;
        }
        return;
      }
    }
    printedAnywhere(row, column, codes, endsLine);
  }

  void release() override {
    flush();
    if (inputIsRegular_ && start_ < buffer_.size()) {
      off_t unused = static_cast<off_t>(buffer_.size() - start_);
      if (lseek(in_, -unused, SEEK_CUR) >= 0) buffer_.clear(), start_ = 0;
    }
  }

 private:
  int nextByte() {
    if (start_ < buffer_.size()) return static_cast<unsigned char>(buffer_[start_++]);
    buffer_.clear();
    start_ = 0;
    std::size_t want = inputIsRegular_ ? BLOCK : 1;
    buffer_.resize(want);
    for (;;) {
      ssize_t got = ::read(in_, buffer_.data(), want);
      if (got > 0) {
        buffer_.resize(static_cast<std::size_t>(got));
        return static_cast<unsigned char>(buffer_[start_++]);
      }
      if (got < 0 && errno == EINTR) continue;
      buffer_.clear();
      if (got < 0 && errno != EIO) raiseSystemError(errno);
      return -1;
    }
  }

  // What printed reports, wherever it lands and with any glyphs.
  [[gnu::noinline]] void printedAnywhere(std::int64_t row, int column, std::string_view codes,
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
      put('\n');
      lineRow_ = row + 1;
      column_ = 1;
      lineOpen_ = false;
    }
  }

  // Ends the open line when the item is on another row, then blanks up to
  // the item's column.
  [[gnu::noinline]] void moveTo(std::int64_t row, int column) {
    if (row != lineRow_) {
      if (lineOpen_) put('\n');
      lineRow_ = row;
      column_ = 1;
      lineOpen_ = false;
    }
    if (column > column_) {
      putBlanks(column - column_);
      lineOpen_ = true;
    }
    column_ = column;
  }

  void put(char c) {
    if (used_ == BLOCK) sendBlock();
    text()[used_++] = c;
  }
  void putBlanks(int count) {
    while (count > 0) {
      if (used_ == BLOCK) sendBlock();
      const std::size_t n = std::min(static_cast<std::size_t>(count), BLOCK - used_);
      std::memset(text() + used_, ' ', n);
      used_ += n;
      count -= static_cast<int>(n);
    }
  }

  // Each code's glyph as UTF-8 (at most three bytes) and its length, looked
  // up once per device: every byte of a transcript passes through here.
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
  static std::array<Glyph, 256> glyphTable() {
    std::array<Glyph, 256> table{};
    for (int code = 0; code < 256; ++code) {
      std::string_view utf8 = cp437Utf8(static_cast<std::uint8_t>(code));
      Glyph& glyph = table[static_cast<std::size_t>(code)];
      std::memcpy(glyph.bytes, utf8.data(), std::min(utf8.size(), sizeof glyph.bytes));
      glyph.length = static_cast<std::uint8_t>(std::min(utf8.size(), LONGEST_GLYPH));
    }
    return table;
  }

  // The codes' glyphs straight into the block. Printable ASCII, nearly every
  // code of a transcript, goes over as it is: whole words are checked and
  // copied, the last one overlapping the one before; a piece with any other
  // code goes a code at a time through the table.
  void appendGlyphs(std::string_view codes) {
    if (codes.size() <= SHORT_RUN && codes.size() * ROOM <= BLOCK - used_ &&
        copyPlain(codes.data(), codes.size(), text() + used_)) {
      used_ += codes.size();
      return;
    }
    appendAnyGlyphs(codes);
  }

  [[gnu::noinline]] void appendAnyGlyphs(std::string_view codes) {
    while (!codes.empty()) {
      const std::size_t piece = std::min(codes.size(), BLOCK / ROOM);
      if (piece * ROOM > BLOCK - used_) sendBlock();
      char* const out = text() + used_;
      used_ += copyPlain(codes.data(), piece, out) ? piece : translate(codes.data(), piece, out);
      codes.remove_prefix(piece);
    }
  }

  // Copies n codes to out when all are printable ASCII; false (out partly
  // written) otherwise. Runs of up to 16 codes (nearly all) are checked at
  // once: two overlapping loads cover the run.
  [[gnu::always_inline]] static bool copyPlain(const char* in, std::size_t n, char* out) {
    if (n < 4) {
      if (n == 0) return true;
      // One to three codes: the first, the middle and the last (some the same).
      const char a = in[0];
      const char b = in[n / 2];
      const char c = in[n - 1];
      if ((plainCode(a) & plainCode(b) & plainCode(c)) == 0) return false;
      out[0] = a;
      out[n / 2] = b;
      out[n - 1] = c;
      return true;
    }
#if defined(__SSE2__)
    if (n > 16) {
      // Copied as it goes, checked once at the end: the lanes of every piece
      // are combined.
      __m128i plain = _mm_set1_epi8(-1);
      for (std::size_t i = 0; i + 16 < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        plain = _mm_and_si128(plain, plainBytes(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
      }
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16));
      plain = _mm_and_si128(plain, plainBytes(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), v);
      return _mm_movemask_epi8(plain) == 0xFFFF;
    }
    if (n >= 8) {
      const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
      const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + n - 8));
      if (plainLanes(_mm_unpacklo_epi64(first, last)) != 0xFFFF) return false;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n - 8), last);
      return true;
    }
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, in, sizeof low);
    std::memcpy(&high, in + n - 4, sizeof high);
    const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
                                            _mm_cvtsi32_si128(static_cast<int>(high)));
    if ((plainLanes(both) & 0xFF) != 0xFF) return false;
#else
    if (n >= 8) {
      std::uint64_t first;
      std::uint64_t last;
      std::size_t i = 0;
      for (; i + 16 < n; i += 8) {
        std::memcpy(&first, in + i, sizeof first);
        if (plainBytes(first) != HIGH_BITS) return false;
        std::memcpy(out + i, &first, sizeof first);
      }
      std::memcpy(&first, in + i, sizeof first);
      std::memcpy(&last, in + n - 8, sizeof last);
      if ((plainBytes(first) & plainBytes(last)) != HIGH_BITS) return false;
      std::memcpy(out + i, &first, sizeof first);
      std::memcpy(out + n - 8, &last, sizeof last);
      return true;
    }
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, in, sizeof low);
    std::memcpy(&high, in + n - 4, sizeof high);
    // Both halves in one word for the check.
    if (plainBytes(low | (static_cast<std::uint64_t>(high) << 32)) != HIGH_BITS) return false;
#endif
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + n - 4, &high, sizeof high);
    return true;
  }

  // 1 for printable ASCII (32 to 126), 0 otherwise: a number, so that three
  // are combined without branches.
  static unsigned plainCode(char code) {
    return static_cast<std::uint8_t>(code - 32) < 95 ? 1U : 0U;
  }

  // Writes the glyphs of n codes to out (room for ROOM bytes a code); returns
  // the bytes written.
  std::size_t translate(const char* in, std::size_t n, char* out) const {
    char* at = out;
    for (std::size_t i = 0; i < n; ++i) {
      const Glyph& glyph = glyphs_[static_cast<std::uint8_t>(in[i])];
      std::memcpy(at, glyph.bytes, ROOM);
      at += glyph.length;
    }
    return static_cast<std::size_t>(at - out);
  }

#if defined(__SSE2__)
  // Each of the 16 bytes all ones when it is printable ASCII, 0 otherwise:
  // as signed bytes, one more than a code from 32 to 126 is above 32, and
  // one more than any other code is not (127 goes to -128, codes from 128 on
  // to -127 to 0).
  static __m128i plainBytes(__m128i bytes) {
    return _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(32));
  }
  // One bit for each of the 16 bytes, set when that byte is printable ASCII.
  static int plainLanes(__m128i bytes) {
    return _mm_movemask_epi8(plainBytes(bytes));
  }
#else
  static constexpr std::uint64_t ONES = 0x0101010101010101;
  static constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  // The high bit of each byte of the word set when that byte is printable
  // ASCII (32 to 126), clear otherwise: for a byte below 128, adding 96
  // reaches 128 from 32 on and adding 1 from 127 on. A carry out of a byte
  // comes only from a byte of 128 or more, whose own bit is clear, so the
  // word is all printable exactly when the result is HIGH_BITS.
  static std::uint64_t plainBytes(std::uint64_t word) {
    return (word + ONES * 96) & ~(word + ONES) & ~word & HIGH_BITS;
  }
#endif

  // Writes the transcript collected so far, and waits until it is written.
  void flush() override {
    checkWritten(writer_.writeNow(out_, output_.data(), used_, -1));
    used_ = 0;
  }

  // Hands the transcript collected so far to the writer's thread and goes on
  // in a new block: a failure shows at the next block or flush.
  void sendBlock() {
    if (used_ == 0) return;
    checkWritten(writer_.send(out_, output_, used_, -1));
    if (output_.size() < BLOCK) output_.resize(BLOCK);
    used_ = 0;
  }

  // A transcript that cannot be written (a full disk, a closed pipe) is
  // never dropped silently: the program ends and says why.
  static void checkWritten(int result) {
    if (result == NOTHING_WRITTEN) endOnOutputFailure(EIO);
    if (result != 0) endOnOutputFailure(result);
  }

  char* text() {
    return reinterpret_cast<char*>(output_.data());
  }

  int in_;
  int out_;
  bool inputIsFile_ = false;
  bool inputIsRegular_ = false;
  bool outputIsTerminal_ = false;
  bool outputIsRegular_ = false;
  bool skipLineFeed_ = false;
  std::string buffer_;
  std::size_t start_ = 0;
  // The transcript not yet written: used_ bytes of a block.
  std::vector<std::uint8_t> output_ = std::vector<std::uint8_t>(BLOCK);
  std::size_t used_ = 0;
  BlockWriter writer_;
  const std::array<Glyph, 256> glyphs_ = glyphTable();
  // The transcript's current line: the row it shows, the screen column that
  // follows what it holds, and whether it holds anything yet.
  std::int64_t lineRow_ = 0;
  int column_ = 1;
  bool lineOpen_ = false;
};

}  // namespace

std::unique_ptr<Device> makeStreamDevice() {
  return makeStreamDevice(STDIN_FILENO, STDOUT_FILENO);
}

std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd) {
  return std::make_unique<StreamDevice>(inputFd, outputFd);
}

}  // namespace blv
