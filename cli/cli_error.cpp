// Messages of belvaro: fields quoted, file failures in words.
//
// The file layer reports failures by the system's error numbers (those the
// three programs show on row 24). Some of them name a condition the user
// does not see from the text alone: a read-only file is reported as a
// device without write access, a folder or FIFO in the data file's place has
// a number without a text. For those the file is looked at again here and
// the reason given in words.
#include "cli/cli_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/code_page.h"
#include "core/runtime_error.h"
#include "data/file_system.h"
#include "data/stock_record.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

void appendEscaped(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    return;
  }
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

std::string kindOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "not a regular file";
  if (S_ISDIR(st.st_mode)) return "a folder, not a regular file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "a socket, not a regular file";
  return "not a regular file";
}

}  // namespace

std::string quotedField(std::string_view field) {
  std::string out = "\"";
  std::size_t characters = 0;
  std::size_t i = 0;
  Utf8Decoder decoder;
  std::size_t start = 0;  // of the character under way
  while (i < field.size() && characters < QUOTED_CHARACTERS) {
    const auto byte = static_cast<std::uint8_t>(field[i]);
    if (!decoder.pending()) start = i;
    switch (decoder.add(byte)) {
      case Utf8Decoder::Step::MORE:
        ++i;
        continue;
      case Utf8Decoder::Step::CHARACTER:
        ++i;
        ++characters;
        if (i - start == 1) {
          appendEscaped(out, byte);
        } else {
          out.append(field.substr(start, i - start));
        }
        continue;
      case Utf8Decoder::Step::INVALID:
        // The first byte of what could not be read is shown as a byte; the
        // rest is read again.
        i = start + 1;
        ++characters;
        appendEscaped(out, static_cast<std::uint8_t>(field[start]));
        continue;
    }
  }
  // Bytes of a character cut off at the end of the field, shown as bytes;
  // they count against the limit too, and those left over are cut with "...".
  if (decoder.pending() && i == field.size()) {
    for (i = start; i < field.size() && characters < QUOTED_CHARACTERS; ++i) {
      appendEscaped(out, static_cast<std::uint8_t>(field[i]));
      ++characters;
    }
  }
  out += '"';
  if (i < field.size()) out += "...";
  return out;
}

void refuseAt(const fs::path& file, int line, const std::string& what) {
  throw CliError(EXIT_BAD_INPUT, file.string() + ":" + std::to_string(line) + ": " + what);
}

void refuseFile(const fs::path& file, const std::string& what) {
  throw CliError(EXIT_BAD_INPUT, file.string() + ": " + what);
}

std::string systemReason(int systemError) {
  return std::strerror(systemError);
}

CliError fileFailure(const fs::path& path, const RuntimeError& error) {
  const std::string name = path.string();
  switch (error.number()) {
    case ErrorNumber::FILE_IN_USE:
      return CliError(EXIT_BUSY, name + " is in use by another program");
    case ErrorNumber::NOT_A_DATA_FILE:
      return CliError(EXIT_FAILED, name + " is " + kindOf(path));
    case ErrorNumber::TOO_MANY_RECORDS:
      return CliError(EXIT_FAILED,
                      name + " holds more than " + std::to_string(HIGHEST_RECORD) + " records");
    case ErrorNumber::PATH_FILE_ACCESS_ERROR:
      return CliError(EXIT_FAILED, name + " was replaced or removed by another program meanwhile");
    case ErrorNumber::DEVICE_UNAVAILABLE:
    case ErrorNumber::PERMISSION_DENIED: {
      // Both stand for a file that may not be written: say which rule applies.
      if (::access(path.c_str(), W_OK) != 0)
        return CliError(EXIT_FAILED, name + " cannot be written: " + systemReason(errno));
      fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
      if (::access(folder.c_str(), W_OK) != 0)
        return CliError(EXIT_FAILED, "the folder " + folder.string() +
                                         " cannot be written: " + systemReason(errno));
      break;
    }
    default:
      break;
  }
  std::string_view text = standardErrorText(error.number());
  // A number without a text of its own is shown as its number.
  if (text == "Unprintable error")
    return CliError(EXIT_FAILED, name + ": error " + std::to_string(errorCode(error.number())));
  return CliError(EXIT_FAILED, name + ": " + std::string(text));
}

void note(const std::string& what) {
  std::cerr << "belvaro: " << what << "\n" << std::flush;
}

void warn(const std::string& what) {
  std::cerr << "belvaro: warning: " << what << "\n" << std::flush;
}

}  // namespace blv
