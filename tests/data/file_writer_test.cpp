/*
 * Drives whole-file writes, staged replacements, numbered files and links in a work folder, then
 * checks the bytes, names, modes and owners found on disk. A replacement goes through begin, write
 * and commit; until commit puts it in place the new content sits in a hidden temporary file, and
 * abandon gives it up. Exact lists of the folder's names make a temporary file left behind fail a
 * test. Cases that change user, end early or die by a signal run in a child process, and the
 * parent judges its exit status and the files.
 */
#include "data/file_writer.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "core/process_start.h"
#include "core/temporary_files.h"
#include "data/market_file.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class FileWriterTest : public ::testing::Test {
 protected:
  // The names in a folder, sorted, so that a left-over temporary file shows.
  static Names names(const fs::path& folder = ".") {
    Names all;
    for (const auto& entry : fs::directory_iterator(folder)) all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  }
  // lstat reports a link itself, not what it leads to.
  static struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
  }

  // gtest builds a new fixture for each test, so each starts in a folder of its own. The relative
  // paths and exact name lists below depend on that.
  WorkFolder folder_{"blvwriter"};
};

TEST_F(FileWriterTest, AWholeFileGoesWhereThePathLeadsOrReplacesALinkTheProgramPicked) {
  struct Case {
    const char* what;
    const char* link;  // what report.html is made first: a link to this, or a file ("")
    Through through;
    const char* written;  // the file that must hold the new bytes
    bool linkStays;
  };
  // FOLLOW writes where the link leads, even when nothing is there yet; REPLACE puts a regular
  // file in the link's place and leaves its target alone. In the last row report.html therefore
  // holds the new bytes and is no link any more.
  const Case cases[] = {
      {"a regular file is replaced", "", Through::FOLLOW, "report.html", false},
      {"a link is written through", "store/page.html", Through::FOLLOW, "store/page.html", true},
      {"a link to a file not there yet creates it", "store/new.html", Through::FOLLOW,
       "store/new.html", true},
      {"a link of a name the program picks is replaced, its target untouched", "store/page.html",
       Through::REPLACE, "report.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, since the case before may have left a link, a plain file or a new
    // page. fs::remove takes away the link, not its target.
    fs::remove_all("store");
    fs::remove("report.html");
    fs::create_directory("store");
    writeFile("store/page.html", "the user's own page");
    if (*c.link == '\0') {
      writeFile("report.html", "last week's report");
    } else {
      fs::create_symlink(fs::path(c.link), "report.html");
    }
    ASSERT_EQ(writeWholeFile("report.html", "this week", c.through), 0);
    EXPECT_EQ(fileText(c.written), "this week");
    EXPECT_EQ(fs::is_symlink("report.html"), c.linkStays);
    // The user's page may change only when it is the file the case names. With new.html as the
    // target it has to stay as it was too.
    if (std::string(c.written) != "store/page.html") {
      EXPECT_EQ(fileText("store/page.html"), "the user's own page");
    }
    Names stored = names("store");
    // Temporary files start with a dot; store is searched as well because a followed link ends
    // there.
    EXPECT_TRUE(std::none_of(stored.begin(), stored.end(),
                             [](const std::string& n) { return n.starts_with("."); }));
    EXPECT_EQ(names(), (Names{"report.html", "store"}));
  }
}

TEST_F(FileWriterTest, AFailedWriteLeavesThePreviousFileWhole) {
  writeFile("out.csv", "the previous export");
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // The size limit makes a write fail partway: 5000 bytes against 1000 end in EFBIG. SIGXFSZ has
  // to be ignored, since its default action would kill the test before write could return the
  // error.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limit);
  const WriteFailure failure = writeWholeFile("out.csv", std::string(5000, 'x'));
  // Limit and handler belong to the whole process, so they are put back before the checks and the
  // tests that follow.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(failure, EFBIG);
  EXPECT_EQ(fileText("out.csv"), "the previous export");
  EXPECT_EQ(names(), Names{"out.csv"});
}

TEST_F(FileWriterTest, WhatIsNotAFileToReplace) {
  fs::create_directory("folder");
  ::mkfifo("fifo", 0600);
  struct Case {
    const char* path;
    Through through;
    bool onlyNew;
    WriteFailure expected;
  };
  // A folder is refused under either setting. A missing parent folder passes on the system's
  // ENOENT, and a FIFO counts as a name already taken once onlyNew is set.
  const Case cases[] = {
      {"folder", Through::FOLLOW, false, NOT_A_REGULAR_FILE},
      {"folder", Through::REPLACE, false, NOT_A_REGULAR_FILE},
      {"/dev/null", Through::FOLLOW, false, 0},  // written into, as a stream
      {"missing/out.csv", Through::FOLLOW, false, ENOENT},
      {"fifo", Through::FOLLOW, true, ALREADY_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(writeWholeFile(c.path, "x", c.through, c.onlyNew), c.expected);
    EXPECT_EQ(names(), (Names{"fifo", "folder"}));
  }
  // A FIFO with a reader takes the bytes as they are.
  const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  // The reader has to be there before the write, which runs in this same thread. O_NONBLOCK lets
  // its open return although no writer has come yet.
  ASSERT_GE(reader, 0);
  EXPECT_EQ(writeWholeFile("fifo", "abc"), 0);
  // One byte more than is sent: the zeroed fourth byte ends the string, and a byte too many would
  // show in the count.
  char got[4] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 3);
  ::close(reader);
  EXPECT_EQ(std::string(got), "abc");
  EXPECT_EQ(names(), (Names{"fifo", "folder"}));
}

TEST_F(FileWriterTest, ANewFileIsNeverWrittenOverAnything) {
  writeFile("MARKET.DAT", "kept");
  fs::create_symlink("elsewhere.dat", "link.dat");  // dangling: still a name taken
  for (const char* path : {"MARKET.DAT", "link.dat"}) {
    SCOPED_TRACE(path);
    // onlyNew wins over REPLACE, which by itself would have swapped the link for a file.
    EXPECT_EQ(writeWholeFile(path, "new", Through::REPLACE, true), ALREADY_EXISTS);
  }
  EXPECT_EQ(fileText("MARKET.DAT"), "kept");
  EXPECT_FALSE(fs::exists("elsewhere.dat"));
  // Another program creating it between the start and the rename wins too.
  FileReplacement late;
  // The name is still free here, so begin succeeds. The test for a taken name has to be made again
  // at the commit, where it finds the other program's file.
  ASSERT_EQ(late.begin("late.dat", Through::REPLACE, true), 0);
  writeFile("late.dat", "theirs");
  ASSERT_EQ(late.write("mine", 4), 0);
  EXPECT_EQ(late.commit(), ALREADY_EXISTS);
  // A failed commit can keep its temporary file for another try, so abandon comes before the names
  // are compared.
  late.abandon();
  EXPECT_EQ(fileText("late.dat"), "theirs");
  EXPECT_EQ(names(), (Names{"MARKET.DAT", "late.dat", "link.dat"}));
  EXPECT_EQ(writeWholeFile("fresh.dat", "new", Through::REPLACE, true), 0);
  EXPECT_EQ(fileText("fresh.dat"), "new");
}

TEST_F(FileWriterTest, NumberedFilesAndLinksNeverGoOverWhatIsThere) {
  writeFile("week.txt", "first");
  fs::create_symlink("planted.txt", "week-2.txt");  // a link at the next name is taken too
  fs::path path;
  // Numbering goes on from 2: week.txt and the link week-2.txt are taken, which leaves week-3.txt,
  // handed back in path. The descriptor belongs to the caller, who closes it.
  const int fd = createNumberedFile("week.txt", path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(path, fs::path("week-3.txt"));
  EXPECT_EQ(fileText("week.txt"), "first");
  // Creating week-2.txt through the link would have made this file.
  EXPECT_FALSE(fs::exists("planted.txt"));
  // A link replaced and a link made, a temporary one left by a kill gone.
  fs::create_symlink("old/BLVMENU", "BLVMENU");
  // This stands at the name a killed call would leave behind. The first replaceLink below has to
  // succeed in spite of it, and the final list must not show it.
  fs::create_symlink("old/BLVCHANG", temporaryPrefix("BLVMENU") + "link");
  EXPECT_EQ(replaceLink("BLVMENU", "new/BLVMENU"), 0);
  // No BLVANALY exists yet: the same call makes a first link as well as replacing one.
  EXPECT_EQ(replaceLink("BLVANALY", "new/BLVANALY"), 0);
  EXPECT_EQ(fs::read_symlink("BLVMENU"), fs::path("new/BLVMENU"));
  EXPECT_EQ(fs::read_symlink("BLVANALY"), fs::path("new/BLVANALY"));
  EXPECT_EQ(names(), (Names{"BLVANALY", "BLVMENU", "week-2.txt", "week-3.txt", "week.txt"}));
}

TEST_F(FileWriterTest, ANewFileTakesTheUmaskAndAReplacedOneItsMode) {
  // A umask of 027 cuts 0666 to 0640, the mode expected of the new file. It would cut 0604 to
  // 0600, so finding 0604 on the replaced file shows that its mode came from the old file.
  const mode_t former = ::umask(027);
  EXPECT_EQ(writeWholeFile("new.csv", "x"), 0);
  writeFile("kept.csv", "old");
  ::chmod("kept.csv", 0604);
  EXPECT_EQ(writeWholeFile("kept.csv", "new"), 0);
  ::umask(former);
  EXPECT_EQ(statusOf("new.csv").st_mode & 07777, 0640u);
  EXPECT_EQ(statusOf("kept.csv").st_mode & 07777, 0604u);
}

// A write the disk did not take may have lost bytes: the replacement then
// fails every later write and its commit the same way, also once the disk
// has room again, and the target stays as it was.
TEST_F(FileWriterTest, AFailedWriteFailsEveryLaterWriteAndTheCommit) {
  writeFile("MARKET.DAT", "the previous week");
  FileReplacement replacement;
  ASSERT_EQ(replacement.begin("MARKET.DAT"), 0);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limit);
  const std::string block(5000, 'x');
  const WriteFailure failure = replacement.write(block.data(), block.size());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(failure, EFBIG);
  // The limit is lifted by now and four bytes would fit, so this EFBIG can only be the one the
  // replacement remembered.
  EXPECT_EQ(replacement.write("more", 4), EFBIG);
  EXPECT_EQ(replacement.commit(), EFBIG);
  EXPECT_FALSE(replacement.committed());
  EXPECT_EQ(fileText("MARKET.DAT"), "the previous week");
  replacement.abandon();
  EXPECT_EQ(names(), Names{"MARKET.DAT"});
}

TEST_F(FileWriterTest, AFailedCommitCanBeTriedAgain) {
  writeFile("MARKET.DAT", "old");
  FileReplacement replacement;
  ASSERT_EQ(replacement.begin("MARKET.DAT"), 0);
  ASSERT_EQ(replacement.write("new", 3), 0);
  const fs::path temporary = replacement.temporary();
  EXPECT_TRUE(temporary.filename().string().starts_with(".MARKET.DAT.new-"));
  // Six characters follow the prefix, as in the stale names that the clean-up test below expects
  // to be removed. The naming and the recognition have to change together.
  EXPECT_EQ(temporary.filename().string().size(), std::string(".MARKET.DAT.new-").size() + 6);
  // The folder taken away at the rename, then given back.
  fs::permissions(".", fs::perms::owner_write, fs::perm_options::remove);
  // Root may write to the folder in spite of its mode, so its first commit succeeds and the checks
  // of the retry are passed over.
  const bool asRoot = ::geteuid() == 0;
  // The argument asks for the descriptor to stay open after the rename, so that release can hand
  // it over below.
  const WriteFailure first = replacement.commit(true);
  // Given back before any check, because the second commit needs it for its rename.
  fs::permissions(".", fs::perms::owner_write, fs::perm_options::add);
  if (!asRoot) {
    EXPECT_EQ(first, EACCES);
    EXPECT_FALSE(replacement.committed());
    EXPECT_EQ(fileText("MARKET.DAT"), "old");
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_EQ(replacement.commit(true), 0);
  }
  EXPECT_TRUE(replacement.committed());
  EXPECT_EQ(fileText("MARKET.DAT"), "new");
  EXPECT_EQ(names(), Names{"MARKET.DAT"});
  // The descriptor kept open is on the file in place.
  const int fd = replacement.release();
  struct stat opened;
  ASSERT_EQ(::fstat(fd, &opened), 0);
  // fstat looks at the descriptor and statusOf at the name, so a match means that the written file
  // itself now has the target's name.
  EXPECT_TRUE(sameFile(opened, statusOf("MARKET.DAT")));
  ::close(fd);
}

// The owner and group of a replaced file, for root (who may give a file to
// anyone) and for a member of a shared group (who may give it to the group).
TEST_F(FileWriterTest, TheReplacedFilesOwnerGroupAndModeAreKeptWhereTheyMayBe) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  // MEMBER's child belongs to SHARED but not to OTHER_GROUP. An ordinary user may give a file only
  // to a group they belong to, and may not give it to another owner.
  constexpr uid_t OWNER = 1001;
  constexpr uid_t MEMBER = 1002;
  constexpr gid_t SHARED = 2000;
  constexpr gid_t OTHER_GROUP = 2001;
  ::chmod(".", 0777);  // a folder without the setgid bit
  struct Case {
    const char* what;
    uid_t runAs;  // 0: root
    gid_t fileGroup;
    mode_t mode;
    WriteFailure expected;
    uid_t owner;  // of the new file
    gid_t group;
    int kept;  // 1 owner kept, 2 group kept
  };
  // The last two rows differ in one bit. With 0666 others may do what the group may, so the old
  // group loses nothing when the file passes to the writer's group. With 0664 its members would
  // fall from read and write to read alone, so begin refuses and the old file stays.
  const Case cases[] = {
      {"root keeps the owner and group", 0, SHARED, 0640, 0, OWNER, SHARED, 3},
      {"a member keeps the group, not the owner", MEMBER, SHARED, 0660, 0, MEMBER, SHARED, 2},
      {"outside the group, where it grants nothing more, the file is the writer's", MEMBER,
       OTHER_GROUP, 0666, 0, MEMBER, MEMBER, 0},
      {"outside the group, where its members would lose rights, nothing is replaced", MEMBER,
       OTHER_GROUP, 0664, GROUP_NOT_KEPT, OWNER, OTHER_GROUP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("MARKET.DAT");
    writeFile("MARKET.DAT", "old");
    ASSERT_EQ(::chown("MARKET.DAT", OWNER, c.fileGroup), 0);
    ASSERT_EQ(::chmod("MARKET.DAT", c.mode), 0);
    // A child is needed because a process that gave up root cannot take it back. The status names
    // the step that went wrong: 98 the change of user, 97 begin, 96 write or commit, 95 an outcome
    // other than the expected one.
    const int status = statusOfChild([&] {
      if (c.runAs != 0) {
        const gid_t groups[] = {SHARED};
        // The user changes last: without root, setgroups and setgid would be refused. The group
        // takes the user's number, which is why the table has MEMBER as a group too.
        if (::setgroups(1, groups) != 0 || ::setgid(c.runAs) != 0 || ::setuid(c.runAs) != 0)
          return 98;
      }
      FileReplacement replacement;
      const WriteFailure failure = replacement.begin("MARKET.DAT");
      if (failure != 0) return failure == c.expected ? 0 : 97;
      if (replacement.write("new", 3) != 0 || replacement.commit() != 0) return 96;
      const int kept = (replacement.ownerKept() ? 1 : 0) + (replacement.groupKept() ? 2 : 0);
      return kept == c.kept && c.expected == 0 ? 0 : 95;
    });
    EXPECT_EQ(status, 0);
    const struct stat now = statusOf("MARKET.DAT");
    EXPECT_EQ(now.st_uid, c.owner);
    EXPECT_EQ(now.st_gid, c.group);
    EXPECT_EQ(now.st_mode & 07777, c.mode);
    EXPECT_EQ(fileText("MARKET.DAT"), c.expected == 0 ? "new" : "old");
    EXPECT_EQ(names(), Names{"MARKET.DAT"});
  }
}

TEST_F(FileWriterTest, EveryKindOfStaleTemporaryFileGoesAndNothingElse) {
  fs::create_directory("store");
  writeFile("store/week.bak", "backup");
  fs::create_symlink("store/week.bak", "MARKET.BAK");
  writeFile("MARKET.DAT", "");
  const Names stale = {
      ".MARKET.DAT.new-Ab12Cd",  // a replacement of the week or an import
      ".MARKET.BAK.new-Zz09aa",  // a backup copy
      ".report.html.new-q1W2e3",
      ".MARKET.PRV.new-Pp00Qq",  // the previous file the journal keeps
      "MARKET.BAK.tmp-1234",     // the backup copies of earlier versions
      ".MARKET.BAK.4321",
  };
  // Near misses that must stay: keep-me has seven characters and a dash, abc only three, notes.txt
  // is no file of the program, 12a is no number, and ".MARKET.BAK." has none at all.
  const Names kept = {
      ".MARKET.DAT.new-keep-me", ".MARKET.DAT.new-abc", ".notes.txt.new-Ab12Cd",
      "MARKET.BAK.tmp-12a",      ".MARKET.BAK.",        "report.html",
  };
  // MARKET.BAK is a link to store/week.bak, so its temporary files bear the target's name and lie
  // in the target's folder. The one of other has the right form but a name that is not looked for.
  const Names staleInStore = {".week.bak.new-AAAAAA", "week.bak.tmp-77"};
  const Names keptInStore = {".other.new-AAAAAA", "week.bak"};
  for (const auto& list : {stale, kept}) {
    for (const std::string& name : list) writeFile(name, "x");
  }
  for (const auto& list : {staleInStore, keptInStore}) {
    for (const std::string& name : list) writeFile("store/" + name, "x");
  }
  MarketFile file("MARKET.DAT");
  file.open();  // the holder of the lock removes them
  Names expected = kept;
  for (const char* name : {"MARKET.BAK", "MARKET.DAT", "store"}) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  Names expectedInStore = keptInStore;
  std::sort(expectedInStore.begin(), expectedInStore.end());
  EXPECT_EQ(names("store"), expectedInStore);
}

// The ends that do not unwind remove the temporary files of the process.
TEST_F(FileWriterTest, AnEndAtAnUnwritableScreenLeavesNoTemporaryFile) {
  writeFile("MARKET.DAT", randomBytes(3 * RECORD_LENGTH, 1));
  writeFile("MARKET.BAK", "old backup");
  const Bytes former = fileBytes("MARKET.DAT");
  struct Case {
    const char* what;
    std::function<void()> begin;
  };
  const Case cases[] = {
      {"a replacement of MARKET.DAT",
       [] {
         // Static, so that leaving the lambda runs no destructor. The temporary file is then still
         // there when the process ends, and only that ending can remove it.
         static MarketFile file("MARKET.DAT");
         file.open();
         file.beginReplacement();
       }},
      {"a whole file",
       [] {
         static FileReplacement report;
         report.begin("report.html");
       }},
      {"several at once",
       [] {
         static FileReplacement a, b;
         a.begin("MARKET.BAK");
         b.begin("report.html");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = statusOfChild([&] {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDERR_FILENO);
      c.begin();
      // MARKET.DAT and MARKET.BAK are two names; a third shows that there was a temporary file to
      // remove, without which the case would prove nothing.
      if (names().size() < 3) return 90;  // no temporary file made
      endOnOutputFailure(ENOSPC);
    });
    EXPECT_EQ(status, OUTPUT_FAILURE_STATUS);
    EXPECT_EQ(names(), (Names{"MARKET.BAK", "MARKET.DAT"}));
    EXPECT_EQ(fileBytes("MARKET.DAT"), former);
  }
}

TEST_F(FileWriterTest, AnEndingSignalLeavesNoTemporaryFile) {
  writeFile("MARKET.DAT", randomBytes(3 * RECORD_LENGTH, 2));
  const Bytes former = fileBytes("MARKET.DAT");
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const int status = statusOfChild([&] {
      // Installed in the child, so the handlers do not stay in the test process. A signal runs no
      // destructors, so the local MarketFile cannot clean up for itself.
      removeTemporaryFilesAtSignals();
      MarketFile file("MARKET.DAT");
      file.open();
      file.beginReplacement();
      if (names().size() < 2) return 90;  // no temporary file made
      ::raise(signalNumber);
      // Reached only if raise returns, that is, if the signal did not end the child.
      return 91;
    });
    // The shell's way of showing an end by signal: SIGINT, number 2, gives 130 and SIGTERM, number
    // 15, gives 143.
    EXPECT_EQ(status, 128 + signalNumber);
    EXPECT_EQ(names(), Names{"MARKET.DAT"});
    EXPECT_EQ(fileBytes("MARKET.DAT"), former);
  }
}

}  // namespace
}  // namespace blv
