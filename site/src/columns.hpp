// Turning query columns into JSON values, and building JSON rows member by member.
#pragma once

#include <cmath>
#include <utility>

#include "core/bounded_parse.hpp"
#include "db.hpp"
#include "envelope.hpp"

namespace velmora::site {

// A JSON number from a stored real: whole values are written without a fraction.
inline json number_value(double v) {
  if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9007199254740992.0) return static_cast<int64_t>(v);
  return v;
}

inline json text_or_null(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); }
inline json int_or_null(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.integer(col)); }
inline json real_or_null(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : number_value(s.real(col)); }
inline json flag(const Stmt& s, int col) { return s.integer(col) != 0; }
// A column holding JSON text (lists, objects); null when it does not parse.
inline json stored_json(const Stmt& s, int col) {
  if (s.is_null(col)) return nullptr;
  return parse_bounded_json<json>(s.text(col)).value_or(nullptr);
}

// Members are appended in order; building rows this way avoids the copies that nested initializer
// lists make, which dominate the cost of a long list.
class Row {
 public:
  Row() : m_value(json::object()) { m_value.get_ref<json::object_t&>().reserve(24); }
  Row& add(const char* key, json value) {
    m_value.get_ref<json::object_t&>().emplace_back(key, std::move(value));
    return *this;
  }
  json take() { return std::move(m_value); }

 private:
  json m_value;
};

}  // namespace velmora::site
