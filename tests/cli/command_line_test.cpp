#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "tests/support/child_process.h"

namespace blv {
namespace {

// What a command line did: its status, what CLI11 said on each stream, and
// the refusal a command raised.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string refusal;
};

Outcome outcomeHere(const std::vector<std::string>& words, CommandSet set) {
  std::vector<const char*> argv{"belvaro"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  try {
    outcome.status = runCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), set, out, err);
  } catch (const CliError& error) {
    outcome.status = error.status();
    outcome.refusal = error.what();
  }
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The outcome as a fresh belvaro has it: read in a child process. CLI11
// lists an option's "Needs:" in the order of the options' addresses, so a
// command line read after another in one process may list them otherwise.
Outcome outcomeOf(const std::vector<std::string>& words, CommandSet set) {
  const std::optional<std::string> text = textOfChild([&] {
    const Outcome outcome = outcomeHere(words, set);
    return std::to_string(outcome.status) + '\0' + outcome.out + '\0' + outcome.err + '\0' +
           outcome.refusal;
  });
  Outcome outcome;
  if (!text) {
    ADD_FAILURE() << "the child did not tell its outcome";
    return outcome;
  }
  std::vector<std::string> fields(1);
  for (const char c : *text) {
    if (c == '\0')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  if (fields.size() != 4) {
    ADD_FAILURE() << "the child's outcome has " << fields.size() << " fields";
    return outcome;
  }
  outcome.status = std::stoi(fields[0]);
  outcome.out = fields[1];
  outcome.err = fields[2];
  outcome.refusal = fields[3];
  return outcome;
}

// belvaro sets up only the command a command line names; it must read every
// command line as it would with all of them: the same help, the same
// refusal, the same hint. A folder that is not there ends each command that
// gets as far as running.
TEST(CommandLine, OnlyTheNamedCommandReadsAsAllOfThem) {
  // Under a file: no folder can be made there, so no command line here
  // reaches the main menu or writes a market.
  const std::string none = "/dev/null/belvaro-command-line";
  const std::vector<std::vector<std::string>> lines = {
      {"--version"},
      {"--help"},
      {"-h"},
      {"-d", none},
      {"--data=" + none},
      {"-d" + none, "--sample"},
      {"--sample", "export"},
      {"init", "--help"},
      {"export", "--help"},
      {"import", "--help"},
      {"history", "--help"},
      {"signals", "--help"},
      {"report", "--help"},
      {"week", "--help"},
      {"backtest", "--help"},
      {"weeks", "--help"},
      {"undo", "--help"},
      {"-d", none, "export"},
      {"export", "--version"},
      {"week", "-h"},
      {"export", "-d", none},
      {"--data=" + none, "signals", "--json"},
      {"-d", none, "--version", "weeks"},
      {"week"},
      {"week", "--advancing", "x", "prices.csv"},
      {"export", "--bogus"},
      {"history", "--add"},
      {"undo", "extra", "words"},
      {"wek"},
      {"exprot", "-d", none},
      {"help"},
      {"export", "week"},
      {"-d", "week", "export", "--help"},
      {"--bogus", "export"},
      {"-d"},
      {"-d", "--version"},
      {"-d", none, "--", "export"},
  };
  for (const std::vector<std::string>& line : lines) {
    std::string said;
    for (const std::string& word : line) said += " " + word;
    SCOPED_TRACE("belvaro" + said);
    const Outcome all = outcomeOf(line, CommandSet::ALL);
    const Outcome named = outcomeOf(line, CommandSet::NAMED);
    EXPECT_EQ(named.status, all.status);
    EXPECT_EQ(named.out, all.out);
    EXPECT_EQ(named.err, all.err);
    EXPECT_EQ(named.refusal, all.refusal);
  }
}

TEST(CommandLine, HelpListsEveryCommand) {
  const Outcome help = outcomeOf({"--help"}, CommandSet::NAMED);
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"init", "export", "import", "history", "signals", "report", "week",
                              "backtest", "weeks", "undo"})
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
}

}  // namespace
}  // namespace blv
