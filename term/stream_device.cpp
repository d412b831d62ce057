// The stream device joins the keys of its input (StreamInput) and the layout
// of its transcript (TranscriptLayout, which writes through an OutputBuffer).
// Itself it decides only when the collected transcript must be written: at
// the end, at a hand-over, before a pause a watcher sees, and at each wait
// for input that may come from a live peer (a pipe or terminal), so that a
// peer sees each prompt. Output that is not a regular file (a pipe, a
// terminal, a device) is written at each wait as well: a reader that has gone
// or a full device is found at the next prompt, before the run goes on
// changing MARKET.DAT.
#include "term/stream_device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

#include "core/runtime_error.h"
#include "screen/screen.h"
#include "term/stream_input.h"
#include "term/transcript_layout.h"

namespace blv {

namespace {

class StreamDevice : public Device {
 public:
  StreamDevice(int inputFd, int outputFd) : input_(inputFd), transcript_(outputFd) {
    struct stat st {};
    outputIsTerminal_ = isatty(outputFd) != 0;
    outputIsRegular_ = fstat(outputFd, &st) == 0 && S_ISREG(st.st_mode);
    // From a file into a file nobody waits on the transcript: forming it is
    // the run's work, and writing it can go on beside.
    if (takesLaidOut()) transcript_.writeBehind();
  }
  ~StreamDevice() override { release(); }

  void present(const Screen&, bool) override {
    if (!input_.fromFile() || !outputIsRegular_) flush();
  }

  std::string waitKey() override {
    std::string key = input_.nextKey();
    if (key.empty()) {
      flush();
      raiseRuntimeError(ErrorNumber::INPUT_PAST_END);
    }
    return key;
  }

  std::string_view bufferedKeys() override { return input_.buffered(); }
  void keysTaken(std::size_t count) override { input_.taken(count); }
  std::string_view keysAhead(std::size_t wanted) override { return input_.bufferedAhead(wanted); }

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
    transcript_.printed(row, column, codes, endsLine);
  }
  TranscriptLayout* transcriptLayout() override { return &transcript_; }

  bool takesLaidOut() const override { return input_.fromRegularFile() && outputIsRegular_; }
  void printedLaidOut(std::string_view transcript, std::int64_t rows) override {
    transcript_.appendLaidOut(transcript, rows);
  }
  bool transcriptAtLineStart(std::int64_t row) const override {
    return transcript_.atLineStart() && transcript_.lineRow() == row;
  }

  void flush() override { transcript_.flush(); }

  void release() override {
    flush();
    input_.giveBack();
  }

 private:
  StreamInput input_;
  TranscriptLayout transcript_;
  bool outputIsTerminal_ = false;
  bool outputIsRegular_ = false;
};

}  // namespace

std::unique_ptr<Device> makeStreamDevice() {
  return makeStreamDevice(STDIN_FILENO, STDOUT_FILENO);
}

std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd) {
  return std::make_unique<StreamDevice>(inputFd, outputFd);
}

}  // namespace blv
