// OutputBuffer hands its block to the writer's thread and takes back the
// block that thread has written, so two blocks of memory serve all output.
#include "term/output_buffer.h"

#include <cerrno>

#include "core/process_start.h"

namespace blv {

namespace {

// What a write met: nothing, or the end of the program with its reason.
void checkWritten(int result) {
  if (result == NOTHING_WRITTEN) endOnOutputFailure(EIO);
  if (result != 0) endOnOutputFailure(result);
}

}  // namespace

void OutputBuffer::sendBlock() {
  if (used_ == 0) return;
  checkWritten(writer_.send(fd_, block_, used_, -1));
  if (block_.size() < BLOCK) block_.resize(BLOCK);
  used_ = 0;
}

void OutputBuffer::flush() {
  checkWritten(writer_.writeNow(fd_, block_.data(), used_, -1));
  used_ = 0;
}

}  // namespace blv
