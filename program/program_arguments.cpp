/*
 * Decides from the argument count and the first argument whether a program runs or ends at once
 * with a status. One usage text, built from ProgramInfo, serves both the help and the refusal.
 */
#include "program/program_arguments.h"

#include <cstdio>
#include <string>

#ifndef BELVARO_VERSION
#define BELVARO_VERSION "unknown"
#endif

namespace blv {

namespace {

std::string usage(const ProgramInfo& info) {
  std::string text = "Usage: ";
  text += info.name;
  text += "\n";
  text += info.purpose;
  text +=
      "\nIt works in the data folder, the current directory, which holds MARKET.DAT.\n"
      "  --help     show this text\n"
      "  --version  show the version\n";
  return text;
}

}  // namespace

std::optional<int> answerArguments(int argc, const char* const* argv, const ProgramInfo& info) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    std::fputs(usage(info).c_str(), stdout);
    // Flushing here brings out a failed write, so undelivered help ends with 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && first == "--version") {
    // The precision bounds the name, as a string_view need not end in a null byte.
    std::printf("%.*s %s\n", static_cast<int>(info.name.size()), info.name.data(), BELVARO_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string text(info.name);
  text += ": takes no argument";
  if (argc > 1) {
    text += " (";
    text += first;
    text += ")";
  }
  text += "\n" + usage(info);
  std::fputs(text.c_str(), stderr);
  return 2;
}

}  // namespace blv
