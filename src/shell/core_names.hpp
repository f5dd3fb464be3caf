// The base's words that the shell and its services use throughout: the reply types, the
// argument readers and JSON text for the page.
#pragma once

#include "core/args.hpp"
#include "core/json_text.hpp"
#include "core/reply.hpp"

namespace velmora::shell {

using core::ArgumentError;
using core::CommandError;
using core::Json;
using core::Reply;
using core::ReplyPtr;

using core::arg_bool;
using core::arg_bytes;
using core::arg_i32;
using core::arg_optional_text;
using core::arg_text;
using core::arg_u64;
using core::argument_error;
using core::call_arguments;
using core::describe_json;
using core::parse_call_json;
using core::required_arg;
using core::to_json_text;

}  // namespace velmora::shell
