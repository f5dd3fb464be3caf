// The application context: everything the shell knows before it runs, compiled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::config {

inline constexpr std::string_view product_name = "Velmora";
// The version the updater compares against and the settings screen shows (a build setting).
std::string_view version();
inline constexpr std::string_view package_name = "velmora-desktop";
std::string_view app_id();
bool dev_build();

// The shell's own asset scheme (the page's origin is velmora-app://app) and its IPC scheme.
inline constexpr std::string_view asset_scheme = "velmora-app";
inline constexpr std::string_view asset_host = "app";
inline constexpr std::string_view app_origin = "velmora-app://app";
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view ipc_http_host = "http://ipc.localhost";
inline constexpr std::string_view local_backend = "http://127.0.0.1:54321";

struct WindowConfig {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "Velmora";
  int width = 380;
  int height = 560;
  int min_width = 340;
  int min_height = 480;
  bool center = false;
  bool title_visible = false;
  std::uint32_t background_rgba = 0x000000FF;
  bool shadow = true, decorations = true, resizable = true, maximizable = true, minimizable = true, closable = true,
       visible = true, focus = true;
  bool fullscreen = false, maximized = false, transparent = false, always_on_top = false;
  // The default window icon: icon_size x icon_size pixels, 8-bit RGBA (not premultiplied), rows
  // top to bottom.
  int icon_size = 32;
  std::span<const std::uint8_t> icon_rgba;
};

// The compiled-in default window icon, 32 x 32 RGBA (4,096 bytes).
std::span<const std::uint8_t> window_icon_rgba();

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // asked in this order
  std::string pubkey;                  // base64 of the minisign public-key file
};

struct BuildSettings {
  std::string site_url;  // no trailing slash
  std::string backend_url;
  std::string website_origin;  // scheme://host[:port] of site_url
};

// One embedded web asset: its path, MIME type and brotli-compressed bytes.
struct Asset {
  std::string_view path;
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
  std::size_t raw_size;
};

struct AssetTable {
  const Asset* entries = nullptr;
  std::size_t count = 0;
  std::string_view script_hash;  // "sha256-<base64>" added to every page's policy
  const Asset* find(std::string_view path) const;
};

struct AppContext {
  WindowConfig window;
  BuildSettings build;
  UpdaterConfig updater;
  std::vector<std::string> deep_link_schemes;
  std::string csp;
  AssetTable assets;
};

// The content security policy of the page, directives joined by "; ".
std::string content_security_policy(std::string_view website_origin, std::string_view script_hash);

// "https://host:port/path" -> "https://host:port"; empty when the text is no absolute URL.
std::string origin_of(std::string_view url);

// Builds the context from the compiled configuration and the embedded asset table. Throws
// std::runtime_error when the compiled data is inconsistent.
AppContext build_context();

// The table generated from the web build.
AssetTable embedded_assets();

}  // namespace velmora::config
