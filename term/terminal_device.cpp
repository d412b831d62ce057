// The terminal device: standard input and output are a terminal in raw mode.
//
// It is three pieces joined: the terminal mode (terminal_mode.h) owns raw
// mode, the window size and giving the terminal back; the keys
// (terminal_keys.h, key_decoder.h) come from the terminal's bytes; the
// frame renderer (frame_renderer.h) turns a Screen into the bytes that show
// it. The alternate screen is never used, so what a program leaves stays
// visible.
//
// present() keeps a copy of the Screen (`frame_`) and draws it at once only
// when no key is waiting; with keys waiting the frame is drawn when the
// program next waits with nothing to read, pauses, or gives the terminal
// back, so a burst of keys costs one frame. While the window is smaller
// than the grid a one-line notice is shown instead, and keys are left
// unread until the window is large enough.
#include "term/terminal_device.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "screen/screen.h"
#include "term/frame_renderer.h"
#include "term/terminal_caps.h"
#include "term/terminal_keys.h"
#include "term/terminal_mode.h"

namespace blv {

namespace {

class TerminalDevice;
TerminalDevice* gLiveDevice = nullptr;
void releaseAtExit();

class TerminalDevice : public Device, private TerminalKeys::Hooks {
 public:
  explicit TerminalDevice(const TerminalCaps& caps)
      : caps_(caps),
        mode_(STDIN_FILENO),
        keys_(STDIN_FILENO, mode_.wakeFd(), *this),
        renderer_(caps) {
    window_ = queryWindowSize();
    mode_.setExitText(resetText());
    gLiveDevice = this;
    // A program that ends by exit() leaves its last frame and the cursor
    // as a normal end does.
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
      std::atexit(releaseAtExit);
      atExitRegistered = true;
    }
  }

  ~TerminalDevice() override {
    release();
    gLiveDevice = nullptr;
  }

  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void present(const Screen& screen, bool showCursor) override {
    const bool unchanged = frame_ && screen.version() == frameVersion_ && &screen == source_ &&
                           screen.cursorRow() == frame_->cursorRow() &&
                           screen.cursorColumn() == frame_->cursorColumn() &&
                           screen.cursorPending() == frame_->cursorPending() &&
                           showCursor == frameShowCursor_;
    if (!unchanged) {
      frame_ = screen;
      source_ = &screen;
      frameVersion_ = screen.version();
      frameShowCursor_ = showCursor;
      dirty_ = true;
    }
    // Drawn after reacquire() when the terminal is given back meanwhile.
    if (!mode_.raw() || keys_.waiting()) return;
    draw();
  }

  std::string waitKey() override {
    for (;;) {
      std::string key = keys_.next(-1);
      if (!key.empty()) return key;
    }
  }

  void beep() override { writeAll("\a"); }
  void flush() override { draw(); }

  void pause(std::chrono::milliseconds length) override {
    draw();
    timespec t{static_cast<time_t>(length.count() / 1000),
               static_cast<long>((length.count() % 1000) * 1000000)};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }

  void discardTypeAhead() override { keys_.discard(); }
  std::string unusedInput() const override { return keys_.unusedBytes(); }
  bool keyWaiting() override { return keys_.waiting(); }

  bool redirected() const override { return false; }

  bool canShowGrid(int rows, int columns) const override {
    return windowHolds(queryWindowSize(), rows, columns);
  }

  void release() override {
    if (!mode_.raw()) return;
    draw();
    std::string out = resetText();
    if (frame_) {
      const bool pending = frame_->cursorPending() && !noticeShown_;
      out += "\x1b[" + std::to_string(noticeShown_ ? 2 : frame_->cursorRow()) + ";" +
             std::to_string(noticeShown_ || pending ? 1 : frame_->cursorColumn()) + "H";
      // A cursor beyond the end of its row stands for the start of the next.
      if (pending) out += "\r\n";
    }
    mode_.leave(out);
  }

  void reacquire() override {
    if (mode_.raw()) return;
    mode_.enter();
    window_ = queryWindowSize();
    renderer_.invalidate();
    noticeShown_ = false;
    dirty_ = true;
  }

 private:
  // Colours back to the terminal's own, its character set, a visible cursor.
  std::string resetText() const {
    std::string text = "\x1b[0m";
    if (caps_.lineDrawing) text += caps_.exitLineDrawing;
    return text + caps_.showCursor;
  }

  bool tooSmall() const {
    return frame_ && !windowHolds(window_, frame_->rows(), frame_->columns());
  }

  // Brings the window up to the frame: the changes, the whole frame after
  // anything that disturbed the window, or the notice.
  void draw() {
    noteWindowChange();
    if (!frame_ || !mode_.raw() || !dirty_) return;
    dirty_ = false;
    if (tooSmall()) {
      showNotice();
      return;
    }
    writeAll(renderer_.render(*frame_, frameShowCursor_, window_.rows));
    noticeShown_ = false;
    prepareExitText(renderer_.cursorRow());
  }

  void showNotice() {
    std::string out = "\x1b[0m";
    if (caps_.lineDrawing) out += caps_.exitLineDrawing;
    out += caps_.hideCursor + "\x1b[H\x1b[2J";
    out += enlargeNotice(frame_->rows(), frame_->columns(), window_.columns);
    writeAll(out);
    renderer_.invalidate();
    noticeShown_ = true;
    prepareExitText(1);
  }

  // After a window change the window is drawn anew in its new size.
  void noteWindowChange() {
    if (!mode_.takeWindowChange()) return;
    window_ = queryWindowSize();
    renderer_.invalidate();
    dirty_ = true;
  }

  // What a give-back signal writes: the terminal reset and the cursor at
  // the start of the row below `row`.
  void prepareExitText(int row) {
    mode_.setExitText(resetText() + "\x1b[" + std::to_string(row) + ";1H\r\n");
  }

  // TerminalKeys::Hooks
  void beforeSleep() override {
    draw();
    runIdleTask();
  }
  void windowChanged() override { draw(); }
  bool inputHeld() const override { return tooSmall(); }

  const TerminalCaps& caps_;
  TerminalMode mode_;
  TerminalKeys keys_;
  FrameRenderer renderer_;
  WindowSize window_;
  bool noticeShown_ = false;

  // The last presented Screen, and whether the window is yet to show it.
  std::optional<Screen> frame_;
  const Screen* source_ = nullptr;
  std::uint64_t frameVersion_ = 0;
  bool frameShowCursor_ = false;
  bool dirty_ = false;
};

void releaseAtExit() {
  if (gLiveDevice != nullptr) gLiveDevice->release();
}

}  // namespace

std::unique_ptr<Device> makeTerminalDevice() {
  return std::make_unique<TerminalDevice>(terminalCaps());
}

}  // namespace blv
