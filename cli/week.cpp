// The weekly run from a file.
//
// The run itself is BLVANALY, fed the keys a user would type, so MARKET.DAT
// and MARKET.BAK end exactly as after a typed week. Because the run cannot
// go back on an entry, everything it would refuse is refused here first,
// with the run's own rules: the line reading of the console (numberItem),
// the integer and single ranges, a divisor above 0, and the split and
// range arithmetic of the stock summary, tried on a copy of each history.
#include "cli/week.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "cli/history.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "rules/moving_averages.h"
#include "rules/stock_summary.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

bool hasControl(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

// The value of an entry the run reads as a number, or a reason it refuses it.
std::optional<double> entryValue(const std::string& text, bool integer, std::string& why) {
  std::optional<double> value = hasControl(text) ? std::nullopt : numberItem(text);
  if (!value || text.find_first_not_of(' ') == std::string::npos) {
    why = "is not a number";
    return std::nullopt;
  }
  double limit = integer ? roundHalfEven(*value) : *value;
  bool fits =
      integer ? std::isfinite(limit) && limit >= -32768.0 && limit <= 32767.0 : fitsSingle(limit);
  if (!fits) {
    why = integer ? "does not fit a whole number from -32768 to 32767" : "does not fit a single";
    return std::nullopt;
  }
  return value;
}

[[noreturn]] void refuse(const std::string& file, int line, const std::string& what) {
  throw CliError(EXIT_BAD_INPUT, file + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

void checkFigures(const WeekFigures& f) {
  const std::pair<const char*, const std::string*> singles[] = {{"--dow", &f.dow},
                                                                {"--sp500", &f.sp500}};
  const std::pair<const char*, const std::string*> integers[] = {{"--advancing", &f.advancing},
                                                                 {"--declining", &f.declining}};
  std::string why;
  for (auto [option, text] : integers)
    if (!entryValue(*text, true, why))
      throw CliError(EXIT_BAD_INPUT, std::string(option) + " \"" + *text + "\" " + why);
  for (auto [option, text] : singles)
    if (!entryValue(*text, false, why))
      throw CliError(EXIT_BAD_INPUT, std::string(option) + " \"" + *text + "\" " + why);
}

std::vector<StockEntry> weekEntries(std::string_view text, const std::string& file,
                                    const std::vector<StockRecord>& records) {
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(text);
  } catch (const CsvError& error) {
    refuse(file, error.line(), error.what());
  }
  if (rows.empty()) refuse(file, 1, "no header");
  const auto& header = rows[0].fields;
  auto columnOf = [&](const char* name) -> int {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  };
  int nameColumn = columnOf("name");
  int recordColumn = columnOf("record");
  int priceColumn = columnOf("price");
  int splitColumn = columnOf("split");
  if (priceColumn < 0 || (nameColumn < 0 && recordColumn < 0))
    refuse(file, rows[0].line, "the header needs a name (or record) and a price column");

  const auto count = static_cast<std::int16_t>(records.size());
  std::map<std::int16_t, StockEntry> entries;
  std::map<std::int16_t, int> lineOf;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const CsvRow& row = rows[i];
    auto bad = [&](const std::string& what) { refuse(file, row.line, what); };
    if (row.fields.size() != header.size())
      bad(std::to_string(row.fields.size()) + " fields, the header has " +
          std::to_string(header.size()));
    auto field = [&](int column) { return row.fields[static_cast<std::size_t>(column)]; };

    std::int16_t record = 0;
    if (nameColumn >= 0) {
      Cp437Result name = utf8ToCp437(field(nameColumn));
      if (!name.error.empty()) bad("name: " + name.error);
      record = findStock(records, name.bytes);
      if (record == 0) bad("no stock is named " + field(nameColumn));
    } else {
      const std::string number = field(recordColumn);
      std::string why;
      auto value = entryValue(number, true, why);
      if (!value || *value != std::floor(*value) || *value < FIRST_STOCK_RECORD || *value > count)
        bad("record \"" + number + "\" is not a stock record (4 to " + std::to_string(count) + ")");
      record = static_cast<std::int16_t>(*value);
    }
    if (auto seen = lineOf.find(record); seen != lineOf.end())
      bad("record " + std::to_string(record) + " already has a row on line " +
          std::to_string(seen->second));
    lineOf[record] = row.line;

    StockEntry entry;
    entry.record = record;
    entry.price = field(priceColumn);
    std::string why;
    auto price = entryValue(entry.price, false, why);
    if (!price) bad("price \"" + entry.price + "\" " + why);
    PriceSlots history = records[static_cast<std::size_t>(record - 1)].prices;
    float earnings = records[static_cast<std::size_t>(record - 1)].earnings;
    if (splitColumn >= 0 && !field(splitColumn).empty()) {
      entry.split = field(splitColumn);
      auto divisor = entryValue(*entry.split, false, why);
      if (!divisor) bad("split \"" + *entry.split + "\" " + why);
      if (!(*divisor > 0)) bad("split \"" + *entry.split + "\" is not above 0");
      try {
        adjustHistoryForSplit(history, earnings, toSingleOrOverflow(*divisor));
      } catch (const RuntimeError&) {
        bad("the split by " + *entry.split + " overflows the history");
      }
    }
    try {
      float value = toSingleOrOverflow(*price);
      computeAveragesAndRoll(history, value);
      rangeAndEarnings(history, value, earnings);
    } catch (const RuntimeError&) {
      bad("the price " + entry.price + " overflows the range or the P/E ratio");
    }
    entries[record] = entry;
  }

  std::string missing;
  for (std::int16_t n = FIRST_STOCK_RECORD; n <= count; ++n)
    if (!entries.count(n))
      missing += (missing.empty() ? "" : ", ") +
                 cp437ToUtf8(withoutTrailingBlanks(records[static_cast<std::size_t>(n - 1)].name));
  if (!missing.empty()) throw CliError(EXIT_BAD_INPUT, file + ": no row for " + missing);

  std::vector<StockEntry> ordered;
  for (auto& [record, entry] : entries) ordered.push_back(entry);
  return ordered;
}

std::string weekKeys(const WeekFigures& f, const std::vector<StockEntry>& entries, bool backup) {
  std::string keys = backup ? "Y" : "N";
  keys += f.advancing + "\r" + f.declining + "\r" + f.dow + "\r" + f.sp500 + "\r";
  keys += " ";  // the key after the market summaries
  for (const StockEntry& entry : entries) {
    if (entry.split) keys += "SPLIT\r" + *entry.split + "\r";
    keys += entry.price + "\r";
  }
  return keys;
}

int createTranscript(const fs::path& wanted, fs::path& path) {
  for (int n = 1;; ++n) {
    path = wanted;
    if (n > 1)
      path.replace_filename(wanted.stem().string() + "-" + std::to_string(n) +
                            wanted.extension().string());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST)
      throw CliError(EXIT_FAILED, "cannot create " + path.string() + ": " + std::strerror(errno));
  }
}

std::string defaultTranscriptName() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "week-%Y-%m-%d.txt", &local);
  return name;
}

int runAnalysis(const fs::path& program, const fs::path& folder, const std::string& keys,
                int transcript, int lockDescriptor) {
  // The keys go through an unnamed temporary file: BLVANALY reads them as
  // redirected input and ends at their end like any redirected run.
  std::FILE* input = std::tmpfile();
  if (!input || std::fwrite(keys.data(), 1, keys.size(), input) != keys.size() ||
      std::fflush(input) != 0 || std::fseek(input, 0, SEEK_SET) != 0)
    throw CliError(EXIT_FAILED, std::string("cannot hold the keys: ") + std::strerror(errno));
  // BLVANALY's environment is this one's without a lock descriptor of the
  // caller's, with ours when there is one; built before the fork so that the
  // child only has to exec.
  const std::string variable = std::string(LOCK_FD_VARIABLE) + "=";
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!std::string_view(*entry).starts_with(variable)) settings.emplace_back(*entry);
  // Above the standard descriptors, which the child replaces; a copy shares
  // the lock.
  int handed = lockDescriptor;
  if (handed >= 0 && handed <= 2) {
    handed = ::fcntl(lockDescriptor, F_DUPFD_CLOEXEC, 3);
    if (handed < 0)
      throw CliError(EXIT_FAILED, std::string("cannot start BLVANALY: ") + std::strerror(errno));
  }
  if (handed >= 0) settings.push_back(variable + std::to_string(handed));
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child < 0 && handed != lockDescriptor) ::close(handed);
  if (child < 0)
    throw CliError(EXIT_FAILED, std::string("cannot start BLVANALY: ") + std::strerror(errno));
  if (child == 0) {
    // The locked descriptor stays open across the exec, in the child only.
    if ((handed < 0 || ::fcntl(handed, F_SETFD, 0) == 0) && ::chdir(folder.c_str()) == 0 &&
        ::dup2(fileno(input), 0) == 0 && ::dup2(transcript, 1) == 1) {
      char name[] = "BLVANALY";
      char* const argv[] = {name, nullptr};
      ::execve(program.c_str(), argv, environment.data());
    }
    std::fprintf(stderr, "belvaro: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    ::_exit(EXIT_FAILED);
  }
  std::fclose(input);
  if (handed != lockDescriptor) ::close(handed);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) throw CliError(EXIT_FAILED, "lost BLVANALY");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace blv
