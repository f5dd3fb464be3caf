// Placeholder sprite pictures made by the site itself: a coloured disc with the Pokémon's number,
// a different colour and a gold ring for the shiny picture. No artwork is downloaded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace velmora::site {

class Sprites {
 public:
  // The PNG bytes of a sprite picture (made once, then kept).
  const std::string& png(int64_t number, bool shiny);

 private:
  std::mutex m_mutex;
  std::map<std::pair<int64_t, bool>, std::string> m_cache;
};

// A PNG file of an RGBA picture (rows top to bottom, 4 bytes per pixel).
std::string encode_png(int width, int height, const std::string& rgba);

}  // namespace velmora::site
