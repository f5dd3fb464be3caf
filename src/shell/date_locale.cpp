/*
 * Turns the environment's locale settings into a language tag, and the tag into a script that
 * defines it on the page's window. The first function picks one setting, cuts it into parts,
 * checks them and joins them anew; the second checks the finished tag again before quoting it.
 * Neither keeps any state, and unreadable input gives an empty result, not an error.
 */
#include "shell/date_locale.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velmora::shell {

namespace {

// The cast matters: the ctype functions are undefined for negative char values. Empty text passes,
// so callers check the length themselves.
bool all_of(std::string_view text, int (*is)(int)) {
  return std::all_of(text.begin(), text.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// The script subtag a locale name's modifier stands for; other modifiers ("@euro") say nothing
// about how a date is written.
std::string_view script_of(std::string_view modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  return {};
}

}  // namespace

std::optional<std::string> date_locale(const char* lc_all, const char* lc_time, const char* lang) {
  const char* chosen = nullptr;
  // The first non-empty value decides even if it proves unreadable: LC_ALL "C" with LANG "de_DE"
  // gives nothing.
  for (const char* value : {lc_all, lc_time, lang}) {
    if (value && *value) {
      chosen = value;
      break;
    }
  }
  if (!chosen) return std::nullopt;
  // language[_territory][.codeset][@modifier]
  std::string_view name(chosen);
  std::string_view modifier;
  if (auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  name = name.substr(0, name.find('.'));
  std::string_view language = name.substr(0, name.find('_'));
  std::string_view territory;
  if (language.size() < name.size()) territory = name.substr(language.size() + 1);
  // The length check turns away "C" and "POSIX".
  if (language.size() < 2 || language.size() > 3 || !all_of(language, islower)) return std::nullopt;
  if (!territory.empty() && !(territory.size() == 2 && all_of(territory, isupper)) &&
      !(territory.size() == 3 && all_of(territory, isdigit)))
    return std::nullopt;
  // BCP 47 puts the script before the territory: "uz_UZ@cyrillic" becomes "uz-Cyrl-UZ".
  std::string tag(language);
  if (auto script = script_of(modifier); !script.empty()) tag.append("-").append(script);
  if (!territory.empty()) tag.append("-").append(territory);
  return tag;
}

std::string date_locale_script(const std::string& tag) {
  // A tag holds only letters, digits and hyphens, so it stands in quotes as it is.
  if (tag.empty() || !std::all_of(tag.begin(), tag.end(),
                                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }))
    return {};
  // A property defined this way is read-only by default, so later page scripts cannot reassign it.
  return "Object.defineProperty(window, '__VELMORA_DATE_LOCALE__', {value: '" + tag + "'});";
}

}  // namespace velmora::shell
