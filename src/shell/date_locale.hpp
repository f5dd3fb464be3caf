// The locale the hunter writes dates in, as the page learns it. It is the desktop's regional
// format for dates (LC_TIME, which LC_ALL overrides and LANG stands in for, by POSIX's rule), not
// the web view's languages: those follow the language of messages (LANGUAGE, LC_MESSAGES), which
// may well be English while dates are written the German way. The shell turns it into a BCP 47
// tag and hands it to the app's own page before its scripts run; "C", "POSIX" and anything it
// cannot read leave it unknown, and the page then writes dates in one fixed form.
#pragma once

#include <optional>
#include <string>

namespace velmora::shell {

// The BCP 47 tag of the first of LC_ALL, LC_TIME and LANG that is set and not empty (each may be
// null), or nothing when that one is "C", "POSIX" or not a locale name ("de_DE.UTF-8" gives
// "de-DE", "sr_RS@latin" "sr-Latn-RS").
std::optional<std::string> date_locale(const char* lc_all, const char* lc_time, const char* lang);

// The script that gives the page the tag, before any of its own scripts runs; empty for a text
// that is no tag.
std::string date_locale_script(const std::string& tag);

}  // namespace velmora::shell
