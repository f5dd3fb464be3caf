/*
 * Draws test pictures by running ImageMagick's convert as a child process and reading the result
 * from a pipe. A picture with text takes two runs: one draws it, the other draws the same text
 * alone, white on black, and reports the box of its ink. That box, divided by the picture's size,
 * becomes the fractions in Screen. Both runs must use the same font, point size and position, or
 * the box would not belong to the picture. Comparing texts is separate: it reduces them to
 * upper-case letters and digits.
 */
#include "screens.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// POSIX leaves this declaration to the program. It is handed on so that convert runs with the
// test's own environment.
extern char** environ;

namespace velmora::test {

namespace {

// Runs ImageMagick's convert with `args` and answers what it writes to its output.
std::vector<std::uint8_t> convert(std::vector<std::string> args) {
  args.insert(args.begin(), "convert");
  // These pointers lead into the strings of `args`, which must not change until the child has been
  // started.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its standard
  // output does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "convert", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the loop below would never see the end of the
  // output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error(std::string("cannot run ImageMagick's convert: ") + std::strerror(rc));
  }
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  // The output is drained before waiting for the child: a picture larger than the pipe's buffer
  // would otherwise block convert while the parent waited for it.
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("convert failed");
  return out;
}

std::string font_file(const std::string& font) { return "/usr/share/fonts/truetype/dejavu/" + font + ".ttf"; }

}  // namespace

Screen render_screen(const std::string& phrase, int width, TextBox box, const std::string& font,
                     const std::string& format) {
  const int height = width * 9 / 16;
  const double s = width / 320.0;
  // The layout is written for a screen 320 by 180 and scaled from there: at(156) is 156 at a width
  // of 320 and 624 at 1280.
  auto at = [s](double v) { return std::to_string(static_cast<int>(std::lround(v * s))); };
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string text_at = "+" + at(16) + "+" + at(156);
  const std::string points = at(11);

  std::vector<std::string> args = {"-size",
                                   size,
                                   "gradient:#87ceeb-#4caf50",
                                   "-fill",
                                   "#c04040",
                                   "-draw",
                                   "circle " + at(240) + "," + at(50) + " " + at(260) + "," + at(50)};
  if (box != TextBox::none) {
    const bool dark = box == TextBox::dark;
    // The outline is switched off before the text is drawn; it would thicken the letters beyond
    // the ink measured below.
    args.insert(args.end(),
                {"-fill", dark ? "#1c2f6e" : "#f8f8f8", "-stroke", "white", "-strokewidth", at(2), "-draw",
                 "roundrectangle " + at(6) + "," + at(128) + " " + at(313) + "," + at(173) + " " + at(6) + "," + at(6),
                 "-stroke", "none", "-fill", dark ? "white" : "#303030", "-font", font_file(font), "-pointsize", points,
                 "-annotate", text_at, phrase});
  }
  // The prefix picks the encoder and "-" sends the picture to standard output.
  args.insert(args.end(), {"-quality", "75", format + ":-"});

  Screen screen;
  screen.bytes = convert(args);
  screen.width = width;
  screen.height = height;
  if (box == TextBox::none) return screen;

  // Where the text's ink is: the same text alone, trimmed to its bounding box.
  auto info = convert({"-size", size, "xc:black", "-fill", "white", "-font", font_file(font), "-pointsize", points,
                       "-annotate", text_at, phrase, "-format", "%@", "info:-"});
  std::string geometry(info.begin(), info.end());
  int w = 0, h = 0, x = 0, y = 0;
  // For example, "200x9+16+148" on a screen 320 by 180 gives x = 16 / 320 = 0.05 and w = 200 / 320
  // = 0.625.
  if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4) throw std::runtime_error("no text box");
  screen.x = double(x) / width;
  screen.y = double(y) / height;
  screen.w = double(w) / width;
  screen.h = double(h) / height;
  return screen;
}

Screen render_text(const TextPicture& p) {
  const std::string font = font_file(p.font), points = std::to_string(p.points);
  const std::string at = p.gravity == "center" ? "+0+0" : "+" + std::to_string(p.inset) + "+0";
  // The text alone, white on black, from which the ink's box is measured.
  std::vector<std::string> text_alone;
  std::vector<std::string> args;
  std::string size;
  // With "label:" the canvas takes its size from the text, so the width, gravity, inset and frame
  // are not used.
  if (p.height == 0) {
    text_alone = {"-background", "black", "-fill", "white", "-font", font, "-pointsize", points, "label:" + p.phrase};
    args = {"-background", p.paper, "-fill", p.ink, "-font", font, "-pointsize", points, "label:" + p.phrase};
  } else {
    size = std::to_string(p.width) + "x" + std::to_string(p.height);
    text_alone = {"-size",      size,   "xc:black", "-fill",   "white",     "-font", font,
                  "-pointsize", points, "-gravity", p.gravity, "-annotate", at,      p.phrase};
    args = {"-size", size, p.paper == "sky" ? "gradient:#87ceeb-#4caf50" : "xc:" + p.paper};
    if (!p.frame.empty()) {
      // On a picture 320 by 50 the frame runs from 1,1 to 318,48. It is left out of `text_alone`,
      // so it does not count as ink.
      const std::string corner = std::to_string(p.width - 2) + "," + std::to_string(p.height - 2);
      args.insert(args.end(), {"-fill", "none", "-stroke", p.frame, "-strokewidth", "2", "-draw",
                               "roundrectangle 1,1 " + corner + " 6,6", "-stroke", "none"});
    }
    args.insert(args.end(), {"-fill", p.ink, "-font", font, "-pointsize", points, "-gravity", p.gravity, "-annotate",
                             at, p.phrase});
  }
  if (p.trim >= 0) {
    // A crop tight round the text, as a source cropped to a label is.
    const std::string border = std::to_string(p.trim);
    // Needs plain paper and no frame, as the trim stops at the first thing that differs from the
    // border. "+repage" forgets the old canvas, so positions count from the new corner. Both lists
    // get the same steps to keep the crops alike.
    args.insert(args.end(), {"-trim", "+repage", "-bordercolor", p.paper, "-border", border});
    text_alone.insert(text_alone.end(), {"-trim", "+repage", "-bordercolor", "black", "-border", border});
  }
  args.insert(args.end(), {"-quality", "75", "jpg:-"});
  Screen screen;
  screen.bytes = convert(args);

  // Also asks for the final size, which a label or a crop settles only now: "260x35+2+2 264 39"
  // gives x = 2 / 264.
  text_alone.insert(text_alone.end(), {"-format", "%@ %w %h", "info:-"});
  auto info = convert(text_alone);
  std::string geometry(info.begin(), info.end());
  int w = 0, h = 0, x = 0, y = 0, width = 0, height = 0;
  if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d %d %d", &w, &h, &x, &y, &width, &height) != 6)
    throw std::runtime_error("no text box");
  screen.x = double(x) / width;
  screen.y = double(y) / height;
  screen.w = double(w) / width;
  screen.h = double(h) / height;
  screen.width = width;
  screen.height = height;
  return screen;
}

std::string letters(const std::string& text) {
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values other than EOF. "PIDGEY Lv3"
  // becomes "PIDGEYLV3".
  for (unsigned char c : text)
    if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
  return out;
}

}  // namespace velmora::test
