// blvsample PATH: writes a new sample MARKET.DAT at PATH for a data folder.
//
// The records are those of sampleRecords().
//
// An existing file is never overwritten: PATH is created exclusively first.
// A file that could not be written completely is removed again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "core/runtime_error.h"
#include "data/market_file.h"
#include "data/sample_market.h"

namespace blv {
namespace {

int writeSample(const std::filesystem::path& path) {
  // Created exclusively, so that an existing file (or a link) is never
  // overwritten, even one that appears while this runs.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      std::fprintf(stderr, "blvsample: %s already exists; it is not overwritten\n", path.c_str());
    } else {
      std::fprintf(stderr, "blvsample: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    }
    return 1;
  }
  ::close(fd);

  try {
    MarketFile file(path);
    file.open();
    std::int16_t n = 1;
    for (StockRecord& record : sampleRecords()) {
      PriceSlots work = record.prices;
      file.writeRecord(n, record, work);
      ++n;
    }
    file.close();
  } catch (const RuntimeError& error) {
    std::fprintf(stderr, "blvsample: cannot write %s: %s (error %d)\n", path.c_str(),
                 std::string(standardErrorText(error.number())).c_str(), error.number());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace blv

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blvsample PATH\n");
    return 2;
  }
  return blv::writeSample(argv[1]);
}
