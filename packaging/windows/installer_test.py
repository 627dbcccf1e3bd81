#!/usr/bin/env python3
"""The Windows installer in a fresh Wine prefix of its own: it installs for the user alone with a
Start menu entry and an entry among the installed programs, upgrades over an older version, and
uninstalls exactly what it put there; the worker's queue and its key in Credential Manager
survive all three, and a folder that cannot take the install fails the installer.

Environment: TINDLEMARSH_INSTALLER (this build's installer), TINDLEMARSH_OLDER_INSTALLER (the same
programs under an older version), TINDLEMARSH_VERSION, TINDLEMARSH_OLDER_VERSION,
TINDLEMARSH_CREDENTIAL_PROBE, TINDLEMARSH_SCRATCH (a folder for the prefix).
"""
import glob
import hashlib
import json
import os
import shutil
import subprocess
import time
import unittest
import uuid

WINE = "/usr/lib/wine/wine64"
INSTALLER = os.environ.get("TINDLEMARSH_INSTALLER", "")
OLDER_INSTALLER = os.environ.get("TINDLEMARSH_OLDER_INSTALLER", "")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
OLDER_VERSION = os.environ.get("TINDLEMARSH_OLDER_VERSION", "")
PROBE = os.environ.get("TINDLEMARSH_CREDENTIAL_PROBE", "")
SCRATCH = os.environ.get("TINDLEMARSH_SCRATCH", "")
APPLICATION_ID = "com.orvanthide.tindlemarsh.desktop"
PRODUCT_NAME = "Tindlemarsh Desktop"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APPLICATION_ID}"
QUEUE_FILE = "explicit-worker-events-v1.sqlite3"


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)


class WindowsInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in [("TINDLEMARSH_INSTALLER", INSTALLER),
                            ("TINDLEMARSH_OLDER_INSTALLER", OLDER_INSTALLER),
                            ("TINDLEMARSH_CREDENTIAL_PROBE", PROBE),
                            ("TINDLEMARSH_SCRATCH", SCRATCH)]:
            if not value:
                raise AssertionError(f"{name} is not set")
        cls.prefix = os.path.join(SCRATCH, "installer-test-prefix")
        shutil.rmtree(cls.prefix, ignore_errors=True)
        os.makedirs(cls.prefix)
        cls.environment = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all",
                               WINEDLLOVERRIDES="mscoree,mshtml=")
        # One server for the whole class: a server per program start costs seconds each.
        cls.server = subprocess.Popen(["wineserver", "-p", "-f"], env=cls.environment,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot", "--init"], env=cls.environment, check=True,
                       capture_output=True, timeout=180)
        user = cls.wine("cmd", "/c", "echo %USERNAME%").stdout.strip()
        local = os.path.join(cls.prefix, "drive_c", "users", user, "AppData", "Local")
        cls.install_dir = os.path.join(local, "Programs", PRODUCT_NAME)
        cls.data_dir = os.path.join(local, APPLICATION_ID)
        cls.shortcut = os.path.join(cls.prefix, "drive_c", "users", user, "AppData", "Roaming",
                                    "Microsoft", "Windows", "Start Menu", "Programs",
                                    PRODUCT_NAME + ".lnk")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.environment, capture_output=True)
        cls.server.wait(timeout=60)
        shutil.rmtree(cls.prefix, ignore_errors=True)

    @classmethod
    def wine(cls, *arguments, stdin=""):
        return subprocess.run([WINE, *arguments], input=stdin, capture_output=True, text=True,
                              env=cls.environment, timeout=180)

    def install(self, installer, *options):
        return self.wine(installer, "/S", *options).returncode

    def uninstall(self):
        uninstaller = os.path.join(self.install_dir, "uninstall.exe")
        self.assertEqual(self.wine(uninstaller, "/S").returncode, 0)
        # The uninstaller hands over to a copy of itself and returns at once.
        wait_for(lambda: not os.path.exists(self.install_dir), "the program folder to go")

    def installed_version(self):
        result = self.wine("reg", "query", UNINSTALL_KEY, "/v", "DisplayVersion")
        if result.returncode != 0:
            return None
        return result.stdout.split()[-1]

    def run_program(self, *commands):
        lines = "".join(name + (" " + json.dumps(args) if args else "") + "\n"
                        for name, args in commands)
        program = os.path.join(self.install_dir, "tindlemarsh-invoke.exe")
        result = self.wine(program, stdin=lines)
        self.assertEqual(result.returncode, 0, result.stderr)
        answers = [json.loads(line) for line in result.stdout.splitlines()]
        for answer in answers:
            self.assertTrue(answer["ok"], answer)
        return [answer["value"] for answer in answers]

    def recorded_ids(self):
        snapshot = self.run_program(("get_runtime_snapshot", None))[0]
        return sorted(event["eventId"] for event in snapshot["events"])

    def queue_key(self):
        result = subprocess.run([WINE, PROBE, APPLICATION_ID, "local-queue-key-v1"],
                                capture_output=True, env=self.environment, timeout=60)
        self.assertEqual(result.returncode, 0, "the queue key is not in Credential Manager")
        return result.stdout

    def queue_digest(self):
        with open(os.path.join(self.data_dir, QUEUE_FILE), "rb") as queue:
            return hashlib.sha256(queue.read()).hexdigest()

    def test_install_upgrade_and_uninstall_keep_the_workers_queue(self):
        self.assertEqual(self.install(OLDER_INSTALLER), 0)
        self.assertEqual(self.installed_version(), OLDER_VERSION)
        self.assertTrue(os.path.isfile(self.shortcut))
        self.assertEqual(sorted(os.listdir(self.install_dir)),
                         ["tindlemarsh-invoke.exe", "uninstall.exe"])

        ids = sorted(str(uuid.uuid4()) for _ in range(2))
        self.run_program(
            ("record_worker_event", {"input": {"eventId": ids[0], "kind": "start_work",
                                               "workContext": "Dock 4"}}),
            ("record_worker_event", {"input": {"eventId": ids[1], "kind": "worker_note",
                                               "note": "Forklift battery swapped."}}))
        key, digest = self.queue_key(), self.queue_digest()

        self.assertEqual(self.install(INSTALLER), 0)
        self.assertEqual(self.installed_version(), VERSION)
        self.assertEqual((self.queue_key(), self.queue_digest()), (key, digest))
        self.assertEqual(self.recorded_ids(), ids)
        digest = self.queue_digest()

        self.uninstall()
        self.assertIsNone(self.installed_version())
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertEqual((self.queue_key(), self.queue_digest()), (key, digest))

        # Installed again, the program finds everything it had.
        self.assertEqual(self.install(INSTALLER), 0)
        self.assertEqual(self.recorded_ids(), ids)

    def test_a_folder_that_cannot_take_the_install_fails_the_installer(self):
        # A file where the user's programs folder belongs: nothing can be put under it.
        programs = os.path.dirname(self.install_dir)
        aside = programs + ".aside"
        if os.path.exists(programs):
            os.rename(programs, aside)
        with open(programs, "w") as blocker:
            blocker.write("not a folder\n")
        before = self.installed_version()
        try:
            self.assertNotEqual(self.install(INSTALLER), 0)
            self.assertEqual(self.installed_version(), before)
            if before is None:
                self.assertFalse(os.path.exists(self.shortcut))
        finally:
            os.remove(programs)
            if os.path.exists(aside):
                os.rename(aside, programs)

if __name__ == "__main__":
    unittest.main()
