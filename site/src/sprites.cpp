/*
 * Draws a numbered disc for each picture, encodes it as PNG and serves it over HTTP. The route
 * handler asks the catalogue about the number, then calls Sprites::png, which on a cache miss runs
 * draw and encode_png while holding the mutex. Between these steps a picture is one string of RGBA
 * bytes, row after row. The bytes depend only on the number and the shiny flag, so a cached
 * picture never goes stale.
 */
#include "sprites.hpp"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "catalogue.hpp"
#include "routes.hpp"

namespace velmora::site {

namespace {

// Side of the square picture in pixels. The disc radii and the sparkle position in draw are plain
// numbers chosen for 96, so they must change along with it.
constexpr int kSize = 96;

// 3 x 5 digits, one row per entry, the high bit on the left.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Rgb {
  uint8_t r, g, b;
};

// HSL to RGB, with saturation and lightness from 0 to 1. The hue is in degrees and must not be
// negative; 360 and above wraps round. Hue 47, saturation 0.55 and lightness 0.45 give c = 0.495,
// x = 0.388 and m = 0.2025, hence (178, 151, 52).
Rgb from_hue(double hue, double saturation, double lightness) {
  double c = (1 - std::fabs(2 * lightness - 1)) * saturation;
  double h = std::fmod(hue, 360.0) / 60.0;
  double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = c;
    g = x;
  } else if (h < 2) {
    r = x;
    g = c;
  } else if (h < 3) {
    g = c;
    b = x;
  } else if (h < 4) {
    g = x;
    b = c;
  } else if (h < 5) {
    r = x;
    b = c;
  } else {
    r = c;
    b = x;
  }
  double m = lightness - c / 2;
  auto channel = [&](double v) { return static_cast<uint8_t>(std::lround((v + m) * 255)); };
  return {channel(r), channel(g), channel(b)};
}

// Overwrites a pixel without blending and drops coordinates outside the picture, which keeps every
// write inside the buffer. Pixel (80, 14) starts at byte (14 * 96 + 80) * 4 = 5696.
void put(std::string& px, int x, int y, Rgb c, uint8_t alpha = 255) {
  if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
  size_t i = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
  px[i] = static_cast<char>(c.r);
  px[i + 1] = static_cast<char>(c.g);
  px[i + 2] = static_cast<char>(c.b);
  px[i + 3] = static_cast<char>(alpha);
}

// The number must not be negative: each character indexes kDigits by its distance from '0', and a
// minus sign has no entry there.
void draw_number(std::string& px, int64_t number, Rgb ink) {
  std::string text = std::to_string(number);
  int scale = text.size() <= 4 ? 4 : 3;
  // Three columns and a blank one per digit; the blank after the last digit is taken off the
  // width. "25" at scale 4 is 2 * 16 - 4 = 28 wide, so it starts at x = 34.
  int advance = 4 * scale;
  int width = static_cast<int>(text.size()) * advance - scale;
  int left = (kSize - width) / 2, top = (kSize - 5 * scale) / 2;
  for (size_t k = 0; k < text.size(); ++k) {
    const auto& glyph = kDigits[text[k] - '0'];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!(glyph[row] & (4 >> col))) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            put(px, left + static_cast<int>(k) * advance + col * scale + dx, top + row * scale + dy, ink);
          }
        }
      }
    }
  }
}

std::string draw(int64_t number, bool shiny) {
  std::string px(static_cast<size_t>(kSize) * kSize * 4, '\0');
  // Steps of 47 degrees set neighbouring numbers apart, and a hue returns only after 360 numbers.
  // The shiny picture takes the opposite hue: number 1 has 47 and 227.
  double hue = std::fmod(static_cast<double>(number) * 47.0, 360.0);
  Rgb fill = from_hue(shiny ? hue + 180.0 : hue, 0.55, shiny ? 0.6 : 0.45);
  Rgb gold{242, 194, 48};
  // 47.5, between the two middle pixels, so the disc is symmetrical. Pixels outside it keep the
  // zero alpha of the fresh buffer and stay transparent.
  const double centre = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double d = std::hypot(x - centre, y - centre);
      if (d <= 40)
        put(px, x, y, fill);
      else if (shiny && d <= 45)
        put(px, x, y, gold);
    }
  }
  if (shiny) {
    // a four-pointed sparkle at the top right
    for (int k = -7; k <= 7; ++k) {
      put(px, 80 + k, 14, gold);
      put(px, 80, 14 + k, gold);
    }
  }
  draw_number(px, number, Rgb{255, 255, 255});
  return px;
}

// Appends one PNG chunk: length, type, data, CRC, with the numbers in big-endian order. The length
// counts the data alone, while the CRC covers type and data. The type must have four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// The picture must hold width * height * 4 bytes. PNG wants a filter byte before each row, so 96 x
// 96 pixels become 96 * 385 = 36960 bytes before compression.
std::string encode_png(int width, int height, const std::string& rgba) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(rgba, static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
  }
  // The worst-case size, so one call is enough. compress2 reads packed_size as the room available
  // and writes back the length used, to which the buffer is then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("PNG compression failed");
  }
  packed.resize(packed_size);
  std::string header;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  // The explicit length is needed because the zero bytes would otherwise end the string early.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

// The lock is held while drawing, so simultaneous requests for a new picture make it once. The
// reference stays valid after unlocking because map entries do not move and none is removed or
// changed. If encoding throws, nothing is stored and the next request tries again.
const std::string& Sprites::png(int64_t number, bool shiny) {
  std::lock_guard guard(m_mutex);
  auto key = std::make_pair(number, shiny);
  auto it = m_cache.find(key);
  if (it == m_cache.end()) it = m_cache.emplace(key, encode_png(kSize, kSize, draw(number, shiny))).first;
  return it->second;
}

void add_sprite_routes(httplib::Server& server, Services& site) {
  auto handler = [&site](const httplib::Request& req, httplib::Response& res) {
    bool shiny = req.matches[1].length() > 0;
    std::string digits = req.matches[2];
    int64_t number = 0;
    // Cannot fail, as the route patterns let through one to five digits only. Leading zeros
    // vanish: "00025" shares the cache entry of "25".
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Asked before drawing, so numbers the catalogue refuses never fill the cache.
    if (!site.catalogue.has_sprite(number)) {
      send_json(res, 404, {{"code", "not_found"}, {"message", "There is no picture of that Pokémon."}});
      return;
    }
    // Set here because the server's post-routing handler adds "no-store" to any answer without
    // this header.
    res.set_header("Cache-Control", "public, max-age=86400");
    const std::string& png = site.sprites.png(number, shiny);
    res.set_content(png.data(), png.size(), "image/png");
  };
  server.Get(R"(/storage/v1/object/public/sprites/pokemon/(shiny/)?([0-9]{1,5})\.png)", handler);
  server.Get(R"(/sprites/pokemon/(shiny/)?([0-9]{1,5})\.png)", handler);
}

}  // namespace velmora::site
