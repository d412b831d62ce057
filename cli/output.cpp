// Output of belvaro through write(2), so that every failure has its reason:
// SIGPIPE is ignored (see main.cpp), so a closed pipe is EPIPE here like a
// full disk is ENOSPC.
#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/cli_error.h"

namespace blv {

namespace {

// 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t done = ::write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return ENOSPC;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

}  // namespace

void writeStandardOutput(std::string_view text) {
  if (int error = writeAll(STDOUT_FILENO, text); error != 0)
    throw CliError(EXIT_FAILED, "standard output: " + systemReason(error));
}

void writeOutputFile(const std::filesystem::path& path, std::string_view text) {
  auto cannot = [&](int error) {
    return CliError(EXIT_FAILED, path.string() + ": cannot write: " + systemReason(error));
  };
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw cannot(errno);
  int error = writeAll(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw cannot(error);
}

void reportStored(const std::string& line, const std::vector<std::string>& warnings) {
  try {
    writeStandardOutput(line + "\n");
  } catch (const CliError& error) {
    warn(std::string(error.what()) + "; " + line);
  }
  for (const std::string& warning : warnings) warn(warning);
}

void writeOutput(const std::filesystem::path& path, std::string_view text) {
  if (path == "-") {
    writeStandardOutput(text);
  } else {
    writeOutputFile(path, text);
  }
}

}  // namespace blv
