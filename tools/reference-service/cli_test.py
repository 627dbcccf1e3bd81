"""The command-line tool as the C++ end-to-end tests drive it: real processes, real server."""

import contextlib
import io
import json
import os
import shlex
import socket
import subprocess
import sys
import tempfile
import unittest

import reference_service
from service_fixture import ServiceClient, prepared_state, work_event

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_service.py")


class ToolTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix="tindlemarsh-reference-cli-")
        cls.addClassCleanup(folder.cleanup)
        cls.state_dir = folder.name

    @classmethod
    def tool(cls, *args, env=None, expect=0, process=False, via_shebang=False):
        """Runs the tool in-process through its main(), or as a real process when asked."""
        if process or via_shebang or env is not None:
            # The interpreter itself, not a version-manager shim that may stand first on PATH.
            command = [TOOL] if via_shebang else [sys.executable, TOOL]
            result = subprocess.run(
                command + (["--state-dir", cls.state_dir, *args] if env is None else list(args)),
                capture_output=True, text=True, timeout=30,
                env=None if env is None else dict(os.environ, **env),
            )
        else:
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                try:
                    code = reference_service.main(["--state-dir", cls.state_dir, *args])
                except SystemExit as exit_request:  # argparse refusals
                    code = exit_request.code
            result = subprocess.CompletedProcess(args, code, out.getvalue(), err.getvalue())
        if expect is not None and result.returncode != expect:
            raise AssertionError(f"{args} exited {result.returncode}: {result.stdout}{result.stderr}")
        return result

    @classmethod
    def tool_json(cls, *args, expect=0):
        return json.loads(cls.tool(*args, expect=expect).stdout)

    @classmethod
    def client(cls):
        config = cls.tool_json("config", "--format", "json")
        return ServiceClient(int(config["baseUrl"].rsplit(":", 1)[1]), config["caFile"], config["publishableKey"])


class LifecycleTest(ToolTestCase):
    def test_start_status_stop(self):
        self.assertEqual(self.tool("stop", process=True).stdout.strip(), "not running")
        self.assertFalse(json.loads(self.tool("status", process=True, expect=3).stdout)["running"])

        config = self.tool_json("config", "--format", "json")
        base_url = self.tool("start", via_shebang=True).stdout.strip()
        self.addCleanup(self.tool, "stop", process=True)
        self.assertEqual(base_url, config["baseUrl"])
        self.assertRegex(base_url, r"^https://127\.0\.0\.1:\d+$")
        status = self.tool_json("status")
        self.assertEqual((status["running"], status["baseUrl"]), (True, base_url))
        with open(os.path.join(self.state_dir, "server.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle), {k: status[k] for k in ("pid", "port", "baseUrl")})

        # A second start finds the running server instead of starting another.
        self.assertEqual(self.tool("start", process=True).stdout.strip(), base_url)
        self.assertEqual(self.tool_json("status")["pid"], status["pid"])

        client = self.client()
        code = self.tool("mint-code").stdout.strip()
        self.assertRegex(code, r"^[0-9a-f]{64}$")
        self.assertEqual(client.report(client.enroll_with(code)["deviceToken"])[0], 200)

        self.assertEqual(self.tool("stop", process=True).stdout.strip(), "stopped")
        self.assertFalse(self.tool_json("status", expect=3)["running"])
        self.assertFalse(os.path.exists(os.path.join(self.state_dir, "server.json")))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", status["port"]), timeout=2).close()
        # The state outlives the server: same address and key after a restart.
        self.assertEqual(self.tool("start").stdout.strip(), base_url)
        self.assertEqual(self.client().report(client.enroll_with(self.tool("mint-code").stdout.strip())
                                              ["deviceToken"])[0], 200)

    def test_config_formats_and_state_from_the_environment(self):
        config = self.tool_json("config", "--format", "json")
        self.assertRegex(config["publishableKey"], r"^[A-Za-z0-9_]{46}$")
        self.assertTrue(os.path.isfile(config["caFile"]))
        shell = dict(line.split("=", 1) for line in shlex.split(self.tool("config").stdout))
        self.assertEqual(shell, {"TINDLEMARSH_SERVICE_URL": config["baseUrl"],
                                 "TINDLEMARSH_SERVICE_KEY": config["publishableKey"],
                                 "TINDLEMARSH_DEV_CA_FILE": config["caFile"]})
        cmake = shlex.split(self.tool("config", "--format", "cmake").stdout)
        self.assertEqual(cmake, [f"-D{name}={value}" for name, value in shell.items()])
        from_env = self.tool("config", "--format", "json", env={"TINDLEMARSH_REFERENCE_STATE": self.state_dir})
        self.assertEqual(json.loads(from_env.stdout), config)


class OperatorCommandTest(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        prepared_state(cls.state_dir)
        cls.tool("start")
        cls.addClassCleanup(cls.tool, "stop")

    def setUp(self):
        self.service = self.client()
        self.device = self.service.enroll_with(self.tool("mint-code", "--organization", "Depot").stdout.strip())
        self.addCleanup(self.tool, "clear-scripts")

    def test_policy_and_eligibility_commands(self):
        policy = self.tool_json("set-policy", "--organization", "Depot", "--target-version", "0.2.0",
                                "--minimum-version", "0.1.0", "--enforcement-after", "2025-03-01T00:00:00Z",
                                "--rollout-percentage", "0", "--automatic-updates", "on",
                                "--release-channel", "beta")
        self.assertEqual(policy["version"], self.device["policy"]["version"] + 1)
        status, reply = self.service.report(self.device["deviceToken"])
        self.assertEqual((status, reply["policy"], reply["eligibleForTarget"]), (200, policy, False))
        self.tool("set-eligibility", self.device["deviceId"], "eligible")
        self.assertTrue(self.service.report(self.device["deviceToken"])[1]["eligibleForTarget"])
        [listed] = [d for d in self.tool_json("devices") if d["deviceId"] == self.device["deviceId"]]
        self.assertEqual((listed["eligibility"], listed["organizationName"]), ("eligible", "Depot"))
        self.assertNotIn(self.device["deviceToken"], self.tool("devices").stdout)

        self.tool("revoke-device", self.device["deviceId"])
        self.assertEqual(self.service.report(self.device["deviceToken"])[0], 403)

    def test_scripting_commands(self):
        token = self.device["deviceToken"]
        events = [work_event(1), work_event(2)]
        self.tool("script-receipt", events[0]["eventId"], "review_required",
                  "--review-reason", "overlapping_shift", "--review-reason", "late_entry")
        self.tool("script-receipt", events[1]["eventId"], "rejected", "--reason-code", "outside_schedule")
        self.tool("script-batch", "foreign-organization")
        status, reply = self.service.sync(token, events)
        self.assertEqual(status, 200, reply)
        self.assertNotEqual(reply["organizationId"], self.device["organizationId"])
        self.assertEqual([(r["status"], r["reviewReasonCodes"], r["reasonCode"]) for r in reply["receipts"]],
                         [("review_required", ["overlapping_shift", "late_entry"], None),
                          ("rejected", [], "outside_schedule")])
        stored = self.tool_json("events", "--device-id", self.device["deviceId"])
        self.assertEqual([(e["eventId"], e["ingestStatus"]) for e in stored],
                         [(events[0]["eventId"], "review_required")])

        self.tool("script-call", "sync_desktop_work_events", "--status", "418", "--body", '{"message":"Teapot."}')
        self.tool("script-call", "sync_desktop_work_events", "--stall", "0.1")
        self.assertEqual([(c["procedure"], c["httpStatus"], c["stallSeconds"], c["thenAnswer"])
                          for c in self.tool_json("scripted-calls")],
                         [("sync_desktop_work_events", 418, None, False),
                          ("sync_desktop_work_events", None, 0.1, False)])
        self.assertEqual(self.service.sync(token, events), (418, {"message": "Teapot."}))
        self.assertEqual([c["stallSeconds"] for c in self.tool_json("scripted-calls")], [0.1])
        with self.assertRaises(ConnectionError):
            self.service.sync(token, events)

        self.tool("script-batch", "missing-receipt")
        self.tool("clear-scripts")
        self.assertEqual(self.tool_json("scripted-calls"), [])
        status, reply = self.service.sync(token, events)
        self.assertEqual([r["status"] for r in reply["receipts"]], ["duplicate", "received"])

    def test_reset_forgets_devices_but_keeps_the_build_configuration(self):
        config = self.tool_json("config", "--format", "json")
        unused_code = self.tool("mint-code").stdout.strip()
        self.tool("reset")
        self.assertEqual(self.tool_json("config", "--format", "json"), config)
        self.assertEqual(self.tool_json("devices"), [])
        self.assertEqual(self.service.report(self.device["deviceToken"])[0], 401)
        self.assertEqual(self.service.call("consume_desktop_enrollment_claim",
                                           self.service.enroll_params(unused_code))[0], 400)
        self.service.enroll_with(self.tool("mint-code", "--organization", "Depot").stdout.strip())

    def test_bad_arguments_are_refused(self):
        cases = [
            ("script-batch", "lose-everything"),
            ("script-call", "sync_desktop_work_events", "--body", "{}"),
            ("script-call", "sync_desktop_work_events", "--status", "200", "--stall", "1"),
            ("script-call", "drop_tables", "--status", "500"),
            ("script-receipt", "not-a-uuid", "rejected"),
            ("script-receipt", work_event(1)["eventId"], "review_required"),
            ("script-receipt", work_event(1)["eventId"], "received"),
            ("set-policy", "--rollout-percentage", "101"),
            ("set-eligibility", self.device["deviceId"], "maybe"),
            ("set-eligibility", "00000000-0000-4000-8000-000000000000", "eligible"),
            ("mint-code", "--membership-id", "nope"),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.tool(*args, expect=None)
                self.assertEqual(result.returncode, 2, result)
                self.assertTrue(result.stderr.strip(), result)


if __name__ == "__main__":
    unittest.main()
