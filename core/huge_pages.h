// Large buffers in transparent huge pages.
//
// Mapping a 4 KiB page in (its fault, zeroing and accounting) and out again
// costs about as much as copying it several times over, and a command that
// holds a whole market file for a moment pays that for thousands of pages.
// A buffer of a few megabytes is therefore asked for in huge pages (2 MiB)
// before it is first touched: its whole 2 MiB stretches are mapped in one
// fault each. The advice is only advice: where the kernel gives no huge
// pages, the buffer is the same, in small pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace blv {

// Below this size a buffer is left to small pages.
constexpr std::size_t HUGE_PAGES_FROM = 4 * 1024 * 1024;

// Asks for the pages of [data, data + size) not yet touched to come as huge
// pages: the whole 2 MiB stretches inside, for a buffer of HUGE_PAGES_FROM
// bytes or more.
void adviseHugePages(void* data, std::size_t size);

// `size` zero bytes, advised as above before they are written.
std::vector<std::uint8_t> zeroedBuffer(std::size_t size);

}  // namespace blv
