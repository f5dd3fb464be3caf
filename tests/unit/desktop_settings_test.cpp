#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "core/config.hpp"
#include "shell/date_locale.hpp"
#include "shell/text_scale.hpp"

using namespace velmora;

TEST(TextScale, TheWindowGrowsWithTheTextSoThePageKeepsItsCssPixels) {
  const config::WindowConfig cfg;
  struct Case {
    double resolution;
    int area_width, area_height;
    int width, height, min_width, min_height;
  } cases[] = {
      {96, 1920, 1080, 380, 560, 340, 480},
      {144, 1920, 1200, 570, 840, 510, 720},
      // GNOME's "Large text": 1.25.
      {120, 1920, 1080, 475, 700, 425, 600},
      // A fraction of a pixel takes a whole one, so the page is never a hair narrower.
      {96 * 1.1, 0, 0, 418, 616, 374, 528},
      // A screen too small for the grown window: the work area is the limit.
      {144, 1280, 800, 570, 800, 510, 720},
      {192, 1280, 800, 760, 800, 680, 800},
      // A work area smaller than the normal sizes leaves them as they are.
      {144, 300, 400, 380, 560, 340, 480},
      // Smaller text, an unknown resolution, or no work area known.
      {72, 1920, 1080, 380, 560, 340, 480},
      {-1, 1920, 1080, 380, 560, 340, 480},
      {0, 0, 0, 380, 560, 340, 480},
      {std::numeric_limits<double>::quiet_NaN(), 1920, 1080, 380, 560, 340, 480},
      {144, 0, -1, 570, 840, 510, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " dpi in " << c.area_width << "x" << c.area_height);
    const auto s = shell::scaled_window_sizes(cfg, shell::text_scale(c.resolution), c.area_width, c.area_height);
    EXPECT_EQ((std::array{s.width, s.height, s.min_width, s.min_height}),
              (std::array{c.width, c.height, c.min_width, c.min_height}));
  }
  EXPECT_DOUBLE_EQ(shell::text_scale(144), 1.5);
  EXPECT_DOUBLE_EQ(shell::text_scale(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(DateLocale, TheRegionalFormatForDatesByPosixsOrderAsABcp47Tag) {
  struct Case {
    const char* lc_all;
    const char* lc_time;
    const char* lang;
    const char* tag;  // null: unknown
  } cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", "en-GB"},
      // English messages, German dates: LC_TIME decides.
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de-DE"},
      {"fr_CA.utf8", "de_DE.UTF-8", "en_US.UTF-8", "fr-CA"},
      // An empty variable is as good as none.
      {"", "", "pt_BR", "pt-BR"},
      {nullptr, nullptr, "ja", "ja"},
      {nullptr, nullptr, "de_DE@euro", "de-DE"},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", "sr-Latn-RS"},
      {nullptr, nullptr, "ber_MA", "ber-MA"},
      {nullptr, nullptr, "es_419.UTF-8", "es-419"},
      // Unknown: the C locale, none at all, or no locale name.
      {nullptr, nullptr, "C.UTF-8", nullptr},
      {nullptr, "POSIX", "en_GB.UTF-8", nullptr},
      {"C", nullptr, "en_GB.UTF-8", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
      {nullptr, nullptr, "english", nullptr},
      {nullptr, nullptr, "en_gb", nullptr},
      {nullptr, nullptr, "en_GB';alert(1)//", nullptr},
      {nullptr, nullptr, "e", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_time ? c.lc_time : "-") << " "
                                    << (c.lang ? c.lang : "-"));
    const auto tag = shell::date_locale(c.lc_all, c.lc_time, c.lang);
    if (c.tag)
      EXPECT_EQ(tag.value_or("(unknown)"), c.tag);
    else
      EXPECT_FALSE(tag.has_value()) << *tag;
  }
  EXPECT_EQ(shell::date_locale_script("de-DE"),
            "Object.defineProperty(window, '__VELMORA_DATE_LOCALE__', {value: 'de-DE'});");
  EXPECT_EQ(shell::date_locale_script("de'-DE"), "");
  EXPECT_EQ(shell::date_locale_script(""), "");
}
