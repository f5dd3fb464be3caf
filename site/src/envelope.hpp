// The answer envelope of the desktop API: success is HTTP 200 with a `data` member (even null);
// a refusal is another status with `code` and `message`.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace velmora::site {

using json = nlohmann::ordered_json;

struct Refusal : std::runtime_error {
  Refusal(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status(status), code(std::move(code)) {}
  int status;
  std::string code;
  // Extra members of the refusal body (the sign-in endpoints also carry `error`).
  json extra = json::object();
};

[[noreturn]] void refuse(int status, std::string code, const std::string& message);
[[noreturn]] void refuse_bad_value(const std::string& message);

void send_json(httplib::Response& res, int status, const json& body);
void send_data(httplib::Response& res, const json& data);
void send_refusal(httplib::Response& res, const Refusal& refusal);

// The request body as a JSON object; refuses malformed JSON and anything but an object.
json parse_object_body(const httplib::Request& req);
// The media type of a Content-Type value, in lower case, without its parameters.
std::string media_type(const std::string& content_type);
// Refuses a POST whose content type is not JSON.
void require_json_content(const httplib::Request& req);

}  // namespace velmora::site
