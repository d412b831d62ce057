#include "core/runtime_error.h"

#include <cerrno>

namespace blv {

namespace {

struct StandardText {
  int number;
  std::string_view text;
};

constexpr StandardText STANDARD_TEXTS[] = {
    {2, "Syntax error"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

// Operating-system errors and the run-time errors that stand for them.
struct SystemErrorRow {
  int systemError;
  int number;
};

constexpr SystemErrorRow SYSTEM_ERRORS[] = {
    {ENOENT, 53},        // no such file
    {ENOSPC, 61},        // no space left
    {EFBIG, 61},         // file too large for the file system or the limit
    {EDQUOT, 61},        // quota exhausted
    {EROFS, 68},         // read-only file system: write protection
    {EACCES, 70},        // permission denied
    {EPERM, 70},         // operation not permitted
    {EIO, 57},           // I/O error
    {ENXIO, 68},         // no such device
    {ENODEV, 68},        // no such device
    {ENOTDIR, 76},       // a part of the path is not a folder
    {ENAMETOOLONG, 64},  // bad file name
    {EISDIR, 75},        // a folder where a file was expected
    {ETXTBSY, 75},       // program file busy
    {ENOEXEC, 75},       // not a program that can be started
    {EMFILE, 67},        // too many files
    {ENFILE, 67},        // too many files
    {ENOMEM, 7},         // out of memory
    {E2BIG, 7},          // out of memory for the program's start
    {ETIMEDOUT, 24},     // device timeout
    {EBUSY, 71},         // device busy: not ready
    {ENOMEDIUM, 71},     // no medium: disk not ready
    {EBADF, 52},         // bad file number
};

// Sixteen bits that identify a source file by name.
std::uint16_t fileHash(const char* name) {
  std::uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

}  // namespace

RuntimeError::RuntimeError(int number, std::uint32_t place)
    : number_(number), place_(place), what_("run-time error " + std::to_string(number)) {}

void raiseRuntimeError(int number, SourcePlace where) {
  std::uint32_t place =
      (static_cast<std::uint32_t>(fileHash(where.file)) << 16) | (where.line & 0xFFFF);
  throw RuntimeError(number, place);
}

int errorNumberForSystemError(int systemError) {
  for (const auto& row : SYSTEM_ERRORS)
    if (row.systemError == systemError) return row.number;
  return 57;
}

void raiseSystemError(int systemError, SourcePlace where) {
  raiseRuntimeError(errorNumberForSystemError(systemError), where);
}

std::string_view standardErrorText(int number) {
  for (const auto& row : STANDARD_TEXTS)
    if (row.number == number) return row.text;
  return "Unprintable error";
}

}  // namespace blv
