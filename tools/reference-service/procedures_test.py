"""Contract tests: a real server over HTTPS, verified against the generated CA."""

import hashlib
import http.client
import os
import re
import shutil
import socket
import ssl
import unittest
import uuid

from refservice import admin
from refservice.state import StateFolder
from service_fixture import RunningService, work_event, wire_json

UUID_FORM = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
RFC3339_UTC = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")
POLICY_MEMBERS = ["releaseChannel", "rolloutPercentage", "automaticUpdatesEnabled", "targetVersion",
                  "minimumVersion", "enforcementAfter", "version", "updatedAt"]
RECEIPT_MEMBERS = ["eventId", "sequence", "status", "serverEventId", "receivedAt", "ingestStatus",
                   "reviewReasonCodes", "reasonCode"]


class ServiceTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RunningService()
        cls.addClassCleanup(cls.service.close)

    def tearDown(self):
        admin.clear_scripts(self.service.state)

    def assertRefused(self, result, status):
        self.assertEqual(result[0], status, result)
        self.assertIsInstance(result[1], dict, result)
        self.assertIsInstance(result[1].get("message"), str, result)
        self.assertTrue(result[1]["message"], result)

    def assertPolicy(self, policy):
        self.assertEqual(list(policy), POLICY_MEMBERS)
        self.assertIsInstance(policy["releaseChannel"], str)
        self.assertIs(type(policy["rolloutPercentage"]), int)
        self.assertIs(type(policy["automaticUpdatesEnabled"]), bool)
        self.assertIs(type(policy["version"]), int)


class TransportTest(ServiceTestCase):
    def handshake(self, context, server_hostname):
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=5) as raw:
            with context.wrap_socket(raw, server_hostname=server_hostname) as tls:
                return tls.getpeercert()

    def test_certificate_verifies_only_against_the_generated_authority(self):
        for name in ("127.0.0.1", "localhost"):
            with self.subTest(name=name):
                certificate = self.handshake(self.service.tls, name)
                self.assertEqual(set(certificate["subjectAltName"]), {("IP Address", "127.0.0.1"), ("DNS", "localhost")})
        with self.subTest("name outside the certificate"):
            with self.assertRaises(ssl.SSLCertVerificationError):
                self.handshake(self.service.tls, "tindlemarsh.example")
        with self.subTest("system trust store alone"):
            with self.assertRaises(ssl.SSLCertVerificationError):
                self.handshake(ssl.create_default_context(), "127.0.0.1")

    def test_publishable_key_must_be_in_both_headers(self):
        key = self.service.key
        other_key = key[:-1] + ("y" if key.endswith("x") else "x")
        params = self.service.enroll_params()
        cases = {
            "no headers": {},
            "apikey only": {"apikey": key},
            "bearer only": {"Authorization": f"Bearer {key}"},
            "wrong apikey": {"apikey": other_key, "Authorization": f"Bearer {key}"},
            "wrong bearer": {"apikey": key, "Authorization": f"Bearer {other_key}"},
            "bearer word missing": {"apikey": key, "Authorization": key},
            "bearer lower case": {"apikey": key, "Authorization": f"bearer {key}"},
            "device token as bearer": {"apikey": key, "Authorization": "Bearer tmdev_abc"},
        }
        for name, headers in cases.items():
            with self.subTest(name):
                headers = dict(headers, **{"Content-Type": "application/json"})
                self.assertRefused(self.service.call("consume_desktop_enrollment_claim", params, headers), 401)
        # None of the refused calls used up the claim.
        self.assertEqual(self.service.call("consume_desktop_enrollment_claim", params)[0], 200)

    def test_publishable_key_is_random_per_state_folder(self):
        self.assertRegex(self.service.key, r"^[A-Za-z0-9_]{46}$")
        other = StateFolder(self.service.state.path + "-other")
        self.addCleanup(shutil.rmtree, other.path, True)
        self.assertNotEqual(other.initialise().publishable_key, self.service.key)
        with open(other.ca_file, "rb") as mine, open(self.service.state.ca_file, "rb") as theirs:
            self.assertNotEqual(mine.read(), theirs.read())
        self.assertEqual(StateFolder(self.service.state.path).initialise().publishable_key, self.service.key)

    def test_requests_not_in_the_wire_form_are_refused(self):
        path = "/rest/v1/rpc/consume_desktop_enrollment_claim"
        params = self.service.enroll_params()
        compact = wire_json(params)
        headers = self.service.key_headers()
        cases = [
            ("unknown procedure", "/rest/v1/rpc/delete_everything", compact, headers, "POST", 404),
            ("procedure outside the rpc path", "/consume_desktop_enrollment_claim", compact, headers, "POST", 404),
            ("GET", path, "", headers, "GET", 405),
            ("plain text content type", path, compact, dict(headers, **{"Content-Type": "text/plain"}), "POST", 415),
            ("not JSON", path, "p_claim_token=abc", headers, "POST", 400),
            ("white space", path, compact.replace(",", ", "), headers, "POST", 400),
            ("trailing newline", path, compact + "\n", headers, "POST", 400),
            ("members out of order", path, '{"p_worker_label":"ab","p_app_version":"1"}', headers, "POST", 400),
            ("array body", path, "[]", headers, "POST", 400),
            ("NaN", path, compact.replace('"0.1.2"', "NaN"), headers, "POST", 400),
        ]
        for name, target, body, request_headers, method, status in cases:
            with self.subTest(name):
                self.assertRefused(self.service.post(target, body, request_headers, method=method), status)
        self.assertEqual(self.service.call("consume_desktop_enrollment_claim", params)[0], 200)

    def test_connection_is_kept_alive_across_calls(self):
        connection = http.client.HTTPSConnection("127.0.0.1", self.service.port, context=self.service.tls)
        self.addCleanup(connection.close)
        for _ in range(3):
            connection.request("POST", "/rest/v1/rpc/report_desktop_device_status",
                               body=b"{}", headers=self.service.key_headers())
            response = connection.getresponse()
            response.read()
            self.assertEqual(response.status, 400)


class ReleaseChannelTest(ServiceTestCase):
    def fetch(self, path):
        connection = http.client.HTTPSConnection("127.0.0.1", self.service.port, context=self.service.tls,
                                                 timeout=5)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            connection.close()

    def publish(self, name, content):
        os.makedirs(self.service.state.release_dir, exist_ok=True)
        path = os.path.join(self.service.state.release_dir, name)
        with open(path, "wb") as handle:
            handle.write(content)
        self.addCleanup(os.remove, path)

    def test_serves_the_published_manifest_and_release_files(self):
        self.assertEqual(self.fetch("/desktop/stable-latest.json")[::2], (204, b""))
        manifest = b'{"version":"9.9.9"}'
        release = bytes(range(256)) * 64
        self.publish("stable-latest.json", manifest)
        self.publish("tindlemarsh-desktop-9.9.9-linux-x86_64", release)
        self.assertEqual(self.fetch("/desktop/stable-latest.json"), (200, "application/json", manifest))
        self.assertEqual(self.fetch("/desktop/tindlemarsh-desktop-9.9.9-linux-x86_64"),
                         (200, "application/octet-stream", release))

    def test_only_plain_names_inside_the_release_folder_are_served(self):
        self.publish("stable-latest.json", b"{}")
        with open(os.path.join(self.service.state.path, "outside.txt"), "wb") as handle:
            handle.write(b"not a release")
        for path in ["/desktop/missing-release", "/desktop/../outside.txt", "/desktop/..%2Foutside.txt",
                     "/desktop/%2E%2E/outside.txt", "/desktop/.hidden", "/desktop/", "/desktop//stable-latest.json",
                     "/desktop/stable-latest.json?x=1"]:
            with self.subTest(path):
                status, _, body = self.fetch(path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"not a release", body)
        self.assertEqual(self.fetch("/releases/stable-latest.json")[0], 405)


class EnrollmentTest(ServiceTestCase):
    def test_claim_is_exchanged_for_a_device_identity(self):
        state = self.service.state
        membership = str(uuid.uuid4())
        status, reply = self.service.call("consume_desktop_enrollment_claim", self.service.enroll_params(
            admin.mint_claim(state, "Harbor Foods", membership)))
        self.assertEqual(status, 200, reply)
        self.assertEqual(list(reply), ["deviceId", "deviceToken", "organizationId", "membershipId", "policy"])
        for member in ("deviceId", "organizationId", "membershipId"):
            self.assertRegex(reply[member], UUID_FORM)
        self.assertEqual(reply["membershipId"], membership)
        self.assertIsInstance(reply["deviceToken"], str)
        self.assertPolicy(reply["policy"])

        same_organization = self.service.enroll("Harbor Foods")
        other_organization = self.service.enroll("Lakeside Clinic")
        self.assertEqual(same_organization["organizationId"], reply["organizationId"])
        self.assertNotEqual(other_organization["organizationId"], reply["organizationId"])
        self.assertEqual(len({reply["deviceId"], same_organization["deviceId"], other_organization["deviceId"]}), 3)
        self.assertNotEqual(same_organization["deviceToken"], reply["deviceToken"])

        [device] = [d for d in admin.list_devices(state) if d["deviceId"] == reply["deviceId"]]
        self.assertEqual((device["workerLabel"], device["platform"], device["appVersion"]),
                         ("Front desk PC", "linux", "0.1.2"))

    def test_claim_is_one_time(self):
        params = self.service.enroll_params()
        self.assertEqual(self.service.call("consume_desktop_enrollment_claim", params)[0], 200)
        again = dict(params, p_installation_id=str(uuid.uuid4()))
        self.assertRefused(self.service.call("consume_desktop_enrollment_claim", again), 409)
        self.assertRefused(self.service.call("consume_desktop_enrollment_claim",
                                             self.service.enroll_params(claim_token="ab" * 32)), 400)
        self.assertNotEqual(admin.mint_claim(self.service.state), admin.mint_claim(self.service.state))

    def test_malformed_parameters_are_refused_without_using_the_claim(self):
        claim = admin.mint_claim(self.service.state)
        valid = self.service.enroll_params(claim)
        missing = dict(valid)
        del missing["p_platform"]
        cases = {
            "missing parameter": missing,
            "unexpected parameter": dict(valid, p_device_token="x"),
            "upper-case claim": dict(valid, p_claim_token=claim.upper()),
            "63-character claim": dict(valid, p_claim_token=claim[:63]),
            "65-character claim": dict(valid, p_claim_token=claim + "a"),
            "one-character label": dict(valid, p_worker_label="A"),
            "81-character label": dict(valid, p_worker_label="é" * 81),
            "untrimmed label": dict(valid, p_worker_label=" Front desk "),
            "upper-case installation id": dict(valid, p_installation_id=valid["p_installation_id"].upper()),
            "installation id not version 4": dict(valid, p_installation_id=str(uuid.uuid1())),
            "numeric platform": dict(valid, p_platform=1),
            "empty app version": dict(valid, p_app_version=""),
            "null architecture": dict(valid, p_architecture=None),
        }
        for name, params in cases.items():
            with self.subTest(name):
                result = self.service.call("consume_desktop_enrollment_claim", params)
                self.assertRefused(result, 400)
                self.assertTrue(result[1]["message"].startswith("Invalid request: "), result)
        edge_label = dict(valid, p_worker_label="Ærø" + "é" * 77)
        self.assertEqual(self.service.call("consume_desktop_enrollment_claim", edge_label)[0], 200)

    def test_tokens_are_stored_only_as_hashes(self):
        claim = admin.mint_claim(self.service.state)
        reply = self.service.enroll()
        status, _ = self.service.call("consume_desktop_enrollment_claim", self.service.enroll_params(claim))
        self.assertEqual(status, 200)
        stored = b""
        for suffix in ("", "-wal"):
            try:
                with open(self.service.state.database_path + suffix, "rb") as handle:
                    stored += handle.read()
            except FileNotFoundError:
                pass
        for secret in (reply["deviceToken"], claim):
            self.assertNotIn(secret.encode(), stored)
            self.assertIn(hashlib.sha256(secret.encode()).hexdigest().encode(), stored)


class ReportTest(ServiceTestCase):
    def test_report_carries_the_current_policy_and_eligibility(self):
        state = self.service.state
        device = self.service.enroll("Report Org")
        version = device["policy"]["version"]

        def report():
            status, reply = self.service.report(device["deviceToken"])
            self.assertEqual(status, 200, reply)
            self.assertEqual(list(reply), ["deviceId", "reportedAt", "eligibleForTarget", "policy"])
            self.assertEqual(reply["deviceId"], device["deviceId"])
            self.assertRegex(reply["reportedAt"], RFC3339_UTC)
            self.assertPolicy(reply["policy"])
            return reply

        self.assertFalse(report()["eligibleForTarget"])  # no target version yet
        admin.set_policy(state, "Report Org", target_version="0.2.0", minimum_version="0.1.0",
                            enforcement_after="2025-03-01T00:00:00Z", rollout_percentage=100,
                            automatic_updates_enabled=True, release_channel="beta")
        reply = report()
        self.assertTrue(reply["eligibleForTarget"])
        self.assertEqual(reply["policy"], dict(
            reply["policy"], releaseChannel="beta", rolloutPercentage=100, automaticUpdatesEnabled=True,
            targetVersion="0.2.0", minimumVersion="0.1.0", enforcementAfter="2025-03-01T00:00:00Z",
            version=version + 1))
        self.assertRegex(reply["policy"]["updatedAt"], RFC3339_UTC)

        eligibility_cases = [
            # (rollout percentage, forced eligibility, expected)
            (0, "rollout", False),
            (0, "eligible", True),
            (100, "ineligible", False),
            (100, "rollout", True),
        ]
        for percentage, forced, expected in eligibility_cases:
            with self.subTest(percentage=percentage, forced=forced):
                admin.set_policy(state, "Report Org", rollout_percentage=percentage)
                admin.set_eligibility(state, device["deviceId"], forced)
                self.assertIs(report()["eligibleForTarget"], expected)

        before = report()["policy"]
        self.assertEqual(admin.set_policy(state, "Report Org"), before)  # nothing to change, same version
        cleared = admin.set_policy(state, "Report Org", target_version="", minimum_version="")
        self.assertEqual((cleared["targetVersion"], cleared["minimumVersion"], cleared["version"]),
                         (None, None, before["version"] + 1))
        self.assertEqual(report()["policy"], cleared)
        self.assertFalse(report()["eligibleForTarget"])

    def test_rollout_picks_a_stable_growing_group(self):
        state = self.service.state
        tokens = {d["deviceId"]: d["deviceToken"] for d in (self.service.enroll("Rollout Org") for _ in range(16))}
        admin.set_policy(state, "Rollout Org", target_version="0.3.0")

        def eligible_group():
            return {device for device, token in tokens.items() if self.service.report(token)[1]["eligibleForTarget"]}

        groups = {}
        for percentage in (0, 50, 100):
            admin.set_policy(state, "Rollout Org", rollout_percentage=percentage)
            groups[percentage] = eligible_group()
        self.assertEqual(groups[0], set())
        self.assertEqual(groups[100], set(tokens))
        admin.set_policy(state, "Rollout Org", rollout_percentage=50)
        self.assertEqual(eligible_group(), groups[50])

    def test_report_records_what_the_device_says(self):
        device = self.service.enroll()
        status, _ = self.service.call("report_desktop_device_status", {
            "p_app_version": "0.1.3", "p_architecture": "x86_64",
            "p_device_token": device["deviceToken"], "p_platform": "windows"})
        self.assertEqual(status, 200)
        [listed] = [d for d in admin.list_devices(self.service.state) if d["deviceId"] == device["deviceId"]]
        self.assertEqual((listed["reportedAppVersion"], listed["reportedPlatform"], listed["appVersion"]),
                         ("0.1.3", "windows", "0.1.2"))
        self.assertIsNotNone(listed["lastReportedAt"])


class DeviceTokenTest(ServiceTestCase):
    def test_unknown_and_revoked_device_tokens_are_refused(self):
        revoked = self.service.enroll()
        admin.revoke_device(self.service.state, revoked["deviceId"])
        cases = [("unknown token", "tmdev_not-a-token", 401), ("revoked device", revoked["deviceToken"], 403)]
        for name, token, status in cases:
            with self.subTest(name, procedure="report"):
                self.assertRefused(self.service.report(token), status)
            with self.subTest(name, procedure="sync"):
                self.assertRefused(self.service.sync(token, [work_event(1)]), status)
        self.assertEqual(admin.list_events(self.service.state, revoked["deviceId"]), [])


class SyncTest(ServiceTestCase):
    def test_every_event_gets_a_receipt_and_a_repeat_is_a_duplicate(self):
        device = self.service.enroll()
        events = [work_event(1), work_event(2, "start_break"), work_event(3, "worker_note", note="Forklift check")]
        status, reply = self.service.sync(device["deviceToken"], events)
        self.assertEqual(status, 200, reply)
        self.assertEqual(list(reply), ["deviceId", "organizationId", "syncedAt", "receipts"])
        self.assertEqual((reply["deviceId"], reply["organizationId"]), (device["deviceId"], device["organizationId"]))
        self.assertRegex(reply["syncedAt"], RFC3339_UTC)
        self.assertEqual([(r["eventId"], r["sequence"]) for r in reply["receipts"]],
                         [(e["eventId"], e["sequence"]) for e in events])
        for receipt in reply["receipts"]:
            self.assertEqual(list(receipt), RECEIPT_MEMBERS)
            self.assertEqual((receipt["status"], receipt["ingestStatus"], receipt["reviewReasonCodes"],
                              receipt["reasonCode"], receipt["receivedAt"]),
                             ("received", "received", [], None, reply["syncedAt"]))
            self.assertRegex(receipt["serverEventId"], UUID_FORM)
        stored = admin.list_events(self.service.state, device["deviceId"])
        self.assertEqual([(e["kind"], e["workContext"], e["note"]) for e in stored],
                         [("start_work", "Receiving dock", None), ("start_break", None, None),
                          ("worker_note", None, "Forklift check")])

        # Delivered again after a lost answer, plus one new event.
        late = work_event(4, "end_break")
        status, again = self.service.sync(device["deviceToken"], events + [late])
        self.assertEqual(status, 200, again)
        self.assertEqual([r["status"] for r in again["receipts"]], ["duplicate"] * 3 + ["received"])
        for first, repeat in zip(reply["receipts"], again["receipts"]):
            self.assertEqual(repeat, dict(first, status="duplicate"))

        # Same id from another device is that device's own event.
        other = self.service.enroll()
        self.assertEqual(self.service.sync(other["deviceToken"], events[:1])[1]["receipts"][0]["status"], "received")

        # Same id, different content: an idempotency conflict that keeps the original.
        changed = dict(events[0], workContext="Loading bay")
        [receipt] = self.service.sync(device["deviceToken"], [changed])[1]["receipts"]
        self.assertEqual((receipt["status"], receipt["serverEventId"]), ("conflict", reply["receipts"][0]["serverEventId"]))
        self.assertEqual(admin.list_events(self.service.state, device["deviceId"])[0]["workContext"], "Receiving dock")

    def test_scripted_receipts(self):
        state = self.service.state
        device = self.service.enroll()
        events = [work_event(sequence) for sequence in range(1, 5)]
        admin.script_receipt(state, events[0]["eventId"], "review_required",
                                review_reason_codes=["overlapping_shift", "late_entry"])
        admin.script_receipt(state, events[1]["eventId"], "rejected", reason_code="outside_schedule")
        admin.script_receipt(state, events[2]["eventId"], "rejected")
        admin.script_receipt(state, events[3]["eventId"], "conflict")
        status, reply = self.service.sync(device["deviceToken"], events)
        self.assertEqual(status, 200, reply)
        review, rejected, rejected_plain, conflict = reply["receipts"]
        self.assertEqual((review["status"], review["ingestStatus"], review["reviewReasonCodes"]),
                         ("review_required", "review_required", ["overlapping_shift", "late_entry"]))
        self.assertRegex(review["serverEventId"], UUID_FORM)
        self.assertEqual((rejected["status"], rejected["reasonCode"], rejected["serverEventId"]),
                         ("rejected", "outside_schedule", None))
        self.assertEqual((rejected_plain["status"], rejected_plain["reasonCode"]), ("rejected", None))
        self.assertEqual(conflict["status"], "conflict")

        # The review event was ingested; rejected and conflicting ones were not.
        status, again = self.service.sync(device["deviceToken"], events)
        self.assertEqual([r["status"] for r in again["receipts"]], ["duplicate", "rejected", "rejected", "conflict"])
        self.assertEqual((again["receipts"][0]["ingestStatus"], again["receipts"][0]["reviewReasonCodes"]),
                         ("review_required", ["overlapping_shift", "late_entry"]))
        admin.clear_scripts(state)
        self.assertEqual([r["status"] for r in self.service.sync(device["deviceToken"], events)[1]["receipts"]],
                         ["duplicate", "received", "received", "received"])

    def test_scripted_batch_faults_break_only_the_next_batch(self):
        device = self.service.enroll()
        cases = {
            "missing-receipt": lambda r, e: self.assertEqual(len(r["receipts"]), len(e) - 1),
            "extra-receipt": lambda r, e: self.assertEqual(len(r["receipts"]), len(e) + 1),
            "foreign-organization": lambda r, e: self.assertNotIn(
                r["organizationId"], (device["organizationId"], None)),
            "foreign-device": lambda r, e: self.assertNotEqual(r["deviceId"], device["deviceId"]),
            "unknown-event": lambda r, e: self.assertNotIn(r["receipts"][0]["eventId"], [x["eventId"] for x in e]),
            "wrong-sequence": lambda r, e: self.assertNotEqual(r["receipts"][0]["sequence"], e[0]["sequence"]),
            "repeated-receipt": lambda r, e: self.assertEqual(
                [x["eventId"] for x in r["receipts"]], [e[0]["eventId"], e[0]["eventId"]]),
            "unknown-status": lambda r, e: self.assertNotIn(
                r["receipts"][0]["status"], ("received", "duplicate", "review_required", "rejected", "conflict")),
            "null-review-codes": lambda r, e: self.assertIsNone(r["receipts"][0]["reviewReasonCodes"]),
            "omit-optional": lambda r, e: self.assertEqual(
                [list(x) for x in r["receipts"]], [["eventId", "sequence", "status"]] * 2),
        }
        sequence = 0
        for fault, check in cases.items():
            with self.subTest(fault):
                events = [work_event(sequence + 1), work_event(sequence + 2)]
                sequence += 2
                admin.script_batch(self.service.state, [fault])
                status, reply = self.service.sync(device["deviceToken"], events)
                self.assertEqual(status, 200, reply)
                check(reply, events)
                # One batch only; the events were ingested all the same.
                status, again = self.service.sync(device["deviceToken"], events)
                self.assertEqual((again["deviceId"], again["organizationId"]),
                                 (device["deviceId"], device["organizationId"]))
                self.assertEqual([r["status"] for r in again["receipts"]], ["duplicate", "duplicate"])

    def test_scripted_call_answers(self):
        state = self.service.state
        device = self.service.enroll()
        admin.script_call(state, "sync_desktop_work_events", 503, '{"message":"Maintenance window."}')
        admin.script_call(state, "sync_desktop_work_events", 409, "")
        admin.script_call(state, "sync_desktop_work_events", 200, "this is not JSON")
        admin.script_call(state, "report_desktop_device_status", 400, '{"message":"Update your PC clock."}')
        event = work_event(1)
        self.assertEqual(self.service.sync(device["deviceToken"], [event]), (503, {"message": "Maintenance window."}))
        self.assertEqual(self.service.sync(device["deviceToken"], [event]), (409, ""))
        self.assertEqual(self.service.sync(device["deviceToken"], [event]), (200, "this is not JSON"))
        self.assertEqual(self.service.report(device["deviceToken"]), (400, {"message": "Update your PC clock."}))
        # Queued answers are used up in order; a scripted answer stores nothing.
        [receipt] = self.service.sync(device["deviceToken"], [event])[1]["receipts"]
        self.assertEqual(receipt["status"], "received")
        self.assertEqual(self.service.report(device["deviceToken"])[0], 200)

    def test_scripted_stalls(self):
        state = self.service.state
        device = self.service.enroll()
        admin.script_call(state, "sync_desktop_work_events", stall_seconds=2)
        params = {"p_device_token": device["deviceToken"], "p_events": [work_event(1)]}
        with self.assertRaises(TimeoutError):  # the client gives up first: nothing came back
            self.service.call("sync_desktop_work_events", params, timeout=0.5)
        admin.script_call(state, "report_desktop_device_status", stall_seconds=0.1)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.service.report(device["deviceToken"])
        admin.script_call(state, "report_desktop_device_status", stall_seconds=0.1, then_answer=True)
        self.assertEqual(self.service.report(device["deviceToken"])[0], 200)

    def test_malformed_batches_are_refused_and_store_nothing(self):
        device = self.service.enroll()
        events = [work_event(1), work_event(2, "stop_work")]

        def with_first(**changes):
            return [dict(events[0], **changes), events[1]]

        missing_member = dict(events[0])
        del missing_member["note"]
        cases = {
            "no events": [],
            "101 events": [work_event(n) for n in range(1, 102)],
            "member left out": [missing_member, events[1]],
            "unexpected member": with_first(deviceId=device["deviceId"]),
            "upper-case event id": with_first(eventId=events[0]["eventId"].upper()),
            "nil event id": with_first(eventId="00000000-0000-0000-0000-000000000000"),
            "unknown kind": with_first(kind="screenshot"),
            "fractional sequence": with_first(sequence=1.5),
            "boolean sequence": with_first(sequence=True),
            "sequence beyond 64 bits": with_first(sequence=2**63),
            "descending sequence": [events[1], events[0]],
            "repeated event": [events[0], dict(events[0], sequence=2)],
            "other source class": with_first(sourceClass="automatic_capture"),
            "other schema version": with_first(rawReferenceSchemaVersion=2),
            "occurredAt not a time": with_first(occurredAt="yesterday"),
            "numeric note": with_first(note=5),
            "events not an array": {"0": events[0]},
        }
        for name, batch in cases.items():
            with self.subTest(name):
                result = self.service.sync(device["deviceToken"], batch)
                self.assertRefused(result, 400)
                self.assertTrue(result[1]["message"].startswith("Invalid request: "), result)
        self.assertRefused(self.service.call("sync_desktop_work_events", {"p_events": events}), 400)
        self.assertEqual([r["status"] for r in self.service.sync(device["deviceToken"], events)[1]["receipts"]],
                         ["received", "received"])


if __name__ == "__main__":
    unittest.main()
