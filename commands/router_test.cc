/*
 * Checks which command names a router accepts under different options, and what a caller sees when
 * a command throws. The first test compares placements from a table and then runs a refused name.
 * The second builds a real desktop state over a credential store that can be switched to throwing,
 * so the exception starts deep inside a command and has to travel up to the router.
 */
#include "commands/router.h"

#include <gtest/gtest.h>

#include <new>

#include <nlohmann/json.hpp>

#include "commands/command_test_support.h"
#include "platform/memory_credential_store.h"
#include "state/preparation.h"

namespace tindlemarsh::commands {
namespace {

using nlohmann::json;

TEST(RouterTest, PlacesExactlyTheNamesItsFrontEndOffers) {
  testing::CommandHarness harness;
  update::Updater updater(harness.state().enrollment.hosted.http(),
                          update::built_in_updater_settings());
  // Three front ends over one state: no options, an updater alone, and an updater with restart. A
  // command may be offered by one and refused by the next.
  const CommandRouter console(harness.state(), {});
  const CommandRouter test_console(harness.state(), {.updater = &updater});
  const CommandRouter window(harness.state(), {.updater = &updater, .restart = true});

  // Builds the expected refusal in the type place() returns, so that a row compares thread or text
  // with a single equality.
  const auto refused = [](std::string text) -> tl::expected<CommandThread, std::string> {
    return tl::unexpected(std::move(text));
  };
  // The restart name appears with all three routers and is placed only where both options are set.
  // The capitalised snapshot name shows that matching is case-sensitive.
  const struct {
    const CommandRouter* router;
    const char* name;
    tl::expected<CommandThread, std::string> place;
  } cases[] = {
      {&console, "get_runtime_snapshot", CommandThread::Main},
      {&console, "sync_worker_events", CommandThread::Pool},
      {&console, "plugin:updater|check", refused("Command plugin:updater|check not found")},
      {&console, "plugin:process|restart", refused("Command plugin:process|restart not found")},
      {&test_console, "plugin:updater|download_and_install", CommandThread::Pool},
      {&test_console, "plugin:process|restart",
       refused("Command plugin:process|restart not found")},
      {&window, "plugin:updater|check", CommandThread::Pool},
      {&window, "plugin:process|restart", CommandThread::Main},
      {&window, "plugin:process|exit", refused("Command plugin:process|exit not found")},
      {&window, "Get_Runtime_Snapshot", refused("Command Get_Runtime_Snapshot not found")},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.router->place(test.name), test.place) << test.name;
  }

  // Running gives the same text as placing, because run() asks place() before anything else.
  const auto reply = CommandRouter(harness.state(), {}).run("plugin:updater|check", json({}));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text(), "Command plugin:updater|check not found");
}

// A credential store that throws once told to, as a failed allocation would.
class FailingStore final : public platform::CredentialStore {
 public:
  // Keeps a reference to the test's flag, so the flag must outlive the store.
  explicit FailingStore(bool& failing) : failing_(failing) {}
  tl::expected<std::optional<std::string>, std::string> read(std::string_view service,
                                                             std::string_view entry) override {
    if (failing_) throw std::bad_alloc();
    return kept_.read(service, entry);
  }
  tl::expected<void, std::string> write(std::string_view service, std::string_view entry,
                                        std::string_view secret) override {
    if (failing_) throw std::bad_alloc();
    return kept_.write(service, entry, secret);
  }
  tl::expected<void, std::string> remove(std::string_view service,
                                         std::string_view entry) override {
    if (failing_) throw std::bad_alloc();
    return kept_.remove(service, entry);
  }

 private:
  bool& failing_;
  platform::MemoryCredentialStore kept_;
};

TEST(RouterTest, ACommandThatThrowsAnswersThatItEndedAndTheProgramGoesOn) {
  // The flag is declared before the state that owns the store, so it is destroyed after it.
  platform::testing::TemporaryFolder directory;
  bool failing = false;
  state::PreparationSettings settings;
  settings.data_directory = directory.path();
  auto state = state::prepare_desktop_state(std::make_unique<FailingStore>(failing), settings);
  ASSERT_TRUE(state) << state.error();
  CommandRouter router(**state, {});

  // Switched on only after preparation, so that preparing the state does not meet the exception.
  failing = true;
  const auto reply = router.run("forget_desktop_enrollment", json::object());
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text(), "Command forget_desktop_enrollment ended unexpectedly.");

  // The same router and state are used again. The snapshot also proves that the queue lock was not
  // poisoned, since a poisoned lock would refuse it.
  failing = false;
  EXPECT_TRUE(router.run("forget_desktop_enrollment", json::object()).ok);
  EXPECT_TRUE(router.run("get_runtime_snapshot", json::object()).ok);
}

}  // namespace
}  // namespace tindlemarsh::commands
