#!/usr/bin/env python3
"""The Windows build under Wine pairs with the reference service, records a day and syncs it.

tindlemarsh-invoke.exe runs with no data folder given, so it uses its own (under LocalAppData),
and the real Credential Manager of a throwaway Wine prefix. The service's authority is trusted
through that prefix's root store (scripts/test-windows.sh adds it), and the program connects by
name: Wine matches certificates against DNS names only.
"""
import base64
import json
import os
import subprocess
import sys
import unittest
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE = "/usr/lib/wine/wine64"
PROGRAM = os.environ.get("TINDLEMARSH_INVOKE", "")
PROBE = os.environ.get("TINDLEMARSH_CREDENTIAL_PROBE", "")
SERVICE = os.path.join(ROOT, "tools/reference-service/reference_service.py")
STATE = os.environ.get("TINDLEMARSH_REFERENCE_STATE", "")
APPLICATION_ID = "com.orvanthide.tindlemarsh.desktop"


def wine_environment():
    return dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


class WindowsEndToEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (PROGRAM and PROBE and STATE and os.environ.get("WINEPREFIX")):
            raise AssertionError("run through scripts/test-windows.sh, which prepares the prefix")
        cls.service("start")
        config = json.loads(cls.service("config", "--format", "json"))
        cls.url = config["baseUrl"].replace("://127.0.0.1:", "://localhost:")
        cls.key = config["publishableKey"]
        user = subprocess.run([WINE, "cmd", "/c", "echo %USERNAME%"], capture_output=True,
                              text=True, env=wine_environment(), timeout=60).stdout.strip()
        cls.data_dir = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", user, "AppData",
                                    "Local", APPLICATION_ID)

    @classmethod
    def tearDownClass(cls):
        cls.service("stop")

    @classmethod
    def service(cls, *arguments):
        result = subprocess.run([sys.executable, SERVICE, "--state-dir", STATE, *arguments],
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"{arguments}: {result.stderr}")
        return result.stdout

    def run_commands(self, *commands):
        lines = "".join(name + (" " + json.dumps(args) if args else "") + "\n"
                        for name, args in commands)
        result = subprocess.run([WINE, PROGRAM, "--service-url", self.url, "--service-key",
                                 self.key], input=lines, capture_output=True, text=True,
                                env=wine_environment(), timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        answers = [json.loads(line) for line in result.stdout.splitlines()]
        for answer in answers:
            self.assertTrue(answer["ok"], answer)
        return [answer["value"] for answer in answers]

    def credential(self, entry):
        result = subprocess.run([WINE, PROBE, APPLICATION_ID, entry], capture_output=True,
                                env=wine_environment(), timeout=60)
        self.assertEqual(result.returncode, 0, f"no {entry} in Credential Manager")
        return result.stdout

    def test_pair_record_sync_and_read_back_in_a_second_start(self):
        code = self.service("mint-code").strip()
        ids = [str(uuid.uuid4()) for _ in range(3)]
        first = self.run_commands(
            ("enroll_desktop_device", {"input": {"claimToken": code, "workerLabel": "Desk 7"}}),
            ("record_worker_event", {"input": {"eventId": ids[0], "kind": "start_work",
                                               "workContext": "Dock 4"}}),
            ("record_worker_event", {"input": {"eventId": ids[1], "kind": "worker_note",
                                               "note": "Pallet labels checked"}}),
            ("record_worker_event", {"input": {"eventId": ids[2], "kind": "stop_work"}}),
            ("sync_worker_events", None))
        self.assertTrue(first[0]["enrolled"])
        self.assertEqual(first[0]["platform"], "windows")
        self.assertEqual(first[4]["queueCounts"]["synced"], 3)
        received = json.loads(self.service("events"))
        self.assertEqual(sorted(e["eventId"] for e in received if e["eventId"] in ids),
                         sorted(ids))

        enrollment, runtime = self.run_commands(("get_enrollment_snapshot", None),
                                                ("get_runtime_snapshot", None))
        self.assertTrue(enrollment["enrolled"])
        self.assertEqual(enrollment["workerLabel"], "Desk 7")
        self.assertEqual(runtime["platform"], "windows")
        by_id = {event["eventId"]: event for event in runtime["events"]}
        self.assertEqual(sorted(by_id), sorted(ids))
        for event_id in ids:
            self.assertEqual(by_id[event_id]["lifecycle"], "synced")
        self.assertEqual(by_id[ids[1]]["note"], "Pallet labels checked")

        # The secrets are in Credential Manager and in no file of the data folder.
        self.assertTrue(os.path.isfile(os.path.join(self.data_dir,
                                                    "explicit-worker-events-v1.sqlite3")))
        token = self.credential("device-enrollment-token-v1")
        queue_key = self.credential("local-queue-key-v1")
        # The key is stored as base64 text: neither that text nor its 32 bytes may be in a file.
        secrets = [token, queue_key, base64.b64decode(queue_key, validate=True)]
        for secret in secrets:
            self.assertGreaterEqual(len(secret), 32)
        for folder, _, files in os.walk(self.data_dir):
            for name in files:
                with open(os.path.join(folder, name), "rb") as stored:
                    content = stored.read()
                for secret in secrets:
                    self.assertNotIn(secret, content, name)


if __name__ == "__main__":
    unittest.main()
