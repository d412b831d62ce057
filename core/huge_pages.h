// Large buffers in transparent huge pages.
//
// Mapping a 4 KiB page in (its fault, zeroing and accounting) and out again
// costs about as much as copying it several times over, and a command that
// holds a whole market file for a moment pays that for thousands of pages.
// A buffer of a few megabytes is therefore asked for in huge pages (2 MiB)
// before it is first touched: its whole 2 MiB stretches are mapped in one
// fault each. The advice is only advice: where the kernel gives no huge
// pages, the buffer is the same, in small pages.
//
// The stretches are whole only between 2 MiB boundaries: the small pages of
// a ragged start and end cost as much as the huge pages between them.
// hugePageBuffer therefore asks for a room a huge page longer than the bytes
// to be held, so that the end of the bytes lies inside a whole stretch, and
// of a size that the allocator maps as whole huge pages where it maps a
// buffer fresh (the start then lies on a boundary too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace blv {

// Below this size a buffer is left to small pages.
constexpr std::size_t HUGE_PAGES_FROM = 4 * 1024 * 1024;

// Asks for the pages of [data, data + size) not yet touched to come as huge
// pages: the whole 2 MiB stretches inside the small pages that hold its
// bytes, for a buffer of HUGE_PAGES_FROM bytes or more.
void adviseHugePages(void* data, std::size_t size);

// An empty buffer with room for at least `size` bytes, advised as above
// and with the pages for those bytes already made (zero bytes, not yet the
// vector's): bytes appended (resize) up to that room are not moved again.
std::vector<std::uint8_t> hugePageBuffer(std::size_t size);

// `size` zero bytes, advised as above before they are written.
std::vector<std::uint8_t> zeroedBuffer(std::size_t size);

}  // namespace blv
