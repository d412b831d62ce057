// The one way belvaro writes what a command produces: to standard output or
// to a file the user named.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_writer.h"

namespace blv {

// Writes all of `text` to standard output; raises CliError (status 1,
// "standard output: reason") when it cannot, a closed pipe included.
void writeStandardOutput(std::string_view text);

// Writes `text` as the file `path`, through a symlink to the file it names
// unless the program picked the name (Through::REPLACE); raises CliError
// (status 1, "PATH: cannot write: reason") when it cannot, the previous file
// then left as it was. Says "belvaro: wrote PATH" on standard error.
void writeOutputFile(const std::filesystem::path& path, std::string_view text,
                     Through through = Through::FOLLOW);

// writeOutputFile, or writeStandardOutput when `path` is "-".
void writeOutput(const std::filesystem::path& path, std::string_view text);

// What a command writes as it forms it: the text held is written out in
// pieces of about OUTPUT_PIECE bytes, to standard output ("-") or, through
// the data folder's writer, as the file a path names, which takes the old
// file's place only at finish(). Raises CliError as writeStandardOutput and
// writeOutputFile do; a stream not finished leaves a file as it was.
class OutputStream {
 public:
  static constexpr std::size_t OUTPUT_PIECE = 64 * 1024;

  explicit OutputStream(const std::filesystem::path& path = "-", Through through = Through::FOLLOW);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // The text not yet written, to be added to.
  std::string& text() { return text_; }
  // Writes out the text held once it makes a piece: after each row.
  void pieceDone() {
    if (text_.size() >= OUTPUT_PIECE) writeHeld();
  }
  // Writes out the rest; a file is then put in place ("belvaro: wrote PATH").
  void finish();

 private:
  void writeHeld();
  [[noreturn]] void fail(WriteFailure failure) const;

  std::filesystem::path path_;
  std::string text_;
  WholeFileWriter file_;
  bool toFile_ = false;
};

// Tells that the work is stored: `line` on standard output, then each of
// `warnings` on standard error. Never raises: once stored, a failure to say
// so is itself only a warning.
void reportStored(const std::string& line, const std::vector<std::string>& warnings = {});

}  // namespace blv
