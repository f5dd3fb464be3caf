/*
 * Builds small tar.gz archives entry by entry and checks what unpack_executable does with them. It
 * takes an archive, an existing folder and the executable's name, and answers the path of the
 * executable it unpacked. Refusals come as updater::Error, and the tests then look at the disk as
 * well, since a refused archive must leave nothing behind, neither in the target folder nor
 * outside it.
 */
#include "updater/unpack.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "updater/error.hpp"

using namespace velmora;
using test::Entry;
namespace fs = std::filesystem;

TEST(Unpack, FindsTheExecutableAtTheTopOrInOneFolder) {
  struct Case {
    std::vector<Entry> entries;
    std::string inside;
  } cases[] = {
      {{{Entry::file, "velmora", "new"}}, "velmora"},
      {{{Entry::folder, "./"}, {Entry::file, "./velmora", "new"}}, "velmora"},
      {{{Entry::folder, "velmora-0.3.2/"},
        {Entry::file, "velmora-0.3.2/velmora", "new"},
        {Entry::file, "velmora-0.3.2/README", "read me"}},
       "velmora-0.3.2/velmora"},
  };
  for (const auto& c : cases) {
    test::Scratch dir;
    test::write_tar_gz(dir / "u.tar.gz", c.entries);
    fs::create_directory(dir / "into");
    auto exe = updater::unpack_executable(dir / "u.tar.gz", dir / "into", "velmora");
    // Paths compare by their parts, so for the entry "./velmora" the answer must be into/velmora;
    // into/./velmora would not be equal.
    EXPECT_EQ(exe, dir / "into" / c.inside);
    EXPECT_EQ(test::read_file(exe), "new");
  }
}

// In several cases a good velmora comes before the bad entry. An unpacker that wrote entries as it
// read them would already have put that file on disk, so the whole archive has to be looked
// through first.
TEST(Unpack, RefusesUnsafeOrUselessArchivesBeforeWritingAnything) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* error;
  } cases[] = {
      {"a .. path", {{Entry::file, "velmora", "new"}, {Entry::file, "../velmora", "evil"}}, "outside its folder"},
      {"a .. inside a path",
       {{Entry::file, "a/../../velmora", "evil"}, {Entry::file, "velmora", "new"}},
       "outside its folder"},
      {"an absolute path",
       {{Entry::file, "velmora", "new"}, {Entry::file, "/tmp/velmora-evil", "evil"}},
       "absolute path"},
      {"a symbolic link", {{Entry::symlink, "velmora", "/bin/sh"}}, "not a file or folder"},
      {"a link next to it", {{Entry::file, "velmora", "new"}, {Entry::symlink, "lib", "/etc"}}, "not a file or folder"},
      {"a hard link",
       {{Entry::file, "velmora", "new"}, {Entry::hardlink, "passwd", "/etc/passwd"}},
       "not a file or folder"},
      {"no executable", {{Entry::file, "README", "x"}}, "holds no velmora"},
      {"the executable two folders down", {{Entry::file, "a/b/velmora", "new"}}, "holds no velmora"},
      {"a folder named like it", {{Entry::folder, "velmora/"}}, "holds no velmora"},
      {"two executables", {{Entry::file, "velmora", "a"}, {Entry::file, "v2/velmora", "b"}}, "more than one"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a file left by one cannot make another fail.
    test::Scratch dir;
    test::write_tar_gz(dir / "u.tar.gz", c.entries);
    fs::create_directory(dir / "into");
    // Stays empty if nothing is thrown, and the search for the expected text then fails.
    std::string error;
    try {
      updater::unpack_executable(dir / "u.tar.gz", dir / "into", "velmora");
    } catch (const updater::Error& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(fs::is_empty(dir / "into")) << c.what;
    // Where "../velmora" and "a/../../velmora" would land, one level above the target folder.
    EXPECT_FALSE(fs::exists(dir / "velmora")) << c.what;
  }
  // The target of the absolute path lies outside the scratch folders, so it needs a check of its
  // own.
  EXPECT_FALSE(fs::exists("/tmp/velmora-evil"));
}

TEST(Unpack, RefusesWhatIsNoArchiveOrTooLarge) {
  test::Scratch dir;
  fs::create_directory(dir / "into");
  // Neither gzip nor tar, so it has to fail as an updater::Error and not as an archive with
  // nothing in it.
  test::write_file(dir / "plain", std::string(4096, 'x'));
  EXPECT_THROW(updater::unpack_executable(dir / "plain", dir / "into", "velmora"), updater::Error);

  // 100,000 equal letters compress to far less than the 50,000 byte limit, so the limit only works
  // if it counts unpacked bytes and not the size of the archive.
  test::write_tar_gz(dir / "big.tar.gz", {{Entry::file, "velmora", std::string(100'000, 'z')}});
  updater::UnpackLimits small;
  small.max_total_bytes = 50'000;
  EXPECT_THROW(updater::unpack_executable(dir / "big.tar.gz", dir / "into", "velmora", small), updater::Error);
  // Back to the default limits first, so that only the number of entries can be the reason: three
  // entries against two allowed, with a single byte of content.
  small = {};
  small.max_entries = 2;
  test::write_tar_gz(dir / "many.tar.gz",
                     {{Entry::file, "velmora", "x"}, {Entry::file, "a", ""}, {Entry::file, "b", ""}});
  EXPECT_THROW(updater::unpack_executable(dir / "many.tar.gz", dir / "into", "velmora", small), updater::Error);
  // The three attempts share this folder, so one look at the end covers them all.
  EXPECT_TRUE(fs::is_empty(dir / "into"));
}

TEST(Unpack, LeavesTheCallersWorkingFolderAlone) {
  // The working folder belongs to the whole process. An unpacker that moved into the target folder
  // and stayed there would change what relative paths mean for the rest of the program.
  auto before = fs::current_path();
  test::Scratch dir;
  test::write_tar_gz(dir / "u.tar.gz", {{Entry::file, "velmora", "new"}});
  fs::create_directory(dir / "into");
  updater::unpack_executable(dir / "u.tar.gz", dir / "into", "velmora");
  EXPECT_EQ(fs::current_path(), before);
}
