/*
 * Turns a body, a status and headers into one WebKit response; take_bytes makes the body, and
 * finish_scheme_request uses it up.
 */
#include "shell/scheme_response.hpp"

#include <libsoup/soup.h>

#include "core/handles.hpp"

namespace velmora::shell {

namespace {

// The container moves to the heap first and its data pointer is read afterwards, because a short
// string keeps its characters inside the object. The free function deletes it with the last
// reference.
template <class Container>
GBytes* take(Container body) {
  auto* owned = new Container(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Container*>(p); }, owned);
}

}  // namespace

GBytes* take_bytes(std::string body) { return take(std::move(body)); }
GBytes* take_bytes(std::vector<std::uint8_t> body) { return take(std::move(body)); }

void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string_view mime, GBytes* body,
                           const HeaderList& headers) {
  // Drops the caller's reference on return; the stream holds its own, so the body lives on until
  // it is read.
  const core::GBytesPtr owned(body);
  const core::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  const core::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  // A string_view need not end in a zero byte, which the C calls need.
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The headers replace the response's own, so the type goes in them too.
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(soup_headers, "Content-Type", type.c_str());
  // Appending keeps repeated names as separate headers.
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace velmora::shell
