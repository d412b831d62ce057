// OutputBuffer writes its block through the one loop of core/file_io, which
// goes on after a signal and a short write.
#include "term/output_buffer.h"

#include <cerrno>

#include "core/file_io.h"
#include "core/process_start.h"

namespace blv {

void OutputBuffer::flush() {
  if (writer_) {
    if (const int error = writer_->wait(); error != 0) endOnOutputFailure(error);
  }
  if (used_ == 0 || fd_ < 0) return;
  const int result = writeAll(fd_, block_, used_);
  if (result == NOTHING_WRITTEN) endOnOutputFailure(EIO);
  if (result != 0) endOnOutputFailure(result);
  used_ = 0;
}

void OutputBuffer::handOver() {
  // A short transcript never starts a thread: the first full block is
  // written here.
  if (++blocksSent_ == 1 || used_ == 0) {
    flush();
    return;
  }
  if (!writer_) {
    auto writer = std::make_unique<BackgroundWriter>();
    if (!writer->start()) {
      behind_ = false;
      flush();
      return;
    }
    writer_ = std::move(writer);
    other_.resize(BLOCK);
  }
  if (const int error = writer_->handOver(fd_, block_, used_); error != 0)
    endOnOutputFailure(error);
  // The block handed over is the writer's until the next hand-over, which
  // waits for it; the buffer goes on in the other.
  own_.swap(other_);
  block_ = own_.data();
  used_ = 0;
}

}  // namespace blv
