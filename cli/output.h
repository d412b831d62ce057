// The one way belvaro writes what a command produces: to standard output or
// to a file the user named.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_writer.h"

namespace blv {

// Writes all of `text` to standard output; raises CliError (status 1,
// "standard output: reason") when it cannot, a closed pipe included.
void writeStandardOutput(std::string_view text);

// Writes `text` as the file `path`, through a symlink to the file it names
// unless the program picked the name (Through::REPLACE); raises CliError
// (status 1, "PATH: cannot write: reason") when it cannot, the previous file
// then left as it was. Says "belvaro: wrote PATH" on standard error.
void writeOutputFile(const std::filesystem::path& path, std::string_view text,
                     Through through = Through::FOLLOW);

// writeOutputFile, or writeStandardOutput when `path` is "-".
void writeOutput(const std::filesystem::path& path, std::string_view text);

// Tells that the work is stored: `line` on standard output, then each of
// `warnings` on standard error. Never raises: once stored, a failure to say
// so is itself only a warning.
void reportStored(const std::string& line, const std::vector<std::string>& warnings = {});

}  // namespace blv
