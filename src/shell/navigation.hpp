// Where the window's page may go. The window shows the app's own page and nothing else; a frame
// in it may show the origins the page's policy lets it frame (the website's overlay preview).
//
// WebKit asks about every navigation before its request leaves, but does not say whether it is
// the main frame's or a frame's. So a navigation goes ahead only to the app's own page or to an
// origin the page may frame, and the answer of a main-frame navigation is checked again: anything
// but the app's own page is refused there, so it never replaces the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::shell {

// The sources of the policy's frame-src directive (empty when it has none).
std::vector<std::string> frame_sources(std::string_view content_security_policy);

// Whether a navigation of the page (the main frame, or a frame in it) to `uri` may start.
bool navigation_allowed(std::string_view uri, std::string_view app_origin,
                        const std::vector<std::string>& frame_origins);

// Whether the main frame may show the answer from `uri`.
bool main_frame_may_show(std::string_view uri, std::string_view app_origin);

}  // namespace velmora::shell
