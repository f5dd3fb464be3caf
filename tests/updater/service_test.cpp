// The updater service as the page calls it: check, then download_and_install by the id that
// check answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "helpers.hpp"
#include "shell/services/services.hpp"
#include "shell/shell.hpp"

using namespace velmora;
using core::Json;
namespace fs = std::filesystem;

namespace {

// Lets the test block until a command is answered, also when the answer comes from another thread.
// Both outcomes come back as one Json, so a test can compare either with a plain value.
class WaitingReply : public core::Reply {
 public:
  void json(Json v) override { answer(std::move(v), ""); }
  void bytes(std::vector<std::uint8_t>) override { answer(nullptr, "bytes"); }
  void error(std::string text) override { answer(nullptr, "error: " + text); }
  // The JSON answer, or "error: <text>" as a JSON string.
  Json wait() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so an answer that came before wait() is not
    // missed. After 60 seconds the test gets a text to fail on instead of hanging.
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) return "no answer";
    // An empty error_ marks success, which works because the failing paths above pass a text that
    // is never empty.
    return error_.empty() ? value_ : Json(error_);
  }

 private:
  void answer(Json v, std::string e) {
    std::lock_guard lock(mutex_);
    // The first answer counts; a later one must not replace what wait() may already have returned.
    if (done_) return;
    value_ = std::move(v);
    error_ = std::move(e);
    done_ = true;
    cv_.notify_all();
  }
  // Guards the three fields below it. done_ is separate because null is a proper answer, so value_
  // alone could not show that one has come.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  Json value_;
  std::string error_;
};

// Runs the real service inside a shell, against a local server and a scratch file that plays the
// installed program. A test calls publish() to offer a version, then call() as the page would.
class UpdaterService : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(exe, "old", fs::perms(0755));
    shell::Options options;
    // Points the updater at the scratch file, so an install replaces that and not the running test
    // program.
    options.executable = exe;
    shell_ = std::make_unique<shell::Shell>(options);
    shell_->add_service(shell::services::updater());
    config::AppContext context;
    // publish() fills only the second address, so a successful check has to go on past the first,
    // for which no manifest was set.
    context.updater.endpoints = {server.url("/latest.json"), server.url("/desktop/latest.json")};
    context.updater.pubkey = test::base64(test::read_file(test::test_public_key()));
    shell_->set_context(context);
  }

  // Sends the full command name, such as "plugin:updater|check", and waits for the answer. The
  // reply is shared so that it can outlive this call if the answer comes after the timeout.
  Json call(const std::string& command, Json args) {
    auto reply = std::make_shared<WaitingReply>();
    shell_->dispatch_call("plugin:updater|" + command, std::move(args), reply);
    return reply->wait();
  }

  // The archive has to be complete before it is signed, and the server gets the bytes of that same
  // file: the signature fits nothing else.
  void publish(const std::string& version) {
    test::write_tar_gz(files / "v.tar.gz", {{test::Entry::file, "velmora", "new " + version}});
    std::string signature = test::sign(files / "v.tar.gz", test::test_secret_key());
    server.set("/updates/v.tar.gz", {200, test::read_file(files / "v.tar.gz")});
    server.set("/desktop/latest.json", {200, test::manifest(version, server.url("/updates/v.tar.gz"), signature)});
  }

  // The order matters: exe is built from app, and members are destroyed from last to first, so the
  // shell goes before the server and the folders it uses.
  test::Scratch app, files;
  test::Server server;
  fs::path exe = app / "velmora";
  std::unique_ptr<shell::Shell> shell_;
};

}  // namespace

TEST_F(UpdaterService, ChecksThenInstallsWhatItFound) {
  publish("0.3.2");
  Json update = call("check", Json::object());
  ASSERT_TRUE(update.is_object()) << update;
  EXPECT_EQ(update["version"], "0.3.2");
  // Nothing in the fixture sets the running version. When it moves on from 0.3.1, this line and
  // the versions the tests publish have to move with it.
  EXPECT_EQ(update["currentVersion"], "0.3.1");
  EXPECT_EQ(update["notes"], "Faster counting.");
  EXPECT_EQ(update["date"], "2026-12-01T00:00:00Z");

  // What the page passes besides the id changes nothing about what is downloaded.
  Json answer = call("download_and_install", {{"rid", update["rid"]}, {"url", "https://elsewhere.example/x.tar.gz"}});
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(test::read_file(exe), "new 0.3.2");
}

TEST_F(UpdaterService, AnswersNullWhenNothingNewerIsOffered) {
  publish("0.3.1");
  EXPECT_EQ(call("check", Json::object()), nullptr);
}

TEST_F(UpdaterService, AnswersErrorsThePageCanShow) {
  // Nothing is published yet, so no address has a manifest. rfind with position 0 tests only how
  // the text starts, leaving the details after it open.
  EXPECT_EQ(call("check", Json::object()).get<std::string>().rfind("error: Velmora could not check for updates.", 0),
            0u);
  // No check has succeeded in this test so far, so no id has been handed out.
  EXPECT_EQ(call("download_and_install", {{"rid", 99}}),
            "error: That update is no longer offered. Check for updates again.");
  EXPECT_EQ(call("download_and_install", Json::object()),
            "error: invalid args `rid` for command `plugin:updater|download_and_install`: command "
            "plugin:updater|download_and_install missing required key rid");

  publish("0.3.2");
  Json update = call("check", Json::object());
  // Swaps the archive after the check: the signature from the manifest no longer fits, and the
  // installed file must stay as it was.
  server.set("/updates/v.tar.gz", {200, "not the signed archive"});
  Json failed = call("download_and_install", {{"rid", update["rid"]}});
  EXPECT_EQ(failed, "error: The update's signature does not match its contents.");
  EXPECT_EQ(test::read_file(exe), "old");

  // Once the server is right again, the same update installs.
  server.set("/updates/v.tar.gz", {200, test::read_file(files / "v.tar.gz")});
  // Uses the same rid without a new check, so a failed download must not use up the offer.
  EXPECT_EQ(call("download_and_install", {{"rid", update["rid"]}}), nullptr);
  EXPECT_EQ(test::read_file(exe), "new 0.3.2");
}
