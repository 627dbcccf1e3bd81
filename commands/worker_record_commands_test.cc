/*
 * Runs the export and sign-in commands by name through the command harness and checks both the
 * answer's exact text and what is left on disk. The export tests put a fixed answer in place of
 * the save dialog and write to a scratch folder. The sign-in tests point XDG_CONFIG_HOME at
 * another scratch folder, so the user's own settings stay untouched.
 */
#include "commands/worker_record_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "commands/command_test_support.h"
#include "platform/program_file.h"
#include "platform/test_support.h"
#include "queue/queue_test_support.h"

namespace tindlemarsh::commands {
namespace {

using platform::testing::read_file;
using testing::CommandHarness;

class ExportTest : public ::testing::Test {
 protected:
  // Three events whose texts exercise the CSV rules: a context starting with an equals sign, and a
  // note holding both a comma and quotation marks.
  void record_a_short_day() {
    harness_.value("record_worker_event",
                   harness_.record_arguments(1, "start_work", R"(,"workContext":"=Dock 4")"));
    harness_.value("record_worker_event",
                   harness_.record_arguments(2, "worker_note", R"(,"note":"Late, \"again\"")"));
    harness_.value("record_worker_event", harness_.record_arguments(3, "stop_work"));
  }

  CommandHarness harness_;
  platform::testing::TemporaryFolder out_;
};

TEST_F(ExportTest, WritesEveryStoredEventWhereTheWorkerChose) {
  record_a_short_day();
  // Delivered and refused events are in the record as those still waiting are.
  auto& store = harness_.state().queue.store;
  // Claims two of the three events, so after the receipts below one is synced, one rejected and
  // the third still waiting.
  ASSERT_TRUE(store.claim_events_for_sync(2));
  queue::DesktopSyncResponse response;
  response.synced_at = "2026-03-02T09:00:00.000Z";
  for (const auto& [n, status] : {std::pair{1, queue::ReceiptStatus::Received},
                                  std::pair{2, queue::ReceiptStatus::Rejected}}) {
    queue::DesktopSyncReceipt receipt;
    receipt.event_id = queue::testing::event_id(n);
    receipt.sequence = n;
    receipt.status = status;
    response.receipts.push_back(receipt);
  }
  ASSERT_TRUE(store.apply_sync_receipts(response));
  const auto target = out_.path() / "my record.csv";
  // The state keeps only a pointer to this local, so it has to live until the export call has
  // returned.
  state::FixedSaveLocation answer(target);
  harness_.state().save_location = &answer;

  EXPECT_EQ(harness_.call("export_worker_record").text(),
            R"({"saved":true,"fileName":"my record.csv"})");
  const auto csv = read_file(target);
  const auto events = harness_.value("get_runtime_snapshot")["events"];
  ASSERT_EQ(events.size(), 3u);
  // The snapshot lists the newest event first: index 2 is event 1, which was received, and index 1
  // is event 2, which was refused.
  EXPECT_EQ(events[2]["lifecycle"], "synced");
  EXPECT_EQ(events[1]["lifecycle"], "rejected");
  for (const auto& event : events) {
    EXPECT_NE(csv.find(event["eventId"].get<std::string>()), std::string::npos);
  }
  // The added apostrophe makes a spreadsheet read the cell as text; a leading equals sign would
  // start a formula.
  EXPECT_NE(csv.find(",'=Dock 4,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(R"("Late, ""again""")"), std::string::npos) << csv;
  // A header and one line per event.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Readable and writable by the owner alone; the mask drops the file-type bits that st_mode also
  // carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ExportTest, ACancelledDialogWritesNothing) {
  record_a_short_day();
  // An empty path stands for a dialog the worker closed without choosing.
  state::FixedSaveLocation cancel{std::filesystem::path()};
  harness_.state().save_location = &cancel;
  EXPECT_EQ(harness_.call("export_worker_record").text(), R"({"saved":false,"fileName":null})");
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(ExportTest, AFolderThatCannotBeWrittenFailsAndLeavesNoFile) {
  record_a_short_day();
  // The folder `gone` is never created, so the write fails with the system's text for a missing
  // path.
  state::FixedSaveLocation answer(out_.path() / "gone" / "record.csv");
  harness_.state().save_location = &answer;
  const auto before = harness_.queue_dump();
  const auto reply = harness_.call("export_worker_record");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text(), "Your record could not be saved: No such file or directory");
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
  EXPECT_EQ(harness_.queue_dump(), before);
}

TEST_F(ExportTest, WithoutAWindowTheExportIsRefused) {
  // No test code has set a save location here, so the command meets a null pointer and refuses.
  const auto reply = harness_.call("export_worker_record");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text(), "Your record can be exported only from the program's window.");
}

class AutostartCommandTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so its earlier value is kept and put back for the
  // tests that follow.
  void SetUp() override {
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) saved_ = value;
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  std::filesystem::path entry() const {
    return config_.path() / "autostart" / "com.orvanthide.tindlemarsh.desktop.desktop";
  }

  CommandHarness harness_;
  platform::testing::TemporaryFolder config_;
  // Empty when the variable was not set at all, in which case TearDown removes it again.
  std::optional<std::string> saved_;
};

TEST_F(AutostartCommandTest, TheSwitchWritesAndRemovesTheEntry) {
  EXPECT_EQ(harness_.call("get_autostart").text(), R"({"enabled":false})");
  EXPECT_EQ(harness_.call("set_autostart", R"({"enabled":true})").text(), R"({"enabled":true})");
  const auto program = platform::installed_program_file();
  ASSERT_TRUE(program) << program.error();
  EXPECT_NE(read_file(entry()).find("Exec=\"" + program->string() + "\""), std::string::npos);
  EXPECT_EQ(harness_.call("get_autostart").text(), R"({"enabled":true})");
  EXPECT_EQ(harness_.call("set_autostart", R"({"enabled":false})").text(), R"({"enabled":false})");
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(AutostartCommandTest, ANonBooleanGetsTheArgumentTextAndChangesNothing) {
  // A wrong type and a missing key get different reasons; neither 1 nor null is taken as a
  // boolean.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {R"({"enabled":"yes"})",
       "invalid args `enabled` for command `set_autostart`: invalid type: string \"yes\", "
       "expected a boolean"},
      {R"({"enabled":1})",
       "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, expected "
       "a boolean"},
      {R"({"enabled":null})",
       "invalid args `enabled` for command `set_autostart`: invalid type: null, expected a "
       "boolean"},
      {"{}",
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
       "required key enabled"},
  };
  for (const auto& c : cases) {
    const auto reply = harness_.call("set_autostart", c.arguments);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text(), c.message);
    // Even the folder must be absent, which shows that decoding failed before any platform call
    // made a change.
    EXPECT_FALSE(std::filesystem::exists(config_.path() / "autostart")) << c.arguments;
  }
}

TEST_F(AutostartCommandTest, AnUnwritableSettingsFolderGetsAClearFailure) {
  // A plain file where the folder belongs blocks the entry even for root, whom permission bits
  // would not stop.
  platform::testing::write_file(config_.path() / "autostart", "a file in the folder's place");
  const auto reply = harness_.call("set_autostart", R"({"enabled":true})");
  EXPECT_FALSE(reply.ok);
  // Searching from position 0 only makes this a prefix check, leaving the platform's part of the
  // message open.
  EXPECT_EQ(reply.text().rfind("Opening at sign-in could not be changed: ", 0), 0u) << reply.text();
  // The blocked folder reads as switched off, not as a failed check.
  EXPECT_EQ(harness_.call("get_autostart").text(), R"({"enabled":false})");
}

}  // namespace
}  // namespace tindlemarsh::commands
