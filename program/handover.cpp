#include "program/handover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/runtime_error.h"
#include "data/file_system.h"
#include "program/console.h"
#include "term/type_ahead.h"

namespace blv {

namespace {

bool besideExecutable = false;

// The program of the data folder (the current directory) when it holds one of
// that name; otherwise the one beside this program's own executable, so that
// installed programs work from a data folder without links to them. Never one
// found on PATH.
std::string programPath(const std::string& name) {
  std::string local = "./" + name;
  struct stat st {};
  if (!besideExecutable || ::stat(local.c_str(), &st) == 0 || errno != ENOENT) return local;
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return local;
  std::string beside(self, static_cast<std::size_t>(length));
  beside.erase(beside.rfind('/') + 1);
  beside += name;
  return ::stat(beside.c_str(), &st) == 0 ? beside : local;
}

}  // namespace

void findProgramsBesideExecutable() {
  besideExecutable = true;
}

void handOver(Console& console, const std::string& name) {
  const std::string path = programPath(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) raiseSystemError(errno);
  if (S_ISDIR(st.st_mode)) raiseSystemError(EISDIR);
  console.present();
  console.device().release();
  // A lock this program was given is not the next program's: that one takes
  // its own.
  ::unsetenv(LOCK_FD_VARIABLE);
  // Keys this program read and did not use are the next program's first.
  passTypeAhead(console.device().unusedInput());
  char* const argv[] = {const_cast<char*>(name.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  int error = errno;
  // This program still holds them.
  passTypeAhead("");
  console.device().reacquire();
  raiseSystemError(error);
}

}  // namespace blv
