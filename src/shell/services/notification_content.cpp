/*
 * Checks the JSON arguments of notification commands and turns them into plain values. The lists
 * are read item by item, and one bad item fails the whole call, so a caller never gets part of a
 * list. The reads after each check depend on argument_error not returning.
 */
#include "shell/services/notification_content.hpp"

#include <limits>

#include "shell/core_names.hpp"

namespace velmora::shell::notification {

Content read_content(const Json& object, std::string_view key, std::string_view command) {
  if (!object.is_object())
    argument_error(key, command, "invalid type: " + describe_json(object) + ", expected a map with a title");
  auto title = object.find("title");
  if (title == object.end() || !title->is_string())
    argument_error(key, command, "missing field `title`, or it is not a string");
  Content c{title->get<std::string>(), ""};
  auto body = object.find("body");
  // A missing body and a null one both leave the text empty; another type is an error.
  if (body != object.end() && !body->is_null()) {
    if (!body->is_string())
      argument_error(key, command, "invalid type: " + describe_json(*body) + " for `body`, expected a string");
    c.body = body->get<std::string>();
  }
  return c;
}

std::vector<Content> read_contents(const Json& args, std::string_view key, std::string_view command) {
  const Json& list = required_arg(args, key, command);
  if (!list.is_array()) argument_error(key, command, "invalid type: " + describe_json(list) + ", expected a sequence");
  std::vector<Content> out;
  // Errors in an item name the list's key, not the item's position.
  for (const Json& item : list) out.push_back(read_content(item, key, command));
  return out;
}

std::vector<std::uint32_t> read_ids(const Json& args, std::string_view key, std::string_view command) {
  const Json& list = required_arg(args, key, command);
  if (!list.is_array()) argument_error(key, command, "invalid type: " + describe_json(list) + ", expected a sequence");
  std::vector<std::uint32_t> out;
  for (const Json& id : list) {
    // JSON integers may be stored signed or unsigned, so each kind has its own range check.
    // 4294967295 passes; 4294967296, -1 and 1.5 do not.
    bool fits = id.is_number_unsigned() ? id.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                        : id.is_number_integer() && id.get<std::int64_t>() >= 0 &&
                                              id.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (!fits) argument_error(key, command, "invalid value: " + describe_json(id) + ", expected u32");
    out.push_back(static_cast<std::uint32_t>(id.get<std::uint64_t>()));
  }
  return out;
}

}  // namespace velmora::shell::notification
