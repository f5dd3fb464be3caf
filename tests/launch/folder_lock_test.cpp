/*
 * Tests an exclusive lock on a folder with real descriptors and processes: taking it, being
 * refused, losing the holder to SIGKILL, and handing the lock through an exec by a descriptor
 * number in an environment variable. The locked folder lies two levels below a fresh temporary
 * directory, so a take has to create the path first. A forked child plays the other launch and
 * writes one byte to a pipe once it holds the lock, so the parent asks only after that.
 */
#include "core/folder_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using velmora::folder_lock::FolderLock;
using Outcome = FolderLock::Outcome;
namespace folder_lock = velmora::folder_lock;

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the name has to be a writable array.
    char name[] = "/tmp/velmora-lock-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    folder_ = root_ + "/share/app.velmora.Velmora";
  }
  void TearDown() override {
    // rmdir removes only empty directories, so the lock file goes first and the folders follow
    // from the inside out. Results are ignored, since a test need not have made all of these
    // paths.
    unlink((folder_ + "/" + folder_lock::file_name).c_str());
    rmdir(folder_.c_str());
    rmdir((root_ + "/share").c_str());
    unlink((root_ + "/file").c_str());
    rmdir(root_.c_str());
  }

  // A child that holds the folder (taken by it, or handed over across an exec to `sleep`), waiting
  // to be killed; answers once it holds it.
  pid_t child_holding(bool exec_after) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      auto taking = FolderLock::take(folder_);
      // _exit skips the exit handlers and buffered output that fork copied from the test process.
      // It also closes the child's pipe end, so the parent reads 0 bytes and its expectation fails
      // instead of hanging.
      if (taking.outcome != Outcome::taken) _exit(3);
      if (exec_after) {
        const std::string entry = folder_lock::keep_across_exec(taking.lock->fd());
        if (entry.empty() || write(ready[1], "x", 1) != 1) _exit(4);
        execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(5);
      }
      if (write(ready[1], "x", 1) != 1) _exit(4);
      pause();
      _exit(0);
    }
    // With the parent's own write end left open, the read below would never see the end of the
    // pipe if the child died early.
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    return pid;
  }

  // Waits for the kernel to let go of a killed holder's lock (it does as the process ends).
  Outcome take_after_kill(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return FolderLock::take(folder_).outcome;
  }

  std::string root_;
  std::string folder_;
};

TEST_F(FolderLockTest, FirstTakerHoldsTheFolderAndASecondIsRefusedUntilItLetsGo) {
  auto first = FolderLock::take(folder_);
  ASSERT_EQ(first.outcome, Outcome::taken) << first.error;
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder_ + "/" + folder_lock::file_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_lock::holder(folder_), getpid());

  // Another open of the same file, as another launch makes it.
  auto second = FolderLock::take(folder_);
  // A refusal within one process shows that the lock goes with the open file, not with the
  // process.
  EXPECT_EQ(second.outcome, Outcome::held_elsewhere);
  EXPECT_FALSE(second.lock);

  first.lock.reset();
  EXPECT_EQ(folder_lock::holder(folder_), std::nullopt);
  EXPECT_EQ(FolderLock::take(folder_).outcome, Outcome::taken);
}

TEST_F(FolderLockTest, TheKernelLetsGoOfAKilledHoldersLockAlsoAfterItsExec) {
  for (bool exec_after : {false, true}) {
    SCOPED_TRACE(exec_after ? "held across an exec" : "held by the taker");
    pid_t pid = child_holding(exec_after);
    EXPECT_EQ(FolderLock::take(folder_).outcome, Outcome::held_elsewhere);
    // An exec keeps the process id, so the forked pid is the expected holder in both rounds.
    EXPECT_EQ(folder_lock::holder(folder_), pid);
    EXPECT_EQ(take_after_kill(pid), Outcome::taken);
  }
}

TEST_F(FolderLockTest, AStartAfterAnExecAdoptsOnlyTheLockItWasHanded) {
  auto taking = FolderLock::take(folder_);
  ASSERT_EQ(taking.outcome, Outcome::taken);
  // After release the descriptor stays open and locked but belongs to no object, which is what
  // adopt needs to find.
  const int fd = taking.lock->release();
  const std::string entry = folder_lock::keep_across_exec(fd);
  ASSERT_EQ(entry, std::string(folder_lock::fd_variable) + "=" + std::to_string(fd));
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // No exec happens here: the test sets the variable itself, as the started program would find it.
  setenv(folder_lock::fd_variable, std::to_string(fd).c_str(), 1);
  auto adopted = FolderLock::adopt(folder_);
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->fd(), fd);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "closed on the next exec again";
  EXPECT_EQ(std::getenv(folder_lock::fd_variable), nullptr);
  EXPECT_EQ(FolderLock::take(folder_).outcome, Outcome::held_elsewhere);

  // Anything else named there is no lock of this folder.
  const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // In turn: an open descriptor of another file, a number with a letter after it, a negative
  // number, and one expected not to be open. The variable is set anew each round because adopt
  // removes it even when it refuses.
  for (const std::string& named : {std::to_string(other), std::string("12x"), std::string("-1"), std::string("999")}) {
    SCOPED_TRACE(named);
    setenv(folder_lock::fd_variable, named.c_str(), 1);
    EXPECT_FALSE(FolderLock::adopt(folder_));
    EXPECT_EQ(std::getenv(folder_lock::fd_variable), nullptr);
  }
  EXPECT_GE(fcntl(other, F_GETFD), 0) << "a descriptor that is not the lock stays open";
  close(other);
  EXPECT_FALSE(FolderLock::adopt(folder_)) << "nothing named";
}

TEST_F(FolderLockTest, AFolderThatCannotBeMadeFailsWithAReason) {
  const std::string file = root_ + "/file";
  // A regular file where a parent directory is needed makes creating the folder fail, whatever
  // rights the test runs with.
  close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  auto taking = FolderLock::take(file + "/app.velmora.Velmora");
  EXPECT_EQ(taking.outcome, Outcome::failed);
  EXPECT_NE(taking.error.find("couldn't make the data folder"), std::string::npos) << taking.error;
  EXPECT_TRUE(folder_lock::keep_across_exec(-1).empty());
}

}  // namespace
