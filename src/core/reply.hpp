// One answer to one call from the page.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::core {

// Objects keep their members in the order they were written.
using Json = nlohmann::ordered_json;

// A command's own failure: its text is what the page's call fails with.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Answers one call: a JSON value, raw bytes or one error text. Safe to use from any thread (the
// answer reaches the web view on the main thread); only the first answer counts.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void json(Json value) = 0;
  virtual void bytes(std::vector<std::uint8_t> data) = 0;
  virtual void error(std::string text) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

}  // namespace velmora::core
