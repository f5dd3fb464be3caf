/*
 * Decodes UTF-8 into code points and builds length counts, trimming, search folding and input
 * checks on top. Helpers that work on characters go through code_point_list, which stops at the
 * first malformed sequence, so their results cover only the text before it; valid_utf8 tells
 * whether a text decodes to its end. Lower-casing, HTML escaping and the base64url and UUID checks
 * work on single bytes instead. Nothing here keeps state between calls.
 */
#include "text.hpp"

#include <cstdint>
#include <vector>

namespace velmora::site {

namespace {

// Decodes one code point at `i`; answers false on a malformed sequence.
bool decode(std::string_view s, size_t& i, char32_t& cp) {
  // Needs i < s.size(), and moves i only on success. The lead byte's high bits give the number of
  // bytes that follow, each adding six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9,
  // "é".
  auto b = static_cast<unsigned char>(s[i]);
  int extra;
  if (b < 0x80) {
    cp = b;
    extra = 0;
  } else if ((b & 0xe0) == 0xc0) {
    cp = b & 0x1f;
    extra = 1;
  } else if ((b & 0xf0) == 0xe0) {
    cp = b & 0x0f;
    extra = 2;
  } else if ((b & 0xf8) == 0xf0) {
    cp = b & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (i + extra >= s.size() && extra > 0) return false;
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3f);
  }
  static const char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values past the end of Unicode. C0 AF would decode to
  // 0x2F, a slash, but two bytes must encode at least 0x80.
  if (cp < min_for[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
  i += extra + 1;
  return true;
}

// A malformed byte ends the list without an error: "ab", then FF, then "c" gives two code points.
std::vector<char32_t> code_point_list(std::string_view s) {
  std::vector<char32_t> out;
  size_t i = 0;
  char32_t cp;
  while (i < s.size() && decode(s, i, cp)) out.push_back(cp);
  return out;
}

// The reverse of decode. It does not check its input, so cp must be a valid code point, as those
// from decode are.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Beyond ASCII this includes the no-break space and the byte order mark (0xfeff). Both trim and
// normalise_email depend on it.
bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

// Latin-1 letters À..ÿ without their accents, lower case; 0 where there is no plain letter.
char fold_latin1(char32_t c) {
  // The four literals join into 64 entries, so c must lie in 0xC0 to 0xFF. "é" is 0xE9, entry 41,
  // an "e". Each entry is a single letter, so "Æ" becomes just "a".
  static const char* table =
      "aaaaaaaceeeeiiii"    // C0-CF
      "dnooooo\0ouuuuyts"   // D0-DF (× has no letter; Þ -> t, ß -> s)
      "aaaaaaaceeeeiiii"    // E0-EF
      "dnooooo\0ouuuuyty";  // F0-FF (÷ has none)
  return table[c - 0xc0];
}

}  // namespace

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    if (!decode(s, i, cp)) return false;
  }
  return true;
}

size_t code_points(std::string_view s) { return code_point_list(s).size(); }

// Code points from 0x10000 up take a surrogate pair in UTF-16, hence two units.
size_t utf16_units(std::string_view s) {
  size_t n = 0;
  for (char32_t c : code_point_list(s)) n += c >= 0x10000 ? 2 : 1;
  return n;
}

// Works on code points because some white space takes several bytes, such as U+3000 with three.
// Text of white space alone gives an empty string.
std::string trim(std::string_view s) {
  auto cps = code_point_list(s);
  size_t b = 0, e = cps.size();
  while (b < e && is_space(cps[b])) ++b;
  while (e > b && is_space(cps[e - 1])) --e;
  std::string out;
  for (size_t i = b; i < e; ++i) append_utf8(out, cps[i]);
  return out;
}

// Bytes of multi-byte characters lie outside A to Z, so UTF-8 text stays intact and "É" keeps its
// case.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "É" as one code point and "E" followed by U+0301 both give "e", and curly single quotes become
// straight ones. Letters beyond Latin-1 pass through with their case unchanged.
std::string fold_for_search(std::string_view s) {
  std::string out;
  for (char32_t c : code_point_list(s)) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= 0xc0 && c <= 0xff && fold_latin1(c) != 0) {
      out.push_back(fold_latin1(c));
    } else if (c == 0x2019 || c == 0x2018) {
      out.push_back('\'');
    } else if (c >= 0x300 && c <= 0x36f) {
      // a combining accent: dropped, as the precomposed letters drop theirs
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Escapes both kinds of quote, so the result also fits inside quoted attribute values. Apply it
// once: a second pass turns "&lt;" into "&amp;lt;".
std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Both length limits are inclusive and count characters, not decoded bytes. Padding with "=" is
// refused.
bool is_base64url(std::string_view s, size_t min_len, size_t max_len) {
  if (s.size() < min_len || s.size() > max_len) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  // version 1..8, variant 8, 9, a or b
  char version = s[14], variant = static_cast<char>(s[19] | 0x20);
  // Bit 0x20 turned A and B into lower case and left digits alone, so either case passes. The
  // all-zero UUID fails, its version being 0.
  return version >= '1' && version <= '8' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::optional<std::string> normalise_email(std::string_view typed) {
  std::string s = ascii_lower(trim(typed));
  // The limit counts UTF-16 units, after trimming.
  if (s.empty() || utf16_units(s) > 254) return std::nullopt;
  auto at = s.find('@');
  if (at == std::string::npos || at == 0 || s.find('@', at + 1) != std::string::npos) return std::nullopt;
  // trim cleared only the ends; this refuses white space inside the address.
  for (char32_t c : code_point_list(s)) {
    if (is_space(c)) return std::nullopt;
  }
  std::string_view domain = std::string_view(s).substr(at + 1);
  bool dotted = false;
  // Looks for a dot with a character on each side: "b.c" passes, ".com" and "com." do not. Writing
  // i + 1 < size avoids the wrap-around that size() - 1 would have for an empty domain.
  for (size_t i = 1; i + 1 < domain.size(); ++i) {
    if (domain[i] == '.') dotted = true;
  }
  if (!dotted) return std::nullopt;
  return s;
}

}  // namespace velmora::site
