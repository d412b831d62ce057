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

// The rows of an export, formed one record at a time. weekEndings (slots 1
// to 41, "YYYY-MM-DD"; empty without a calendar) fill the long form's
// week_ending column and, when dated, name the wide form's price columns
// instead of w1 ... w41. The wide form has one row per record, the long form
// record,name,week,week_ending,value one per record and week. Texts are
// their code page 437 glyphs without trailing blanks; numbers the shortest
// text that reads back as the same single.
class ExportRows {
 public:
  ExportRows(bool longForm, const std::vector<std::string>& weekEndings = {}, bool dated = false);
  // The header line.
  const std::string& header() const { return header_; }
  // Appends the rows of record `number` to out.
  void append(std::string& out, int number, const StockRecord& record) const;

 private:
  bool longForm_;
  std::string header_;
  // The long form's ",week,week_ending," of each week, week 1 first.
  std::vector<std::string> weekFields_;
};

// The records as CSV with the header: the rows of ExportRows, record 1 first.
std::string exportCsv(const std::vector<StockRecord>& records, bool longForm,
                      const std::vector<std::string>& weekEndings = {}, bool dated = false);

}  // namespace blv
