// The advice is madvise(MADV_HUGEPAGE) on the 2 MiB-aligned part of the
// buffer; a buffer has its own mapping at these sizes (the allocator maps
// it fresh), so the advice reaches only its own pages.
#include "core/huge_pages.h"

#include <sys/mman.h>

namespace blv {

namespace {

constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;

}  // namespace

void adviseHugePages(void* data, std::size_t size) {
  if (size < HUGE_PAGES_FROM) return;
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (from + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end = (from + size) & ~(HUGE_PAGE - 1);
  if (end <= first) return;
  // Refused (no huge pages in this kernel, or none for this mapping): the
  // buffer stays in small pages.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::vector<std::uint8_t> zeroedBuffer(std::size_t size) {
  std::vector<std::uint8_t> buffer;
  buffer.reserve(size);
  adviseHugePages(buffer.data(), size);
  buffer.resize(size, 0);
  return buffer;
}

}  // namespace blv
