// One answer to one call from the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // Raw bytes that `fill` writes, all `size` of them, straight into the memory that carries them
  // to the page (not cleared first); by default into a vector handed to `bytes`. What `fill`
  // throws is passed on, and nothing is answered then.
  virtual void bytes_filled(std::size_t size, const std::function<void(std::uint8_t*)>& fill) {
    std::vector<std::uint8_t> data(size);
    fill(data.data());
    bytes(std::move(data));
  }
  virtual void error(std::string text) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

}  // namespace velmora::core
