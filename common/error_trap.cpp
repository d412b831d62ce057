#include "common/error_trap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/console.h"
#include "common/market_file.h"
#include "common/number_text.h"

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

struct TableRow {
  int number;
  std::string_view message;
  bool continues;
};

// The message table of reportRuntimeError.
constexpr TableRow REPORT_TABLE[] = {
    {51, "System error(Problem in Velta). Program terminated.", false},
    {57, "System error(I/O error on a device). Program terminated.", false},
    {24, "Device timeout. Check connections and press any key to continue.", true},
    {25, "Turn printer on and press any key to continue.", true},
    {27, "Printer is out of paper. Insert paper and press any key to continue.", true},
    {53, "File not found. Insert correct disk and press any key to continue.", true},
    {61, "Disk full. Make space, restore MARKET.DAT and start over. Program terminated.", false},
    {68, "Device write protected. Remove protection and press any key to continue.", true},
    {71, "Disk door open or no disk in drive. Correct and press any key to continue.", true},
    {72, "Disk drive hardware has detected a physical flaw on disk. Program terminated.", false},
    // The data file's own errors (market_file.h): a busy file waits for the
    // other program, a file of another kind can be put right while the
    // message is shown, a file too long for record numbers cannot.
    {FILE_IN_USE_ERROR, "MARKET.DAT is in use by another program. Press any key to try again.",
     true},
    {NOT_A_DATA_FILE_ERROR, "MARKET.DAT is not a file. Replace it and press any key to try again.",
     true},
    {TOO_MANY_RECORDS_ERROR, "MARKET.DAT holds more than 32767 records. Program terminated.",
     false},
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

std::string placeText(std::uint32_t place) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", (place >> 16) & 0xFFFF, place & 0xFFFF);
  return text;
}

}  // namespace

RuntimeError::RuntimeError(int number, std::uint32_t place)
    : number_(number), place_(place), what_("run-time error " + std::to_string(number)) {}

void raiseRuntimeError(int number, std::source_location where) {
  std::uint32_t place =
      (static_cast<std::uint32_t>(fileHash(where.file_name())) << 16) | (where.line() & 0xFFFF);
  throw RuntimeError(number, place);
}

int errorNumberForSystemError(int systemError) {
  for (const auto& row : SYSTEM_ERRORS)
    if (row.systemError == systemError) return row.number;
  return 57;
}

void raiseSystemError(int systemError, std::source_location where) {
  raiseRuntimeError(errorNumberForSystemError(systemError), where);
}

std::string_view standardErrorText(int number) {
  for (const auto& row : STANDARD_TEXTS)
    if (row.number == number) return row.text;
  return "Unprintable error";
}

ReportedError reportedError(int number) {
  for (const auto& row : REPORT_TABLE)
    if (row.number == number) return {row.message, row.continues};
  return {};
}

ErrorTrap::ErrorTrap(Console& console, std::string moduleName)
    : console_(console), moduleName_(std::move(moduleName)) {}

void ErrorTrap::install(Handler handler) {
  handler_ = std::move(handler);
}

void ErrorTrap::switchOff() {
  handler_ = nullptr;
}

ErrorTrap::Resume ErrorTrap::handle(const RuntimeError& error) {
  if (!handler_ || inHandler_) fatalReport(error);
  inHandler_ = true;
  Resume resume;
  try {
    resume = handler_(error);
  } catch (const RuntimeError& second) {
    fatalReport(second);
  }
  inHandler_ = false;
  return resume;
}

void ErrorTrap::reportRuntimeError(const RuntimeError& error) {
  console_.beep();
  ReportedError row = reportedError(error.number());
  if (row.message.empty()) fatalReport(error);
  console_.moveCursor(24, 1);
  console_.printText(row.message, true);
  console_.readKey();
  if (!row.continues) stopReport(error);
  console_.moveCursor(24, 1);
  console_.printText(blanks(static_cast<int>(row.message.size())), true);
}

void ErrorTrap::fatalReport(const RuntimeError& error) {
  endReport(standardErrorText(error.number()), error, FATAL_REPORT_STATUS);
}

void ErrorTrap::stopReport(const RuntimeError& error) {
  console_.newLine();
  endReport("STOP", error, STOP_REPORT_STATUS);
}

void ErrorTrap::endReport(std::string_view text, const RuntimeError& error, int status) {
  // The reports end the program: no further error is trapped from here on.
  handler_ = nullptr;
  inHandler_ = true;
  try {
    console_.newLine();
    std::string line(text);
    line += " in line 0 of module " + moduleName_ + " at address " + placeText(error.place());
    console_.printText(line, true);
    if (!console_.device().redirected()) {
      console_.newLine();
      console_.printText("Hit any key to return to system");
      console_.pause(std::chrono::milliseconds(500));
      console_.device().discardTypeAhead();
      console_.readKey();
      console_.newLine();
    }
  } catch (const RuntimeError&) {
    // Input ended while the closing key was awaited: the report is complete.
  }
  console_.present();
  throw ProgramEnd{status};
}

int runProgram(Console& console, ErrorTrap& trap, const std::function<void()>& body) {
  int status = 0;
  try {
    try {
      body();
    } catch (const RuntimeError& error) {
      trap.fatalReport(error);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  console.present();
  console.device().release();
  return status;
}

}  // namespace blv
