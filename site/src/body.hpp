// Reading a JSON request body member by member: the set of members is fixed per action, every
// member is checked for its type and range, and the first problem refuses the request.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "envelope.hpp"

namespace velmora::site {

enum class Count { utf16, code_points };

class Body {
 public:
  // Refuses members outside `required` and `optional`, and missing required ones.
  Body(const json& body, std::initializer_list<std::string_view> required,
       std::initializer_list<std::string_view> optional = {});

  bool has(std::string_view name) const;
  const json& raw(std::string_view name) const;

  // A UUID, answered in lower case.
  std::string uuid(std::string_view name) const;
  int64_t integer(std::string_view name, int64_t min, int64_t max) const;
  double number(std::string_view name, double min, double max) const;
  bool boolean(std::string_view name) const;
  std::string text(std::string_view name, size_t min_len, size_t max_len, Count unit = Count::utf16) const;
  std::optional<std::string> text_or_null(std::string_view name, size_t max_len, Count unit = Count::utf16) const;
  std::string one_of(std::string_view name, std::initializer_list<std::string_view> allowed) const;
  std::optional<std::string> one_of_or_null(std::string_view name,
                                            std::initializer_list<std::string_view> allowed) const;
  // An ISO 8601 timestamp, answered in the records' own form (UTC, milliseconds, "Z").
  std::string timestamp(std::string_view name) const;
  std::optional<std::string> timestamp_or_null(std::string_view name) const;
  // A catch date: a calendar date from 1996-02-27 to the UTC date of tomorrow.
  std::optional<std::string> catch_date_or_null(std::string_view name) const;
  // A list of UUIDs (lower-cased), at most `max` of them.
  std::vector<std::string> uuid_list(std::string_view name, size_t max) const;

 private:
  json m_body;  // a copy: callers may pass a temporary
};

}  // namespace velmora::site
