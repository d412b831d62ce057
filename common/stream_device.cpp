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
#include <ctime>
#include <string>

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

  void printed(std::uint8_t code) override {
    output_ += cp437Utf8(code);
    if (output_.size() >= BLOCK) flush();
  }

  void lineBreak() override {
    output_.push_back('\n');
    if (output_.size() >= BLOCK) flush();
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

  void flush() {
    std::size_t done = 0;
    while (done < output_.size()) {
      ssize_t n = ::write(out_, output_.data() + done, output_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A transcript that cannot be written (a full disk, a closed pipe) is
      // never dropped silently: the program ends and says why.
      if (n <= 0) endOnOutputFailure(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    output_.clear();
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
  std::string output_;
};

}  // namespace

std::unique_ptr<Device> makeStreamDevice() {
  return std::make_unique<StreamDevice>(STDIN_FILENO, STDOUT_FILENO);
}

std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd) {
  return std::make_unique<StreamDevice>(inputFd, outputFd);
}

}  // namespace blv
