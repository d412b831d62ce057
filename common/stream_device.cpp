// Input from a regular file is read in blocks; before a hand-over the file
// offset is moved back over what was read but not used, so the next program
// reads on exactly where this one stopped. Other input (a pipe) is read one
// byte at a time for the same reason. Output is collected and written when
// the buffer fills, at the end, and at each wait for input that may come from
// a live peer (a pipe or terminal), so a peer sees each prompt. Output that
// is not a regular file (a pipe, a terminal, a device) is written at each
// wait as well: a reader that has gone or a full device is found at the next
// prompt, before the run goes on changing MARKET.DAT. A write that fails ends
// the program with a message on standard error.
#include "common/stream_device.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "common/process_start.h"
#include "common/runtime_error.h"
#include "common/screen.h"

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
        raiseRuntimeError(62);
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

  std::string pollKey() override {
    if (inputIsFile_ || start_ < buffer_.size()) return waitKey();
    flush();
    pollfd p{in_, POLLIN, 0};
    int ready = ::poll(&p, 1, 15);
    if (ready > 0) return waitKey();
    return "";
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

  void put(char c) {
    if (used_ == BLOCK) flush();
    output_[used_++] = c;
  }
  void put(std::string_view bytes) {
    if (bytes.size() > BLOCK - used_) flush();
    if (bytes.size() > BLOCK) {  // longer than a block: never from one row, but safe
      for (char c : bytes) put(c);
      return;
    }
    std::memcpy(output_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void putBlanks(int count) {
    for (int i = 0; i < count; ++i) put(' ');
  }

  // Printable ASCII goes over in runs, found eight bytes at a time; every
  // other code as its glyph.
  void appendGlyphs(std::string_view codes) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < codes.size()) {
      if (i + 8 <= codes.size()) {
        std::uint64_t word;
        std::memcpy(&word, codes.data() + i, sizeof word);
        if (allPlain(word)) {
          i += 8;
          continue;
        }
      }
      auto code = static_cast<std::uint8_t>(codes[i]);
      if (code < 32 || code >= 127) {
        put(codes.substr(start, i - start));
        put(cp437Utf8(code));
        start = i + 1;
      }
      ++i;
    }
    put(codes.substr(start));
  }

  // True when all eight bytes are printable ASCII (32 to 126): none below 32,
  // none 127, none with the high bit.
  static bool allPlain(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGH = 0x8080808080808080;
    const std::uint64_t below32 = (word - ONES * 32) & ~word;
    const std::uint64_t del = word ^ (ONES * 127);
    const std::uint64_t is127 = (del - ONES) & ~del;
    return ((below32 | is127 | word) & HIGH) == 0;
  }

  void flush() override {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(out_, output_.get() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      // A transcript that cannot be written (a full disk, a closed pipe) is
      // never dropped silently: the program ends and says why.
      if (n <= 0) endOnOutputFailure(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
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
  std::unique_ptr<char[]> output_ = std::make_unique<char[]>(BLOCK);
  std::size_t used_ = 0;
  // The transcript's current line: the row it shows, the screen column that
  // follows what it holds, and whether it holds anything yet.
  std::int64_t lineRow_ = 0;
  int column_ = 1;
  bool lineOpen_ = false;
};

}  // namespace

std::unique_ptr<Device> makeStreamDevice() {
  return std::make_unique<StreamDevice>(STDIN_FILENO, STDOUT_FILENO);
}

std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd) {
  return std::make_unique<StreamDevice>(inputFd, outputFd);
}

}  // namespace blv
