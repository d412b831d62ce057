// The digits are read directly: the backtest reads a date on each of a
// million rows.
#include "cli/iso_date.h"

#include <cstdio>
#include <stdexcept>

namespace blv {

namespace chr = std::chrono;

// Reads date texts into calendar days and writes days back as text, refusing what it cannot read
// by returning nothing. The strict year-first form is tried first; brokerDate then drops a time of
// day, accepts slashes, and at last splits the text into two numbers and a year. Those two numbers
// mean nothing without a DateOrder, so a caller gathers evidence from the whole file's dates first
// and passes the order found to brokerDate. Only settling that order can raise.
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
  // 2025-02-30 passes the digit checks, and without this test the conversion would quietly give
  // 2025-03-02.
  if (!day.ok()) return std::nullopt;
  return chr::sys_days{day};
}

namespace {

// The date part of a text with a time of day after it: the time is digits
// and ':', '.', '+', '-', 'Z' after a blank or a 'T'.
std::string_view withoutTime(std::string_view text) {
  const auto cut = text.find_first_of(" T");
  if (cut == std::string_view::npos) return text;
  const std::string_view time = text.substr(cut + 1);
  // A time must hold a colon, so "2025-10-09 1600" yields an empty view, which every later reader
  // refuses.
  if (time.empty() || time.find_first_not_of("0123456789:.+-Z ") != std::string_view::npos ||
      time.find(':') == std::string_view::npos)
    return {};
  return text.substr(0, cut);
}

// The two leading numbers in the order written; which is the day is not yet decided, and neither
// is range-checked.
struct Numbers {
  unsigned first = 0, second = 0;
  int year = 0;
};

// D.M.YYYY as its three numbers, one separator ('.', '/' or '-') alike.
std::optional<Numbers> dayMonthNumbers(std::string_view text) {
  const auto a = text.find_first_of("./-");
  if (a == std::string_view::npos || a == 0 || a > 2) return std::nullopt;
  const auto b = text.find(text[a], a + 1);
  // The second separator must equal the first, so 9.10/2025 is refused. For 9.10.2025, a is 1 and
  // b is 4, leaving 9 - 4 - 1 = 4 year digits.
  if (b == std::string_view::npos || b - a - 1 == 0 || b - a - 1 > 2 || text.size() - b - 1 != 4)
    return std::nullopt;
  Numbers n;
  unsigned year = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == a || i == b) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (i < a)
      n.first = n.first * 10 + digit;
    else if (i < b)
      n.second = n.second * 10 + digit;
    else
      year = year * 10 + digit;
  }
  n.year = static_cast<int>(year);
  return n;
}

}  // namespace

std::optional<chr::sys_days> brokerDate(std::string_view text, DateOrder order) {
  if (auto day = isoDate(text)) return day;
  text = withoutTime(text);
  if (text.size() == 10 && text[4] == '/' && text[7] == '/') {
    std::string dashed(text);
    dashed[4] = dashed[7] = '-';
    return isoDate(dashed);
  }
  if (auto day = isoDate(text)) return day;
  const std::optional<Numbers> n = dayMonthNumbers(text);
  if (!n || order == DateOrder::UNKNOWN) return std::nullopt;
  // With MONTH_FIRST, 10/09/2025 has first 10 and second 9, giving 9 October.
  const unsigned day = order == DateOrder::DAY_FIRST ? n->first : n->second;
  const unsigned month = order == DateOrder::DAY_FIRST ? n->second : n->first;
  const chr::year_month_day ymd{chr::year{n->year}, chr::month{month}, chr::day{day}};
  if (!ymd.ok()) return std::nullopt;
  return chr::sys_days{ymd};
}

void DateOrderEvidence::add(std::string_view text) {
  if (isoDate(text)) return;
  const std::optional<Numbers> n = dayMonthNumbers(withoutTime(text));
  if (!n) return;
  any_ = true;
  // The flags are only ever switched on, so the dates may come in any sequence; 13.10.2025 proves
  // day-first for the whole file.
  dayFirst_ = dayFirst_ || n->first > 12;
  monthFirst_ = monthFirst_ || n->second > 12;
}

DateOrder DateOrderEvidence::order(DateOrder given) const {
  // A given order wins without being checked against the dates, and UNKNOWN is returned when no
  // date needed one.
  if (given != DateOrder::UNKNOWN || !any_) return given;
  // Exactly one flag settles the order. Both set means the dates contradict each other; neither
  // set, as with 09.10.2025 alone, means they fit both readings.
  if (dayFirst_ != monthFirst_) return dayFirst_ ? DateOrder::DAY_FIRST : DateOrder::MONTH_FIRST;
  throw std::invalid_argument(
      std::string(dayFirst_ ? "the dates are neither all day-first nor all month-first"
                            : "the dates read day-first and month-first alike") +
      "; give --date-format dmy (day first, 09.10.2025) or --date-format mdy (month first, "
      "10/09/2025)");
}

DateOrder dateOrderOf(const std::vector<std::string_view>& dates, DateOrder given) {
  DateOrderEvidence evidence;
  if (given == DateOrder::UNKNOWN)
    for (std::string_view text : dates) evidence.add(text);
  return evidence.order(given);
}

const char* dateForm(DateOrder order) {
  switch (order) {
    case DateOrder::DAY_FIRST:
      return "DD.MM.YYYY or YYYY-MM-DD";
    case DateOrder::MONTH_FIRST:
      return "MM/DD/YYYY or YYYY-MM-DD";
    case DateOrder::UNKNOWN:
      break;
  }
  return "YYYY-MM-DD";
}

chr::sys_days mondayOf(chr::sys_days day) {
  // The weekday difference wraps into 0 to 6, so Sunday 2025-10-12 goes back 6 days to 2025-10-06,
  // not forward.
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
