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

// weekEndings (slots 1 to 41, "YYYY-MM-DD"; empty without a calendar) fill
// the long form's week_ending column and, when dated, name the wide form's
// price columns instead of w1 ... w41.
// The records as CSV with a header: the wide form, one row per record, or
// the long form record,name,week,value, one row per record and week. Texts
// are their code page 437 glyphs without trailing blanks; numbers the
// shortest text that reads back as the same single.
std::string exportCsv(const std::vector<StockRecord>& records, bool longForm,
                      const std::vector<std::string>& weekEndings = {}, bool dated = false);

}  // namespace blv
