/*
 * Assembles the context the app starts with from compiled-in settings, and draws the window icon
 * during compilation. build_context trims the configured addresses, derives origins from them, and
 * builds the update endpoints and the page's policy from those results. It throws as soon as a
 * check fails, so a caller never receives a half-filled context.
 */
#include "core/config.hpp"

#include <array>
#include <stdexcept>

#include "build_config.hpp"

namespace velmora::config {

std::string_view app_id() { return VELMORA_APP_ID_VALUE; }
bool dev_build() { return VELMORA_DEV_BUILD != 0; }

// Paths must match exactly, leading slash included, as in "/index.html". The result points into
// the entries array, or is null when no path matches.
const Asset* AssetTable::find(std::string_view path) const {
  for (std::size_t i = 0; i < count; ++i)
    if (entries[i].path == path) return &entries[i];
  return nullptr;
}

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto host_start = scheme_end + 3;
  auto end = url.find_first_of("/?#", host_start);
  auto origin = url.substr(0, end == std::string_view::npos ? url.size() : end);
  if (origin.size() == host_start) return {};
  return std::string(origin);
}

std::string content_security_policy(std::string_view website_origin, std::string_view script_hash) {
  std::string lb(local_backend);
  std::vector<std::string> directives = {
      "default-src 'self'",
      "img-src 'self' data: https: " + lb,
      "connect-src 'self' ipc: " + std::string(ipc_http_host) + " https: wss: " + lb +
          " ws://127.0.0.1:* ws://localhost:*",
      "frame-src " + std::string(website_origin) + " http://localhost:3000",
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
  };
  // Without a hash no script-src is written, and scripts fall under default-src 'self'.
  if (!script_hash.empty()) directives.push_back("script-src 'self' '" + std::string(script_hash) + "'");
  std::string out;
  for (auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

namespace {

// The window icon, drawn when the program is compiled: a four-pointed sparkle in the accent
// colour on a dark rounded square, each pixel sampled 4 x 4 times for smooth edges.
constexpr int icon_side = 32;
constexpr int samples = 4;

// Clamps the point to the inner square from 8 to 24 and allows a distance of 7 from there, which
// rounds only the corners. (2, 16) is 6 away from (8, 16) and inside; (2, 2) has a squared
// distance of 72 from (8, 8), above 49, and is outside.
constexpr bool in_rounded_square(double x, double y) {
  constexpr double inset = 1.0, radius = 7.0;
  constexpr double lo = inset + radius, hi = icon_side - inset - radius;
  if (x < inset || y < inset || x > icon_side - inset || y > icon_side - inset) return false;
  double cx = x < lo ? lo : (x > hi ? hi : x);
  double cy = y < lo ? lo : (y > hi ? hi : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Folds the point into one quadrant around the centre. The sum limits how far the tips reach, and
// the product pinches the sides inward: offsets (5, 1) are inside, (3, 3) with product 9 are not.
constexpr bool in_sparkle(double x, double y) {
  double dx = x - icon_side / 2.0, dy = y - icon_side / 2.0;
  if (dx < 0) dx = -dx;
  if (dy < 0) dy = -dy;
  return dx + dy <= 12.0 && dx * dy <= 5.0;
}

constexpr std::size_t icon_bytes = std::size_t{icon_side} * icon_side * 4;

constexpr std::array<std::uint8_t, icon_bytes> draw_window_icon() {
  constexpr std::uint8_t tile[3] = {0x14, 0x14, 0x14};
  constexpr std::uint8_t accent[3] = {0xf2, 0xc2, 0x30};
  std::array<std::uint8_t, icon_bytes> out{};
  for (int py = 0; py < icon_side; ++py) {
    for (int px = 0; px < icon_side; ++px) {
      int covered = 0, lit = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          double x = px + (sx + 0.5) / samples, y = py + (sy + 0.5) / samples;
          if (!in_rounded_square(x, y)) continue;
          ++covered;
          if (in_sparkle(x, y)) ++lit;
        }
      }
      std::uint8_t* p = &out[static_cast<std::size_t>(py * icon_side + px) * 4];
      // Colour is averaged over the covered samples alone and coverage goes into alpha, which
      // keeps the pixels unpremultiplied. With 8 samples covered and 4 of them lit, red is (20 * 4
      // + 242 * 4) / 8 = 131 and alpha is 8 * 255 / 16 = 127. The test on covered avoids dividing
      // by zero outside the tile.
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(covered ? (tile[c] * (covered - lit) + accent[c] * lit) / covered : 0);
      p[3] = static_cast<std::uint8_t>(covered * 255 / (samples * samples));
    }
  }
  return out;
}

constexpr auto window_icon = draw_window_icon();

}  // namespace

// The view refers to a constant with static storage, so it stays valid for the whole run.
std::span<const std::uint8_t> window_icon_rgba() { return window_icon; }

static std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

AppContext build_context() {
  AppContext ctx;
  ctx.window.icon_rgba = window_icon_rgba();
  ctx.build.site_url = trim_trailing_slashes(VELMORA_SITE_URL_VALUE);
  ctx.build.backend_url = trim_trailing_slashes(VELMORA_BACKEND_URL_VALUE);
  ctx.build.website_origin = origin_of(ctx.build.site_url);
  if (ctx.build.website_origin.empty()) throw std::runtime_error("the website address is not an absolute URL");
  std::string update_host = trim_trailing_slashes(VELMORA_UPDATE_HOST_VALUE);
  std::string backend_origin = origin_of(ctx.build.backend_url);
  if (backend_origin.empty()) throw std::runtime_error("the backend address is not an absolute URL");
  // The second endpoint starts from the backend's origin, so a path in the backend address is
  // dropped.
  ctx.updater.endpoints = {update_host + "/latest.json",
                           backend_origin + "/storage/v1/object/public/desktop/latest.json"};
  ctx.updater.pubkey = VELMORA_UPDATER_PUBKEY_VALUE;
  if (ctx.updater.pubkey.size() != 152) throw std::runtime_error("the updater key is not 152 characters of base64");
  ctx.deep_link_schemes = {"velmora"};
  ctx.assets = embedded_assets();
  if (!ctx.assets.find("/index.html")) throw std::runtime_error("the embedded assets hold no /index.html");
  // Has to follow the steps that set website_origin and assets, since the policy is built from
  // both.
  ctx.csp = content_security_policy(ctx.build.website_origin, ctx.assets.script_hash);
  return ctx;
}

}  // namespace velmora::config
