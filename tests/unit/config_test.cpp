/*
 * Pins down what is compiled into the app: the content security policy, the window and updater
 * settings, the permitted commands, the links that may be opened and the embedded page. Most tests
 * compare with literal strings and counts, so a deliberate change to those values must be made
 * here too. The asset test instead checks the table against itself: it unpacks the page, follows
 * its references and those of the stylesheet back into the table, and computes the script's hash
 * anew.
 */
#include "core/config.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "shell/asset_table.hpp"
#include "shell/permissions.hpp"

using namespace velmora;

TEST(Config, ContentSecurityPolicyIsExact) {
  // The whole string is compared, so the order of directives and the spacing count too. With an
  // empty hash there is no script-src at all.
  EXPECT_EQ(config::content_security_policy("http://127.0.0.1:54321", ""),
            "default-src 'self'; img-src 'self' data: https: http://127.0.0.1:54321; "
            "connect-src 'self' ipc: http://ipc.localhost https: wss: http://127.0.0.1:54321 ws://127.0.0.1:* "
            "ws://localhost:*; frame-src http://127.0.0.1:54321 http://localhost:3000; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:");
  // With a hash, script-src is appended as the last directive and the hash is put in single
  // quotes, as the policy's syntax requires.
  auto with_hash = config::content_security_policy("https://velmora.app", "sha256-abc=");
  EXPECT_NE(with_hash.find("frame-src https://velmora.app http://localhost:3000;"), std::string::npos);
  EXPECT_TRUE(with_hash.ends_with("; script-src 'self' 'sha256-abc='"));
}

TEST(Config, ContextFromTheCompiledConfiguration) {
  auto ctx = config::build_context();
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.width, 380);
  EXPECT_EQ(ctx.window.height, 560);
  EXPECT_EQ(ctx.window.min_width, 340);
  EXPECT_EQ(ctx.window.min_height, 480);
  EXPECT_EQ(ctx.updater.endpoints.size(), 2u);
  EXPECT_TRUE(ctx.updater.endpoints[0].ends_with("/latest.json"));
  EXPECT_TRUE(ctx.updater.endpoints[1].ends_with("/storage/v1/object/public/desktop/latest.json"));
  EXPECT_EQ(ctx.updater.pubkey.size(), 152u);
  EXPECT_EQ(ctx.deep_link_schemes, std::vector<std::string>{"velmora"});
  // The default window icon: 32 x 32 RGBA, transparent corners, opaque inside.
  ASSERT_EQ(ctx.window.icon_size, 32);
  // 32 × 32 pixels of 4 bytes each. An assertion, since `alpha` below indexes the data without
  // checking it.
  ASSERT_EQ(ctx.window.icon_rgba.size(), 4096u);
  // Rows follow one another and alpha is the fourth byte of a pixel: (16, 3) is pixel 3 × 32 + 16
  // = 112, so byte 112 × 4 + 3 = 451.
  auto alpha = [&](int x, int y) { return ctx.window.icon_rgba[static_cast<std::size_t>(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 3), 255);
  // The origin keeps scheme, host and port and drops path and query; text without a scheme gives
  // an empty string.
  EXPECT_EQ(config::origin_of("http://127.0.0.1:54321/api/x?y"), "http://127.0.0.1:54321");
  EXPECT_EQ(config::origin_of("nope"), "");
}

TEST(Permissions, The143CommandsByFamily) {
  EXPECT_EQ(shell::permission_count(), 143u);
  // These counts add up to 143. Adding or removing a command means changing its family's count and
  // the total.
  std::map<std::string, std::size_t> expected = {
      {"app", 8},           {"event", 4},   {"image", 5},   {"menu", 22},     {"path", 8},      {"resources", 1},
      {"tray", 12},         {"webview", 4}, {"window", 33}, {"autostart", 3}, {"deep-link", 1}, {"global-shortcut", 4},
      {"notification", 17}, {"opener", 1},  {"process", 2}, {"store", 14},    {"updater", 4}};
  std::set<std::string> seen;
  for (const auto& f : shell::permission_families()) {
    // A family not listed above gets 0 from `operator[]`, so it fails here as soon as it has a
    // command.
    EXPECT_EQ(f.commands.size(), expected[std::string(f.family)]) << f.family;
    // The family is part of the key because two families may share a command name; only a repeat
    // within one family fails.
    for (auto c : f.commands) EXPECT_TRUE(seen.insert(std::string(f.family) + "|" + std::string(c)).second);
  }
  EXPECT_EQ(seen.size(), 143u);
  EXPECT_TRUE(shell::permitted("store", "load"));
  EXPECT_TRUE(shell::permitted("window", "start_dragging"));
  // A known family is not enough: the command itself must be listed. The match is also
  // case-sensitive, as the last check shows.
  EXPECT_FALSE(shell::permitted("window", "close"));
  EXPECT_FALSE(shell::permitted("fs", "read_file"));
  EXPECT_FALSE(shell::permitted("Store", "load"));
}

// The scheme may be in either case, but something must follow it: "mailto:" alone is refused. So
// are a single slash after "https:" and a leading space.
TEST(Permissions, OpenerScope) {
  for (const char* ok : {"mailto:a@b", "tel:+441234", "http://example.com", "https://velmora.app/x?y", "HTTPS://X"})
    EXPECT_TRUE(shell::opener_url_in_scope(ok)) << ok;
  for (const char* no :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https:/x", "", "mailto:", "velmora://x", " https://x"})
    EXPECT_FALSE(shell::opener_url_in_scope(no)) << no;
}

TEST(Assets, TableHoldsThePageItsScriptStylesheetAndFonts) {
  auto table = config::embedded_assets();
  // 11 fonts (5 and 6, counted below) and the page leave two entries, the script and the
  // stylesheet.
  ASSERT_EQ(table.count, 14u);
  std::set<std::string> paths;
  int geist = 0, mono = 0;
  for (std::size_t i = 0; i < table.count; ++i) {
    std::string p(table.entries[i].path);
    paths.insert(p);
    // The whole path must match; the last part of the pattern leaves the end of the file name
    // free, so only the family and subset are fixed.
    if (std::regex_match(
            p,
            std::regex(
                R"(/assets/geist-mono-(latin|latin-ext|cyrillic|cyrillic-ext|vietnamese|symbols2)-wght-normal-[\w-]+\.woff2)"))) {
      ++mono;
      EXPECT_EQ(table.entries[i].mime, "font/woff2");
    } else if (
        std::regex_match(
            p, std::regex(
                   R"(/assets/geist-(latin|latin-ext|cyrillic|cyrillic-ext|vietnamese)-wght-normal-[\w-]+\.woff2)"))) {
      ++geist;
    }
  }
  EXPECT_EQ(geist, 5);
  EXPECT_EQ(mono, 6);

  const auto* page = shell::lookup_asset(table, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->path, "/index.html");
  EXPECT_EQ(page->mime, "text/html");
  // An unknown path gives null and does not fall back to the page.
  EXPECT_EQ(shell::lookup_asset(table, "/assets/missing.js"), nullptr);
  auto html = shell::decompress_asset(*page);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html->find("<title>Velmora</title>"), std::string::npos);

  // Every path the page names is in the table; the script hash is the module's.
  std::smatch m;
  std::string rest = *html;
  int refs = 0;
  while (std::regex_search(rest, m, std::regex(R"((?:src|href)="(/[^"]+)\")"))) {
    EXPECT_TRUE(paths.count(m[1])) << m[1];
    if (std::string(m[1]).ends_with(".js")) {
      auto script = shell::decompress_asset(*table.find(std::string(m[1])));
      ASSERT_TRUE(script);
      EXPECT_EQ(table.find(std::string(m[1]))->mime, "text/javascript");
      // The hash is taken over the unpacked script and written as a policy source: "sha256-" and
      // the base64 of the 32 raw bytes, not of their hex form.
      GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
      g_checksum_update(sum, reinterpret_cast<const guchar*>(script->data()), static_cast<gssize>(script->size()));
      guint8 digest[32];
      // Passed in as the buffer's size and set by GLib to the number of bytes written, which the
      // encoding then uses.
      gsize len = sizeof digest;
      g_checksum_get_digest(sum, digest, &len);
      g_checksum_free(sum);
      gchar* b64 = g_base64_encode(digest, len);
      EXPECT_EQ(table.script_hash, std::string("sha256-") + b64);
      g_free(b64);
    }
    ++refs;
    // The match points into `rest`, so its captures must be read before this assignment replaces
    // the text.
    rest = m.suffix();
  }
  EXPECT_EQ(refs, 2);
  for (std::size_t i = 0; i < table.count; ++i) {
    if (!table.entries[i].path.ends_with(".css")) continue;
    auto css = shell::decompress_asset(table.entries[i]);
    ASSERT_TRUE(css);
    std::string r = *css;
    int fonts = 0;
    while (std::regex_search(r, m, std::regex(R"(url\((/assets/[^)]+)\))"))) {
      EXPECT_TRUE(paths.count(m[1])) << m[1];
      ++fonts;
      r = m.suffix();
    }
    // The same 5 + 6 fonts as in the table. With the check on each path, this catches a font that
    // is embedded but no longer named, or the reverse.
    EXPECT_EQ(fonts, 11);
    EXPECT_NE(css->find("woff2-variations"), std::string::npos);
  }
}
