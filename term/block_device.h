// BlockDevice: a device that lays out a piece of a transcript in memory, for
// a worker thread forming one stock's lines while the stream device writes
// the transcript of others. Its keys are a text given to it, read as the
// stream device reads a file (a carriage return, a line feed or the pair of
// them one Enter); its transcript goes into memory given to it, laid out as
// the stream device's TranscriptLayout lays it out, so that the stream
// device can take the bytes as they are (Device::printedLaidOut).
//
// Nothing it does waits or writes: a wait for a key beyond the text raises
// KeysUsedUp, and a transcript that would not fit in the memory raises
// BlockFull. Either ends the piece, which the caller then forms another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/devices.h"
#include "term/line_ends.h"
#include "term/transcript_layout.h"

namespace blv {

class BlockDevice : public Device {
 public:
  struct KeysUsedUp {};
  using BlockFull = OutputBuffer::BlockFull;

  // The keys from now on (the text must outlive their use).
  void giveKeys(std::string_view keys) {
    keys_ = keys;
    next_ = 0;
    lineEnds_.reset();
  }
  // True when every key given was used.
  bool keysUsedUp() const { return next_ == keys_.size(); }

  // The transcript from now on goes into the capacity bytes at `at`.
  void target(char* at, std::size_t capacity) { layout_.target(at, capacity); }
  // The bytes laid out there so far.
  std::size_t used() const { return layout_.used(); }

  void present(const Screen&, bool) override {}
  std::string waitKey() override;
  std::string_view bufferedKeys() override;
  void keysTaken(std::size_t count) override;
  void beep() override {}
  void pause(std::chrono::milliseconds) override {}
  void discardTypeAhead() override {}
  bool redirected() const override { return true; }
  bool canShowGrid(int, int) const override { return false; }
  bool showsScreen() const override { return false; }
  void printed(std::int64_t row, int column, std::string_view codes, bool endsLine) override {
    layout_.printed(row, column, codes, endsLine);
  }
  TranscriptLayout* transcriptLayout() override { return &layout_; }
  bool transcriptAtLineStart(std::int64_t row) const override {
    return layout_.atLineStart() && layout_.lineRow() == row;
  }

 private:
  std::string_view keys_;
  std::size_t next_ = 0;
  LineEnds lineEnds_;
  TranscriptLayout layout_;
};

}  // namespace blv
