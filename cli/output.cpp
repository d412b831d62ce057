// Output of belvaro through write(2), so that every failure has its reason:
// SIGPIPE is ignored (see main.cpp), so a closed pipe is EPIPE here like a
// full disk is ENOSPC. A file is written by the data folder's writer
// (data/file_writer.h): beside its target and renamed into place, so that a
// failed write leaves the previous file whole.
#include "cli/output.h"

#include <unistd.h>

#include <cerrno>

#include "cli/cli_error.h"
#include "core/file_io.h"

namespace blv {

void writeStandardOutput(std::string_view text) {
  if (int error = writeAll(STDOUT_FILENO, text.data(), text.size()); error != 0)
    throw CliError(EXIT_FAILED,
                   "standard output: " + systemReason(error == NOTHING_WRITTEN ? ENOSPC : error));
}

void writeOutputFile(const std::filesystem::path& path, std::string_view text, Through through) {
  if (const WriteFailure failure = writeWholeFile(path, text, through); failure != 0)
    throw CliError(EXIT_FAILED, path.string() + ": cannot write: " + writeFailureText(failure));
  // On standard error, so that what a command prints stays its own.
  note("wrote " + path.string());
}

OutputStream::OutputStream(const std::filesystem::path& path, Through through)
    : path_(path), toFile_(path != "-") {
  text_.reserve(OUTPUT_PIECE + OUTPUT_PIECE / 4);
  if (toFile_)
    if (const WriteFailure failure = file_.begin(path, through); failure != 0) fail(failure);
}

void OutputStream::writeHeld() {
  if (toFile_) {
    if (const WriteFailure failure = file_.write(text_.data(), text_.size()); failure != 0)
      fail(failure);
  } else {
    writeStandardOutput(text_);
  }
  text_.clear();
}

void OutputStream::finish() {
  writeHeld();
  if (!toFile_) return;
  if (const WriteFailure failure = file_.finish(); failure != 0) fail(failure);
  note("wrote " + path_.string());
}

void OutputStream::fail(WriteFailure failure) const {
  throw CliError(EXIT_FAILED, path_.string() + ": cannot write: " + writeFailureText(failure));
}

void reportStored(const std::string& line, const std::vector<std::string>& warnings) {
  try {
    writeStandardOutput(line + "\n");
  } catch (const CliError& error) {
    warn(std::string(error.what()) + "; " + line);
  }
  for (const std::string& warning : warnings) warn(warning);
}

void writeOutput(const std::filesystem::path& path, std::string_view text) {
  if (path == "-") {
    writeStandardOutput(text);
  } else {
    writeOutputFile(path, text);
  }
}

}  // namespace blv
