// Parsing JSON that comes from outside the program (calls from the page, files on disk, request
// bodies, answers from the network) with a bound on nesting. Walks over a parsed document
// (copying, comparing or writing it out) take stack once per level, so a document nested 100,000
// deep would end the process; a document nested deeper than any real one is refused here while it
// is parsed, before anything else sees it. Shared by the app and the stand-in website.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Arrays and objects may nest this many levels (the outermost one is the first level).
inline constexpr int max_json_depth = 128;

// Why a text was refused, as the end of a sentence about it ("The manifest ...: <why>").
inline constexpr std::string_view json_not_json = "it isn't valid JSON";
inline constexpr std::string_view json_too_deep = "it nests arrays and objects more than 128 levels deep";

// The JSON value of `text`, or nothing when it is not JSON or nests deeper than max_json_depth;
// `why` (when given) then says which of the two.
template <class J>
std::optional<J> parse_bounded_json(std::string_view text, std::string* why = nullptr) {
  struct TooDeep {};
  // `depth` counts the arrays and objects around the one that starts.
  auto bound = [](int depth, typename J::parse_event_t event, J&) {
    const bool opens = event == J::parse_event_t::object_start || event == J::parse_event_t::array_start;
    if (opens && depth >= max_json_depth) throw TooDeep{};
    return true;
  };
  try {
    J value = J::parse(text.begin(), text.end(), bound, false);
    if (!value.is_discarded()) return value;
    if (why) *why = json_not_json;
  } catch (const TooDeep&) {
    if (why) *why = json_too_deep;
  }
  return std::nullopt;
}

}  // namespace velmora
