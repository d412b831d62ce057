/*
 * Forks a child to run a body and turns its end into a value for the parent. The child leaves by
 * _exit, so exit handlers and buffered output inherited from the parent are not run or written
 * twice.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace blv {

int statusOfChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 99;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return -1;
  // A child ended by signal 9 gives 137.
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

std::optional<std::string> textOfChild(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    int status = 99;
    try {
      const std::string text = body();
      status = 0;
      // A write may take only part of the text.
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(ends[1], text.data() + done, text.size() - done);
        if (wrote <= 0) {
          status = 98;
          break;
        }
        done += static_cast<std::size_t>(wrote);
      }
    } catch (...) {
    }
    _exit(status);
  }
  ::close(ends[1]);
  std::string text;
  if (pid > 0) {
    char block[4096];
    // Draining the pipe comes before waitpid: a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;)
      text.append(block, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return std::nullopt;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return std::nullopt;
  return text;
}

}  // namespace blv
