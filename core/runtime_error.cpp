#include "core/runtime_error.h"

#include <cerrno>

namespace blv {

namespace {

using enum ErrorNumber;
using enum ErrorKind;

struct ErrorRow {
  ErrorNumber number;
  std::string_view text;     // the standard text; none for the data file's own
  std::string_view message;  // the shared report's line; none for FATAL
  ErrorKind kind;
};

constexpr ErrorRow ERRORS[] = {
    {SYNTAX_ERROR, "Syntax error", {}, FATAL},
    {ILLEGAL_FUNCTION_CALL, "Illegal function call", {}, FATAL},
    {OVERFLOW, "Overflow", {}, FATAL},
    {OUT_OF_MEMORY, "Out of memory", {}, FATAL},
    {SUBSCRIPT_OUT_OF_RANGE, "Subscript out of range", {}, FATAL},
    {DUPLICATE_DEFINITION, "Duplicate definition", {}, FATAL},
    {DIVISION_BY_ZERO, "Division by zero", {}, FATAL},
    {TYPE_MISMATCH, "Type mismatch", {}, FATAL},
    {OUT_OF_STRING_SPACE, "Out of string space", {}, FATAL},
    {STRING_FORMULA_TOO_COMPLEX, "String formula too complex", {}, FATAL},
    {DEVICE_TIMEOUT, "Device timeout",
     "Device timeout. Check connections and press any key to continue.", CONTINUE},
    {DEVICE_FAULT, "Device fault", "Turn printer on and press any key to continue.", CONTINUE},
    {OUT_OF_PAPER, "Out of paper",
     "Printer is out of paper. Insert paper and press any key to continue.", CONTINUE},
    {VARIABLE_REQUIRED, "Variable required", {}, FATAL},
    {INTERNAL_ERROR, "Internal error", "System error(Problem in Velta). Program terminated.", STOP},
    {BAD_FILE_NUMBER, "Bad file name or number", {}, FATAL},
    {FILE_NOT_FOUND, "File not found",
     "File not found. Insert correct disk and press any key to continue.", CONTINUE},
    {BAD_FILE_MODE, "Bad file mode", {}, FATAL},
    {FILE_ALREADY_OPEN, "File already open", {}, FATAL},
    {DEVICE_IO_ERROR, "Device I/O error",
     "System error(I/O error on a device). Program terminated.", STOP},
    {FILE_ALREADY_EXISTS, "File already exists", {}, FATAL},
    {BAD_RECORD_LENGTH, "Bad record length", {}, FATAL},
    {DISK_FULL, "Disk full",
     "Disk full. Make space, restore MARKET.DAT and start over. Program terminated.", STOP},
    {INPUT_PAST_END, "Input past end of file", {}, FATAL},
    {BAD_RECORD_NUMBER, "Bad record number", {}, FATAL},
    {BAD_FILE_NAME, "Bad file name", {}, FATAL},
    {TOO_MANY_FILES, "Too many files", {}, FATAL},
    {DEVICE_UNAVAILABLE, "Device unavailable",
     "Device write protected. Remove protection and press any key to continue.", CONTINUE},
    {COMMUNICATION_BUFFER_OVERFLOW, "Communication-buffer overflow", {}, FATAL},
    {PERMISSION_DENIED, "Permission denied", {}, FATAL},
    {DISK_NOT_READY, "Disk not ready",
     "Disk door open or no disk in drive. Correct and press any key to continue.", CONTINUE},
    {DISK_MEDIA_ERROR, "Disk-media error",
     "Disk drive hardware has detected a physical flaw on disk. Program terminated.", STOP},
    {ADVANCED_FEATURE_UNAVAILABLE, "Advanced feature unavailable", {}, FATAL},
    {RENAME_ACROSS_DISKS, "Rename across disks", {}, FATAL},
    {PATH_FILE_ACCESS_ERROR, "Path/File access error", {}, FATAL},
    {PATH_NOT_FOUND, "Path not found", {}, FATAL},
    // The data file's own: a busy file waits for the other program, a file
    // of another kind can be put right while the message is shown, a file
    // too long for record numbers cannot.
    {FILE_IN_USE,
     {},
     "MARKET.DAT is in use by another program. Press any key to try again.",
     CONTINUE},
    {NOT_A_DATA_FILE,
     {},
     "MARKET.DAT is not a file. Replace it and press any key to try again.",
     CONTINUE},
    {TOO_MANY_RECORDS, {}, "MARKET.DAT holds more than 32767 records. Program terminated.", STOP},
};

const ErrorRow* rowOf(ErrorNumber number) {
  for (const ErrorRow& row : ERRORS)
    if (row.number == number) return &row;
  return nullptr;
}

// Operating-system errors and the run-time errors that stand for them.
struct SystemErrorRow {
  int systemError;
  ErrorNumber number;
};

constexpr SystemErrorRow SYSTEM_ERRORS[] = {
    {ENOENT, FILE_NOT_FOUND},           // no such file
    {ENOSPC, DISK_FULL},                // no space left
    {EFBIG, DISK_FULL},                 // file too large for the file system or the limit
    {EDQUOT, DISK_FULL},                // quota exhausted
    {EROFS, DEVICE_UNAVAILABLE},        // read-only file system: write protection
    {EACCES, PERMISSION_DENIED},        // permission denied
    {EPERM, PERMISSION_DENIED},         // operation not permitted
    {EIO, DEVICE_IO_ERROR},             // I/O error
    {ENXIO, DEVICE_UNAVAILABLE},        // no such device
    {ENODEV, DEVICE_UNAVAILABLE},       // no such device
    {ENOTDIR, PATH_NOT_FOUND},          // a part of the path is not a folder
    {ENAMETOOLONG, BAD_FILE_NAME},      // bad file name
    {EISDIR, PATH_FILE_ACCESS_ERROR},   // a folder where a file was expected
    {ETXTBSY, PATH_FILE_ACCESS_ERROR},  // program file busy
    {ENOEXEC, PATH_FILE_ACCESS_ERROR},  // not a program that can be started
    {EMFILE, TOO_MANY_FILES},           // too many files
    {ENFILE, TOO_MANY_FILES},           // too many files
    {ENOMEM, OUT_OF_MEMORY},            // out of memory
    {E2BIG, OUT_OF_MEMORY},             // out of memory for the program's start
    {ETIMEDOUT, DEVICE_TIMEOUT},        // device timeout
    {EBUSY, DISK_NOT_READY},            // device busy: not ready
    {ENOMEDIUM, DISK_NOT_READY},        // no medium: disk not ready
    {EBADF, BAD_FILE_NUMBER},           // bad file number
};

// Sixteen bits that identify a source file by name.
std::uint16_t fileHash(const char* name) {
  std::uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

}  // namespace

std::string_view standardErrorText(ErrorNumber number) {
  const ErrorRow* row = rowOf(number);
  return row != nullptr && !row->text.empty() ? row->text : "Unprintable error";
}

ErrorReport errorReport(ErrorNumber number) {
  const ErrorRow* row = rowOf(number);
  if (row == nullptr) return {};
  return {row->message, row->kind};
}

RuntimeError::RuntimeError(ErrorNumber number, std::uint32_t place)
    : number_(number),
      place_(place),
      what_("run-time error " + std::to_string(errorCode(number))) {}

void raiseRuntimeError(ErrorNumber number, SourcePlace where) {
  std::uint32_t place =
      (static_cast<std::uint32_t>(fileHash(where.file)) << 16) | (where.line & 0xFFFF);
  throw RuntimeError(number, place);
}

ErrorNumber errorNumberForSystemError(int systemError) {
  for (const auto& row : SYSTEM_ERRORS)
    if (row.systemError == systemError) return row.number;
  return DEVICE_IO_ERROR;
}

void raiseSystemError(int systemError, SourcePlace where) {
  raiseRuntimeError(errorNumberForSystemError(systemError), where);
}

}  // namespace blv
