#include "program/handover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/runtime_error.h"
#include "data/market_file.h"
#include "program/console.h"
#include "term/type_ahead.h"

namespace blv {

void handOver(Console& console, const std::string& name) {
  // The program is looked up in the current directory only, never on PATH.
  const std::string path = "./" + name;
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
