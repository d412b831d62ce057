// OutputBuffer writes its block through the one loop of core/file_io, which
// goes on after a signal and a short write.
#include "term/output_buffer.h"

#include <cerrno>

#include "core/file_io.h"
#include "core/process_start.h"

namespace blv {

void OutputBuffer::flush() {
  if (used_ == 0 || fd_ < 0) return;
  const int result = writeAll(fd_, block_, used_);
  if (result == NOTHING_WRITTEN) endOnOutputFailure(EIO);
  if (result != 0) endOnOutputFailure(result);
  used_ = 0;
}

}  // namespace blv
