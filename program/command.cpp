// The command interpreter of the backup copy.
//
// A line is split into words at blanks and tabs; no shell is involved and no
// character of a file name has a special meaning. COPY is the data folder's
// backup copy (data/file_writer.h): the target is written through a
// temporary file beside it, made durable and only then renamed over it; a
// target that is a symlink is written through to the file it finally names,
// so the link stays a link; a target that may not be written (no write
// permission) is refused, as it would be by writing into it. A copy that
// fails at any point leaves an existing target exactly as it was, so a failed
// copy never replaces a good backup with a broken one.
#include "program/command.h"

#include <chrono>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "data/file_writer.h"
#include "program/console.h"

namespace blv {

namespace {

constexpr std::string_view COPIED = "        1 file(s) copied";
constexpr std::chrono::milliseconds FAILURE_PAUSE{2000};

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) result.emplace_back(line.substr(start, i - start));
  }
  return result;
}

// The copy itself; returns the line to print.
std::string copyOutcome(const std::string& source, const std::string& target) {
  const CopyOutcome outcome = copyFile(source, target);
  switch (outcome.what) {
    case CopyOutcome::COPIED:
      return std::string(COPIED);
    case CopyOutcome::SOURCE_MISSING:
      return "File not found - " + source;
    case CopyOutcome::SOURCE_UNREADABLE:
      return "Cannot read " + source + ": " + writeFailureText(outcome.failure);
    case CopyOutcome::TARGET_UNWRITABLE:
      if (outcome.failure == SAME_FILE) return "File cannot be copied onto itself";
      return "Cannot write " + target + ": " + writeFailureText(outcome.failure);
  }
  return std::string(COPIED);
}

}  // namespace

void runCommandLine(Console& console, std::string_view line) {
  std::vector<std::string> command = words(line);
  std::string outcome;
  if (command.empty()) return;
  if (upperCase(command[0]) != "COPY") {
    outcome = "Bad command or file name";
  } else if (command.size() != 3) {
    outcome = "Invalid number of parameters";
  } else {
    outcome = copyOutcome(command[1], command[2]);
  }
  console.printText(outcome, true);
  // The outcome is shown at once, as a child process would print it; one
  // that says the command did not do its work stays long enough to be read.
  if (outcome == COPIED) {
    console.present();
  } else {
    console.pause(FAILURE_PAUSE);
  }
}

}  // namespace blv
