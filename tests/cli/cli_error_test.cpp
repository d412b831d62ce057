/*
 * Checks how a failed file operation is put into words: each case hands fileFailure a path and an
 * error number and compares the status and text of the CliError it returns. For NOT_A_DATA_FILE
 * the words depend on what lies at the path, so a real folder and a FIFO are made first, and
 * /dev/null serves as the device. They must stay in place until the loop is done.
 */
#include "cli/cli_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/runtime_error.h"

namespace blv {
namespace {

namespace fs = std::filesystem;

TEST(FileFailure, TheReasonInWords) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("belvaro-failure-" + std::to_string(getpid()));
  fs::create_directories(folder / "a-folder");
  ::mkfifo((folder / "a-fifo").c_str(), 0600);
  { std::ofstream(folder / "a-file"); }
  struct Case {
    const char* what;
    fs::path path;
    ErrorNumber number;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"in use", folder / "a-file", ErrorNumber::FILE_IN_USE, EXIT_BUSY,
       (folder / "a-file").string() + " is in use by another program"},
      {"a folder", folder / "a-folder", ErrorNumber::NOT_A_DATA_FILE, EXIT_FAILED,
       (folder / "a-folder").string() + " is a folder, not a regular file"},
      {"a FIFO", folder / "a-fifo", ErrorNumber::NOT_A_DATA_FILE, EXIT_FAILED,
       (folder / "a-fifo").string() + " is a FIFO, not a regular file"},
      {"a device", "/dev/null", ErrorNumber::NOT_A_DATA_FILE, EXIT_FAILED,
       "/dev/null is a device, not a regular file"},
      {"too many records", folder / "a-file", ErrorNumber::TOO_MANY_RECORDS, EXIT_FAILED,
       (folder / "a-file").string() + " holds more than 32767 records"},
      {"replaced", folder / "a-file", ErrorNumber::PATH_FILE_ACCESS_ERROR, EXIT_FAILED,
       (folder / "a-file").string() + " was replaced or removed by another program meanwhile"},
      {"a standard text", folder / "a-file", ErrorNumber::DISK_FULL, EXIT_FAILED,
       (folder / "a-file").string() + ": Disk full"},
      {"a number without a text", folder / "a-file", static_cast<ErrorNumber>(99), EXIT_FAILED,
       (folder / "a-file").string() + ": error 99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliError error = fileFailure(c.path, RuntimeError(c.number, 0));
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(std::string(error.what()), c.message);
  }
  // A failed EXPECT does not end the test, so the folder is removed after a mismatch too.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace blv
