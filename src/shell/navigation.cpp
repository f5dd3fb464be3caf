/*
 * Decides which addresses may be shown: the app's own pages, and those on the origins listed for
 * frames. frame_sources takes such a list from a policy's text; navigation_allowed tries the
 * stricter main_frame_may_show first, then the list.
 */
#include "shell/navigation.hpp"

namespace velmora::shell {

namespace {

// `uri` is on `origin`: the origin itself, then the end or the start of a path, query or fragment
// (so "http://a:1" is not taken for "http://a:10").
bool on_origin(std::string_view uri, std::string_view origin) {
  // An empty origin is a prefix of every address, so it must be refused first.
  if (origin.empty() || uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

std::vector<std::string> frame_sources(std::string_view csp) {
  std::vector<std::string> sources;
  for (size_t start = 0; start <= csp.size();) {
    size_t end = csp.find(';', start);
    if (end == std::string_view::npos) end = csp.size();
    std::string_view directive = csp.substr(start, end - start);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    // The name must be followed by a space: a bare "frame-src" gives no sources.
    if (directive.substr(0, 10) == "frame-src ") {
      directive.remove_prefix(10);
      for (size_t i = 0; i < directive.size();) {
        size_t j = directive.find(' ', i);
        if (j == std::string_view::npos) j = directive.size();
        // Doubled spaces leave j == i, and no empty source is added.
        if (j > i) sources.emplace_back(directive.substr(i, j - i));
        i = j + 1;
      }
    }
    start = end + 1;
  }
  return sources;
}

bool navigation_allowed(std::string_view uri, std::string_view app_origin,
                        const std::vector<std::string>& frame_origins) {
  if (main_frame_may_show(uri, app_origin)) return true;
  // A bare scheme such as "https:" is skipped: on_origin would find '/' after it and let every
  // https address through.
  for (const auto& origin : frame_origins)
    if (origin.find("://") != std::string::npos && on_origin(uri, origin)) return true;
  return false;
}

bool main_frame_may_show(std::string_view uri, std::string_view app_origin) {
  // The bare origin, which on_origin accepts, fails here; the size check also keeps the index in
  // range.
  return on_origin(uri, app_origin) && uri.size() > app_origin.size() && uri[app_origin.size()] == '/';
}

}  // namespace velmora::shell
