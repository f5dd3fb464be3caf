// Text helpers: UTF-8 lengths, trimming, search folding, HTML escaping and input forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::site {

bool valid_utf8(std::string_view s);
size_t code_points(std::string_view s);
// Length as the web layer counts it (UTF-16 code units).
size_t utf16_units(std::string_view s);
// Removes white space at both ends, as JavaScript's trim does.
std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);
// Lower case without accents, for name matching ("Flabébé" and "FLABEBE" both give "flabebe").
std::string fold_for_search(std::string_view s);
std::string html_escape(std::string_view s);
bool is_base64url(std::string_view s, size_t min_len, size_t max_len);
bool is_uuid(std::string_view s);
// The address trimmed and lower-cased when it has the form of an e-mail address, else nothing.
std::optional<std::string> normalise_email(std::string_view typed);

}  // namespace velmora::site
