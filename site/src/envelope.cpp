/*
 * Turns handler results and refusals into JSON answers, and request bodies into JSON objects. The
 * checks throw a Refusal through refuse, and send_refusal writes a caught one out through
 * send_json, as send_data does for a success.
 */
#include "envelope.hpp"

#include "core/bounded_parse.hpp"
#include "text.hpp"

namespace velmora::site {

void refuse(int status, std::string code, const std::string& message) {
  throw Refusal(status, std::move(code), message);
}

void refuse_bad_value(const std::string& message) { refuse(400, "bad_value", message); }

void send_json(httplib::Response& res, int status, const json& body) {
  // Invalid UTF-8 in a string is replaced on output; the default handling would throw instead.
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_data(httplib::Response& res, const json& data) { send_json(res, 200, json{{"data", data}}); }

void send_refusal(httplib::Response& res, const Refusal& refusal) {
  json body = refusal.extra;
  // Set after copying extra, so code and message win over members of the same name there.
  body["code"] = refusal.code;
  body["message"] = refusal.what();
  send_json(res, refusal.status, body);
}

std::string media_type(const std::string& content_type) {
  // "Application/JSON; charset=utf-8" gives "application/json". Without a semicolon find returns
  // npos and substr keeps the whole value.
  return ascii_lower(trim(content_type.substr(0, content_type.find(';'))));
}

void require_json_content(const httplib::Request& req) {
  // The media type itself must be application/json; parameters (charset) may follow it.
  if (media_type(req.get_header_value("Content-Type")) != "application/json") {
    refuse(415, "unsupported_media_type", "Send the request body as JSON (content-type application/json).");
  }
}

json parse_object_body(const httplib::Request& req) {
  require_json_content(req);
  std::string why;
  auto body = parse_bounded_json<json>(req.body, &why);
  if (!body && why == json_too_deep) refuse(400, "bad_json", "The request body nests arrays and objects too deeply.");
  if (!body) refuse(400, "bad_json", "The request body is not valid JSON.");
  if (!body->is_object()) refuse(400, "bad_json", "The request body must be a JSON object.");
  return std::move(*body);
}

}  // namespace velmora::site
