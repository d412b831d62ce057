// The one writer of the data folder: every file the system creates, replaces
// or backs up there (the new week, an import, the backup copy, the sample
// market, a report or an export) is written by the rules of this module.
//
//  - A path is written where it finally leads: a symlink is followed to its
//    target (up to 40 links), and the link stays a link. The one exception is
//    a name the program picks itself (the default report): a link found there
//    is replaced, never written through.
//  - A file is never written in place. Its new content goes into a temporary
//    file beside the final target, ".<name>.new-XXXXXX" (six letters or
//    digits), created exclusively; it is written, made durable (fsync),
//    renamed over the target, and the rename is made durable (fsync of the
//    folder). Any end before the rename leaves the target as it was.
//  - The new file keeps the replaced file's mode, and its owner and group
//    where the process may set them (the group for any member of it, the
//    owner for root); a new file gets the mode of the umask.
//  - A temporary file is removed by whatever ends its writing: an error, the
//    object's destruction, and the ends that do not unwind (a signal at a
//    terminal, an unwritable screen) through core/temporary_files. One left
//    by a kill is removed by the next program that locks MARKET.DAT, which
//    is the only time no one else can be writing one.
//
// Failures are returned as a WriteFailure: 0, a system error number (errno),
// or one of the writer's own conditions below, all negative.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/file_io.h"

namespace blv {

// 0 for success, an errno value, NOTHING_WRITTEN or one of the conditions here.
using WriteFailure = int;

// The target exists and is not a regular file (a folder, a device, a FIFO).
constexpr WriteFailure NOT_A_REGULAR_FILE = -2;
// The replaced file's group could not be kept, and its members would lose
// rights that others do not have: nothing is replaced.
constexpr WriteFailure GROUP_NOT_KEPT = -3;
// The file to be written is the one being copied.
constexpr WriteFailure SAME_FILE = -4;
// The target is there already and a new file was asked for.
constexpr WriteFailure ALREADY_EXISTS = -5;

// The backup of MARKET.DAT, which the weekly run and an import keep.
constexpr const char* BACKUP_NAME = "MARKET.BAK";
// The report that belvaro writes into the data folder when not told where.
constexpr const char* REPORT_NAME = "report.html";

// The failure in words: the system's text of an errno value, or the
// condition's ("not a file", ...).
std::string writeFailureText(WriteFailure failure);

// The path that path finally names after following symlinks (up to 40), even
// when the last one points to a file that does not exist yet.
std::filesystem::path finalTarget(const std::filesystem::path& path);

// Makes the entries of folder durable (after a rename into it); 0 or the
// system error. A file system that cannot sync a folder has nothing to wait
// for.
int syncFolder(const std::filesystem::path& folder);

// The name prefix of the temporary files of a file called name.
std::string temporaryPrefix(std::string_view name);

// Gives the file `existing` a second name in `folder`, a temporary name of a
// file called `name`; returns that name, or an empty path with errno set
// (EPERM, EXDEV ... where the file system has no second names). Nothing is
// created for the name first: the link itself is exclusive.
std::filesystem::path linkUnderTemporaryName(const std::filesystem::path& existing,
                                             const std::filesystem::path& folder,
                                             std::string_view name);

// Removes the temporary files that killed writers left in the folder of
// dataFile (MARKET.DAT), in the folder of its final target and beside the
// final targets of the folder's files (MARKET.DAT, MARKET.BAK, report.html,
// the previous file the journal keeps), including those of the names earlier
// versions used for the backup. Only the holder of MARKET.DAT's lock calls this, and
// every writer of those files holds it while its temporary file exists, so
// every such file is stale.
void removeStaleTemporaryFiles(const std::filesystem::path& dataFile);

// How a path that is a symlink is written.
enum class Through {
  FOLLOW,   // to the file it finally names, the link staying a link
  REPLACE,  // the link itself is replaced by the new file (a name the program picks)
};

// A new content of one file, built in a temporary file beside it.
class FileReplacement {
 public:
  FileReplacement() = default;
  // Abandons a replacement not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file that will replace path (NOT_A_REGULAR_FILE
  // when the target is there and is not a regular file), with the mode, the
  // owner and the group of the file replaced, as far as they can be kept.
  // With onlyNew the target must not exist (ALREADY_EXISTS), also at commit.
  WriteFailure begin(const std::filesystem::path& path, Through through = Through::FOLLOW,
                     bool onlyNew = false);
  // The temporary file's descriptor, open for writing; -1 when none.
  int descriptor() const { return fd_; }
  // Whether a temporary file is there, not yet committed or abandoned.
  bool active() const { return !temporary_.empty(); }
  // Where the file will go, and the temporary file itself.
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  // Whether the replaced file's owner and group were kept (true for a new file).
  bool ownerKept() const { return ownerKept_; }
  bool groupKept() const { return groupKept_; }
  // Writes all of size bytes at the temporary file's position. After a
  // failed write or sync every later write and commit fail the same way:
  // bytes may have been lost that no later call would bring back.
  WriteFailure write(const void* bytes, std::size_t size);

  // Makes the temporary file durable, renames it over the target and makes
  // the rename durable. A failure before the rename leaves the target as it
  // was and the temporary file in place, so that the commit may be tried
  // again (or the replacement abandoned); committed() tells whether the
  // rename was made (a failure of the folder's sync comes after it). With
  // keepOpen the descriptor stays open, now on the file in place, for the
  // caller to take with release(); otherwise it is closed before the rename.
  // beforeRename, when given, runs once the file is durable and just before
  // the rename (a journal row that must be stored first); what it returns
  // other than 0 fails the commit as a failure before the rename.
  WriteFailure commit(bool keepOpen = false,
                      const std::function<WriteFailure()>& beforeRename = nullptr);
  bool committed() const { return committed_; }
  // The descriptor of a file committed with keepOpen, now the caller's.
  int release();
  // Removes the temporary file; the target stays as it was. Nothing when
  // there is none.
  void abandon() noexcept;

 private:
  WriteFailure keepOwnership(const struct stat& replaced);

  int fd_ = -1;
  int held_ = -1;  // the slot of core/temporary_files
  bool onlyNew_ = false;
  bool committed_ = false;
  WriteFailure failed_ = 0;  // the first failed write or sync, kept
  bool ownerKept_ = true;
  bool groupKept_ = true;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

// The whole content of one file written as it is formed, by the rules of
// writeWholeFile: into a FileReplacement put in place by finish(), or
// straight into a target that is not a regular file. Destroyed before
// finish(), it leaves a regular target as it was.
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // Opens the target that is not a regular file, or begins the replacement.
  WriteFailure begin(const std::filesystem::path& path, Through through = Through::FOLLOW,
                     bool onlyNew = false);
  // Writes all of size bytes after those written so far.
  WriteFailure write(const void* bytes, std::size_t size);
  // Puts the new content in place (commits the replacement, or closes the
  // target written into); 0 once it is there.
  WriteFailure finish();

 private:
  FileReplacement replacement_;
  int stream_ = -1;  // a target that is not a regular file, written into
};

// Writes bytes as the whole content of path by a FileReplacement. A target
// that is there and is not a regular file (a FIFO, a terminal, /dev/null) has
// nothing to be replaced: the bytes are written into it as into a stream.
WriteFailure writeWholeFile(const std::filesystem::path& path, std::string_view bytes,
                            Through through = Through::FOLLOW, bool onlyNew = false);

// Creates a new file to be written as it goes (a transcript) at wanted, or,
// when that name is taken, at "<stem>-2<extension>", "<stem>-3<extension>"
// and so on: exclusively, so never over an existing file or through a link
// planted at the name. Returns the descriptor (close-on-exec) and sets path
// to the name used, or returns -1 with errno set.
int createNumberedFile(const std::filesystem::path& wanted, std::filesystem::path& path);

// Makes link a symlink to target, replacing the link there: a new link made
// beside it (one fixed temporary name a link, removed first, so that one
// left by a kill goes at the next call) is renamed over it, so the name is
// never missing, and the rename is made durable. 0 or the system error.
WriteFailure replaceLink(const std::filesystem::path& link, const std::filesystem::path& target);

// What a backup copy met.
struct CopyOutcome {
  enum What {
    COPIED,
    SOURCE_MISSING,     // no source file
    SOURCE_UNREADABLE,  // failure: why it could not be read
    TARGET_UNWRITABLE,  // failure: why it could not be written
  } what = COPIED;
  WriteFailure failure = 0;
};

// Copies the regular file source to target by a FileReplacement (through a
// symlink). A target that is there and may not be written (no write
// permission bit, or no access for this user) is refused with EACCES even
// for root, who could replace it: a backup kept read-only is meant to stay.
CopyOutcome copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace blv
