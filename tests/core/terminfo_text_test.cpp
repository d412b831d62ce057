/*
 * Checks that withoutPadding takes terminfo delay marks such as $<50> out of a capability wherever
 * they stand, and leaves the rest alone, including parameter codes, a plain $ and a mark never
 * closed.
 */
#include "core/terminfo_text.h"

#include <gtest/gtest.h>

namespace blv {
namespace {

TEST(TerminfoText, PaddingMarksAreTakenOut) {
  struct Case {
    const char* capability;
    const char* sent;
  };
  const Case cases[] = {
      {"\x1b[1m", "\x1b[1m"},
      {"\x1b[H\x1b[2J$<50>", "\x1b[H\x1b[2J"},
      {"$<5>\x1b[%i%p1%d;%p2%dH", "\x1b[%i%p1%d;%p2%dH"},
      {"\x1b[K$<3*/>x", "\x1b[Kx"},
      {"$<2>$<3>", ""},
      {"cost $5", "cost $5"},
      {"open $<5 never closed", "open $<5 never closed"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability);
    EXPECT_EQ(withoutPadding(c.capability), c.sent);
  }
}

}  // namespace
}  // namespace blv
