/*
 * Runs enrollment and status reports against a local HTTPS peer, with a temporary folder for the
 * record and an in-memory vault for the token. Each test scripts the peer's answers, calls enroll
 * or report, and compares the returned text, which is either the snapshot's JSON or the error's
 * message. It then looks past the result at the record file, the vault and the requests the peer
 * received. Those last checks show that a refusal left nothing behind or never reached the
 * network.
 */
#include "hosted/device_enrollment.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "enrollment/enrollment_snapshot.h"
#include "hosted/https_client.h"
#include "hosted/test_https_peer.h"
#include "platform/identity.h"
#include "platform/memory_credential_store.h"
#include "platform/test_support.h"

namespace tindlemarsh::hosted {
namespace {

using platform::testing::read_file;
using platform::testing::write_file;
using testing::Answer;
using testing::TestHttpsPeer;

const std::string kKey = "sb_publishable_0123456789abcdefghijklmnopqrstuv";
// The shortest way to a valid claim: 64 characters, all of them lowercase hexadecimal digits.
const std::string kClaim(64, 'a');
const std::string kDeviceId = "5b0b8c1e-4a4f-4c55-9d38-3c6b1f2f3d4e";
// The extra member "unknown" must be ignored on reading; the first test's exact snapshot shows
// that it is not passed on.
const std::string kPolicy =
    R"({"releaseChannel":"stable","rolloutPercentage":25,"automaticUpdatesEnabled":true,)"
    R"("targetVersion":"0.2.0","minimumVersion":null,"enforcementAfter":null,"version":3,)"
    R"("updatedAt":"2026-01-05T10:00:00Z","unknown":1})";
// This is built from kDeviceId and kPolicy, so it must stay below them: strings in one file are
// initialized from top to bottom.
const std::string kEnrollReply =
    R"({"deviceId":")" + kDeviceId +
    R"(","deviceToken":"device-secret-abc",)"
    R"("organizationId":"9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",)"
    R"("membershipId":"1d6e6c8a-3b1f-4f3e-8c2a-7b5d4e3c2a10","policy":)" +
    kPolicy + "}";

// The reply with one member replaced.
std::string with_member(const std::string& json, const std::string& name, nlohmann::json value) {
  // The value goes in as JSON. A nested object such as the policy must be parsed before it is
  // passed, or it would end up as a quoted string.
  auto reply = nlohmann::json::parse(json);
  reply[name] = std::move(value);
  return reply.dump();
}

// The order of the members matters: store_ is built from directory_ and credentials_, and client_
// from peer_'s address, so those must be declared first. They are also destroyed in reverse, which
// ends the client before its peer. Each test gets a new set, starting with no record and no token.
class DeviceEnrollmentTest : public ::testing::Test {
 protected:
  DeviceEnrollmentTest()
      : store_(directory_.path(), credentials_),
        client_(
            make_service_config(peer_.base_url(), kKey),
            std::make_shared<const HttpsClient>(testing::test_certificates().authority.string())) {
    // Enrollment succeeds unless a test replaces this answer; the report procedure has no answer
    // until a test gives one.
    peer_.answer("consume_desktop_enrollment_claim", {200, kEnrollReply});
  }

  // Success and failure both come back as text, so one comparison covers either and a mismatch
  // prints the actual message.
  std::string enroll(const std::string& token, const std::string& label) {
    auto result = enroll_device(client_, store_, {token, label});
    return result ? enrollment::to_json(*result) : result.error().display_text();
  }
  std::string report() {
    auto result = report_device_status(client_, store_);
    return result ? enrollment::to_json(*result) : result.error().display_text();
  }
  // Looks in the vault directly instead of through store_, so the store's own reading can't hide a
  // leftover token.
  std::optional<std::string> stored_token() {
    return credentials_.peek(platform::kCredentialService, enrollment::kDeviceTokenEntry);
  }
  // The name must match the one the store writes, or the checks that no record exists would pass
  // without proving anything.
  std::filesystem::path record_file() { return directory_.path() / "desktop-enrollment-v1.json"; }

  platform::testing::TemporaryFolder directory_;
  platform::MemoryCredentialStore credentials_;
  enrollment::EnrollmentStore store_;
  TestHttpsPeer peer_;
  HostedServiceClient client_;
};

TEST_F(DeviceEnrollmentTest, EnrollingSendsTheClaimAndStoresTokenAndRecord) {
  // The white space around both values must be gone from the request and the record.
  const std::string snapshot = enroll(" \t" + kClaim + "\n", "  Front desk PC  ");
  // The comparison is exact, so a member too many fails as well. Only enrolledAt is taken from the
  // saved file, because it comes from the clock.
  EXPECT_EQ(snapshot,
            R"({"serviceConfigured":true,"enrolled":true,"deviceId":")" + kDeviceId +
                R"(","organizationId":"9e2c3a52-8f0e-4c1b-a6a8-0e9f6a3a2b10",)"
                R"("workerLabel":"Front desk PC","platform":"linux","architecture":"x86_64",)"
                R"("appVersion":"0.1.2","enrolledAt":")" +
                nlohmann::json::parse(read_file(record_file()))["enrolledAt"].get<std::string>() +
                R"(","lastReportedAt":null,"policy":{"releaseChannel":"stable",)"
                R"("rolloutPercentage":25,"automaticUpdatesEnabled":true,"targetVersion":"0.2.0",)"
                R"("minimumVersion":null,"enforcementAfter":null,"version":3,)"
                R"("updatedAt":"2026-01-05T10:00:00Z"},"eligibleForTarget":null})");
  EXPECT_EQ(stored_token(), "device-secret-abc");

  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["p_claim_token"], kClaim);
  EXPECT_EQ(body["p_worker_label"], "Front desk PC");
  EXPECT_EQ(body["p_platform"], "linux");
  EXPECT_EQ(body["p_architecture"], "x86_64");
  EXPECT_EQ(body["p_app_version"], "0.1.2");
  const auto installation_id = body["p_installation_id"].get<std::string>();
  // Index 14 is the version digit of a UUID: 8 digits, a hyphen, 4 digits and a hyphen come before
  // it.
  EXPECT_EQ(installation_id[14], '4');

  const std::string record = read_file(record_file());
  // The device token belongs in the vault alone, so neither the record file nor the snapshot may
  // contain it.
  EXPECT_EQ(record.find("device-secret-abc"), std::string::npos);
  EXPECT_NE(record.find("\"installationId\": \"" + installation_id + "\""), std::string::npos);
  EXPECT_NE(record.find("\"lastReportedAt\": null"), std::string::npos);
  EXPECT_EQ(snapshot.find("device-secret-abc"), std::string::npos);
}

TEST_F(DeviceEnrollmentTest, InvalidInputIsRefusedBeforeAnyCall) {
  const std::string token_text =
      "The enrollment token must contain 64 lowercase hexadecimal characters.";
  const std::string label_text = "Enter a device label between 2 and 80 characters.";
  // Each of these letters is two bytes in UTF-8, so the text is 160 bytes long but 80 code points.
  // A limit counted in bytes would refuse it.
  const std::string eighty = [] {
    std::string text;
    for (int i = 0; i < 80; ++i) text += "\u00E9";
    return text;
  }();
  // Where both values are bad, the token's message is expected, which fixes the order of the
  // checks. " x " trims to one character, the two ideographic spaces trim to none, and eighty plus
  // "e" makes 81.
  const struct {
    std::string token;
    std::string label;
    std::string message;
  } cases[] = {
      {std::string(64, 'A'), "Desk", token_text},
      {std::string(63, 'a'), "Desk", token_text},
      {std::string(65, 'a'), "Desk", token_text},
      {std::string(63, 'a') + "g", "Desk", token_text},
      {"", "", token_text},
      {std::string(64, 'A'), "x", token_text},
      {kClaim, " x ", label_text},
      {kClaim, "\u3000\u3000", label_text},
      {kClaim, eighty + "e", label_text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enroll(c.token, c.label), c.message) << c.token << " / " << c.label;
  }
  // Checked after the whole table, so one request from any of the cases would fail it.
  EXPECT_TRUE(peer_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(record_file()));

  // Exactly 80 letters, none of them ASCII, pass.
  EXPECT_NE(enroll(kClaim, eighty).find("\"enrolled\":true"), std::string::npos);
}

TEST_F(DeviceEnrollmentTest, AnUnconfiguredBuildSaysSoFirst) {
  HostedServiceClient unconfigured(std::nullopt, std::make_shared<const HttpsClient>());
  // The claim and label are invalid and the store is empty, yet both calls must name the missing
  // configuration: that check comes before the input and the record are looked at.
  for (auto result : {enroll_device(unconfigured, store_, {"bad", "x"}),
                      report_device_status(unconfigured, store_)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display_text(),
              "Desktop enrollment is not configured for this build.");
  }
}

TEST_F(DeviceEnrollmentTest, AnExistingRecordRefusesASecondPairingWithoutACall) {
  ASSERT_NE(enroll(kClaim, "Desk").find("\"enrolled\":true"), std::string::npos);
  // With the token gone, the record alone must still block a second pairing.
  ASSERT_TRUE(credentials_.remove(platform::kCredentialService, enrollment::kDeviceTokenEntry));
  EXPECT_EQ(enroll(kClaim, "Desk"),
            "This installation is already enrolled. Revoke it in Crewnest or forget the local "
            "enrollment before pairing again.");
  // The one request is from the first, successful enrollment.
  EXPECT_EQ(peer_.requests().size(), 1u);

  // A damaged record must stop enrollment as an error. Taken for no record, it would be
  // overwritten by a new pairing.
  write_file(record_file(), "{");
  EXPECT_EQ(enroll(kClaim, "Desk"), "The local enrollment record could not be read or saved.");
  EXPECT_EQ(peer_.requests().size(), 1u);
}

TEST_F(DeviceEnrollmentTest, RefusedOrBrokenRepliesLeaveNothingBehind) {
  // The service's own message is shown for the 400, a general one for the 409 whose body is not
  // JSON, and the 503's message is not passed on. The 200 replies fail in decoding: members
  // missing, an id that is no UUID, and a policy version of 3.5 where a whole number is needed.
  // All three read as an unreachable service.
  const struct {
    Answer answer;
    std::string message;
  } cases[] = {
      {{400, R"({"message":"This claim was already used."})"}, "This claim was already used."},
      {{409, "<html>"}, "The enrollment request was rejected."},
      {{503, R"({"message":"down"})"},
       "The enrollment service could not be reached. Check the network and try again."},
      {{200, R"({"deviceId":")" + kDeviceId + R"("})"},
       "The enrollment service could not be reached. Check the network and try again."},
      {{200, with_member(kEnrollReply, "deviceId", "not-a-uuid")},
       "The enrollment service could not be reached. Check the network and try again."},
      {{200, with_member(kEnrollReply, "policy",
                         nlohmann::json::parse(with_member(kPolicy, "version", 3.5)))},
       "The enrollment service could not be reached. Check the network and try again."},
  };
  // No cleanup is needed between cases: a record left by one would make the next fail with the
  // already-enrolled message.
  for (const auto& c : cases) {
    peer_.answer("consume_desktop_enrollment_claim", c.answer);
    EXPECT_EQ(enroll(kClaim, "Desk"), c.message) << c.answer.body;
    EXPECT_FALSE(std::filesystem::exists(record_file()));
    EXPECT_FALSE(stored_token());
  }
  const auto requests = peer_.requests();
  ASSERT_GE(requests.size(), 2u);
  // The installation id is made anew for each attempt, not kept from a failed one.
  EXPECT_NE(nlohmann::json::parse(requests[0].body)["p_installation_id"],
            nlohmann::json::parse(requests[1].body)["p_installation_id"]);
}

TEST_F(DeviceEnrollmentTest, ATokenWithAControlCharacterIsNeverStored) {
  // The NUL case gives its length, 13 + 1 + 4 = 18, because a plain literal would end at the NUL.
  // U+0085 is the bytes C2 85 in UTF-8, so a test for bytes below 0x20 would miss it. U+00A0 lies
  // just past the C1 range, which ends at U+009F, and must be accepted.
  const struct {
    const char* what;
    std::string token;
    bool accepted;
  } cases[] = {
      {"NUL", std::string("device-secret\0tail", 18), false},
      {"line feed", "device-secret\n", false},
      {"unit separator",
       "device\x1f"
       "secret",
       false},
      {"delete",
       "device\x7f"
       "secret",
       false},
      {"next line (C1)", "device\u0085secret", false},
      {"no-break space and letters", "d\u00e9vice\u00a0secret", true},
  };
  for (const auto& c : cases) {
    peer_.answer("consume_desktop_enrollment_claim",
                 {200, with_member(kEnrollReply, "deviceToken", c.token)});
    const std::string outcome = enroll(kClaim, "Desk");
    if (c.accepted) {
      EXPECT_NE(outcome.find("\"enrolled\":true"), std::string::npos) << c.what;
      // An accepted token is stored unchanged, with its non-ASCII characters intact.
      EXPECT_EQ(stored_token(), c.token) << c.what;
    } else {
      EXPECT_EQ(outcome,
                "The enrollment service could not be reached. Check the network and try again.")
          << c.what;
      EXPECT_FALSE(stored_token()) << c.what;
      EXPECT_FALSE(std::filesystem::exists(record_file())) << c.what;
    }
    // The accepted case leaves a pairing that would block a further one. For the refused cases
    // this also shows that forgetting succeeds when nothing is stored.
    ASSERT_TRUE(store_.forget_enrollment(true));
  }
}

TEST_F(DeviceEnrollmentTest, TokenAndRecordFailuresDuringEnrollment) {
  // The token is written before the record, so a vault that refuses the write must leave no record
  // file.
  credentials_.write_failure = "locked";
  EXPECT_EQ(enroll(kClaim, "Desk"),
            "The OS credential vault could not save or read device authorization.");
  EXPECT_FALSE(std::filesystem::exists(record_file()));
  // The vault has to work again, or the next attempt would stop at the token and never reach the
  // record.
  credentials_.write_failure.reset();

  // A folder where the record goes makes the save fail: the token must go again.
  std::filesystem::create_directories(record_file() / "blocker");
  EXPECT_EQ(enroll(kClaim, "Desk"), "The local enrollment record could not be read or saved.");
  EXPECT_FALSE(stored_token());
}

TEST_F(DeviceEnrollmentTest, AReportRefreshesPolicyAndTimeWithTheStoredValues) {
  // Without a record the report ends before any call, so the peer needs no answer for it yet.
  EXPECT_EQ(report(),
            "This installation is not enrolled. Create a one-time token in Crewnest first.");
  ASSERT_NE(enroll(kClaim, "Desk").find("\"enrolled\":true"), std::string::npos);

  // An older build enrolled this PC: the report still names what was stored.
  auto record = nlohmann::ordered_json::parse(read_file(record_file()));
  // The version now differs from the running build's 0.1.2, so the checks below can tell which of
  // the two is used where.
  record["appVersion"] = "0.0.9";
  write_file(record_file(), record.dump(2));

  // The same device id in upper case must count as the same device. The cast to unsigned char is
  // there because toupper is undefined for negative values.
  std::string upper_id = kDeviceId;
  for (auto& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto new_policy = nlohmann::json::parse(with_member(kPolicy, "version", 4));
  peer_.answer("report_desktop_device_status",
               {200, nlohmann::json{{"deviceId", upper_id},
                                    {"reportedAt", "2026-02-01T09:30:00+00:00"},
                                    {"eligibleForTarget", true},
                                    {"policy", new_policy}}
                         .dump()});
  const std::string snapshot = report();
  EXPECT_NE(snapshot.find(R"("lastReportedAt":"2026-02-01T09:30:00+00:00")"), std::string::npos)
      << snapshot;
  EXPECT_NE(snapshot.find(R"("version":4)"), std::string::npos);
  EXPECT_NE(snapshot.find(R"("eligibleForTarget":true})"), std::string::npos);
  // The snapshot shows the running build's version although the record holds 0.0.9; only the
  // report sends the stored one.
  EXPECT_NE(snapshot.find(R"("appVersion":"0.1.2")"), std::string::npos);

  const auto sent = nlohmann::json::parse(peer_.requests().back().body);
  // The whole body is compared, so an additional parameter, such as the installation id, would
  // fail the test.
  EXPECT_EQ(sent,
            nlohmann::json::parse(R"({"p_app_version":"0.0.9","p_architecture":"x86_64",)"
                                  R"("p_device_token":"device-secret-abc","p_platform":"linux"})"));
  const auto stored = store_.load_record().value();
  EXPECT_EQ(stored->last_reported_at, "2026-02-01T09:30:00+00:00");
  EXPECT_EQ(stored->policy.version, 4);
  // Eligibility lives only in the snapshot that a report returns; one made from the stored record
  // has no value for it.
  EXPECT_NE(store_.enrollment_snapshot(true)->eligible_for_target.has_value(), true);
}

TEST_F(DeviceEnrollmentTest, AFailedReportLeavesTheRecordUnchanged) {
  ASSERT_NE(enroll(kClaim, "Desk").find("\"enrolled\":true"), std::string::npos);
  const std::string before = read_file(record_file());
  // The first reply is complete but names another device, so it gets past decoding and fails on
  // the id. The second has the right id but lacks eligibleForTarget, so it fails in decoding. The
  // third shows the service's own message.
  const struct {
    Answer answer;
    std::string message;
  } cases[] = {
      {{200, R"({"deviceId":"0f8fad5b-d9cb-469f-a165-70867728950e","reportedAt":"t",)"
             R"("eligibleForTarget":false,"policy":)" +
                 kPolicy + "}"},
       "The server returned a different device identity."},
      {{200, R"({"deviceId":")" + kDeviceId + R"(","reportedAt":"t","policy":)" + kPolicy + "}"},
       "The enrollment service could not be reached. Check the network and try again."},
      {{403, R"({"message":"This device was revoked."})"}, "This device was revoked."},
  };
  for (const auto& c : cases) {
    peer_.answer("report_desktop_device_status", c.answer);
    EXPECT_EQ(report(), c.message);
    // The file is compared as text, so a rewrite with only a new time or policy would show.
    EXPECT_EQ(read_file(record_file()), before);
  }
  // The record is still there but its token is gone: the report must fail on the vault, and the
  // unchanged request count shows that it did so before calling.
  ASSERT_TRUE(credentials_.remove(platform::kCredentialService, enrollment::kDeviceTokenEntry));
  const auto calls = peer_.requests().size();
  EXPECT_EQ(report(), "The OS credential vault could not save or read device authorization.");
  EXPECT_EQ(peer_.requests().size(), calls);
}

TEST_F(DeviceEnrollmentTest, AReportNeverUndoesWhatRanWhileTheServiceWasAsked) {
  // The reply itself is valid in both cases and names the device that was enrolled, so only the
  // change made to the record meanwhile can cause the refusal.
  const std::string reply = nlohmann::json{
      {"deviceId", kDeviceId},
      {"reportedAt", "2026-02-01T09:30:00Z"},
      {"eligibleForTarget", true},
      {"policy", nlohmann::json::parse(
                     kPolicy)}}.dump();
  const struct {
    const char* what;
    // Runs inside the peer's handler, after the report has loaded its record and before it gets an
    // answer.
    std::function<void()> meanwhile;
    std::string message;
  } cases[] = {
      {"forgotten", [this] { ASSERT_TRUE(store_.forget_enrollment(true)); },
       "This installation is not enrolled. Create a one-time token in Crewnest first."},
      {"forgotten and paired again",
       [this] {
         auto record = store_.load_record().value().value();
         ASSERT_TRUE(store_.forget_enrollment(true));
         // Both ids are replaced, as a new pairing would do, while the rest of the record stays
         // the same.
         record.installation_id = *support::random_uuid_v4();
         record.device_id = *support::random_uuid_v4();
         ASSERT_TRUE(store_.save_record(record));
       },
       "The server returned a different device identity."},
  };
  for (const auto& c : cases) {
    // The second case leaves a record behind, and enrolling is refused while one exists, so each
    // pass starts by forgetting.
    ASSERT_TRUE(store_.forget_enrollment(true));
    peer_.answer("consume_desktop_enrollment_claim", {200, kEnrollReply});
    ASSERT_NE(enroll(kClaim, "Desk").find("\"enrolled\":true"), std::string::npos);
    // A missing file gets a text of its own, so "still forgotten" can be compared in the same way
    // as "still the new record".
    const auto record_text = [this] {
      return std::filesystem::exists(record_file()) ? read_file(record_file()) : "<none>";
    };
    std::promise<std::string> after_meanwhile;
    // The answer goes out only after the change is made and the record's text is noted, which
    // fixes the order without any waiting or timing. The promise can be set only once, so this
    // relies on one request per report.
    peer_.respond("report_desktop_device_status", [&](const std::string&) {
      c.meanwhile();
      after_meanwhile.set_value(record_text());
      return Answer{200, reply};
    });
    EXPECT_EQ(report(), c.message) << c.what;
    // The record must read just as it did right after the change: neither brought back once
    // forgotten, nor given the reply's time and policy.
    EXPECT_EQ(record_text(), after_meanwhile.get_future().get()) << c.what;
  }
}

}  // namespace
}  // namespace tindlemarsh::hosted
