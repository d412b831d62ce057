// belvaro import: MARKET.DAT from a wide-form CSV, all or nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/market_file.h"

namespace blv {

// The records of a wide-form CSV text, every row checked: the header,
// record numbers 1, 2, 3 ... in order, 46 fields, numbers that fit a
// single, texts that fit their width in code page 437. Raises CliError
// (status 2) "FILE:LINE: what is wrong" at the first bad row; `file` is the
// name used in the message.
std::vector<StockRecord> importCsv(std::string_view text, const std::string& file);

}  // namespace blv
