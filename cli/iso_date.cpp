// The digits are read directly: the backtest reads a date on each of a
// million rows.
#include "cli/iso_date.h"

#include <cstdio>

namespace blv {

namespace chr = std::chrono;

std::optional<chr::sys_days> isoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  unsigned digits[8];
  std::size_t n = 0;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    digits[n++] = static_cast<unsigned>(text[i] - '0');
  }
  const int year =
      static_cast<int>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
  const chr::year_month_day day{chr::year{year}, chr::month{digits[4] * 10 + digits[5]},
                                chr::day{digits[6] * 10 + digits[7]}};
  if (!day.ok()) return std::nullopt;
  return chr::sys_days{day};
}

chr::sys_days mondayOf(chr::sys_days day) {
  return day - (chr::weekday{day} - chr::Monday);
}

std::string isoText(chr::sys_days day) {
  const chr::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace blv
