// belvaro import: MARKET.DAT from a wide-form CSV, all or nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv_reader.h"
#include "data/journal.h"
#include "data/market_file.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// The records of a wide-form CSV text, every row checked: the header,
// record numbers 1, 2, 3 ... in order, 46 fields, numbers that fit a
// single, texts that fit their width in code page 437, and at least the
// three market records. Raises CliError (status 2) "FILE:LINE: what is
// wrong" at the first bad row; `file` is the name used in the message.
// The text is read as a broker's file (`reading`, the separator of its
// header, column names in any case). The price columns are named w1 ...
// w41, or by their weeks' dates (export --dated), which must then be
// consecutive weeks, the latest first: `weekEnding` is given the week
// ending of slot 1 then, nothing for w1 ... w41.
std::vector<StockRecord> importCsv(std::string_view text, const std::filesystem::path& file,
                                   CsvReading reading = {},
                                   std::optional<Date>* weekEnding = nullptr);
// The bytes of the new MARKET.DAT from the CSV file `file`, checked in the
// same way as it is read in blocks (never held whole); also CliError
// (status 1) when it cannot be read.
std::string importCsvFile(const std::filesystem::path& file, CsvReading reading = {},
                          std::optional<Date>* weekEnding = nullptr);

// Adds `import FILE`.
void setupImport(CLI::App& app, CommandContext& context);

}  // namespace blv
