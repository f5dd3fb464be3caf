// Route registration, one function per group of addresses.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "services.hpp"

namespace velmora::site {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Wraps a handler: a Refusal becomes its envelope, any other failure a 500 envelope.
Handler guarded(Handler handler);
// Registers a POST route whose body is read with the size cap: a longer body (chunked, or sent
// without a length) is refused with 413 as soon as it passes the cap, and its connection closed.
void post_route(httplib::Server& server, const std::string& pattern, Handler handler);
// The token of an "Authorization: Bearer <token>" header, or empty.
std::string bearer_token(const httplib::Request& req);

void add_session_routes(httplib::Server& server, Services& site);
void add_data_routes(httplib::Server& server, Services& site);
void add_page_routes(httplib::Server& server, Services& site);
void add_overlay_page_routes(httplib::Server& server, Services& site);
void add_sprite_routes(httplib::Server& server, Services& site);
void add_update_routes(httplib::Server& server, Services& site);
void add_dev_routes(httplib::Server& server, Services& site);

}  // namespace velmora::site
