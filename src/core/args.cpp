/*
 * Turns the JSON text of a call into named arguments and reads them out one at a time with strict
 * type checks. call_arguments builds the value the readers take; they fetch their member through
 * required_arg, apart from arg_optional_text, which does its own lookup because absence is a valid
 * answer there. The readers refuse through argument_error, whose exception leaves them at once.
 * Nothing is converted between types: the string "1" is no integer, and 1.0 is no u64.
 */
#include "core/args.hpp"

#include "core/bounded_parse.hpp"

namespace velmora::core {

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      // The replace handler swaps bytes that are not valid UTF-8 for a replacement character; with
      // the default one, dump would throw while the error message is being made.
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "bytes";
    default:
      return "value";
  }
}

// Never returns, which the readers rely on: arg_u64 and arg_i32 end in this call with no return
// after it.
void argument_error(std::string_view key, std::string_view command, const std::string& why) {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why);
}

// The reference points into args, so it is valid only as long as args lives and the member stays
// in place. A member that is present but null counts as missing.
const Json& required_arg(const Json& args, std::string_view key, std::string_view command) {
  if (!args.is_object())
    argument_error(key, command, "expected an object of named arguments, got " + describe_json(args));
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null())
    argument_error(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
  return *it;
}

namespace {
std::string text_of(const Json& v, std::string_view key, std::string_view command) {
  if (!v.is_string()) argument_error(key, command, "invalid type: " + describe_json(v) + ", expected a string");
  return v.get<std::string>();
}
}  // namespace

std::string arg_text(const Json& args, std::string_view key, std::string_view command) {
  return text_of(required_arg(args, key, command), key, command);
}

// Absent and null both give nothing, while "" is a present, empty text. A value of another type is
// still refused rather than treated as absent.
std::optional<std::string> arg_optional_text(const Json& args, std::string_view key, std::string_view command) {
  if (!args.is_object())
    argument_error(key, command, "expected an object of named arguments, got " + describe_json(args));
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return std::nullopt;
  return text_of(*it, key, command);
}

bool arg_bool(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (!v.is_boolean()) argument_error(key, command, "invalid type: " + describe_json(v) + ", expected a boolean");
  return v.get<bool>();
}

std::uint64_t arg_u64(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Reached by integers stored as signed. A 5 stored that way passes; -1 falls through to "invalid
  // value", and 1.5 to "invalid type" below.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  if (v.is_number_integer()) argument_error(key, command, "invalid value: " + describe_json(v) + ", expected u64");
  argument_error(key, command, "invalid type: " + describe_json(v) + ", expected u64");
}

std::int32_t arg_i32(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (v.is_number_integer() || v.is_number_unsigned()) {
    // Unsigned values are compared as unsigned, since reading 18446744073709551615 as int64 would
    // give -1 and pass the range check.
    bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                                       : v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
    if (fits) return static_cast<std::int32_t>(v.get<std::int64_t>());
    argument_error(key, command, "invalid value: " + describe_json(v) + ", expected i32");
  }
  argument_error(key, command, "invalid type: " + describe_json(v) + ", expected i32");
}

std::optional<Json> parse_call_json(std::string_view text) {
  std::string why;
  auto parsed = parse_bounded_json<Json>(text, &why);
  // An empty result doesn't tell broken JSON from too deep nesting; only the reason text does.
  // Broken JSON is returned as nothing, so the caller decides what it means.
  if (!parsed && why == json_too_deep) throw ArgumentError("the call's arguments can't be read: " + why);
  return parsed;
}

Json call_arguments(std::string_view args_json, std::string_view bytes_name, std::vector<std::uint8_t> bytes) {
  // Empty text becomes {}, while broken text such as "[1" becomes null, which required_arg later
  // refuses with the key and command named.
  Json args = args_json.empty() ? Json::object() : parse_call_json(args_json).value_or(Json(nullptr));
  if (bytes_name.empty()) return args;
  if (!args.is_object()) return Json(nullptr);
  // Replaces a member of the same name that came in the text, so the separately sent bytes win.
  args[std::string(bytes_name)] = Json::binary(std::move(bytes));
  return args;
}

std::vector<std::uint8_t> arg_bytes(const Json& args, std::string_view key, std::string_view command) {
  const Json& v = required_arg(args, key, command);
  if (v.is_binary()) return v.get_binary();
  if (!v.is_array()) argument_error(key, command, "invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    // An unsigned element too large for int64 reads as negative here, so it can't pass for a byte.
    // One bad element refuses the whole list: 256 and -1 as invalid values, 1.5 as an invalid
    // type.
    if (e.is_number_integer() && e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255) {
      out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
    } else if (e.is_number_integer() || e.is_number_unsigned()) {
      argument_error(key, command, "invalid value: " + describe_json(e) + ", expected u8");
    } else {
      argument_error(key, command, "invalid type: " + describe_json(e) + ", expected u8");
    }
  }
  return out;
}

}  // namespace velmora::core
