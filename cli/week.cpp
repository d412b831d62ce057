// The weekly run from a file.
//
// The run itself is BLVANALY, fed the keys a user would type, so MARKET.DAT
// and MARKET.BAK end exactly as after a typed week. Because the run cannot
// go back on an entry, everything it would refuse is refused here first,
// with the run's own rules: the line reading of the console (numberItem),
// the integer and single ranges, and the entry check of rules/entry_check
// for the index closes, the split divisors and the prices (without a chart:
// a run from a file has none). A price that is not a number is refused
// here as well, where the run would read it as 0: a row is not a typist.
#include "cli/week.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/folder_calendar.h"
#include "cli/history.h"
#include "cli/launcher.h"
#include "cli/output.h"
#include "cli/signals.h"
#include "cli/slices.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "data/file_writer.h"
#include "rules/entry_check.h"
#include "rules/market_summary.h"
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

}  // namespace

std::string figureProblem(const std::string& text, bool integer) {
  std::string why;
  if (entryValue(text, integer, why)) return {};
  return quotedField(text) + " " + why;
}

void checkFigures(const WeekFigures& f) {
  const std::tuple<const char*, const std::string*, bool> figures[] = {
      {"--advancing", &f.advancing, true},
      {"--declining", &f.declining, true},
      {"--dow", &f.dow, false},
      {"--sp500", &f.sp500, false}};
  for (auto [option, text, integer] : figures)
    if (std::string problem = figureProblem(*text, integer); !problem.empty())
      throw CliError(EXIT_BAD_INPUT, std::string(option) + " " + problem);
}

void checkIndexCloses(const WeekFigures& f, const MarketRecords& records) {
  const std::pair<const char*, const std::string*> closes[] = {{"--dow", &f.dow},
                                                               {"--sp500", &f.sp500}};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t index = static_cast<std::size_t>(DOW_RECORD - 1) + i;
    if (index >= records.size()) return;
    const StockRecord record = records[index];
    std::string why;
    std::optional<double> value = entryValue(*closes[i].second, false, why);
    if (value && entryOverflows(record.prices, record.earnings, *value, false))
      throw CliError(EXIT_BAD_INPUT, std::string(closes[i].first) + " " +
                                         quotedField(*closes[i].second) +
                                         " overflows the figures of " +
                                         cp437ToUtf8(withoutTrailingBlanks(record.name)) +
                                         " (record " + std::to_string(index + 1) + ")");
  }
}

namespace {

// Whether the first line of a CSV text may name a column "name" (any case):
// a hint only, for starting work early.
bool mayHaveNameColumn(std::string_view text) {
  std::string line(text.substr(0, text.find('\n')));
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line.find("name") != std::string::npos;
}

// The most slices the rows of a week's CSV are checked in.
constexpr unsigned MOST_CHECK_SLICES = 8;

CsvTable weekTable(std::string_view text, const std::filesystem::path& file, CsvReading reading) {
  return CsvTable(
      text, file,
      [](const CsvTable& t) {
        if (!t.column("price") || (!t.column("name") && !t.column("record")))
          t.refuse(t.headerLine(), "the header needs a name (or record) and a price column");
      },
      reading);
}

// The keys of the week before the stocks': the backup's answer, the market
// figures and the key after the market summaries.
std::string keysHead(const WeekFigures& f, bool backup) {
  std::string keys = backup ? "Y" : "N";
  keys += f.advancing + "\r" + f.declining + "\r" + f.dow + "\r" + f.sp500 + "\r";
  keys += " ";
  return keys;
}

// The keys of one stock: after a split its divisor, then its price.
void appendEntryKeys(std::string& keys, const StockEntry& entry) {
  if (entry.split) {
    keys += "SPLIT\r";
    keys += *entry.split;
    keys += '\r';
  }
  keys += entry.price;
  keys += '\r';
}

// What is made for the rows' checks while the table is read: the index of
// the records by name, and room for the entries (each made as a
// default-constructed one) of as many rows as the CSV has lines at most.
// What the checks give back: when the rows were in record order, the
// stocks' keys, formed as the rows were checked.
struct EntriesAhead {
  std::optional<StockIndex> index;
  std::vector<StockEntry> room;
  std::optional<std::string> stockKeys;
};

std::vector<StockEntry> weekEntries(const CsvTable& table, const MarketRecords& records,
                                    EntriesAhead* ahead = nullptr) {
  const std::filesystem::path& file = table.file();
  // The run is typed a number with a decimal point.
  auto numberField = [&](std::string_view field, const char* column, int line) {
    std::optional<std::string> number = table.numberText(field);
    if (!number)
      table.refuse(
          line, std::string(column) + " " + quotedField(field) + " is not " + table.numberForm());
    return *number;
  };
  auto columnOf = [&](const char* name) {
    auto column = table.column(name);
    return column ? static_cast<int>(*column) : -1;
  };
  int nameColumn = columnOf("name");
  int recordColumn = columnOf("record");
  int priceColumn = columnOf("price");
  int splitColumn = columnOf("split");

  const int count = static_cast<int>(records.size());
  // Built once: a look-up per row stays constant however many stocks there are.
  std::optional<StockIndex> own;
  const StockIndex* index = ahead && ahead->index ? &*ahead->index : nullptr;
  if (nameColumn >= 0 && index == nullptr) index = &own.emplace(records);
  auto field = [](const CsvRowView& row, int column) -> std::string_view {
    return row.fields[static_cast<std::size_t>(column)];
  };
  // The stock a row names; raises its refusal. By name, `name` is the
  // row's name in code page 437 and `probe` its look-up asked for ahead.
  auto stockOf = [&](const CsvRowView& row, const Cp437Result& name,
                     const StockIndex::Probe& probe) -> std::int16_t {
    auto bad = [&](const std::string& what) { table.refuse(row.line, what); };
    if (nameColumn >= 0) {
      if (!name.error.empty()) bad("name: " + name.error);
      if (withoutTrailingBlanks(name.bytes).size() > static_cast<std::size_t>(NAME_WIDTH))
        bad("name " + quotedField(field(row, nameColumn)) + " is longer than the " +
            std::to_string(NAME_WIDTH) + " characters a record's name holds");
      const StockIndex::Found found = index->find(probe);
      if (found.alsoNamed != 0)
        bad("records " + std::to_string(found.record) + " and " + std::to_string(found.alsoNamed) +
            " are both named " + quotedField(withoutTrailingBlanks(field(row, nameColumn))) +
            "; give these stocks by record number (a record column)");
      if (found.record == 0) bad("no stock is named " + quotedField(field(row, nameColumn)));
      return found.record;
    }
    const std::string number(field(row, recordColumn));
    std::string why;
    auto value = entryValue(number, true, why);
    if (!value || *value != std::floor(*value) || *value < FIRST_STOCK_RECORD || *value > count)
      bad("record " + quotedField(number) + " is not a stock record (4 to " +
          std::to_string(count) + ")");
    return static_cast<std::int16_t>(*value);
  };
  // The entry of a row for its stock, whose figures are read into
  // `history` and `earnings`; raises its refusal.
  auto entryOf = [&](const CsvRowView& row, std::int16_t record, PriceSlots& history,
                     float& earnings) {
    auto bad = [&](const std::string& what) { table.refuse(row.line, what); };
    StockEntry entry;
    entry.record = record;
    entry.price = numberField(field(row, priceColumn), "price", row.line);
    std::string why;
    auto price = entryValue(entry.price, false, why);
    if (!price) bad("price " + quotedField(entry.price) + " " + why);
    records.figuresInto(static_cast<std::size_t>(record - 1), earnings, history);
    if (splitColumn >= 0 && !field(row, splitColumn).empty()) {
      entry.split = numberField(field(row, splitColumn), "split", row.line);
      auto divisor = entryValue(*entry.split, false, why);
      if (!divisor) bad("split " + quotedField(*entry.split) + " " + why);
      const float single = toSingleOrOverflow(*divisor);
      const SplitCheck check = checkSplit(history, earnings, single, false);
      if (check == SplitCheck::NOT_ABOVE_ZERO)
        bad("split " + quotedField(*entry.split) + " is not above 0");
      if (check == SplitCheck::OVERFLOWS)
        bad("the split by " + quotedField(*entry.split) + " overflows the history");
      adjustHistoryForSplit(history, earnings, single);
    }
    // A damaged record's price is taken: the run ends with its fatal report
    // at that record, as when the week is typed.
    if (entryOverflows(history, earnings, *price, false))
      bad("the price " + quotedField(entry.price) + " overflows the range or the P/E ratio");
    return entry;
  };

  // Each row is checked on its own, in slices on several processors; a
  // slice stops at its first refusal. What a row says of the rows before it
  // (a stock given twice) is checked after, in file order, so the refusal
  // is the first that row by row checking meets.
  const CsvRows rows = table.rows();
  std::vector<StockEntry> entries = ahead ? std::move(ahead->room) : std::vector<StockEntry>();
  entries.resize(rows.size());
  struct Refusal {
    std::size_t row = SIZE_MAX;
    bool ofStock = false;  // naming the stock, else its figures
    std::exception_ptr error;
  };
  const unsigned slices = sliceCount(rows.size(), 2048, MOST_CHECK_SLICES);
  std::vector<Refusal> refusals(slices);
  // Each row's stock, beside the entries: the checks after the slices read
  // these rather than the entries each slice wrote.
  std::vector<std::int16_t> recordOf(rows.size(), 0);
  std::vector<std::string> keysOf(ahead ? slices : 0);
  inSlices(slices, [&](unsigned slice) {
    const SliceRange range = sliceRange(rows.size(), slices, slice);
    PriceSlots history;  // read into the same storage each time
    float earnings = 0;
    // By name, a handful of rows' names are looked up ahead, so that the
    // index's memory is fetched for several at once.
    constexpr std::size_t AHEAD = 16;
    std::array<Cp437Result, AHEAD> names;
    std::array<StockIndex::Probe, AHEAD> probes;
    for (std::size_t first = range.first; first < range.end; first += AHEAD) {
      const std::size_t batch = std::min(AHEAD, range.end - first);
      if (index)
        for (std::size_t k = 0; k < batch; ++k) {
          names[k] = utf8ToCp437(field(rows[first + k], nameColumn));
          probes[k] = index->probe(names[k].bytes);
        }
      for (std::size_t k = 0; k < batch; ++k) {
        const std::size_t i = first + k;
        std::int16_t record = 0;
        try {
          record = stockOf(rows[i], names[k], probes[k]);
        } catch (...) {
          refusals[slice] = {i, true, std::current_exception()};
          return;
        }
        // Its stock is known for the check of the rows before it, even when
        // its figures are refused.
        recordOf[i] = record;
        try {
          entries[i] = entryOf(rows[i], record, history, earnings);
        } catch (...) {
          refusals[slice] = {i, false, std::current_exception()};
          return;
        }
        if (ahead) appendEntryKeys(keysOf[slice], entries[i]);
      }
    }
  });
  // By record number, the row given for it counted from 1; 0 for a stock
  // without a row so far.
  std::vector<std::size_t> rowOf(records.size() + 1, 0);
  bool inOrder = true;  // row i is record FIRST_STOCK_RECORD + i
  for (unsigned slice = 0; slice < slices; ++slice) {
    const SliceRange range = sliceRange(rows.size(), slices, slice);
    const Refusal& refusal = refusals[slice];
    for (std::size_t i = range.first; i < range.end; ++i) {
      if (refusal.row == i && refusal.ofStock) std::rethrow_exception(refusal.error);
      const auto at = static_cast<std::size_t>(recordOf[i]);
      if (rowOf[at] != 0)
        table.refuse(rows[i].line, "record " + std::to_string(recordOf[i]) +
                                       " already has a row on line " +
                                       std::to_string(rows[rowOf[at] - 1].line));
      rowOf[at] = i + 1;
      inOrder = inOrder && at == i + FIRST_STOCK_RECORD;
      if (refusal.row == i) std::rethrow_exception(refusal.error);
    }
  }

  std::string missing;
  int unnamed = 0;  // stocks without a row beyond those named
  for (int n = FIRST_STOCK_RECORD; n <= count; ++n) {
    if (rowOf[static_cast<std::size_t>(n)] != 0) continue;
    if (missing.size() > 200) {
      ++unnamed;
      continue;
    }
    missing += (missing.empty() ? "" : ", ") +
               cp437ToUtf8(withoutTrailingBlanks(records.name(static_cast<std::size_t>(n - 1))));
  }
  if (unnamed > 0) missing += " and " + std::to_string(unnamed) + " more";
  if (!missing.empty()) refuseFile(file, "no row for " + missing);

  // Every stock has one row: in record order, in place.
  if (inOrder) {
    if (ahead) {
      std::size_t length = 0;
      for (const std::string& keys : keysOf) length += keys.size();
      std::string& all = ahead->stockKeys.emplace();
      all.reserve(length);
      for (const std::string& keys : keysOf) all += keys;
    }
    return entries;
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (std::size_t to = static_cast<std::size_t>(entries[i].record - FIRST_STOCK_RECORD); to != i;
         to = static_cast<std::size_t>(entries[i].record - FIRST_STOCK_RECORD))
      std::swap(entries[i], entries[to]);
  return entries;
}

}  // namespace

std::vector<StockEntry> weekEntries(std::string_view text, const std::filesystem::path& file,
                                    const MarketRecords& records, CsvReading reading) {
  return weekEntries(weekTable(text, file, reading), records);
}

std::vector<StockEntry> weekEntries(std::string_view text, const std::filesystem::path& file,
                                    const std::vector<StockRecord>& records, CsvReading reading) {
  return weekEntries(text, file, MarketRecords(records), reading);
}

void checkIndexCloses(const WeekFigures& f, const std::vector<StockRecord>& records) {
  checkIndexCloses(f, MarketRecords(records));
}

std::optional<std::vector<std::uint8_t>> expectedWeek(MarketRecords records, const WeekFigures& f,
                                                      const std::vector<StockEntry>& entries) {
  const std::size_t count = records.size();
  if (count < static_cast<std::size_t>(FIRST_STOCK_RECORD - 1) ||
      entries.size() != count - (FIRST_STOCK_RECORD - 1))
    return std::nullopt;
  std::vector<std::uint8_t> bytes = records.takeBytes();
  // Record i + 1 decoded, changed by `roll` as the run changes it, and
  // encoded in its place; false where the run would not change it so.
  auto rolled = [&bytes](std::size_t i, StockRecord& record, auto roll) {
    RecordBytes one;
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(i * RECORD_LENGTH);
    std::copy_n(at, RECORD_LENGTH, one.begin());
    decodeRecordInto(one, record);
    try {
      if (!roll(record)) return false;
    } catch (const RuntimeError&) {
      return false;
    }
    one = encodeRecord(record);
    std::copy(one.begin(), one.end(), at);
    return true;
  };
  auto accepted = [](const LineEntry& entry) {
    return entry.outcome == LineEntry::Outcome::Accepted;
  };
  StockRecord record;
  const LineEntry advancing = lineEntry(f.advancing, LineKind::Integer);
  const LineEntry declining = lineEntry(f.declining, LineKind::Integer);
  if (!accepted(advancing) || !accepted(declining) ||
      !rolled(ADVANCE_DECLINE_RECORD - 1, record, [&](StockRecord& r) {
        const AdvanceDecline line = advanceDecline(r.prices, advancing.integer, declining.integer);
        rollAdvanceDecline(r.prices, line.newValue);
        return true;
      }))
    return std::nullopt;
  for (const auto& [n, text] : {std::pair{DOW_RECORD, &f.dow}, std::pair{SP500_RECORD, &f.sp500}}) {
    const LineEntry close = lineEntry(*text, LineKind::Single);
    if (!accepted(close) || !rolled(static_cast<std::size_t>(n - 1), record, [&](StockRecord& r) {
          checkedAveragesAndRoll(r.prices, close.single);
          return true;
        }))
      return std::nullopt;
  }
  const unsigned slices = sliceCount(entries.size(), 4096, 8);
  std::vector<std::uint8_t> formed(slices, 1);
  inSlices(slices, [&](unsigned slice) {
    const SliceRange range = sliceRange(entries.size(), slices, slice);
    StockRecord stock;
    // Told once at the slice's end: the slices' flags share a cache line.
    bool sliceFormed = true;
    for (std::size_t k = range.first; k < range.end && sliceFormed; ++k) {
      const StockEntry& entry = entries[k];
      // One entry per stock, in record order.
      if (static_cast<std::size_t>(entry.record) != k + FIRST_STOCK_RECORD) {
        sliceFormed = false;
        break;
      }
      sliceFormed = rolled(k + FIRST_STOCK_RECORD - 1, stock, [&](StockRecord& r) {
        if (entry.split) {
          const LineEntry divisor = lineEntry(*entry.split, LineKind::Single);
          if (!accepted(divisor) ||
              checkSplit(r.prices, r.earnings, divisor.single, false) != SplitCheck::TAKEN)
            return false;
          adjustHistoryForSplit(r.prices, r.earnings, divisor.single);
        }
        const double price = numberFromText(entry.price);
        if (entryOverflows(r.prices, r.earnings, price, false)) return false;
        checkedAveragesAndRoll(r.prices, toSingleOrOverflow(price));
        return true;
      });
    }
    formed[slice] = sliceFormed ? 1 : 0;
  });
  if (std::find(formed.begin(), formed.end(), 0) != formed.end()) return std::nullopt;
  return bytes;
}

std::string weekKeys(const WeekFigures& f, const std::vector<StockEntry>& entries, bool backup) {
  std::string keys = keysHead(f, backup);
  for (const StockEntry& entry : entries) appendEntryKeys(keys, entry);
  return keys;
}

int createTranscript(const fs::path& wanted, fs::path& path) {
  const int fd = createNumberedFile(wanted, path);
  if (fd < 0)
    throw CliError(EXIT_FAILED, "cannot create " + path.string() + ": " + std::strerror(errno));
  return fd;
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
  // A copy of the locked descriptor shares the lock: one without
  // close-on-exec, above the standard descriptors that the run's replace,
  // is what the run inherits. This process starts no other program
  // meanwhile, so no other one can inherit it.
  int handed = -1;
  if (lockDescriptor >= 0) {
    handed = ::fcntl(lockDescriptor, F_DUPFD, 3);
    if (handed < 0)
      throw CliError(EXIT_FAILED, std::string("cannot start BLVANALY: ") + std::strerror(errno));
    settings.push_back(variable + std::to_string(handed));
  }
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  std::fflush(stdout);
  // Spawned, not forked: the run starts without this process' pages being
  // copied or marked for copying, which the signals after it would pay for.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, fileno(input), 0);
  posix_spawn_file_actions_adddup2(&actions, transcript, 1);
  char name[] = "BLVANALY";
  char* const argv[] = {name, nullptr};
  pid_t child = -1;
  const int spawned =
      ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (handed >= 0) ::close(handed);
  if (spawned != 0) {
    std::fclose(input);
    throw CliError(EXIT_FAILED, "cannot start " + program.string() + ": " + std::strerror(spawned));
  }
  std::fclose(input);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) throw CliError(EXIT_FAILED, "lost BLVANALY");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace blv

namespace blv {

namespace {

struct WeekOptions {
  WeekFigures figures;
  std::string weekEnding;
  CsvReading reading;
  bool backup = false;
  bool dryRun = false;
  std::string output;
  std::string file;
};

CLI::Validator figureValidator(bool integer) {
  return CLI::Validator([integer](std::string& text) { return figureProblem(text, integer); }, "");
}

// What an exit status of BLVANALY says, in words.
std::string analysisEnd(int status) {
  switch (status) {
    case 1:
      return "stopped after an error it cannot go on from";
    case 2:
      return "ended with the report of an unexpected error";
    case 3:
      return "could not write its transcript";
    case 4:
      return "stored the week, then failed";
    default:
      break;
  }
  if (status > 128) return "was ended by signal " + std::to_string(status - 128);
  return "ended with status " + std::to_string(status);
}

// MARKET.DAT copied to MARKET.BAK by the data folder's one backup copy;
// raises CliError (status 1) when the copy is not made.
void backupMarket(const fs::path& folder) {
  const fs::path market = marketPath(folder);
  const fs::path backup = folder / BACKUP_NAME;
  const CopyOutcome copied = copyFile(market, backup);
  if (copied.what == CopyOutcome::COPIED) return;
  const std::string file =
      (copied.what == CopyOutcome::TARGET_UNWRITABLE ? backup : market).string();
  throw CliError(EXIT_FAILED, "no backup: " + file + ": " + writeFailureText(copied.failure) +
                                  "; the week is not run");
}

// The identity of a file, to tell whether a name still names it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// A copy of the data file (the bytes read, a moment of it) and its backup
// and journal in a fresh temporary folder.
fs::path dryRunFolder(const fs::path& folder, const MarketSession& session) {
  std::string pattern = (fs::temp_directory_path() / "belvaro-week-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw CliError(EXIT_FAILED, "cannot make a folder for the dry run: " + systemReason(errno));
  const fs::path runFolder = pattern;
  auto failed = [&](const fs::path& name, const std::string& why) {
    std::error_code ignored;
    fs::remove_all(runFolder, ignored);
    return CliError(EXIT_FAILED, (runFolder / name).string() + ": cannot copy: " + why);
  };
  const int fd =
      ::open((runFolder / "MARKET.DAT").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw failed("MARKET.DAT", systemReason(errno));
  const std::string_view bytes = session.snapshotBytes();
  const int failure = writeAll(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (failure != 0) throw failed("MARKET.DAT", writeFailureText(failure));
  for (const char* name : {BACKUP_NAME, JOURNAL_NAME}) {
    std::error_code error;
    if (!fs::exists(folder / name, error)) continue;
    if (!fs::copy_file(folder / name, runFolder / name, error)) throw failed(name, error.message());
  }
  return runFolder;
}

// A thread joined on every way out of the scope it was started in.
struct Joined {
  std::thread& thread;
  ~Joined() {
    if (thread.joinable()) thread.join();
  }
};

int runWeek(const WeekOptions& o, const fs::path& folder) {
  // The rows are checked in slices once they are read; the threads for
  // them start meanwhile.
  prepareSlices(MOST_CHECK_SLICES);
  std::string prices = readWholeFile(o.file);
  // While the market file is opened and read, the CSV's table is read on a
  // thread of its own and the room for the entries made on another (its
  // pages faulted in there); once the records are there, the index of the
  // stocks by name too, for a CSV whose header may name a name column. A
  // refusal of the CSV waits for the market's own checks, as when read in
  // turn. A thread that cannot be had, or that fails, leaves its part to be
  // done here.
  EntriesAhead ahead;
  std::optional<CsvTable> table;
  std::exception_ptr tableRefusal;
  auto readTable = [&] {
    try {
      table.emplace(weekTable(prices, o.file, o.reading));
    } catch (...) {
      tableRefusal = std::current_exception();
    }
  };
  std::thread tabling;
  std::thread making;
  const Joined tablingJoined{tabling};
  const Joined makingJoined{making};
  try {
    tabling = std::thread(readTable);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(prices.begin(), prices.end(), '\n')) + 1;
    making = std::thread([&ahead, lines] {
      try {
        ahead.room.resize(lines);
      } catch (const std::exception&) {
        ahead.room = std::vector<StockEntry>();
      }
    });
  } catch (const std::system_error&) {
    // Done here.
  }
  // The file stays locked from the check of the prices to the end of the
  // run: BLVANALY is handed the locked descriptor, so no other program can
  // take the file in between. A dry run changes nothing here: it runs on a
  // copy of what it read, and reads as every command that only reads.
  MarketSession session(folder, o.dryRun ? MarketAccess::READ : MarketAccess::WRITE);
  MarketRecords records = session.readRecords();
  if (records.size() < static_cast<std::size_t>(FIRST_STOCK_RECORD - 1))
    throw CliError(EXIT_FAILED,
                   marketPath(folder).string() + " has fewer than 3 records: no market to run");
  checkIndexCloses(o.figures, records);
  // Joined before the records it reads go, a refusal of the CSV too.
  std::thread indexing;
  const Joined indexingJoined{indexing};
  try {
    if (mayHaveNameColumn(prices))
      indexing = std::thread([&ahead, &records] {
        try {
          ahead.index.emplace(records);
        } catch (const std::exception&) {
          ahead.index.reset();
        }
      });
  } catch (const std::system_error&) {
    // Left to the checks.
  }
  if (tabling.joinable())
    tabling.join();
  else
    readTable();
  if (tableRefusal) std::rethrow_exception(tableRefusal);
  if (indexing.joinable()) indexing.join();
  if (making.joinable()) making.join();
  std::vector<StockEntry> entries = weekEntries(*table, records, &ahead);
  std::string keys = ahead.stockKeys ? keysHead(o.figures, o.backup) + *ahead.stockKeys
                                     : weekKeys(o.figures, entries, o.backup);
  // The folder's calendar decides which week this is, and refuses one it
  // holds already; BLVANALY journals the run under that week.
  const FolderCalendar calendar = folderCalendar(session);
  warnWhenChangedOutside(calendar);
  const Date week =
      weekOfRun(calendar, o.weekEnding.empty() ? std::nullopt : dateFromText(o.weekEnding));
  ::setenv(WEEK_ENDING_VARIABLE, dateText(week).c_str(), 1);
  fs::path runFolder = folder;
  // The dry run's folder goes when the command ends, whichever way it ends.
  struct RemovedAtEnd {
    fs::path folder;
    ~RemovedAtEnd() {
      std::error_code ignored;
      if (!folder.empty()) fs::remove_all(folder, ignored);
    }
  } dryRun;
  if (o.dryRun) {
    runFolder = dryRunFolder(folder, session);
    dryRun.folder = runFolder;
  } else if (o.backup) {
    // A backup asked for is there before the week is run, or the week is
    // not run: BLVANALY's own copy, which follows from the same answer and
    // copies the same file again, can only print a failure in the
    // transcript.
    backupMarket(folder);
  }
  // A dry run's own transcript goes with its folder; -o keeps one.
  const bool transcriptKept = !o.dryRun || !o.output.empty();
  const fs::path market = marketPath(runFolder);
  // The file the run is to replace; without it no outcome could be told.
  const std::optional<FileIdentity> before = identityOf(market);
  if (!before) throw CliError(EXIT_FAILED, market.string() + ": " + systemReason(errno));

  fs::path transcript;
  const fs::path wanted =
      o.output.empty() ? runFolder / defaultTranscriptName() : fs::path(o.output);
  int fd = createTranscript(wanted, transcript);
  // While the run goes on, the signals table it is expected to leave is
  // formed from the records and entries, which go with it; the table after
  // the run takes it if the file then confirms it. Without a thread, none.
  SignalsForecast forecast;
  const OutputStyle style = standardOutputStyle();
  std::thread forming;
  const Joined formingJoined{forming};
  try {
    // What the entries were read from goes there too, let go of while the
    // run goes on.
    forming = std::thread([&forecast, &style, &figures = o.figures, records = std::move(records),
                           entries = std::move(entries), table = std::move(table),
                           prices = std::move(prices)]() mutable {
      std::optional<std::vector<std::uint8_t>> expected;
      try {
        expected = expectedWeek(std::move(records), figures, entries);
      } catch (const std::exception&) {
        // No forecast: the table is formed from the file alone.
      }
      // The memory let go of is given back to the system while the run goes
      // on, rather than torn down page by page when this process ends after
      // it: what the entries were read from and the entries themselves
      // beside the forming, on a thread of their own (or first, without
      // one); then what the forming let go of.
      auto letGo = [&table, &prices, &entries] {
        table.reset();
        prices = std::string();
        entries = std::vector<StockEntry>();
        ::malloc_trim(0);
      };
      std::thread lettingGo;
      try {
        lettingGo = std::thread(letGo);
      } catch (const std::system_error&) {
        letGo();
      }
      if (expected) forecast.form(std::move(*expected), style);
      if (lettingGo.joinable()) lettingGo.join();
      ::malloc_trim(0);
    });
  } catch (const std::system_error&) {
    // The same without a thread.
  }
  const int status = runAnalysis(installFolder() / "BLVANALY", runFolder, keys, fd,
                                 o.dryRun ? -1 : session.lockDescriptor());
  std::vector<std::string> warnings;
  if (::close(fd) != 0)
    warnings.push_back(transcript.string() + ": cannot write: " + systemReason(errno));
  // BLVANALY ends with 0 only once the new week is in place; any other end
  // may come before or after its rename, which the name tells: it names
  // another file than before once the new week has taken it.
  bool replaced = false;
  if (status != EXIT_DONE) {
    std::optional<FileIdentity> after = identityOf(market);
    if (!after) after = identityOf(market);
    if (!after)
      throw CliError(EXIT_FAILED,
                     "BLVANALY " + analysisEnd(status) +
                         "; whether it stored the week cannot be told: " + market.string() + ": " +
                         systemReason(errno) + "; see " + transcript.string());
    replaced = before != after;
  }
  const bool stored = status == EXIT_DONE || replaced;
  if (!o.dryRun) {
    try {
      session.close();
    } catch (const CliError&) {
      // The file closed here is the former one, no longer MARKET.DAT.
      if (!stored) throw;
    }
  }
  const std::string seeTranscript =
      transcriptKept ? "see " + transcript.string() : "-o FILE keeps the run's transcript";
  if (!stored)
    throw CliError(EXIT_FAILED, "the weekly run did not store the week: BLVANALY " +
                                    analysisEnd(status) + "; " + marketPath(folder).string() +
                                    " is unchanged; " + seeTranscript);
  // From here the new week is MARKET.DAT: a later failure is a warning and
  // the status stays 0, so that a script never runs the week twice.
  if (status != EXIT_DONE)
    warnings.push_back("BLVANALY ended with status " + std::to_string(status) +
                       " after storing the week (" + analysisEnd(status) + "); " + seeTranscript);
  std::string done = o.dryRun ? "Dry run: " + folder.string() + " is unchanged"
                              : "The week is stored in " + market.string();
  reportStored(done + (transcriptKept ? "\nTranscript: " + transcript.string() : std::string()),
               warnings);
  try {
    if (forming.joinable()) forming.join();
    writeFolderSignals(runFolder, SignalsFormat::TABLE, style, &forecast);
  } catch (const CliError& error) {
    // Another program may take the new week's file as soon as BLVANALY has
    // ended, and standard output may be gone.
    warn(std::string("the week is stored; no signals table: ") + error.what());
  }
  return EXIT_DONE;
}

}  // namespace

void setupWeek(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<WeekOptions>();
  WeekFigures& f = options->figures;
  CLI::App* command = app.add_subcommand("week", "The weekly run from a CSV of this week's prices");
  command->add_option("--advancing", f.advancing, "Advancing stocks")
      ->required()
      ->check(figureValidator(true))
      ->type_name("INT");
  command->add_option("--declining", f.declining, "Declining stocks")
      ->required()
      ->check(figureValidator(true))
      ->type_name("INT");
  command->add_option("--dow", f.dow, "Dow Jones Industrial Average close")
      ->required()
      ->check(figureValidator(false))
      ->type_name("NUMBER");
  command->add_option("--sp500", f.sp500, "Standard & Poors 500 close")
      ->required()
      ->check(figureValidator(false))
      ->type_name("NUMBER");
  command->add_flag("--backup", options->backup,
                    "Copy MARKET.DAT to MARKET.BAK first; no week when the copy fails");
  command->add_flag("--dry-run", options->dryRun, "Run on a temporary copy of the data folder");
  command
      ->add_option("--week-ending", options->weekEnding,
                   "The week this run stands for, any day of it (default: the week of today, "
                   "ending on the last Friday on or before it)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return dateFromText(text) ? std::string() : "not a date YYYY-MM-DD: " + text;
          },
          ""))
      ->type_name("DATE");
  addOutputOption(*command, options->output,
                  "Transcript file (default week-YYYY-MM-DD.txt in the data folder)");
  addInputFile(*command, "PRICES", options->file,
               "CSV with name (or record), price and split columns");
  addCsvReadingOptions(*command, options->reading, false);
  command->callback([options, &context] { context.status = runWeek(*options, context.folder()); });
}

}  // namespace blv
