/*
 * Checks two lookups: from an ErrorNumber to its code, standard text and report, and from an errno
 * value to an ErrorNumber. Both tests walk a table of cases, with SCOPED_TRACE naming the row that
 * failed by its number. The second test also throws through raiseSystemError and holds the caught
 * exception against the same table.
 */
#include "core/runtime_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "tests/support/errors.h"

namespace blv {
namespace {

// The numbers, texts and kinds the reports show, by number as a user reads
// them: a renumbered error or a lost message is caught here.
TEST(ErrorTables, NumbersTextsAndKinds) {
  using enum ErrorNumber;
  using enum ErrorKind;
  struct Case {
    ErrorNumber number;
    int code;
    const char* text;
    ErrorKind kind;
    std::string_view messageStart;  // empty: no message
  };
  // Numbers 90 to 92 and 99, made from a bare integer, share the text "Unprintable error", so only
  // the kind and the message tell them apart: 90 and 91 CONTINUE, 92 STOP, 99 FATAL with no
  // message.
  const Case cases[] = {
      {ILLEGAL_FUNCTION_CALL, 5, "Illegal function call", FATAL, ""},
      {OVERFLOW, 6, "Overflow", FATAL, ""},
      {DEVICE_TIMEOUT, 24, "Device timeout", CONTINUE, "Device timeout. Check"},
      {DEVICE_FAULT, 25, "Device fault", CONTINUE, "Turn printer on"},
      {OUT_OF_PAPER, 27, "Out of paper", CONTINUE, "Printer is out of paper."},
      {INTERNAL_ERROR, 51, "Internal error", STOP, "System error(Problem"},
      {BAD_FILE_NUMBER, 52, "Bad file name or number", FATAL, ""},
      {FILE_NOT_FOUND, 53, "File not found", CONTINUE, "File not found. Insert"},
      {DEVICE_IO_ERROR, 57, "Device I/O error", STOP, "System error(I/O error"},
      {DISK_FULL, 61, "Disk full", STOP, "Disk full. Make space"},
      {INPUT_PAST_END, 62, "Input past end of file", FATAL, ""},
      {BAD_RECORD_NUMBER, 63, "Bad record number", FATAL, ""},
      {DEVICE_UNAVAILABLE, 68, "Device unavailable", CONTINUE, "Device write protected."},
      {DISK_NOT_READY, 71, "Disk not ready", CONTINUE, "Disk door open"},
      {DISK_MEDIA_ERROR, 72, "Disk-media error", STOP, "Disk drive hardware"},
      {PATH_FILE_ACCESS_ERROR, 75, "Path/File access error", FATAL, ""},
      {PATH_NOT_FOUND, 76, "Path not found", FATAL, ""},
      {FILE_IN_USE, 90, "Unprintable error", CONTINUE, "MARKET.DAT is in use"},
      {NOT_A_DATA_FILE, 91, "Unprintable error", CONTINUE, "MARKET.DAT is not a file."},
      {TOO_MANY_RECORDS, 92, "Unprintable error", STOP, "MARKET.DAT holds more"},
      {ErrorNumber{99}, 99, "Unprintable error", FATAL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(errorCode(c.number), c.code);
    EXPECT_EQ(standardErrorText(c.number), c.text);
    const ErrorReport report = errorReport(c.number);
    EXPECT_EQ(report.kind, c.kind);
    // With an empty messageStart this compares two empty strings and passes for any message; the
    // next check is the one that proves such a row has none.
    EXPECT_EQ(report.message.substr(0, c.messageStart.size()), c.messageStart);
    EXPECT_EQ(report.message.empty(), c.messageStart.empty());
    // The message is one line of the screen's 80 columns.
    EXPECT_LE(report.message.size(), 80u);
  }
  // The table compares only the starts, so these pin the whole length or text of a few messages.
  // DISK_FULL takes 77 of the 80 columns, which leaves three for a longer wording.
  EXPECT_EQ(errorReport(DEVICE_UNAVAILABLE).message.size(), 72u);
  EXPECT_EQ(errorReport(DISK_FULL).message.size(), 77u);
  EXPECT_EQ(errorReport(FILE_IN_USE).message,
            "MARKET.DAT is in use by another program. Press any key to try again.");
  EXPECT_EQ(errorReport(NOT_A_DATA_FILE).message,
            "MARKET.DAT is not a file. Replace it and press any key to try again.");
  EXPECT_EQ(errorReport(DISK_FULL).message,
            "Disk full. Make space, restore MARKET.DAT and start over. Program terminated.");
}

TEST(ErrorTables, SystemErrors) {
  using enum ErrorNumber;
  struct Case {
    int systemError;
    ErrorNumber number;
  };
  // ENOSPC and EFBIG both become DISK_FULL, so a file size limit is reported like a full disk.
  // EDOM, a mathematics error, shares DEVICE_IO_ERROR with EIO.
  const Case cases[] = {
      {ENOENT, FILE_NOT_FOUND},         {ENOSPC, DISK_FULL},         {EFBIG, DISK_FULL},
      {EROFS, DEVICE_UNAVAILABLE},      {EACCES, PERMISSION_DENIED}, {EIO, DEVICE_IO_ERROR},
      {EISDIR, PATH_FILE_ACCESS_ERROR}, {EBADF, BAD_FILE_NUMBER},    {EDOM, DEVICE_IO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemError);
    EXPECT_EQ(errorNumberForSystemError(c.systemError), c.number);
    try {
      raiseSystemError(c.systemError);
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      // The text of what() carries the code, not the standard text: for ENOSPC it is "run-time
      // error 61".
      EXPECT_EQ(std::string(error.what()), "run-time error " + std::to_string(errorCode(c.number)));
    }
  }
}

}  // namespace
}  // namespace blv
