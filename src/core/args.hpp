// Reading a call's named arguments. A missing member, a null where none is allowed, or a value
// of the wrong type ends the call with an argument error naming the key and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/reply.hpp"

namespace velmora::core {

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "string \"true\"", "integer `-1`", "floating point `320.5`", ...
std::string describe_json(const Json& value);
[[noreturn]] void argument_error(std::string_view key, std::string_view command, const std::string& why);
// The member, refusing a missing one, a null, or arguments that are no object.
const Json& required_arg(const Json& args, std::string_view key, std::string_view command);

// A call's arguments as JSON text, parsed; nothing when the text is not JSON. Arguments nested
// deeper than any real call's are refused with an ArgumentError that says so.
std::optional<Json> parse_call_json(std::string_view text);

// The named arguments of one call, as either route of the bridge carries them: a JSON object as
// text ("" is an empty one) and, when `bytes_name` is not empty, the one argument that holds bytes
// (a picture), sent apart as the bytes themselves, which joins the others as a binary member.
// Text that is no JSON, or no object when bytes come with it, reaches the commands as null, so
// each command reports the first argument it cannot read. Throws the ArgumentError of
// parse_call_json.
Json call_arguments(std::string_view args_json, std::string_view bytes_name = {}, std::vector<std::uint8_t> bytes = {});

std::string arg_text(const Json& args, std::string_view key, std::string_view command);
std::optional<std::string> arg_optional_text(const Json& args, std::string_view key, std::string_view command);
bool arg_bool(const Json& args, std::string_view key, std::string_view command);
std::uint64_t arg_u64(const Json& args, std::string_view key, std::string_view command);
std::int32_t arg_i32(const Json& args, std::string_view key, std::string_view command);
// A list of bytes: a JSON array of integers 0…255, or the bytes sent as the call's body.
std::vector<std::uint8_t> arg_bytes(const Json& args, std::string_view key, std::string_view command);

}  // namespace velmora::core
