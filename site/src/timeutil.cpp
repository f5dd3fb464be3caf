/*
 * Converts between milliseconds since the Unix epoch and ISO 8601 text, and checks calendar dates.
 * Parsing reads fields at fixed positions with digits, lets day_of reject impossible dates, then
 * applies the zone offset to reach UTC. Formatting writes UTC with three decimals and a "Z".
 */
#include "timeutil.hpp"

#include <chrono>
#include <cstdio>

namespace velmora::site {

namespace {

using namespace std::chrono;

// Takes exactly n digits, no sign or space. The range check comes first, so callers may pass a
// position near or past the end. On failure out may hold a partial value.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Rejects days the month lacks: 2023-02-29 gives nothing, 2024-02-29 passes.
std::optional<sys_days> day_of(int y, int m, int d) {
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

}  // namespace

int64_t now_ms() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

std::string iso_from_ms(int64_t ms) {
  sys_time<milliseconds> t{milliseconds{ms}};
  // Rounds down rather than towards zero, so times before 1970 come out right: -1 ms is 1969-12-31
  // at 23:59:59.999.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{t - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

std::string now_iso() { return iso_from_ms(now_ms()); }

std::optional<int64_t> parse_timestamp(std::string_view s) {
  int y, mo, d, h, mi, se;
  // Twenty characters are the 19 of date and time plus a zone mark. Testing the size first keeps
  // the fixed indexes in range.
  if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  auto day = day_of(y, mo, d);
  if (!day) return std::nullopt;
  size_t pos = 19;
  int64_t frac_ms = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The scale runs 100, 10, 1, 0, so digits after the third are cut, not rounded: ".1239" gives
    // 123 ms.
    int64_t scale = 100;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac_ms += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start || pos - start > 9) return std::nullopt;
  }
  int64_t offset_min = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_min = (int64_t{oh} * 60 + om) * (s[pos] == '+' ? 1 : -1);
    pos += 6;
  } else {
    // A time without a zone is refused, since it names no definite instant.
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // The offset is subtracted to reach UTC: 01:30 at +02:00 is 23:30 UTC on the day before.
  auto t =
      sys_time<milliseconds>(*day) + hours{h} + minutes{mi} + seconds{se} + milliseconds{frac_ms} - minutes{offset_min};
  return t.time_since_epoch().count();
}

bool is_calendar_date(std::string_view s) {
  int y, m, d;
  if (s.size() != 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return false;
  }
  return day_of(y, m, d).has_value();
}

// The UTC date. Ten characters fit only years of four digits.
std::string date_of(int64_t ms) { return iso_from_ms(ms).substr(0, 10); }

}  // namespace velmora::site
