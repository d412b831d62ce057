// Writing all of a block to a descriptor: the one loop that every writer of
// the system (the data file, its replacement, the backup copy, the transcript,
// the terminal) goes through, so that a signal, a short write and a disk that
// takes nothing are handled the same way everywhere.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace blv {

// What the writes below return for a write that took no bytes and gave no
// error (a full disk on some file systems).
constexpr int NOTHING_WRITTEN = -1;

// Writes all of size bytes to fd at offset (pwrite), or at fd's file position
// for offset -1 (write), going on after a signal; done tells how many bytes
// it took. Returns 0, the system error met, or NOTHING_WRITTEN.
int writeFully(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset,
               std::size_t& done);

// writeFully when the count of bytes taken does not matter.
int writeAll(int fd, const void* bytes, std::size_t size, off_t offset = -1);

}  // namespace blv
