// The real window and web view, under a private Xvfb (see xvfb.py), showing a small embedded
// page that works the command channel from inside and reports what it saw.

#include "shell/webview_shell.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/close_watchdog_test_support_linux.h"

namespace tindlemarsh::shell {
namespace testing {
std::span<const EmbeddedAsset> test_page_assets();
}  // namespace testing
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A list that grows at its front in one shared buffer, as the stored events do: each answer
// marks it, and bytes an answer shows are never written again. `rewrite` copies it into a new
// buffer, as a changed entry does.
class GrowingLog {
 public:
  explicit GrowingLog(int entries) {
    for (int n = 0; n < entries; ++n) write_in_front("Nacht\u00fcbung \u20ac " + std::to_string(n));
  }

  support::PiecedText add(const std::string& text, bool rewrite) {
    std::lock_guard lock(mutex_);
    write_in_front(text);
    if (rewrite) {
      buffer_ = std::make_shared<std::string>(*buffer_);
    }
    support::PiecedText answer(R"({"count":)" + std::to_string(count_) + R"(,"items":[)");
    answer.append_list("items", {buffer_, std::string_view(*buffer_).substr(begin_)});
    answer.append("]}");
    return answer;
  }

 private:
  void write_in_front(const std::string& text) {
    const bool first = begin_ == buffer_->size();
    const std::string item = json{{"n", count_++}, {"text", text}}.dump() + (first ? "" : ",");
    if (begin_ < item.size()) {
      auto grown =
          std::make_shared<std::string>(std::string(1 << 20, ' ') + buffer_->substr(begin_));
      begin_ += grown->size() - buffer_->size();
      buffer_ = std::move(grown);
    }
    begin_ -= item.size();
    buffer_->replace(begin_, item.size(), item);
  }

  std::mutex mutex_;
  std::shared_ptr<std::string> buffer_ = std::make_shared<std::string>();
  std::size_t begin_ = 0;
  int count_ = 0;
};

// Answers the test page. `wait_for_echo` (pool) comes back only once `echo` (main) has run;
// `gather` (pool) comes back only once three of them run at the same time.
class ScriptedChannel final : public CommandChannel {
 public:
  explicit ScriptedChannel(WebViewShell& shell) : shell_(shell) {}

  tl::expected<CommandThread, std::string> place(std::string_view command) const override {
    if (command == "echo" || command == "refuse" || command == "report" || command == "history" ||
        command == "log") {
      return CommandThread::Main;
    }
    if (command == "wait_for_echo" || command == "gather" || command == "pool_refuse" ||
        command == "pool_history" || command == "pool_log" || command == "long") {
      return CommandThread::Pool;
    }
    return tl::unexpected("Command " + std::string(command) + " not found");
  }

  CommandReply run(std::string_view command, const json& arguments) noexcept override {
    {
      std::lock_guard lock(mutex_);
      (std::this_thread::get_id() == main_thread_ ? main_commands_ : pool_commands_)
          .insert(std::string(command));
    }
    if (command == "echo") {
      {
        std::lock_guard lock(mutex_);
        echoed_ = true;
      }
      changed_.notify_all();
      return {true, arguments.dump()};
    }
    if (command == "wait_for_echo") {
      std::unique_lock lock(mutex_);
      const bool saw = changed_.wait_for(lock, 10s, [this] { return echoed_; });
      return {true, json{{"sawEcho", saw}}.dump()};
    }
    if (command == "gather") {
      std::unique_lock lock(mutex_);
      ++gathered_;
      changed_.notify_all();
      const bool together = changed_.wait_for(lock, 10s, [this] { return gathered_ >= 3; });
      return {true, json{{"n", arguments.at("n")}, {"together", together}}.dump()};
    }
    if (command == "history" || command == "pool_history") {
      return {true, history(arguments.at("newest").get<std::string>())};
    }
    if (command == "long") return {true, history(arguments.at("newest").get<std::string>(), 60000)};
    if (command == "log" || command == "pool_log") {
      return {true,
              log_.add(arguments.at("entry").get<std::string>(), arguments.contains("rewrite"))};
    }
    if (command == "refuse") return {false, "No, thank you."};
    if (command == "pool_refuse") return {false, "Not from the pool either."};
    // report: keep what the page saw and close the window once this answer is out.
    report = arguments;
    g_idle_add(
        [](gpointer shell) {
          static_cast<WebViewShell*>(shell)->close();
          return G_SOURCE_REMOVE;
        },
        &shell_);
    return {true, "null"};
  }

  // A long answer that repeats itself but for its newest entry, as the history does.
  static std::string history(const std::string& newest, int count = 4000) {
    json older = json::array();
    for (int i = 0; i < count; ++i) older.push_back("Nacht\u00fcbung \u20ac " + std::to_string(i));
    return nlohmann::ordered_json{{"newest", newest}, {"older", older}}.dump();
  }

  json report;
  GrowingLog log_{2000};
  std::set<std::string> main_commands_;  // guarded by mutex_
  std::set<std::string> pool_commands_;  // guarded by mutex_

 private:
  WebViewShell& shell_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool echoed_ = false;  // guarded by mutex_
  int gathered_ = 0;     // guarded by mutex_
};

// As an installer's close request reaches the window: from a thread of its own.
TEST(WebViewShellTest, ACloseAskedForFromAnotherThreadEndsRunAsTheWorkersCloseDoes) {
  ShellSettings settings;
  settings.window = {"Close check", 400, 300, 320, 240};
  auto shell = WebViewShell::create(settings);
  ASSERT_TRUE(shell) << shell.error();
  testing::CloseWatchdog watchdog(**shell, std::chrono::seconds(30));
  std::thread asker([&shell] { (*shell)->request_close(); });
  (*shell)->run();
  asker.join();
  ASSERT_FALSE(watchdog.fired()) << "the request never closed the window";

  // One more, still queued when the shell is gone, is dropped.
  (*shell)->request_close();
  shell->reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(WebViewShellTest, ThePageWorksTheChannelOnBothThreads) {
  ShellSettings settings;
  settings.window = {"Channel check", 800, 600, 640, 480};
  settings.assets = testing::test_page_assets();
  settings.content_security_policy = "default-src 'self'";
  auto shell = WebViewShell::create(settings);
  ASSERT_TRUE(shell) << shell.error();

  ScriptedChannel channel(**shell);
  testing::CloseWatchdog watchdog(**shell, std::chrono::seconds(60));
  (*shell)->serve(channel);
  (*shell)->run();
  ASSERT_FALSE(watchdog.fired()) << "the page never reported";

  const json& seen = channel.report;
  ASSERT_FALSE(seen.contains("crashed")) << seen.dump(2);
  EXPECT_EQ(seen["defined"], true);
  EXPECT_EQ(seen["frozen"], true);
  EXPECT_EQ(seen["kept"], true);

  // Arguments reach the command as sent and its result comes back parsed.
  EXPECT_EQ(seen["echoed"],
            json::parse(R"({"text":"Dock 4 – night shift","list":[1,{"a":null}]})"));
  // The main-thread command was answered while the pool command still waited for it.
  EXPECT_EQ(seen["waited"], json::parse(R"({"resolved":{"sawEcho":true}})"));
  EXPECT_EQ(seen["order"], json::parse(R"(["main","pool"])"));
  EXPECT_EQ(seen["together"], json::parse(R"([{"n":1,"together":true},{"n":2,"together":true},
                                              {"n":3,"together":true}])"));

  // Every refusal reaches the page as the plain message string.
  const auto refusal = [](std::string_view message) {
    return json{{"rejected", message}, {"type", "string"}, {"isError", false}};
  };
  EXPECT_EQ(seen["unknown"], refusal("Command Echo not found"));
  EXPECT_EQ(seen["refused"], refusal("No, thank you."));
  EXPECT_EQ(seen["poolRefused"], refusal("Not from the pool either."));
  EXPECT_EQ(seen["notObject"], refusal("The arguments of echo are not a JSON object."));
  EXPECT_EQ(seen["noArguments"], json::parse(R"({"resolved":{}})"));
  EXPECT_EQ(seen["unsendable"], refusal("The arguments of echo cannot be sent as JSON."));
  // Straight to the handler, past the frozen object: still only the shell's answers.
  EXPECT_EQ(
      seen["rawNumber"],
      json::parse(
          R"({"resolved":"{\"ok\":false,\"error\":\"The command message is malformed.\"}"})"));
  EXPECT_EQ(
      seen["rawText"],
      json::parse(
          R"({"resolved":"{\"ok\":false,\"error\":\"The command message is malformed.\"}"})"));

  // Long answers, whole or as the change to the one the page holds, read as they were written,
  // one after another and two at a time, on both threads.
  EXPECT_EQ(seen["histories"], json::parse(R"([
      {"newest":"Dock 4","older":true},
      {"newest":"Caf\u00e9 \ud83d\ude00","older":true},
      {"newest":"\u00dcber \u20ac","older":true},
      {"newest":"main","older":true},
      {"newest":"pool","older":true},
      {"newest":"last","older":true}])"));
  // The page names what it holds; the next long answer then comes as the change to it.
  EXPECT_FALSE(seen["raw"]["whole"].contains("base")) << seen["raw"].dump();
  EXPECT_EQ(seen["raw"]["change"]["base"], seen["raw"]["whole"]["id"]) << seen["raw"].dump();
  EXPECT_LT(seen["raw"]["changeLength"], 200) << seen["raw"].dump();

  // A list that grows at its front: every answer reads as written; where the base answer's
  // items end it unchanged, they are the very items the page was given before.
  EXPECT_EQ(seen["logs"], json::parse(R"([
      {"entry":"Dock 4","rest":true,"kept":true},
      {"entry":"Caf\u00e9 \ud83d\ude00","rest":true,"kept":true},
      {"entry":"after a change of the list given","rest":true,"kept":true},
      {"entry":"rewritten","rest":true,"kept":false},
      {"entry":"last","rest":true,"kept":true}])"));
  EXPECT_EQ(seen["logPair"], json::parse(R"({"rest":true,"kept":1})"));
  EXPECT_TRUE(seen["logHeaders"]["plain"].contains("listFrom")) << seen["logHeaders"].dump();
  EXPECT_FALSE(seen["logHeaders"]["plain"].contains("listNewTo")) << seen["logHeaders"].dump();
  EXPECT_EQ(seen["logHeaders"]["kept"]["list"], "items") << seen["logHeaders"].dump();
  EXPECT_TRUE(seen["logHeaders"]["kept"].contains("listNewTo")) << seen["logHeaders"].dump();
  EXPECT_LT(seen["logHeaders"]["keptLength"], 200) << seen["logHeaders"].dump();

  // An answer too long for a message waits to be fetched, whole, and is read as written.
  EXPECT_EQ(seen["long"], json::parse(R"({"newest":"Lager S\u00fcd","count":60000,
                                          "last":"Nacht\u00fcbung \u20ac 59999","again":true})"));
  EXPECT_EQ(seen["longMessage"], "fetch:/answer/") << seen.dump();

  EXPECT_EQ(channel.main_commands_,
            (std::set<std::string>{"echo", "refuse", "report", "history", "log"}));
  EXPECT_EQ(channel.pool_commands_, (std::set<std::string>{"wait_for_echo", "gather", "pool_refuse",
                                                           "pool_history", "pool_log", "long"}));
}

}  // namespace
}  // namespace tindlemarsh::shell
