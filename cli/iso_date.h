// Dates as YYYY-MM-DD and the weeks they fall in (ISO weeks, Monday to
// Sunday), for the commands that read dated prices.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace blv {

// YYYY-MM-DD as a day, or nothing when the text is not exactly that form
// or names no day of the calendar.
std::optional<std::chrono::sys_days> isoDate(std::string_view text);

// The Monday of the day's week.
std::chrono::sys_days mondayOf(std::chrono::sys_days day);

// The day as YYYY-MM-DD.
std::string isoText(std::chrono::sys_days day);

}  // namespace blv
