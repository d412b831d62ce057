/*
 * Moves whole files and market records between memory and disk as raw bytes. Readers and writer
 * open in binary mode, so no line-end translation alters a byte, and marketBytes joins the
 * recordBytes of each record without separators.
 */
#include "tests/support/bytes.h"

#include <fstream>
#include <iterator>
#include <random>

namespace blv {

Bytes fileBytes(const std::filesystem::path& path) {
  // Stream buffer iterators keep whitespace bytes, and a file that did not open gives an empty
  // range.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes recordBytes(const StockRecord& record) {
  auto encoded = encodeRecord(record);
  return Bytes(encoded.begin(), encoded.end());
}

Bytes marketBytes(const std::vector<StockRecord>& records) {
  Bytes bytes;
  for (const StockRecord& record : records) {
    Bytes one = recordBytes(record);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

Bytes randomBytes(std::size_t count, unsigned seed) {
  // A new engine per call keeps the result independent of earlier calls.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

}  // namespace blv
