// Standard output taken into a file for the life of one call.
#include "tests/support/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/bytes.h"

namespace blv {

std::string standardOutputOf(const std::function<void()>& write) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  struct Restore {
    int saved;
    ~Restore() {
      ::dup2(saved, STDOUT_FILENO);
      ::close(saved);
    }
  } restore{saved};
  write();
  return fileText("stdout.txt");
}

}  // namespace blv
