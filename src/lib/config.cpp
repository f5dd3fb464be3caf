/*
 * Turns the build's constants into the AppContext the app runs with, and refuses to continue on
 * unusable ones. `build_context` trims the addresses, derives their origins with `origin_of`, then
 * feeds the website's origin and the assets' script hash to `content_security_policy`. A failed
 * check throws std::runtime_error, so no partly filled context is returned.
 */
#include "lib/config.hpp"

#include <stdexcept>

#include "build_config.hpp"

namespace velmora::config {

std::string_view app_id() { return VELMORA_APP_ID_VALUE; }
bool dev_build() { return VELMORA_DEV_BUILD != 0; }

// Compares whole paths, leading slash included: "index.html" doesn't find "/index.html". The first
// match wins, and the pointer leads into the table's own entries.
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
  // A directive given here replaces default-src for its kind rather than adding to it, so those
  // that need 'self' repeat it.
  std::vector<std::string> directives = {
      "default-src 'self'",
      "img-src 'self' data: https: " + lb,
      "connect-src 'self' ipc: " + std::string(ipc_http_host) + " https: wss: " + lb +
          " ws://127.0.0.1:* ws://localhost:*",
      "frame-src " + std::string(website_origin) + " http://localhost:3000",
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
  };
  // Without a hash, scripts fall back to default-src. The quotes are added here, so the hash must
  // come bare.
  if (!script_hash.empty()) directives.push_back("script-src 'self' '" + std::string(script_hash) + "'");
  std::string out;
  for (auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

// Lets paths such as "/latest.json" be appended without doubling the slash; text made only of
// slashes becomes empty.
static std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

AppContext build_context() {
  AppContext ctx;
  ctx.build.site_url = trim_trailing_slashes(VELMORA_SITE_URL_VALUE);
  ctx.build.backend_url = trim_trailing_slashes(VELMORA_BACKEND_URL_VALUE);
  ctx.build.website_origin = origin_of(ctx.build.site_url);
  if (ctx.build.website_origin.empty()) throw std::runtime_error("the website address is not an absolute URL");
  std::string update_host = trim_trailing_slashes(VELMORA_UPDATE_HOST_VALUE);
  std::string backend_origin = origin_of(ctx.build.backend_url);
  if (backend_origin.empty()) throw std::runtime_error("the backend address is not an absolute URL");
  // The first endpoint keeps any path in the update host, while the second drops the backend's
  // path because it starts from the origin.
  ctx.updater.endpoints = {update_host + "/latest.json",
                           backend_origin + "/storage/v1/object/public/desktop/latest.json"};
  ctx.updater.pubkey = VELMORA_UPDATER_PUBKEY_VALUE;
  // A stray newline at the end would make the length 153 and stop the start here.
  if (ctx.updater.pubkey.size() != 152) throw std::runtime_error("the updater key is not 152 characters of base64");
  ctx.deep_link_schemes = {"velmora"};
  // Loaded before the policy is built, which needs the table's script hash.
  ctx.assets = embedded_assets();
  if (!ctx.assets.find("/index.html")) throw std::runtime_error("the embedded assets hold no /index.html");
  ctx.csp = content_security_policy(ctx.build.website_origin, ctx.assets.script_hash);
  return ctx;
}

}  // namespace velmora::config
