// belvaro export: MARKET.DAT as CSV for spreadsheets.
#pragma once

#include <string>
#include <vector>

#include "data/market_file.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// Adds `export [--long] [-o FILE]`.
void setupExport(CLI::App& app, CommandContext& context);

// The header of the wide form: record,name,purchase_price,line_of_business,
// earnings,w1,...,w41.
std::vector<std::string> wideHeader();

// The records as CSV with a header: the wide form, one row per record, or
// the long form record,name,week,value, one row per record and week. Texts
// are their code page 437 glyphs without trailing blanks; numbers the
// shortest text that reads back as the same single.
std::string exportCsv(const std::vector<StockRecord>& records, bool longForm);

}  // namespace blv
