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

    def pair(self):
        code = self.service("mint-code").strip()
        snapshot = self.value("enroll_desktop_device",
                              {"input": {"claimToken": code + "\n", "workerLabel": " Front desk "}})
        self.assertTrue(snapshot["enrolled"])
        return snapshot

    def record(self, kind, **members):
        event_id = str(uuid.uuid4())
        self.value("record_worker_event", {"input": {"eventId": event_id, "kind": kind, **members}})
        return event_id

    def test_pair_report_record_and_sync_a_day(self):
        snapshot = self.pair()
        self.assertEqual(snapshot["workerLabel"], "Front desk")
        self.assertIsNone(snapshot["lastReportedAt"])
        self.service("set-policy", "--target-version", "0.2.0", "--rollout-percentage", "100")
        report = self.value("report_desktop_device_status")
        self.assertTrue(report["eligibleForTarget"])
        self.assertEqual(report["policy"]["targetVersion"], "0.2.0")
        self.assertIsNotNone(report["lastReportedAt"])
        self.assertIsNone(self.value("get_enrollment_snapshot")["eligibleForTarget"])
        # The same code cannot pair twice: the service refuses it with its own words.
        again = self.run_commands(("forget_desktop_enrollment", None), (
            "enroll_desktop_device", {"input": {"claimToken": "a" * 64, "workerLabel": "Desk"}}))
        self.assertFalse(again[1]["ok"])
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
        self.service("script-call", "sync_desktop_work_events", "--stall", "4", "--then-answer")
        process = subprocess.Popen(self.command_line(), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        process.stdin.write("sync_worker_events\n")
        process.stdin.flush()
        database = os.path.join(self.data_dir, "explicit-worker-events-v1.sqlite3")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with sqlite3.connect(database) as db:
                if db.execute("select count(*) from queued_events "
                              "where lifecycle = 'syncing'").fetchone()[0] == 2:
                    break
            time.sleep(0.05)
        time.sleep(0.5)
        process.send_signal(signal.SIGKILL)
        process.wait()
        process.stdin.close()
        # Let the service finish receiving the batch the program never heard back about.
        time.sleep(4)

        snapshot = self.value("get_runtime_snapshot")
        for event in snapshot["events"]:
            self.assertEqual(event["lifecycle"], "queued")
            self.assertEqual(event["recoveryCount"], 1)
            self.assertEqual(event["attemptCount"], 1)
        redelivered = self.value("sync_worker_events")
        for event in redelivered["events"]:
            self.assertEqual(event["lifecycle"], "synced")
            self.assertEqual(event["attemptCount"], 2)
        received = json.loads(self.service("events"))
        self.assertEqual(sorted(e["eventId"] for e in received if e["eventId"] in ids), sorted(ids))


if __name__ == "__main__":
    unittest.main()
