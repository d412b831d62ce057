// The data file's dealings with the file system: the final target of a
// path, opening only a regular file, the temporary files of a replacement,
// a lock held through an inherited descriptor, the error numbers of file
// failures.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace blv {

// Run-time errors of the data file beyond the standard numbers: another
// program holds MARKET.DAT; MARKET.DAT is not a regular file; MARKET.DAT
// holds more records than a record number can name.
constexpr int FILE_IN_USE_ERROR = 90;
constexpr int NOT_A_DATA_FILE_ERROR = 91;
constexpr int TOO_MANY_RECORDS_ERROR = 92;
// A write to a file that is no longer the one of its name (removed or
// replaced under the running program): "Path/File access error".
constexpr int FILE_REPLACED_ERROR = 75;

// The environment variable naming an inherited descriptor that holds the
// lock of the file a started program opens.
constexpr const char* LOCK_FD_VARIABLE = "BELVARO_LOCK_FD";

// Whether two status results describe the same file (device and inode).
bool sameFile(const struct stat& a, const struct stat& b);

// The folder a file path lies in, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

// The path that path finally names after following symlinks (up to 40), even
// when the last one points to a file that does not exist yet.
std::filesystem::path finalTarget(const std::filesystem::path& path);

// The error number for a failure to open or write MARKET.DAT: 68 (write
// protected) when the file or its folder may not be written, otherwise the
// number of the operating-system error.
int errorNumberForFileFailure(int systemError);

// The name prefix of the temporary file a replacement of a file called name
// is built in; such files are left only by a program that was killed.
std::string replacementPrefix(std::string_view name);

// The mkostemp template of a replacement of target, beside it.
std::string replacementTemplate(const std::filesystem::path& target);

// Removes the temporary files a killed replacement left beside target. Only
// the holder of the lock calls this, and no one else builds a replacement
// then, so every such file is stale.
void removeStaleReplacements(const std::filesystem::path& target);

// Opens path for reading and writing, creating it when missing; raises
// NOT_A_DATA_FILE_ERROR for anything but a regular file and the file
// failure's error otherwise.
int openRegularFile(const std::filesystem::path& path);

// Whether fd, a fresh open that found the lock taken, is covered by the lock
// a descriptor named by LOCK_FD_VARIABLE holds on the same file; that
// descriptor is then closed at any later exec.
bool lockedByInheritedDescriptor(int fd);

}  // namespace blv
