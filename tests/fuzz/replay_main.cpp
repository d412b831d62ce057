// A fuzz target as a plain program: every file under the folders (or the
// files) named on the command line goes once to LLVMFuzzerTestOneInput, in
// the order of their paths. Built this way the corpus of a target is a unit
// test in every build: an input that once broke a promise keeps being tried.
// A replay that finds no input fails, since it would test nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<char> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path root(argv[i]);
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else if (std::filesystem::is_regular_file(root)) {
      inputs.push_back(root);
    } else {
      std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  for (const auto& path : inputs) {
    // Named first, so that a failure's output ends with the input that failed.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    const std::vector<char> bytes = fileBytes(path);
    // An empty file still stands for the empty input; data is never null.
    static const std::uint8_t NONE = 0;
    const auto* data = bytes.empty() ? &NONE : reinterpret_cast<const std::uint8_t*>(bytes.data());
    LLVMFuzzerTestOneInput(data, bytes.size());
  }
  std::printf("%zu inputs replayed, every promise kept\n", inputs.size());
  return 0;
}
