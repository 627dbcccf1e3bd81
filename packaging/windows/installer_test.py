#!/usr/bin/env python3
"""The Windows installer in a fresh Wine prefix of its own: it installs for the user alone with a
Start menu entry and an entry among the installed programs, upgrades over an older version, and
uninstalls exactly what it put there; the worker's queue and its key in Credential Manager
survive all three, and a folder that cannot take the install fails the installer. What it
installs carries no debug sections and needs no library that Windows lacks.

Environment: TINDLEMARSH_INSTALLER (this build's installer), TINDLEMARSH_OLDER_INSTALLER (the same
programs under an older version), TINDLEMARSH_VERSION, TINDLEMARSH_OLDER_VERSION,
TINDLEMARSH_CREDENTIAL_PROBE, TINDLEMARSH_OBJDUMP (the toolchain's objdump), TINDLEMARSH_SCRATCH
(a folder for the prefix).
"""
import hashlib
import json
import os
import subprocess
import unittest
import uuid

from harness.wine_prefix import UNINSTALL_KEY, WinePrefix, wait_for

INSTALLER = os.environ.get("TINDLEMARSH_INSTALLER", "")
OLDER_INSTALLER = os.environ.get("TINDLEMARSH_OLDER_INSTALLER", "")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
OLDER_VERSION = os.environ.get("TINDLEMARSH_OLDER_VERSION", "")
PROBE = os.environ.get("TINDLEMARSH_CREDENTIAL_PROBE", "")
OBJDUMP = os.environ.get("TINDLEMARSH_OBJDUMP", "")
SCRATCH = os.environ.get("TINDLEMARSH_SCRATCH", "")
QUEUE_FILE = "explicit-worker-events-v1.sqlite3"


class WindowsInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in [("TINDLEMARSH_INSTALLER", INSTALLER),
                            ("TINDLEMARSH_OLDER_INSTALLER", OLDER_INSTALLER),
                            ("TINDLEMARSH_CREDENTIAL_PROBE", PROBE),
                            ("TINDLEMARSH_OBJDUMP", OBJDUMP),
                            ("TINDLEMARSH_SCRATCH", SCRATCH)]:
            if not value:
                raise AssertionError(f"{name} is not set")
        cls.prefix = WinePrefix(os.path.join(SCRATCH, "installer-test-prefix"))

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()

    def install(self, installer):
        return self.prefix.run(installer, "/S").returncode

    def uninstall(self):
        uninstaller = os.path.join(self.prefix.install_dir, "uninstall.exe")
        self.assertEqual(self.prefix.run(uninstaller, "/S").returncode, 0)
        # The uninstaller hands over to a copy of itself and returns at once.
        wait_for(lambda: not os.path.exists(self.prefix.install_dir), "the program folder to go")

    def run_program(self, *commands):
        lines = "".join(name + (" " + json.dumps(args) if args else "") + "\n"
                        for name, args in commands)
        result = self.prefix.run(self.prefix.program, stdin=lines)
        self.assertEqual(result.returncode, 0, result.stderr)
        answers = [json.loads(line) for line in result.stdout.splitlines()]
        for answer in answers:
            self.assertTrue(answer["ok"], answer)
        return [answer["value"] for answer in answers]

    def recorded_ids(self):
        snapshot = self.run_program(("get_runtime_snapshot", None))[0]
        return sorted(event["eventId"] for event in snapshot["events"])

    def queue_key(self):
        key = self.prefix.credential(PROBE, "local-queue-key-v1")
        self.assertIsNotNone(key, "the queue key is not in Credential Manager")
        return key

    def queue_digest(self):
        with open(os.path.join(self.prefix.data_dir, QUEUE_FILE), "rb") as queue:
            return hashlib.sha256(queue.read()).hexdigest()

    def objdump(self, option, program):
        return subprocess.run([OBJDUMP, option, program], capture_output=True, text=True,
                              check=True).stdout

    def test_install_upgrade_and_uninstall_keep_the_workers_queue(self):
        self.assertEqual(self.install(OLDER_INSTALLER), 0)
        self.assertEqual(self.prefix.installed_version(), OLDER_VERSION)
        self.assertTrue(os.path.isfile(self.prefix.shortcut))
        # The window with its loader, and the console for administrators. Wine has no web view:
        # a silent install says so only in its log, and succeeds.
        self.assertEqual(sorted(os.listdir(self.prefix.install_dir)),
                         ["WebView2Loader.dll", "tindlemarsh-desktop.exe", "tindlemarsh-invoke.exe",
                          "uninstall.exe"])
        # The Start menu and the list of installed programs show the window.
        with open(self.prefix.shortcut, "rb") as shortcut:
            link = shortcut.read()
        self.assertTrue(b"tindlemarsh-desktop.exe" in link
                        or "tindlemarsh-desktop.exe".encode("utf-16-le") in link)
        self.assertNotIn("tindlemarsh-invoke.exe".encode("utf-16-le"), link)
        icon = self.prefix.run("reg", "query", UNINSTALL_KEY, "/v", "DisplayIcon").stdout
        self.assertTrue(icon.strip().endswith("\\tindlemarsh-desktop.exe"), icon)

        ids = sorted(str(uuid.uuid4()) for _ in range(2))
        self.run_program(
            ("record_worker_event", {"input": {"eventId": ids[0], "kind": "start_work",
                                               "workContext": "Dock 4"}}),
            ("record_worker_event", {"input": {"eventId": ids[1], "kind": "worker_note",
                                               "note": "Forklift battery swapped."}}))
        key, digest = self.queue_key(), self.queue_digest()

        self.assertEqual(self.install(INSTALLER), 0)
        self.assertEqual(self.prefix.installed_version(), VERSION)
        self.assertEqual((self.queue_key(), self.queue_digest()), (key, digest))
        self.assertEqual(self.recorded_ids(), ids)
        digest = self.queue_digest()

        self.uninstall()
        self.assertIsNone(self.prefix.installed_version())
        self.assertFalse(os.path.exists(self.prefix.shortcut))
        self.assertEqual((self.queue_key(), self.queue_digest()), (key, digest))

        # Installed again, the program finds everything it had.
        self.assertEqual(self.install(INSTALLER), 0)
        self.assertEqual(self.recorded_ids(), ids)

    def test_a_folder_that_cannot_take_the_install_fails_the_installer(self):
        # A file where the user's programs folder belongs: nothing can be put under it.
        programs = os.path.dirname(self.prefix.install_dir)
        aside = programs + ".aside"
        if os.path.exists(programs):
            os.rename(programs, aside)
        with open(programs, "w") as blocker:
            blocker.write("not a folder\n")
        before = self.prefix.installed_version()
        try:
            self.assertNotEqual(self.install(INSTALLER), 0)
            self.assertEqual(self.prefix.installed_version(), before)
            if before is None:
                self.assertFalse(os.path.exists(self.prefix.shortcut))
        finally:
            os.remove(programs)
            if os.path.exists(aside):
                os.rename(aside, programs)

    def test_the_installed_programs_are_stripped_and_need_only_system_libraries(self):
        self.assertEqual(self.install(INSTALLER), 0)
        installed = sorted(name for name in os.listdir(self.prefix.install_dir)
                           if name.lower().endswith(".exe"))
        self.assertEqual(installed, ["tindlemarsh-desktop.exe", "tindlemarsh-invoke.exe",
                                     "uninstall.exe"])
        system = {name.lower() for name in os.listdir(self.prefix.system_dir)}
        beside = {name.lower() for name in os.listdir(self.prefix.install_dir)}
        for name in installed:
            with self.subTest(program=name):
                program = os.path.join(self.prefix.install_dir, name)
                sections = [line.split()[1] for line in self.objdump("-h", program).splitlines()
                            if line.strip()[:1].isdigit()]
                self.assertIn(".text", sections)
                self.assertEqual([s for s in sections if s.startswith(".debug")], [])
                imports = [line.split(":", 1)[1].strip().lower()
                           for line in self.objdump("-p", program).splitlines()
                           if line.strip().startswith("DLL Name:")]
                self.assertIn("kernel32.dll", imports)
                # A library is the system's, or the installer put it beside the program.
                self.assertEqual([dll for dll in imports if dll not in system | beside], [])


if __name__ == "__main__":
    unittest.main()
