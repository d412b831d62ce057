// Dates as YYYY-MM-DD and the weeks they fall in (ISO weeks, Monday to
// Sunday), for the commands that read dated prices; and dates as brokers
// write them: 2025-10-09 00:00:00, 09.10.2025, 10/09/2025.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blv {

// YYYY-MM-DD as a day, or nothing when the text is not exactly that form
// or names no day of the calendar.
std::optional<std::chrono::sys_days> isoDate(std::string_view text);

// The Monday of the day's week.
std::chrono::sys_days mondayOf(std::chrono::sys_days day);

// The day as YYYY-MM-DD.
std::string isoText(std::chrono::sys_days day);

// Which number of a date written D.M.YYYY, D/M/YYYY or D-M-YYYY is the
// day: --date-format dmy or mdy. Year-first dates read alike in all.
enum class DateOrder { UNKNOWN, DAY_FIRST, MONTH_FIRST };

// A broker's date: YYYY-MM-DD (or YYYY/MM/DD), or with `order` known a
// day-first or month-first date of 1 or 2 digit day and month and a 4-digit
// year; each may be followed by a time of day (" 00:00:00",
// "T16:00:00Z"), which is not kept. Nothing when the text is none of these
// or names no day of the calendar.
std::optional<std::chrono::sys_days> brokerDate(std::string_view text, DateOrder order);

// What a file's dates tell of their order, gathered one date at a time so
// that a file read row by row need not keep its dates.
class DateOrderEvidence {
 public:
  void add(std::string_view date);
  // Whether a date that needs the order has been seen (not year-first).
  bool needed() const { return any_; }
  // As dateOrderOf for the dates added so far.
  DateOrder order(DateOrder given) const;

 private:
  bool any_ = false, dayFirst_ = false, monthFirst_ = false;
};

// The order of a file's dates when `given` is UNKNOWN: the one their
// numbers allow (a first number above 12 is a day). Raises
// std::invalid_argument naming the choices when the dates allow both (no
// number above 12) or neither.
DateOrder dateOrderOf(const std::vector<std::string_view>& dates, DateOrder given);

// The form a refusal names for a date of that order: "DD.MM.YYYY or
// YYYY-MM-DD", "MM/DD/YYYY or YYYY-MM-DD", "YYYY-MM-DD".
const char* dateForm(DateOrder order);

}  // namespace blv
