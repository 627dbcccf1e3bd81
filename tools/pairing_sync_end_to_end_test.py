#!/usr/bin/env python3
"""A PC pairs with the reference hosted service, records a day and delivers it.

Drives the command console (the program's own start-up and commands) against a real reference
service on loopback, over verified HTTPS. Needs the real credential store, so it runs inside the
test command's private keyring session.
"""
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.environ.get("TINDLEMARSH_INVOKE", os.path.join(ROOT, "build/tools/tindlemarsh-invoke"))
SERVICE = os.path.join(ROOT, "tools/reference-service/reference_service.py")
# How long a wait for the program or the service may take before the test fails.
WAIT_SECONDS = 60


def wait_for(condition, what, seconds=WAIT_SECONDS):
    """Polls condition until it holds; fails the test, naming `what`, once the deadline passes."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {seconds} s: {what}")
        time.sleep(0.05)


class PairingAndSyncTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        # A session runtime folder of its own: the program runs once per user, and other tests
        # start it at the same time.
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(dir=cls.scratch.name)
        cls.state_dir = os.path.join(cls.scratch.name, "service")
        cls.service("start")
        cls.config = json.loads(cls.service("config", "--format", "json"))

    @classmethod
    def tearDownClass(cls):
        cls.service("stop")
        cls.scratch.cleanup()

    @classmethod
    def service(cls, *arguments):
        result = subprocess.run([sys.executable, SERVICE, "--state-dir", cls.state_dir, *arguments],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"{arguments}: {result.stderr}")
        return result.stdout

    def setUp(self):
        self.data_dir = tempfile.mkdtemp(dir=self.scratch.name)

    def command_line(self):
        return [PROGRAM, "--data-dir", self.data_dir, "--service-url", self.config["baseUrl"],
                "--service-key", self.config["publishableKey"], "--trust-anchor",
                self.config["caFile"]]

    def run_commands(self, *commands):
        lines = "".join(name + (" " + json.dumps(args) if args else "") + "\n"
                        for name, args in commands)
        result = subprocess.run(self.command_line(), input=lines, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def value(self, name, args=None):
        answer = self.run_commands((name, args))[0]
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def pair(self, code=None):
        code = code or self.service("mint-code").strip()
        snapshot = self.value("enroll_desktop_device",
                              {"input": {"claimToken": code + "\n", "workerLabel": " Front desk "}})
        self.assertTrue(snapshot["enrolled"])
        return snapshot

    def record(self, kind, **members):
        event_id = str(uuid.uuid4())
        self.value("record_worker_event", {"input": {"eventId": event_id, "kind": kind, **members}})
        return event_id

    def test_pair_report_record_and_sync_a_day(self):
        code = self.service("mint-code").strip()
        snapshot = self.pair(code)
        self.assertEqual(snapshot["workerLabel"], "Front desk")
        self.assertIsNone(snapshot["lastReportedAt"])
        self.service("set-policy", "--target-version", "0.2.0", "--rollout-percentage", "100")
        report = self.value("report_desktop_device_status")
        self.assertTrue(report["eligibleForTarget"])
        self.assertEqual(report["policy"]["targetVersion"], "0.2.0")
        self.assertIsNotNone(report["lastReportedAt"])
        self.assertIsNone(self.value("get_enrollment_snapshot")["eligibleForTarget"])
        # A code pairs once, and an unknown code never: the service refuses both in its own
        # words.
        again = self.run_commands(
            ("forget_desktop_enrollment", None),
            ("enroll_desktop_device", {"input": {"claimToken": code, "workerLabel": "Desk"}}),
            ("enroll_desktop_device", {"input": {"claimToken": "a" * 64, "workerLabel": "Desk"}}))
        self.assertEqual(again[1], {"ok": False, "error": "This pairing code has already been "
                                    "used. Create a new one-time token in Crewnest."})
        self.assertEqual(again[2], {"ok": False, "error": "This pairing code is not valid. "
                                    "Create a new one-time token in Crewnest."})
        self.pair()

        ids = [self.record("start_work", workContext="Dock 4"),
               self.record("worker_note", note="Pallet labels checked"),
               self.record("start_break"),
               self.record("end_break"),
               self.record("stop_work")]
        self.service("script-receipt", ids[1], "review_required", "--review-reason", "late_entry")
        self.service("script-receipt", ids[2], "rejected", "--reason-code", "outside_shift")
        synced = self.value("sync_worker_events")
        by_id = {event["eventId"]: event for event in synced["events"]}
        self.assertEqual(synced["queueCounts"]["synced"], 4)
        self.assertEqual(synced["queueCounts"]["rejected"], 1)
        self.assertEqual(by_id[ids[1]]["serverStatus"], "review_required")
        self.assertEqual(by_id[ids[1]]["serverReviewReasonCodes"], ["late_entry"])
        self.assertEqual(by_id[ids[2]]["lifecycle"], "rejected")
        self.assertEqual(by_id[ids[2]]["lastError"], "The server rejected this event: outside_shift.")
        for event_id in (ids[0], ids[3], ids[4]):
            self.assertEqual(by_id[event_id]["lifecycle"], "synced")
            self.assertEqual(by_id[event_id]["serverStatus"], "received")
            uuid.UUID(by_id[event_id]["serverEventId"])

    def test_a_delivery_cut_off_by_a_killed_program_is_delivered_again(self):
        self.pair()
        ids = [self.record("start_work", workContext="Yard"), self.record("stop_work")]
        # The service holds the call long enough for the kill to land first; a later answer
        # would show in the snapshot below as synced events.
        self.service("script-call", "sync_desktop_work_events", "--stall", "8", "--then-answer")
        process = subprocess.Popen(self.command_line(), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        process.stdin.write("sync_worker_events\n")
        process.stdin.flush()
        database = os.path.join(self.data_dir, "explicit-worker-events-v1.sqlite3")

        def syncing():
            with sqlite3.connect(database) as db:
                return db.execute("select count(*) from queued_events "
                                  "where lifecycle = 'syncing'").fetchone()[0]

        wait_for(lambda: syncing() == 2, "the program claims both events for the sync")
        # The service takes its scripted stall once it has read the whole batch.
        wait_for(lambda: json.loads(self.service("scripted-calls")) == [],
                 "the service receives the batch")
        process.send_signal(signal.SIGKILL)
        process.wait()
        process.stdin.close()

        def received():
            return sorted(e["eventId"] for e in json.loads(self.service("events"))
                          if e["eventId"] in ids)

        # The service stores the batch the program never heard back about once its stall ends.
        wait_for(lambda: received() == sorted(ids), "the service stores the cut-off batch")

        snapshot = self.value("get_runtime_snapshot")
        for event in snapshot["events"]:
            self.assertEqual(event["lifecycle"], "queued")
            self.assertEqual(event["recoveryCount"], 1)
            self.assertEqual(event["attemptCount"], 1)
        # Sent again, the batch is answered as duplicates naming what the service stored first.
        stored = {e["eventId"]: e["serverEventId"] for e in json.loads(self.service("events"))}
        redelivered = self.value("sync_worker_events")
        for event in redelivered["events"]:
            self.assertEqual(event["lifecycle"], "synced")
            self.assertEqual(event["attemptCount"], 2)
            self.assertEqual(event["serverEventId"], stored[event["eventId"]])
        self.assertEqual(received(), sorted(ids))


if __name__ == "__main__":
    unittest.main()
