/*
 * Checks the members of a JSON object against a type and limits and hands them out as plain C++
 * values. The constructor settles which members may and must be there; after that each reader
 * fetches one by name through raw() and refuses a value that doesn't fit. An optional member has
 * to be tested with has() before it is read, because the readers take absence as an error and not
 * as null. Null is accepted only by the readers whose names end in _or_null.
 */
#include "body.hpp"

#include <algorithm>
#include <cmath>

#include "text.hpp"
#include "timeutil.hpp"

namespace velmora::site {

namespace {

std::string quoted(std::string_view name) { return std::string(name); }

std::string range_text(int64_t min, int64_t max) {
  return "from " + std::to_string(min) + " to " + std::to_string(max);
}

// The unit matters outside the basic plane: the emoji U+1F600 counts as 2 in utf16 and as 1 in
// code_points, though it takes 4 bytes in UTF-8.
size_t length_of(const std::string& s, Count unit) { return unit == Count::utf16 ? utf16_units(s) : code_points(s); }

}  // namespace

Body::Body(const json& body, std::initializer_list<std::string_view> required,
           std::initializer_list<std::string_view> optional)
    : m_body(body) {
  // Unknown members are looked for before missing ones, so a misspelt "emial" is reported by that
  // name and not as a missing "email".
  for (const auto& [key, value] : body.items()) {
    bool known = std::find(required.begin(), required.end(), key) != required.end() ||
                 std::find(optional.begin(), optional.end(), key) != optional.end();
    if (!known) refuse(400, "unknown_member", "Unknown member " + key + ".");
  }
  for (auto name : required) {
    // Only presence counts here: a required member holding null passes and is left to its reader.
    if (!body.contains(name)) refuse(400, "missing_member", "Missing member " + quoted(name) + ".");
  }
}

bool Body::has(std::string_view name) const { return m_body.contains(name); }

// at() throws a JSON exception for a missing name, not a refusal. The reference points into m_body
// and is valid only as long as this Body.
const json& Body::raw(std::string_view name) const { return m_body.at(std::string(name)); }

std::string Body::uuid(std::string_view name) const {
  const json& v = raw(name);
  if (!v.is_string() || !is_uuid(v.get_ref<const std::string&>())) {
    refuse_bad_value(quoted(name) + " must be an id (a UUID).");
  }
  // Lower case gives one spelling per id, so later text comparisons don't depend on how the client
  // wrote it.
  return ascii_lower(v.get<std::string>());
}

int64_t Body::integer(std::string_view name, int64_t min, int64_t max) const {
  const json& v = raw(name);
  bool whole = v.is_number_integer();
  // Without this test 9223372036854775808 would turn into a negative int64_t below and be compared
  // as such. A value like 5.0 has already failed, as it is parsed as a floating-point number.
  if (whole && v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) whole = false;
  if (!whole || v.get<int64_t>() < min || v.get<int64_t>() > max) {
    refuse_bad_value(quoted(name) + " must be a whole number " + range_text(min, max) + ".");
  }
  return v.get<int64_t>();
}

double Body::number(std::string_view name, double min, double max) const {
  const json& v = raw(name);
  // Whole numbers are accepted too. NaN needs its own test because both range comparisons are
  // false for it.
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < min || v.get<double>() > max) {
    refuse_bad_value(quoted(name) + " must be a number " +
                     range_text(static_cast<int64_t>(min), static_cast<int64_t>(max)) + ".");
  }
  return v.get<double>();
}

bool Body::boolean(std::string_view name) const {
  const json& v = raw(name);
  if (!v.is_boolean()) refuse_bad_value(quoted(name) + " must be true or false.");
  return v.get<bool>();
}

std::string Body::text(std::string_view name, size_t min_len, size_t max_len, Count unit) const {
  const json& v = raw(name);
  if (!v.is_string()) refuse_bad_value(quoted(name) + " must be a text.");
  const auto& s = v.get_ref<const std::string&>();
  size_t n = length_of(s, unit);
  // Both ends are allowed lengths, and a min_len of 0 lets the empty text through.
  if (n < min_len || n > max_len) {
    refuse_bad_value(quoted(name) + " must be " + std::to_string(min_len) + " to " + std::to_string(max_len) +
                     " characters long.");
  }
  return s;
}

std::optional<std::string> Body::text_or_null(std::string_view name, size_t max_len, Count unit) const {
  // Null and the empty text stay apart: null gives nullopt, "" gives an empty string.
  if (raw(name).is_null()) return std::nullopt;
  return text(name, 0, max_len, unit);
}

std::string Body::one_of(std::string_view name, std::initializer_list<std::string_view> allowed) const {
  const json& v = raw(name);
  if (v.is_string() && std::find(allowed.begin(), allowed.end(), v.get_ref<const std::string&>()) != allowed.end()) {
    return v.get<std::string>();
  }
  std::string list;
  for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  // No return follows, so this relies on refuse_bad_value not coming back.
  refuse_bad_value(quoted(name) + " must be one of " + list + ".");
}

std::optional<std::string> Body::one_of_or_null(std::string_view name,
                                                std::initializer_list<std::string_view> allowed) const {
  if (raw(name).is_null()) return std::nullopt;
  return one_of(name, allowed);
}

std::string Body::timestamp(std::string_view name) const {
  const json& v = raw(name);
  std::optional<int64_t> ms;
  if (v.is_string()) ms = parse_timestamp(v.get_ref<const std::string&>());
  if (!ms) refuse_bad_value(quoted(name) + " must be an ISO 8601 timestamp with a time zone.");
  // Written anew from the instant, so equal times get equal text: 12:00+02:00 and 10:00Z both end
  // as 10:00:00.000Z.
  return iso_from_ms(*ms);
}

std::optional<std::string> Body::timestamp_or_null(std::string_view name) const {
  if (raw(name).is_null()) return std::nullopt;
  return timestamp(name);
}

std::optional<std::string> Body::catch_date_or_null(std::string_view name) const {
  const json& v = raw(name);
  if (v.is_null()) return std::nullopt;
  // One day ahead, since clients east of UTC may already have the next date: at 20:00 UTC on 1 May
  // the latest is 2 May.
  std::string latest = date_of(now_ms() + 24LL * 3600 * 1000);
  // Comparing as text gives calendar order only because is_calendar_date has first confirmed the
  // fixed-width form; both end dates are allowed.
  if (!v.is_string() || !is_calendar_date(v.get_ref<const std::string&>()) ||
      v.get_ref<const std::string&>() < "1996-02-27" || v.get_ref<const std::string&>() > latest) {
    refuse_bad_value(quoted(name) + " must be a date (YYYY-MM-DD) from 1996-02-27 to " + latest + ".");
  }
  return v.get<std::string>();
}

// An empty list is fine, and order and duplicates are kept. One bad item refuses the whole list.
std::vector<std::string> Body::uuid_list(std::string_view name, size_t max) const {
  const json& v = raw(name);
  if (!v.is_array() || v.size() > max) {
    refuse_bad_value(quoted(name) + " must be a list of at most " + std::to_string(max) + " ids.");
  }
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string() || !is_uuid(item.get_ref<const std::string&>())) {
      refuse_bad_value(quoted(name) + " must hold only ids (UUIDs).");
    }
    out.push_back(ascii_lower(item.get<std::string>()));
  }
  return out;
}

}  // namespace velmora::site
