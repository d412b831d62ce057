// The process ends from the device's write call itself, which may run while
// the program ends or hands over (from a destructor or an exit handler), so
// it cannot unwind: the message is written with write(2) and the process
// leaves with _exit, after removing the temporary files it holds (a new week
// not yet in place). A MARKET.DAT write is whole when it returns and the
// kernel releases the file and its lock, so a run ended this way is one
// ended part-way like any other end.
#include "core/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "core/temporary_files.h"

namespace blv {

namespace {

// The name the failure message starts with; "BELVARO" until a program names itself.
std::string gProgramName = "BELVARO";

// Opens /dev/null as descriptor fd, which is known to be closed.
void openOnNull(int fd) {
  int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  int opened = ::open("/dev/null", flags);
  // Without /dev/null the data file could become a standard descriptor.
  if (opened < 0) _exit(OUTPUT_FAILURE_STATUS);
  if (opened != fd) {
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

void prepareProcess(std::string_view programName) {
  gProgramName = programName;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) openOnNull(fd);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {
// Set once, when the work is stored, and read at the end.
bool gWorkStored = false;
}  // namespace

void markWorkStored() {
  gWorkStored = true;
}

int endStatus(int status) {
  return status != 0 && gWorkStored ? STORED_BUT_FAILED_STATUS : status;
}

void endOnOutputFailure(int systemError) {
  std::string line =
      gProgramName + ": cannot write the screen: " + std::strerror(systemError) + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  removeTemporaryFiles();
  _exit(endStatus(OUTPUT_FAILURE_STATUS));
}

}  // namespace blv
