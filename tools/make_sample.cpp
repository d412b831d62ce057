// blvsample PATH: writes a new sample MARKET.DAT at PATH for a data folder.
//
// The records are those of sampleRecords().
//
// An existing file is never overwritten, and a file that could not be written
// completely is never left at PATH.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "data/file_writer.h"
#include "data/sample_market.h"

namespace blv {
namespace {

int writeSample(const std::filesystem::path& path) {
  // Created by the data folder's writer as a new file: an existing file (or
  // a link) is never overwritten, even one that appears while this runs, and
  // a file that could not be written completely is never there.
  const WriteFailure failure =
      writeWholeFile(path, encodeRecords(sampleRecords()), Through::REPLACE, true);
  if (failure == ALREADY_EXISTS) {
    std::fprintf(stderr, "blvsample: %s already exists; it is not overwritten\n", path.c_str());
    return 1;
  }
  if (failure != 0) {
    std::fprintf(stderr, "blvsample: cannot write %s: %s\n", path.c_str(),
                 writeFailureText(failure).c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace blv

int main(int argc, char** argv) {
  const std::string_view argument = argc == 2 ? argv[1] : "";
  if (argument == "--help") {
    std::printf(
        "usage: blvsample PATH\nWrites a new sample MARKET.DAT at PATH; an existing file is "
        "never overwritten.\n");
    return 0;
  }
  // An option is never taken for a file name: "blvsample --help" once wrote
  // the sample into a file called --help. A path that starts with "-" is
  // given as ./-name.
  if (argc != 2 || argument.empty() || argument.front() == '-') {
    std::fprintf(stderr, "usage: blvsample PATH\n");
    return 2;
  }
  return blv::writeSample(argv[1]);
}
