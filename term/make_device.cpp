// The choice of device, and the device that reads keys raw from a terminal
// while the stream device writes the transcript (the output is not a
// terminal the device can draw on).
#include <unistd.h>

#include "term/devices.h"
#include "term/stream_device.h"
#include "term/terminal_caps.h"
#include "term/terminal_device.h"
#include "term/terminal_keys.h"
#include "term/terminal_mode.h"

namespace blv {

namespace {

// Joins two halves: screen, sound and transcript calls are forwarded to output_, while key calls
// go to keys_, which reads standard input. release and reacquire act on both output_ and the
// terminal mode.
class RawKeysDevice : public Device, private TerminalKeys::Hooks {
 public:
  // keys_ is built from mode_.wakeFd(), so mode_ must stay declared before it: members are
  // initialised in declaration order, whatever the order written here.
  explicit RawKeysDevice(std::unique_ptr<Device> output)
      : output_(std::move(output)),
        mode_(STDIN_FILENO),
        keys_(STDIN_FILENO, mode_.wakeFd(), *this) {}
  ~RawKeysDevice() override { release(); }

  RawKeysDevice(const RawKeysDevice&) = delete;
  RawKeysDevice& operator=(const RawKeysDevice&) = delete;

  void present(const Screen& screen, bool showCursor) override {
    output_->present(screen, showCursor);
  }
  std::string waitKey() override {
    for (;;) {
      // An empty result is not a key, so the wait starts over and callers get a non-empty key.
      std::string key = keys_.next(-1);
      if (!key.empty()) return key;
    }
  }
  void beep() override { output_->beep(); }
  void pause(std::chrono::milliseconds length) override { output_->pause(length); }
  void discardTypeAhead() override { keys_.discard(); }
  std::string unusedInput() const override { return keys_.unusedBytes(); }
  bool keyWaiting() override { return keys_.waiting(); }
  bool redirected() const override { return true; }
  bool canShowGrid(int rows, int columns) const override {
    return output_->canShowGrid(rows, columns);
  }
  bool canShowMode(std::int16_t mode, int rows, int columns) const override {
    return output_->canShowMode(mode, rows, columns);
  }
  void printed(std::int64_t row, int column, std::string_view codes, bool endsLine) override {
    output_->printed(row, column, codes, endsLine);
  }
  bool showsScreen() const override { return output_->showsScreen(); }
  void flush() override { output_->flush(); }
  // The output is released before the terminal mode is left. The destructor calls this too, so it
  // can run again after an explicit release.
  void release() override {
    output_->release();
    mode_.leave("");
  }
  void reacquire() override {
    output_->reacquire();
    mode_.enter();
  }

 private:
  // TerminalKeys::Hooks: a window change means nothing to a transcript.
  void beforeSleep() override { runIdleTask(); }
  void windowChanged() override { mode_.takeWindowChange(); }

  std::unique_ptr<Device> output_;
  TerminalMode mode_;
  TerminalKeys keys_;
};

}  // namespace

std::unique_ptr<Device> makeRawKeysDevice(std::unique_ptr<Device> output) {
  return std::make_unique<RawKeysDevice>(std::move(output));
}

// Standard input decides first: when it is not a terminal, the stream device serves even if the
// output is one. With terminal input, the terminal device also needs terminal output and
// addressable caps; failing either, as with output sent to a file, raw keys are paired with the
// stream device.
std::unique_ptr<Device> makeDevice() {
  const bool keysFromTerminal = isatty(STDIN_FILENO) != 0;
  if (keysFromTerminal && isatty(STDOUT_FILENO) && terminalCaps().addressable)
    return makeTerminalDevice();
  if (keysFromTerminal) return makeRawKeysDevice(makeStreamDevice());
  return makeStreamDevice();
}

}  // namespace blv
