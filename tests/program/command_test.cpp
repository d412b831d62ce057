/*
 * Runs command lines through runCommandLine and checks them three ways: the rows printed on the
 * screen, the bytes of the files, and the list of names left in the folder. The tests use relative
 * file names, so they depend on the current folder being the fixture's own and empty at the start.
 * The name list matters as much as the message, since it shows a stray temporary file after a
 * copy, whether that copy worked or failed.
 */
#include "program/command.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "program/console.h"
#include "tests/support/bytes.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;
class CommandTest : public ::testing::Test {
 protected:
  // Runs the line on a fresh screen; returns the printed rows, trimmed.
  std::vector<std::string> run(std::string_view line) {
    ScriptedDevice device;
    Console console(device);
    runCommandLine(console, line);
    std::vector<std::string> rows;
    // The cursor's own row is left out, as a finished line leaves the cursor on the row below it.
    // One message on row 1 puts the cursor on row 2 and gives one row; a blank command leaves it
    // on row 1 and gives none.
    for (int r = 1; r < console.screen().cursorRow(); ++r) {
      std::string row = rowUtf8(console.screen(), r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
  // The names in the folder, so that a left-over temporary file shows.
  static std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(".")) all.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted by byte value: capitals come before
    // "backups" in the expected lists.
    std::sort(all.begin(), all.end());
    return all;
  }

  WorkFolder folder_{"blvcommand"};
};

using Lines = std::vector<std::string>;

TEST_F(CommandTest, CopiesByteForByteOverAnExistingTarget) {
  const Bytes data = randomBytes(200000, 1);  // several read buffers
  writeFile("MARKET.DAT", data);
  // Longer than the source: overwriting without cutting the file would leave 100000 old bytes at
  // its end.
  writeFile("MARKET.BAK", randomBytes(300000, 2));
  for (const char* line : {"COPY MARKET.DAT MARKET.BAK", "copy  MARKET.DAT\tMARKET.BAK "}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line), Lines{"        1 file(s) copied"});
    EXPECT_EQ(fileBytes("MARKET.BAK"), data);
    EXPECT_EQ(names(), (Lines{"MARKET.BAK", "MARKET.DAT"}));
  }
}

TEST_F(CommandTest, FailedCopiesLeaveTheTargetAsItWas) {
  const Bytes good = randomBytes(5000, 3);
  writeFile("MARKET.BAK", good);
  EXPECT_EQ(run("COPY MARKET.DAT MARKET.BAK"), Lines{"File not found - MARKET.DAT"});
  // With the source missing, that is reported ahead of the two names being the same.
  EXPECT_EQ(run("COPY MARKET.DAT MARKET.DAT"), Lines{"File not found - MARKET.DAT"});
  writeFile("MARKET.DAT", randomBytes(100000, 4));
  EXPECT_EQ(run("COPY MARKET.DAT missing/MARKET.BAK"),
            Lines{"Cannot write missing/MARKET.BAK: No such file or directory"});
  {
    // The disk takes only part of the copy.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with
    // EFBIG, whose text is expected below.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Below the 100000 bytes of the source. Only the soft limit drops, so it can be raised again
    // without privileges.
    limit.rlim_cur = 70000;
    setrlimit(RLIMIT_FSIZE, &limit);
    Lines printed = run("COPY MARKET.DAT MARKET.BAK");
    // The limit holds for the whole process, so it is restored before anything else is written.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(printed, Lines{"Cannot write MARKET.BAK: File too large"});
  }
  EXPECT_EQ(fileBytes("MARKET.BAK"), good);
  EXPECT_EQ(names(), (Lines{"MARKET.BAK", "MARKET.DAT"}));
}

TEST_F(CommandTest, ASymlinkedBackupIsWrittenThroughToItsTarget) {
  const Bytes data = randomBytes(10000, 7);
  writeFile("MARKET.DAT", data);
  fs::create_directory("backups");
  writeFile("backups/week.bak", randomBytes(50, 8));
  fs::create_symlink("backups/week.bak", "MARKET.BAK");
  EXPECT_EQ(run("COPY MARKET.DAT MARKET.BAK"), Lines{"        1 file(s) copied"});
  EXPECT_TRUE(fs::is_symlink("MARKET.BAK"));
  EXPECT_EQ(fileBytes("backups/week.bak"), data);
  // A temporary file beside the link's target would not show in names(), which lists only the top
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator("backups"), fs::directory_iterator()), 1);
  // A link to a file not there yet creates it.
  fs::remove("backups/week.bak");
  EXPECT_EQ(run("COPY MARKET.DAT MARKET.BAK"), Lines{"        1 file(s) copied"});
  EXPECT_EQ(fileBytes("backups/week.bak"), data);
  EXPECT_EQ(names(), (Lines{"MARKET.BAK", "MARKET.DAT", "backups"}));
}

TEST_F(CommandTest, AReadOnlyBackupIsNotReplaced) {
  const Bytes kept = randomBytes(3000, 9);
  writeFile("MARKET.DAT", randomBytes(1000, 10));
  writeFile("MARKET.BAK", kept);
  fs::permissions("MARKET.BAK", fs::perms::owner_read | fs::perms::group_read);
  // Refused by its permission bits even for root, who could write it.
  EXPECT_EQ(run("COPY MARKET.DAT MARKET.BAK"), Lines{"Cannot write MARKET.BAK: Permission denied"});
  EXPECT_EQ(fileBytes("MARKET.BAK"), kept);
  EXPECT_EQ(names(), (Lines{"MARKET.BAK", "MARKET.DAT"}));
  // Adds to the bits already there: 0440 becomes 0640, the mode expected after the copy.
  fs::permissions("MARKET.BAK", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run("COPY MARKET.DAT MARKET.BAK"), Lines{"        1 file(s) copied"});
  // The backup replaced keeps its permissions.
  EXPECT_EQ(fs::status("MARKET.BAK").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(CommandTest, CopyOntoItselfIsRefused) {
  const Bytes data = randomBytes(1000, 5);
  writeFile("MARKET.DAT", data);
  // The two spellings differ, so comparing the names as text would not notice the same file.
  EXPECT_EQ(run("COPY MARKET.DAT ./MARKET.DAT"), Lines{"File cannot be copied onto itself"});
  EXPECT_EQ(fileBytes("MARKET.DAT"), data);
}

TEST_F(CommandTest, OnlyCopyIsUnderstoodAndNoShellIsInvolved) {
  writeFile("MARKET.DAT", randomBytes(100, 6));
  struct Case {
    const char* line;
    Lines printed;
  };
  // The $(touch x) line splits at blanks into four parameters, and the name check after each case
  // would reveal a file x.
  const Case cases[] = {
      {"DEL MARKET.DAT", {"Bad command or file name"}},
      {"COPYMARKET.DAT MARKET.BAK", {"Bad command or file name"}},
      {"COPY MARKET.DAT", {"Invalid number of parameters"}},
      {"COPY MARKET.DAT $(touch x) MARKET.BAK", {"Invalid number of parameters"}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), c.printed);
    EXPECT_EQ(names(), Lines{"MARKET.DAT"});
  }
  // A file name is taken as it is written.
  EXPECT_EQ(run("COPY MARKET.DAT a;b"), Lines{"        1 file(s) copied"});
  EXPECT_EQ(names(), (Lines{"MARKET.DAT", "a;b"}));
}

}  // namespace
}  // namespace blv
