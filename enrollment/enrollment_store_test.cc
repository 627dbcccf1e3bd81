/*
 * Runs the store against a real temporary folder and a credential store held in memory, whose
 * failures the tests switch on by setting a message. The plain tests cover saving, loading,
 * removing and the token one at a time. The parameterized suite then runs forget_enrollment from
 * several starting states and compares both its answer and what is left behind. Results are
 * checked on disk and in the credential store as well as through the store's own return values.
 */
#include "enrollment/enrollment_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "enrollment/enrollment_test_support.h"
#include "platform/app_version.h"
#include "platform/atomic_file.h"
#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace tindlemarsh::enrollment {
namespace {

using platform::testing::read_file;
using platform::testing::write_file;
using test_support::kSampleRecordText;
using test_support::sample_record;

// The service and entry names are spelled out here rather than taken from the constants the store
// uses. Changing either constant therefore fails these tests; tokens already stored under the old
// name would no longer be found.
constexpr std::string_view kService = "com.orvanthide.tindlemarsh.desktop";
constexpr std::string_view kTokenEntry = "device-enrollment-token-v1";
constexpr std::string_view kToken = "dt_5c0ffee5e1f2a3b4c5d6e7f8091a2b3c";

const std::string kNotEnrolledSnapshot =
    R"({"serviceConfigured":true,"enrolled":false,"deviceId":null,"organizationId":null,)"
    R"("workerLabel":null,"platform":")" +
    std::string(platform::kBuildPlatform) +
    R"(","architecture":"x86_64","appVersion":"0.1.2",)"
    R"("enrolledAt":null,"lastReportedAt":null,"policy":null,"eligibleForTarget":null})";

// gtest builds a new fixture for each test, so no record, token or failure setting carries over
// from one to the next.
class EnrollmentStoreTest : public ::testing::Test {
 protected:
  // Spelled out for the same reason as the token entry: under another file name, a record already
  // on disk would look like no enrollment.
  std::filesystem::path record_path() const {
    return folder_.path() / "desktop-enrollment-v1.json";
  }
  std::filesystem::path temporary_path() const {
    return folder_.path() / "desktop-enrollment-v1.json.tmp";
  }
  // Something in the record's place that exists but can neither be read nor deleted.
  void block_record_path() const { std::filesystem::create_directories(record_path() / "inside"); }

  // The order of these members matters. The store is built from the folder's path and keeps a
  // reference to the credentials, so both must be constructed before it and destroyed after it.
  platform::testing::TemporaryFolder folder_;
  platform::MemoryCredentialStore credentials_;
  EnrollmentStore store_{folder_.path(), credentials_};
};

TEST_F(EnrollmentStoreTest, SavesTheExactFileFormOwnerOnlyAndReadsItBack) {
  ASSERT_EQ(store_.record_path(), record_path());
  ASSERT_TRUE(store_.save_record(sample_record()));
  EXPECT_EQ(read_file(record_path()), kSampleRecordText);
  // The rename moves the temporary file onto the record, so a successful save leaves only one
  // file.
  EXPECT_FALSE(std::filesystem::exists(temporary_path()));
  // The permission check runs only where the helper reports a mode.
  if (const auto mode = platform::testing::file_mode(record_path())) {
    EXPECT_EQ(*mode, 0600u);
  }

  // Saves over an existing record, with the optional policy fields turned round: the sample has a
  // target version and no minimum, this one a minimum and no target.
  auto reported = sample_record();
  reported.last_reported_at = "2025-02-01T10:00:00.5+01:00";
  reported.policy.minimum_version = "0.1.0";
  reported.policy.target_version.reset();
  ASSERT_TRUE(store_.save_record(reported));
  const auto loaded = store_.load_record();
  // Two layers are checked: the result may be an error, and a good result may still hold no
  // record.
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(**loaded, reported);
}

TEST_F(EnrollmentStoreTest, NoRecordFileMeansNotEnrolled) {
  const auto loaded = store_.load_record();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());

  const auto snapshot = store_.enrollment_snapshot(true);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(to_json(*snapshot), kNotEnrolledSnapshot);

  // Reading must not need the data folder to exist. A missing parent folder counts as no record,
  // just like a missing file.
  EnrollmentStore missing_folder(folder_.path() / "not" / "made", credentials_);
  const auto unconfigured = missing_folder.enrollment_snapshot(false);
  ASSERT_TRUE(unconfigured);
  EXPECT_FALSE(unconfigured->service_configured);
  EXPECT_FALSE(unconfigured->enrolled);
}

TEST_F(EnrollmentStoreTest, SnapshotShowsTheStoredRecordAndNeverAnEligibility) {
  auto record = sample_record();
  // An older version in the record, so that the check on app_version below can tell the record's
  // value from the running build's.
  record.app_version = "0.0.9";
  ASSERT_TRUE(store_.save_record(record));
  const auto snapshot = store_.enrollment_snapshot(true);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, build_enrollment_snapshot(true, record, std::nullopt));
  EXPECT_EQ(snapshot->app_version, platform::app_version());
  EXPECT_EQ(snapshot->eligible_for_target, std::nullopt);
}

TEST_F(EnrollmentStoreTest, SaveCreatesTheMissingDataFolders) {
  // Neither "a" nor "b" exists yet, so the save has to create more than one level.
  EnrollmentStore nested(folder_.path() / "a" / "b", credentials_);
  ASSERT_TRUE(nested.save_record(sample_record()));
  EXPECT_EQ(read_file(folder_.path() / "a" / "b" / "desktop-enrollment-v1.json"),
            kSampleRecordText);
}

TEST_F(EnrollmentStoreTest, SaveFailuresLeaveThePreviousRecord) {
  ASSERT_TRUE(store_.save_record(sample_record()));

  auto unwritable = sample_record();
  // The lone byte EB is not valid UTF-8. A snapshot would show it as U+FFFD, but a save refuses it
  // and leaves the file as it was.
  unwritable.worker_label = "Zo\xEB";
  EXPECT_EQ(store_.save_record(unwritable), tl::unexpected(EnrollmentError::record_storage()));
  EXPECT_EQ(read_file(record_path()), kSampleRecordText);

  // A plain file stands where a parent folder is needed, so creating the folders fails before any
  // record is written.
  write_file(folder_.path() / "file", "not a folder");
  EnrollmentStore under_a_file(folder_.path() / "file" / "data", credentials_);
  EXPECT_EQ(under_a_file.save_record(sample_record()),
            tl::unexpected(EnrollmentError::record_storage()));
}

TEST_F(EnrollmentStoreTest, AFailedRenameKeepsTheOldRecordAndTheNextSaveReusesTheTemporaryFile) {
  ASSERT_TRUE(store_.save_record(sample_record()));
  // Writes the temporary file for real, then fails where the rename would be.
  EnrollmentStore failing_rename(
      folder_.path(), credentials_,
      [](const std::filesystem::path&, const std::filesystem::path& temporary,
         std::string_view content) -> tl::expected<void, std::string> {
        write_file(temporary, content);
        return tl::unexpected(std::string("Device or resource busy"));
      });
  // Both stores work on the same folder, so what the failing one leaves behind is what store_
  // finds next.
  auto reported = sample_record();
  reported.last_reported_at = "2025-02-01T10:00:00Z";
  EXPECT_EQ(failing_rename.save_record(reported),
            tl::unexpected(EnrollmentError::record_storage()));

  // Loading looks only at the record's own path, so the newer text in the temporary file is not
  // taken for a saved record.
  const auto old = store_.load_record();
  ASSERT_TRUE(old && old->has_value());
  EXPECT_EQ(**old, sample_record());
  ASSERT_TRUE(std::filesystem::exists(temporary_path()));

  // The date differs from the failed save's, 2 February instead of 1 February, so loading it back
  // proves that the leftover temporary file was overwritten and not merely renamed.
  reported.last_reported_at = "2025-02-02T10:00:00Z";
  ASSERT_TRUE(store_.save_record(reported));
  EXPECT_FALSE(std::filesystem::exists(temporary_path()));
  const auto fresh = store_.load_record();
  ASSERT_TRUE(fresh && fresh->has_value());
  EXPECT_EQ(**fresh, reported);
}

TEST_F(EnrollmentStoreTest, ARecordThatCannotBeReadIsAnErrorNotAbsence) {
  // The path exists, so the store does not treat it as absent, but a folder has no content to
  // read. The save fails too, since a file cannot be renamed onto a folder that has something in
  // it.
  block_record_path();
  EXPECT_EQ(store_.load_record(), tl::unexpected(EnrollmentError::record_storage()));
  EXPECT_EQ(store_.enrollment_snapshot(true), tl::unexpected(EnrollmentError::record_storage()));
  EXPECT_EQ(store_.save_record(sample_record()), tl::unexpected(EnrollmentError::record_storage()));
}

// Forgetting from each state a PC can be in: the snapshot it answers (or its error), and what is
// left of the record, a save's temporary copy and the device token.
class ForgetEnrollmentTest;

// `arrange` prepares the state before the forget. `answer` holds either the expected JSON text or
// the expected error, and an empty `token_left` means the token must be gone. The class is
// declared ahead because `arrange` takes it by reference.
struct ForgetCase {
  const char* name;
  std::function<void(ForgetEnrollmentTest&)> arrange;
  bool service_configured;
  tl::expected<std::string, EnrollmentError> answer;
  bool record_left;
  std::optional<std::string> token_left;
};
// gtest names each case by its name rather than its bytes.
void PrintTo(const ForgetCase& item, std::ostream* out) { *out << item.name; }

// The helpers are public because the lambdas in the case list call them from outside the class,
// where the fixture's protected members are out of reach.
class ForgetEnrollmentTest : public EnrollmentStoreTest,
                             public ::testing::WithParamInterface<ForgetCase> {
 public:
  // A record that cannot be read, with a token beside it.
  void damage_record(std::string_view damaged) {
    write_file(record_path(), damaged);
    credentials_.put(kService, kTokenEntry, std::string(kToken));
    // Confirms that the text really counts as damaged; otherwise the case would only repeat the
    // forgetting of a good record.
    ASSERT_EQ(store_.enrollment_snapshot(true), tl::unexpected(EnrollmentError::record_storage()));
  }
  void enroll_with_a_token_the_store_keeps() {
    ASSERT_TRUE(store_.store_device_token(kToken));
    ASSERT_TRUE(store_.save_record(sample_record()));
    // The store ignores a refused deletion, so the forget still answers "not enrolled" while the
    // token stays where it was.
    credentials_.remove_failure = "The keyring is locked";
  }
  void leave_a_copy_from_a_failed_save() {
    ASSERT_TRUE(store_.save_record(sample_record()));
    // Written directly, to give the state a failed rename leaves: a whole record and a second copy
    // beside it.
    write_file(temporary_path(), kSampleRecordText);
  }
  void block_the_record_beside_a_token() {
    // The folder has another inside it, and std::filesystem::remove deletes a folder only when it
    // is empty.
    block_record_path();
    credentials_.put(kService, kTokenEntry, std::string(kToken));
  }
};

TEST_P(ForgetEnrollmentTest, AnswersAndLeavesWhatItShould) {
  const auto& forget = GetParam();
  // A failed ASSERT inside a helper returns from that helper alone. This wrapper ends the test as
  // well, so it does not go on from a half-made state.
  ASSERT_NO_FATAL_FAILURE(forget.arrange(*this));
  const auto forgotten = store_.forget_enrollment(forget.service_configured);
  // Must be an ASSERT: the branches below read the value or the error of both sides, which is
  // valid only when the two agree.
  ASSERT_EQ(forgotten.has_value(), forget.answer.has_value());
  if (forgotten) {
    EXPECT_EQ(to_json(*forgotten), *forget.answer);
  } else {
    EXPECT_EQ(forgotten.error(), forget.answer.error());
  }
  EXPECT_EQ(std::filesystem::exists(record_path()), forget.record_left);
  // Holds for the failing case too, since nothing there ever wrote a temporary file.
  EXPECT_FALSE(std::filesystem::exists(temporary_path()));
  EXPECT_EQ(credentials_.peek(kService, kTokenEntry), forget.token_left);
}

const std::string kNotEnrolledUnconfiguredSnapshot =
    R"({"serviceConfigured":false,"enrolled":false,"deviceId":null,"organizationId":null,)"
    R"("workerLabel":null,"platform":")" +
    std::string(platform::kBuildPlatform) +
    R"(","architecture":"x86_64","appVersion":"0.1.2",)"
    R"("enrolledAt":null,"lastReportedAt":null,"policy":null,"eligibleForTarget":null})";

// The cases follow the order inside forget_enrollment: record, temporary copy, token, then a fresh
// load for the answer. An error at the record returns at once, which is why the last case keeps
// its token. The NotText case passes its length of 2 because the leading zero byte would otherwise
// end the text at once. The final lambda turns each name into the test's name, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForgetEnrollmentTest,
    ::testing::Values(
        // A damaged record goes, and the token with it.
        ForgetCase{"ForgetRemovesADamagedRecordAndTheToken_EmptyObject",
                   [](ForgetEnrollmentTest& test) { test.damage_record("{}"); }, true,
                   kNotEnrolledSnapshot, false, std::nullopt},
        ForgetCase{
            "ForgetRemovesADamagedRecordAndTheToken_CutShort",
            [](ForgetEnrollmentTest& test) { test.damage_record(kSampleRecordText.substr(0, 40)); },
            true, kNotEnrolledSnapshot, false, std::nullopt},
        ForgetCase{
            "ForgetRemovesADamagedRecordAndTheToken_NotText",
            [](ForgetEnrollmentTest& test) { test.damage_record(std::string_view("\x00\xff", 2)); },
            true, kNotEnrolledSnapshot, false, std::nullopt},
        ForgetCase{"ForgetOnAPcThatWasNeverEnrolledSucceeds", [](ForgetEnrollmentTest&) {}, false,
                   kNotEnrolledUnconfiguredSnapshot, false, std::nullopt},
        ForgetCase{"ForgetSucceedsWhenTheCredentialStoreRefusesDeletion",
                   [](ForgetEnrollmentTest& test) { test.enroll_with_a_token_the_store_keeps(); },
                   true, kNotEnrolledSnapshot, false, std::string(kToken)},
        ForgetCase{"ForgetLeavesNoCopyOfTheRecordFromAFailedSave",
                   [](ForgetEnrollmentTest& test) { test.leave_a_copy_from_a_failed_save(); }, true,
                   kNotEnrolledSnapshot, false, std::nullopt},
        // Something in the record's place that cannot be deleted stops it before the token.
        ForgetCase{"ForgetStopsBeforeTheTokenWhenTheRecordCannotBeDeleted",
                   [](ForgetEnrollmentTest& test) { test.block_the_record_beside_a_token(); }, true,
                   tl::unexpected(EnrollmentError::record_storage()), true, std::string(kToken)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnrollmentStoreTest, RemoveRecordRefusesWhatItCannotDelete) {
  // The error matters to forget_enrollment, which stops on it instead of reporting a PC as
  // unpaired while something still stands in the record's place.
  block_record_path();
  EXPECT_EQ(store_.remove_record(), tl::unexpected(EnrollmentError::record_storage()));
}

TEST_F(EnrollmentStoreTest, RemoveRecordDeletesWithoutReadingAndToleratesNoFile) {
  // With no file there is nothing to do, and that counts as success, so removing can be repeated.
  EXPECT_TRUE(store_.remove_record());
  // Loading this text would fail, yet removing it works because the content is never looked at.
  write_file(record_path(), "not json");
  EXPECT_TRUE(store_.remove_record());
  EXPECT_FALSE(std::filesystem::exists(record_path()));
}

TEST_F(EnrollmentStoreTest, TheTokenLivesUnderItsOwnEntryAndSurvivesOnlyThere) {
  ASSERT_TRUE(store_.store_device_token(kToken));
  // Looks into the credential store directly, so a wrong service or entry name shows even if the
  // store's own reads and writes agree with each other.
  EXPECT_EQ(credentials_.peek(kService, kTokenEntry), kToken);
  EXPECT_EQ(store_.read_device_token(), std::string(kToken));

  // A second token replaces the first under the same entry.
  ASSERT_TRUE(store_.store_device_token("dt_second"));
  EXPECT_EQ(store_.read_device_token(), std::string("dt_second"));

  store_.delete_device_token();
  EXPECT_EQ(credentials_.peek(kService, kTokenEntry), std::nullopt);
}

TEST_F(EnrollmentStoreTest, EveryCredentialStoreFailureIsTheVaultError) {
  const auto vault = tl::unexpected(EnrollmentError::credential_vault());
  EXPECT_EQ(store_.read_device_token(), vault) << "no token stored";

  // An entry that exists but is empty gives the same error as no entry at all.
  credentials_.put(kService, kTokenEntry, "");
  EXPECT_EQ(store_.read_device_token(), vault) << "an empty token";

  // A usable token is put back first, so that the next error can come only from the refused read.
  credentials_.put(kService, kTokenEntry, std::string(kToken));
  credentials_.read_failure = "No such interface";
  EXPECT_EQ(store_.read_device_token(), vault) << "reading refused";

  credentials_.write_failure = "The keyring is locked";
  EXPECT_EQ(store_.store_device_token("dt_new"), vault) << "writing refused";
  // A refused write leaves the earlier token in place. Peeking still works although reads are set
  // to fail.
  EXPECT_EQ(credentials_.peek(kService, kTokenEntry), kToken);

  credentials_.remove_failure = "The keyring is locked";
  // Deleting returns nothing, so the refusal shows only in the token still being there.
  store_.delete_device_token();
  EXPECT_EQ(credentials_.peek(kService, kTokenEntry), kToken);
}

TEST_F(EnrollmentStoreTest, TheTokenNeverReachesTheRecordTheSnapshotOrAMessage) {
  ASSERT_TRUE(store_.store_device_token(kToken));
  ASSERT_TRUE(store_.save_record(sample_record()));
  const auto snapshot = store_.enrollment_snapshot(true);
  ASSERT_TRUE(snapshot);
  const std::string snapshot_text = to_json(*snapshot);

  EXPECT_EQ(read_file(record_path()).find(kToken), std::string::npos);
  EXPECT_EQ(snapshot_text.find(kToken), std::string::npos);
  // The snapshot also leaves out these two identifiers, so their keys must not appear even with a
  // null value.
  EXPECT_EQ(snapshot_text.find("membershipId"), std::string::npos);
  EXPECT_EQ(snapshot_text.find("installationId"), std::string::npos);

  // The credential store's own message now contains the token. The store drops that message and
  // returns its general vault error, so the text shown to a user cannot repeat it.
  credentials_.write_failure = std::string("refused ") + std::string(kToken);
  const auto failed = store_.store_device_token(kToken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace tindlemarsh::enrollment
