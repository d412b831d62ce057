// Files as bytes, for the tests that check what a program keeps on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/market_file.h"

namespace blv {

using Bytes = std::vector<std::uint8_t>;

// Every byte of the file; none when it cannot be read.
Bytes fileBytes(const std::filesystem::path& path);
// The same bytes as a text, for tests that build files from record texts.
std::string fileText(const std::filesystem::path& path);
// Makes the file hold exactly these bytes.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// The 232 bytes of one record as MARKET.DAT holds it.
Bytes recordBytes(const StockRecord& record);
// The bytes of a MARKET.DAT holding these records in this order.
Bytes marketBytes(const std::vector<StockRecord>& records);
// count bytes, the same for the same seed.
Bytes randomBytes(std::size_t count, unsigned seed);

}  // namespace blv
