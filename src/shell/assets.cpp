/*
 * Answers WebKit's requests for the app's own scheme out of the embedded asset table.
 * register_asset_scheme ties the scheme to on_asset_request, which checks address and method,
 * looks up the path and decompresses the entry. Success and failure both end in respond, so error
 * answers carry the same security headers.
 */
#include "shell/assets.hpp"

#include "shell/asset_table.hpp"
#include "shell/scheme_response.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
             const std::string& csp) {
  finish_scheme_request(request, status, mime, std::move(body),
                        {{"Content-Security-Policy", csp},
                         {"Access-Control-Allow-Origin", std::string(config::app_origin)},
                         {"X-Content-Type-Options", "nosniff"}});
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const auto& ctx = shell->context();
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  const gchar* host_uri = webkit_uri_scheme_request_get_uri(request);
  std::string expected = std::string(config::app_origin) + "/";
  // The slash added to the origin makes the host match as a whole: a longer host name that merely
  // begins the same way fails.
  bool right_host = host_uri && std::string_view(host_uri).substr(0, expected.size()) == expected;
  const config::Asset* asset = nullptr;
  // A missing method counts as GET; other methods get the same 404 as an unknown path.
  if (right_host && (!method || std::string_view(method) == "GET"))
    asset = lookup_asset(ctx.assets, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    respond(request, 404, "text/plain", "not found", ctx.csp);
    return;
  }
  auto body = decompress_asset(*asset);
  if (!body) {
    respond(request, 500, "text/plain", "damaged asset", ctx.csp);
    return;
  }
  respond(request, 200, asset->mime, std::move(*body), ctx.csp);
}

}  // namespace

void register_asset_scheme(Shell& shell, WebKitWebContext* context) {
  std::string scheme(config::asset_scheme);
  // The shell is passed as a bare pointer with no destroy callback, so it must outlive the
  // requests served here.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Pages of other schemes (the website in the preview frame) cannot show ours.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace velmora::shell
