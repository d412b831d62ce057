// The advice is madvise(MADV_HUGEPAGE) on the 2 MiB-aligned part of the
// small pages a buffer touches: its own mapping where the allocator maps it
// fresh (the allocator's bookkeeping before it included), else its part of
// the heap, where advice on a neighbour's page changes nothing but where
// that page may come from. glibc maps a buffer with 16 bytes of bookkeeping
// before it and rounds the size up to small pages: a room of whole huge
// pages less ALLOCATOR_OVERHEAD is mapped as exactly those huge pages, and
// the kernel places a mapping of whole huge pages on a 2 MiB boundary. In
// the heap (where belvaro keeps its large buffers) only the end of the
// bytes is helped so: their start shares its huge page with what lies
// before it.
#include "core/huge_pages.h"

#include <sys/mman.h>

namespace blv {

namespace {

constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
constexpr std::uintptr_t SMALL_PAGE = 4096;
// The allocator's bookkeeping before a buffer it maps and its rounding of
// the size: a request this much short of whole huge pages fills them.
constexpr std::size_t ALLOCATOR_OVERHEAD = 32;

}  // namespace

void adviseHugePages(void* data, std::size_t size) {
  if (size < HUGE_PAGES_FROM) return;
  // The small pages the buffer touches, then the huge pages inside them: a
  // huge page that the buffer's first small page opens or its last one
  // closes is the buffer's mapping's as well.
  const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(SMALL_PAGE - 1);
  const auto to =
      (reinterpret_cast<std::uintptr_t>(data) + size + SMALL_PAGE - 1) & ~(SMALL_PAGE - 1);
  const std::uintptr_t first = (from + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end = to & ~(HUGE_PAGE - 1);
  if (end <= first) return;
  // Refused (no huge pages in this kernel, or none for this mapping): the
  // buffer stays in small pages.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::vector<std::uint8_t> hugePageBuffer(std::size_t size) {
  std::vector<std::uint8_t> buffer;
  std::size_t room = size;
  // A huge page beyond the bytes asked for, so that the one holding the
  // last of them lies inside the room wherever the room starts.
  if (size >= HUGE_PAGES_FROM)
    room = ((size + HUGE_PAGE + ALLOCATOR_OVERHEAD + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) -
           ALLOCATOR_OVERHEAD;
  buffer.reserve(room);
  adviseHugePages(buffer.data(), buffer.capacity());
#if defined(MADV_POPULATE_WRITE)
  // The pages for the bytes asked for, made in one system call rather than
  // a fault each as they are first written. Making a page changes no byte
  // of it (one the heap's neighbour holds included); a kernel without this
  // call, or short of memory now, leaves them to be made as they are written.
  if (size >= HUGE_PAGES_FROM) {
    const auto from = reinterpret_cast<std::uintptr_t>(buffer.data()) & ~(SMALL_PAGE - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(buffer.data()) + size + SMALL_PAGE - 1) &
                    ~(SMALL_PAGE - 1);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
#endif
  return buffer;
}

std::vector<std::uint8_t> zeroedBuffer(std::size_t size) {
  std::vector<std::uint8_t> buffer = hugePageBuffer(size);
  buffer.resize(size, 0);
  return buffer;
}

}  // namespace blv
