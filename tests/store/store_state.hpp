// The large value that the saver stores with each counter.
#pragma once

#include <string>

namespace velmora::testing {

inline std::string blob_for(long long n) {
  std::string s(200000 + static_cast<std::size_t>(n % 1000) * 37, static_cast<char>('a' + n % 26));
  s += std::to_string(n);
  return s;
}

}  // namespace velmora::testing
