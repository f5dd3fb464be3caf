#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/private_folder.hpp"
#include "shell/bridge.hpp"
#include "shell/extension/frame_slots.hpp"
#include "shell/extension/install.hpp"
#include "shell/extension/protocol.hpp"

namespace fs = std::filesystem;
namespace pe = velmora::shell::page_extension;
using velmora::core::Json;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-ext-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    for (auto& entry : fs::recursive_directory_iterator(path_, ec)) chmod(entry.path().c_str(), 0700);
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode) {
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  chmod(path.c_str(), mode);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

const std::vector<std::uint8_t> some_object = {0x7f, 'E', 'L', 'F', 1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

TEST(PageExtensionInstall, TheExecutableCarriesTheSharedObject) {
  const auto bytes = pe::embedded();
  ASSERT_GT(bytes.size(), 1024u);
  EXPECT_EQ(std::memcmp(bytes.data(),
                        "\x7f"
                        "ELF",
                        4),
            0);
}

TEST(PageExtensionInstall, WritesIntoAPrivateFolderAndReusesAnExactCopy) {
  TempDir base;
  std::string why;
  const auto folder = pe::write_extension(base.path(), some_object, why);
  ASSERT_TRUE(folder) << why;
  EXPECT_EQ(fs::path(*folder).parent_path(), fs::path(base.path()));
  const std::string file = *folder + "/" + pe::file_name;
  EXPECT_EQ(mode_of(*folder) & 07777, 0700u);
  EXPECT_TRUE(S_ISREG(mode_of(file)));
  EXPECT_EQ(mode_of(file) & 0022, 0u);
  EXPECT_EQ(read_file(file), some_object);
  // Only the object: nothing else WebKit could load.
  EXPECT_EQ(std::distance(fs::directory_iterator(*folder), fs::directory_iterator()), 1);

  struct stat first {};
  stat(file.c_str(), &first);
  const auto again = pe::write_extension(base.path(), some_object, why);
  ASSERT_EQ(again, folder);
  struct stat second {};
  stat(file.c_str(), &second);
  EXPECT_EQ(first.st_ino, second.st_ino) << "an exact copy is used as it is";

  // Other bytes (another build) go to a folder of their own.
  auto other = some_object;
  other.back() ^= 1;
  const auto other_folder = pe::write_extension(base.path(), other, why);
  ASSERT_TRUE(other_folder) << why;
  EXPECT_NE(*other_folder, *folder);
  EXPECT_EQ(read_file(file), some_object);
}

TEST(PageExtensionInstall, ACopyThatIsNotExactlyOursIsReplaced) {
  TempDir base;
  std::string why;
  const auto folder = pe::write_extension(base.path(), some_object, why);
  ASSERT_TRUE(folder) << why;
  const std::string file = *folder + "/" + pe::file_name;
  const std::string decoy = base.path() + "/decoy.so";

  struct Case {
    const char* what;
    void (*tamper)(const std::string& file, const std::string& decoy);
  };
  const Case cases[] = {
      {"one byte changed",
       [](const std::string& f, const std::string&) {
         auto bytes = some_object;
         bytes[5] ^= 0xff;
         write_file(f, bytes, 0400);
       }},
      {"cut short",
       [](const std::string& f, const std::string&) {
         write_file(f, {some_object.begin(), some_object.begin() + 4}, 0400);
       }},
      {"longer",
       [](const std::string& f, const std::string&) {
         auto bytes = some_object;
         bytes.push_back(0);
         write_file(f, bytes, 0400);
       }},
      {"the right bytes, writable by the group",
       [](const std::string& f, const std::string&) { write_file(f, some_object, 0460); }},
      {"a link to the right bytes elsewhere",
       [](const std::string& f, const std::string& d) {
         write_file(d, some_object, 0400);
         unlink(f.c_str());
         ASSERT_EQ(symlink(d.c_str(), f.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.tamper(file, decoy);
    ASSERT_EQ(pe::write_extension(base.path(), some_object, why), folder) << why;
    EXPECT_TRUE(S_ISREG(mode_of(file)));
    EXPECT_EQ(mode_of(file) & 0077, 0u);
    EXPECT_EQ(read_file(file), some_object);
  }
  // The link's target was never written through.
  EXPECT_EQ(mode_of(decoy) & 07777, 0400u);
}

// The app module where the kernel will not run it from memory: a file that is never reachable by a
// name, loaded through the descriptor it was written to.
TEST(PrivateFolder, AnUnnamedFileHoldsExactlyTheBytesAndLeavesNoName) {
  TempDir base;
  std::string why;
  const auto folder = velmora::core::PrivateFolder::open(base.path(), "velmora-app", why);
  ASSERT_TRUE(folder) << why;
  const auto file = folder->write_unnamed(some_object, 0500, why);
  ASSERT_GE(file.get(), 0) << why;
  EXPECT_TRUE(fs::is_empty(folder->path())) << "no name is left in the folder";
  struct stat st {};
  ASSERT_EQ(fstat(file.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0500u);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(read_file("/proc/self/fd/" + std::to_string(file.get())), some_object);
}

TEST(PageExtensionInstall, RefusesFoldersThatOthersCanChange) {
  std::string why;
  {
    TempDir base;
    chmod(base.path().c_str(), 0777);
    EXPECT_FALSE(pe::write_extension(base.path(), some_object, why));
    EXPECT_NE(why.find("other users"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_empty(base.path())) << "nothing is written";
  }
  {
    // A folder above the base that anyone may change.
    TempDir top;
    const std::string base = top.path() + "/runtime";
    mkdir(base.c_str(), 0700);
    chmod(top.path().c_str(), 0777);
    EXPECT_FALSE(pe::write_extension(base, some_object, why));
    EXPECT_NE(why.find("other users"), std::string::npos) << why;
  }
  {
    // A sticky folder (like /tmp) lets nobody move what is ours: fine above the extension's own.
    TempDir base;
    chmod(base.path().c_str(), 01777);
    EXPECT_TRUE(pe::write_extension(base.path(), some_object, why)) << why;
  }
  {
    // The extension's own folder, made beforehand with room for anyone's objects.
    TempDir base;
    const auto folder = pe::write_extension(base.path(), some_object, why);
    ASSERT_TRUE(folder) << why;
    chmod(folder->c_str(), 0777);
    EXPECT_FALSE(pe::write_extension(base.path(), some_object, why));
    if (geteuid() == 0) {
      // ... or owned by another user.
      chmod(folder->c_str(), 0700);
      ASSERT_EQ(chown(folder->c_str(), 65534, 65534), 0);
      EXPECT_FALSE(pe::write_extension(base.path(), some_object, why));
    }
  }
  EXPECT_FALSE(pe::write_extension("/no/such/folder", some_object, why));
}

// The runtime folder reached through a link that another user owns and can swap (in a sticky
// folder, as under /tmp). The object goes into the folder the link led to, and the path handed to
// WebKit does not go through the link: when the other user swaps it for one to their own folder,
// where an object of theirs waits under the same name, the web process still finds ours.
TEST(PageExtensionInstall, ALinkAnotherUserSwapsAfterTheCheckLeadsTheWebProcessNowhereElse) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the link and a folder to another user needs root";
  const uid_t other = 65534;
  TempDir top;
  const std::string mine = top.path() + "/mine", theirs = top.path() + "/theirs", shared = top.path() + "/shared";
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(theirs.c_str(), other, other), 0);
  const std::string link = shared + "/runtime";
  auto point_link_at = [&](const std::string& target) {
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), other, other), 0);
  };
  point_link_at(mine);

  std::string why;
  const auto folder = pe::write_extension(link, some_object, why);
  ASSERT_TRUE(folder) << why;
  EXPECT_EQ(fs::path(*folder).parent_path(), fs::canonical(mine));
  EXPECT_EQ(fs::canonical(*folder), fs::path(*folder)) << "no link on the way";

  const std::vector<std::uint8_t> foreign = {0x7f, 'E', 'L', 'F', 9, 9, 9, 9};
  const std::string planted = theirs + "/" + fs::path(*folder).filename().string();
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  write_file(planted + "/" + pe::file_name, foreign, 0400);
  ASSERT_EQ(chown((planted + "/" + pe::file_name).c_str(), other, other), 0);
  ASSERT_EQ(chown(planted.c_str(), other, other), 0);
  point_link_at(theirs);

  EXPECT_EQ(read_file(*folder + "/" + pe::file_name), some_object);
  // Through the swapped link, their folder is refused and left as it was.
  EXPECT_FALSE(pe::write_extension(link, some_object, why));
  EXPECT_NE(why.find(theirs + " can be changed by other users"), std::string::npos) << why;
  EXPECT_EQ(read_file(planted + "/" + pe::file_name), foreign);
}

TEST(FrameSlots, ASlotHoldsItsFrameUntilGivenBack) {
  pe::FrameSlots slots;
  const std::vector<std::uint8_t> a(1000, 0xaa), b(230408, 0xbb), c(500, 0xcc);
  const auto lent_a = slots.lend(a);
  const auto lent_b = slots.lend(b);
  ASSERT_TRUE(lent_a && lent_b);
  EXPECT_NE(lent_a->id, lent_b->id);
  EXPECT_EQ(lent_b->size, b.size());

  // What the web process sees through its own read-only mapping of the descriptor.
  auto seen = [](const pe::FrameSlots::Lent& lent) {
    void* map = mmap(nullptr, lent.size, PROT_READ, MAP_SHARED, lent.fd, 0);
    EXPECT_NE(map, MAP_FAILED);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(map), static_cast<std::uint8_t*>(map) + lent.size);
    munmap(map, lent.size);
    return out;
  };
  EXPECT_EQ(seen(*lent_a), a);
  EXPECT_EQ(seen(*lent_b), b);

  // A lent slot is never written: a is still there after c, until a is given back.
  const auto lent_c = slots.lend(c);
  ASSERT_TRUE(lent_c);
  EXPECT_NE(lent_c->id, lent_a->id);
  EXPECT_EQ(seen(*lent_a), a);
  slots.give_back(lent_a->id);
  slots.give_back(12345);  // unknown: ignored
  const auto reused = slots.lend(c);
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->id, lent_a->id);
  const auto now = seen(*reused);
  EXPECT_EQ(std::vector<std::uint8_t>(now.begin(), now.begin() + 500), c);

  // The web process can neither shrink nor grow the memory under the shell's writes.
  const int seals = fcntl(lent_a->fd, F_GET_SEALS);
  EXPECT_TRUE((seals & F_SEAL_SHRINK) && (seals & F_SEAL_GROW) && (seals & F_SEAL_SEAL));
  EXPECT_NE(ftruncate(lent_a->fd, 4096), 0);
}

TEST(FrameSlots, AtMostSixteenAreLentAndNoneTakesMoreThanTheLargestFrame) {
  pe::FrameSlots slots;
  const std::vector<std::uint8_t> frame(64, 1);
  for (std::size_t i = 0; i < pe::FrameSlots::max_slots; ++i) ASSERT_TRUE(slots.lend(frame)) << i;
  EXPECT_FALSE(slots.lend(frame)) << "the answer then rides in the message";
  slots.give_back_all();
  EXPECT_TRUE(slots.lend(frame));
  EXPECT_TRUE(slots.lend(std::vector<std::uint8_t>(pe::FrameSlots::slot_bytes, 2)));
  EXPECT_FALSE(slots.lend(std::vector<std::uint8_t>(pe::FrameSlots::slot_bytes + 1, 2)));
}

TEST(FrameSlots, AFrameWrittenInPlaceIsLentAndOneThatFailsGivesItsSlotBack) {
  pe::FrameSlots slots;
  const auto written = slots.lend(3, [](std::uint8_t* memory) { memory[0] = 7, memory[1] = 8, memory[2] = 9; });
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size, 3u);
  void* map = mmap(nullptr, 3, PROT_READ, MAP_SHARED, written->fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(map), static_cast<std::uint8_t*>(map) + 3),
            (std::vector<std::uint8_t>{7, 8, 9}));
  munmap(map, 3);

  // The codec failed half-way: the slot is free for the next frame, not lent to nobody.
  EXPECT_THROW(slots.lend(3, [](std::uint8_t*) { throw std::runtime_error("the JPEG codec failed"); }),
               std::runtime_error);
  const auto next = slots.lend(std::vector<std::uint8_t>(3, 1));
  ASSERT_TRUE(next);
  EXPECT_NE(next->id, written->id);
  for (std::size_t i = 2; i < pe::FrameSlots::max_slots; ++i)
    ASSERT_TRUE(slots.lend(std::vector<std::uint8_t>(3, 1))) << i;
}
