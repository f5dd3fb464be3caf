// Timestamps as the records carry them: ISO 8601 UTC with milliseconds ("2026-01-31T09:05:00.000Z").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::site {

int64_t now_ms();
std::string iso_from_ms(int64_t ms);
std::string now_iso();
// Reads an ISO 8601 timestamp with a time zone ("Z" or +hh:mm), seconds and an optional fraction.
std::optional<int64_t> parse_timestamp(std::string_view text);
// YYYY-MM-DD naming a day that exists.
bool is_calendar_date(std::string_view text);
// The UTC calendar date of a moment, as YYYY-MM-DD.
std::string date_of(int64_t ms);

}  // namespace velmora::site
