#!/usr/bin/env python3
"""The Windows Installer package for every user, in a fresh Wine prefix of its own, driven the way
an IT department deploys it (`msiexec /i … /qn`, `msiexec /x … /qn`): it installs under Program
Files with a Start menu entry for all users and an entry among the PC's installed programs naming
the maker; a newer package replaces an older one in place and an older one is refused; over a
running program the replacement waits for a restart and says so; uninstalling removes exactly what
it put there, and under a running program never says it is done with the program's file left (which
Wine's Windows Installer does: that test is expected to fail under Wine). The worker's queue and
its key in Credential Manager survive all of it, and the program it installs leaves updating to the
PC's administrators.

Environment: TINDLEMARSH_MSI (this build's package), TINDLEMARSH_UPDATER_MSI and
TINDLEMARSH_UPDATER_NEXT_MSI (packages of the test build's console, which runs the updater's
operations, at TINDLEMARSH_VERSION and TINDLEMARSH_NEXT_VERSION), TINDLEMARSH_UPDATER_CONSOLE
(that console as built), TINDLEMARSH_CREDENTIAL_PROBE, TINDLEMARSH_SCRATCH (a folder for the
prefix).
"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import unittest
import uuid

from harness.wine_prefix import APPLICATION_ID, PRODUCT_NAME, WinePrefix, windows_path

MSI = os.environ.get("TINDLEMARSH_MSI", "")
UPDATER_MSI = os.environ.get("TINDLEMARSH_UPDATER_MSI", "")
UPDATER_NEXT_MSI = os.environ.get("TINDLEMARSH_UPDATER_NEXT_MSI", "")
UPDATER_CONSOLE = os.environ.get("TINDLEMARSH_UPDATER_CONSOLE", "")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
NEXT_VERSION = os.environ.get("TINDLEMARSH_NEXT_VERSION", "")
PROBE = os.environ.get("TINDLEMARSH_CREDENTIAL_PROBE", "")
SCRATCH = os.environ.get("TINDLEMARSH_SCRATCH", "")

MACHINE_UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
USER_UNINSTALL = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APPLICATION_ID}"
QUEUE_FILE = "explicit-worker-events-v1.sqlite3"
# Windows Installer's documented exit codes.
SUCCESS, INSTALL_FAILURE, REBOOT_REQUIRED = 0, 1603, 3010
NOT_CONFIGURED = "Updates are not configured for this build."
UNREACHABLE = "The update channel could not be reached."
DOWNGRADE_MESSAGE = "A newer version of [ProductName] is already installed."


class WindowsMsiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in [("TINDLEMARSH_MSI", MSI), ("TINDLEMARSH_UPDATER_MSI", UPDATER_MSI),
                            ("TINDLEMARSH_UPDATER_NEXT_MSI", UPDATER_NEXT_MSI),
                            ("TINDLEMARSH_UPDATER_CONSOLE", UPDATER_CONSOLE),
                            ("TINDLEMARSH_CREDENTIAL_PROBE", PROBE),
                            ("TINDLEMARSH_SCRATCH", SCRATCH)]:
            if not value:
                raise AssertionError(f"{name} is not set")
        cls.work = os.path.join(SCRATCH, "msi-test")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.prefix = WinePrefix(os.path.join(cls.work, "prefix"))
        drive = os.path.join(cls.prefix.folder, "drive_c")
        cls.drive = drive
        cls.install_dir = os.path.join(drive, "Program Files", PRODUCT_NAME)
        cls.program = os.path.join(cls.install_dir, "tindlemarsh-invoke.exe")
        cls.shortcut = os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu",
                                    "Programs", PRODUCT_NAME + ".lnk")
        cls.update_key = cls.minisign_public_key()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def minisign_public_key(cls):
        """A release-signing key in the form a build carries it, for a channel that is well
        formed in every respect."""
        folder = os.path.join(cls.work, "minisign-" + uuid.uuid4().hex)
        os.makedirs(folder)
        public = os.path.join(folder, "minisign.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s",
                        os.path.join(folder, "minisign.key")], check=True, capture_output=True)
        with open(public, "rb") as key:
            return base64.b64encode(key.read()).decode("ascii")

    def msiexec(self, action, package):
        """Runs msiexec silently and returns its exit code and verbose log. Wine hands a Linux
        parent only the low byte of an exit code, so a Windows command shell reads it."""
        log = os.path.join(self.work, "msiexec-" + uuid.uuid4().hex + ".log")
        result = self.prefix.run(
            "cmd", "/v:on", "/c",
            f"start /wait msiexec {action} {windows_path(package)} /qn /l*v {windows_path(log)}"
            " & echo exit=!errorlevel!")
        found = re.search(r"exit=(-?\d+)", result.stdout)
        self.assertIsNotNone(found, result.stdout + result.stderr)
        with open(log, "rb") as text:
            return int(found.group(1)), text.read().decode("utf-8", "replace")

    def install(self, package):
        return self.msiexec("/i", package)

    def uninstall(self, package):
        code, log = self.msiexec("/x", package)
        self.assertEqual(code, SUCCESS, log)

    def machine_entries(self):
        """The PC's installed-programs entries of this product: {value name: data}."""
        listing = self.prefix.run("reg", "query", MACHINE_UNINSTALL, "/s").stdout
        entries, entry = [], None
        for line in listing.splitlines():
            if line.startswith("HKEY_"):
                entry = {}
                entries.append(entry)
            elif entry is not None and "    REG_" in line:
                name, _, data = line.strip().partition("    ")
                entry[name.strip()] = data.strip().partition("    ")[2].strip()
        return [entry for entry in entries if entry.get("DisplayName") == PRODUCT_NAME]

    def run_program(self, *lines, program=None):
        result = self.prefix.run(program or self.program, stdin="".join(lines))
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def record(self):
        """Clocks in and out through the installed program (any test may come first); returns the
        events it then reads back."""
        ids = [str(uuid.uuid4()) for _ in range(2)]
        answers = self.run_program(
            "record_worker_event " + json.dumps({"input": {"eventId": ids[0], "kind": "start_work",
                                                           "workContext": "Dock 4"}}) + "\n",
            "record_worker_event " + json.dumps({"input": {"eventId": ids[1], "kind": "stop_work"}})
            + "\n")
        self.assertTrue(all(answer["ok"] for answer in answers), answers)
        version, events = self.program_state()
        self.assertLessEqual(set(ids), set(events))
        return events

    def program_state(self):
        """The installed program's version and the ids of the events it reads back."""
        enrollment, runtime = self.run_program("get_enrollment_snapshot\n",
                                               "get_runtime_snapshot\n")
        return (enrollment["value"]["appVersion"],
                sorted(event["eventId"] for event in runtime["value"]["events"]))

    def workers_data(self):
        """The queue key in Credential Manager and the queue file's digest."""
        key = self.prefix.credential(PROBE, "local-queue-key-v1")
        self.assertIsNotNone(key, "the queue key is not in Credential Manager")
        with open(os.path.join(self.prefix.data_dir, QUEUE_FILE), "rb") as queue:
            return key, hashlib.sha256(queue.read()).hexdigest()

    def drive_files(self):
        """Every file and folder on drive C outside the Windows folder (where Windows Installer
        keeps its own copy of each package) and the user's temporary folder."""
        found = set()
        for folder, folders, files in os.walk(self.drive):
            if folder == self.drive:
                folders.remove("windows")
            folders[:] = [name for name in folders
                          if os.path.join(folder, name) != self.prefix.temp_dir]
            relative = os.path.relpath(folder, self.drive)
            found.update(os.path.join(relative, name) for name in folders + files)
        return found

    def test_the_package_installs_for_every_user_and_uninstalls_exactly_its_files(self):
        code, log = self.install(MSI)
        self.assertEqual(code, SUCCESS, log)
        # The window with its loader, and the console for administrators, for every user.
        self.assertEqual(sorted(os.listdir(self.install_dir)),
                         ["WebView2Loader.dll", "tindlemarsh-desktop.exe", "tindlemarsh-invoke.exe"])
        with open(self.shortcut, "rb") as shortcut:
            link = shortcut.read()
        self.assertTrue(b"tindlemarsh-desktop.exe" in link
                        or "tindlemarsh-desktop.exe".encode("utf-16-le") in link)
        self.assertFalse(os.path.exists(self.prefix.shortcut))
        (entry,) = self.machine_entries()
        self.assertEqual((entry.get("Publisher"), entry.get("DisplayVersion")),
                         ("Orvanthide", VERSION))
        self.assertNotEqual(self.prefix.run("reg", "query", USER_UNINSTALL).returncode, 0)

        events = self.record()
        self.assertEqual(self.program_state(), (VERSION, events))
        data = self.workers_data()
        installed = self.drive_files()
        ours = {os.path.relpath(path, self.drive)
                for path in [self.install_dir, self.shortcut]
                + [os.path.join(self.install_dir, name) for name in os.listdir(self.install_dir)]}

        self.uninstall(MSI)
        self.assertEqual(self.machine_entries(), [])
        self.assertEqual(self.drive_files(), installed - ours)
        self.assertEqual(self.workers_data(), data)

    def test_a_newer_package_upgrades_in_place_and_an_older_one_is_refused(self):
        code, log = self.install(UPDATER_MSI)
        self.assertEqual(code, SUCCESS, log)
        events = self.record()
        data = self.workers_data()

        # Installed for every user, the program leaves updating to the PC's administrators,
        # whatever channel it is given; the same program elsewhere tries that channel.
        channel = ["--update-endpoint", "https://localhost:9/desktop/stable-latest.json",
                   "--update-pubkey", self.update_key]
        installed = self.prefix.run(self.program, *channel, stdin="plugin:updater|check {}\n")
        built = self.prefix.run(UPDATER_CONSOLE, *channel, "--data-dir",
                                windows_path(os.path.join(self.work, "elsewhere")),
                                stdin="plugin:updater|check {}\n")
        self.assertEqual([json.loads(line) for line in installed.stdout.splitlines()],
                         [{"ok": False, "error": NOT_CONFIGURED}], installed.stderr)
        self.assertEqual([json.loads(line) for line in built.stdout.splitlines()],
                         [{"ok": False, "error": UNREACHABLE}], built.stderr)

        code, log = self.install(UPDATER_NEXT_MSI)
        self.assertEqual(code, SUCCESS, log)
        (entry,) = self.machine_entries()
        self.assertEqual(entry.get("DisplayVersion"), NEXT_VERSION)
        self.assertEqual(self.program_state(), (NEXT_VERSION, events))
        self.assertEqual(self.workers_data(), data)

        # An older package is refused by the package's own rule, which names the reason.
        code, log = self.install(UPDATER_MSI)
        self.assertEqual(code, INSTALL_FAILURE, log)
        self.assertRegex(log, r"WIX_DOWNGRADE_DETECTED = \{")
        conditions = subprocess.run(["msiinfo", "export", UPDATER_MSI, "LaunchCondition"],
                                    capture_output=True, text=True, check=True).stdout
        self.assertIn(DOWNGRADE_MESSAGE, conditions)
        (entry,) = self.machine_entries()
        self.assertEqual(entry.get("DisplayVersion"), NEXT_VERSION)
        self.assertEqual(self.program_state(), (NEXT_VERSION, events))

        self.uninstall(UPDATER_NEXT_MSI)
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertEqual(self.workers_data(), data)

    def start_program(self):
        """The installed console, running and waiting for its next command, until the test
        ends."""
        running = self.prefix.start_console(self.program)

        def stop():
            running.stdin.close()
            running.wait(timeout=60)
            running.stdout.close()
        self.addCleanup(stop)
        return stop

    def pending_renames(self):
        """What Windows does to files at its next start: PendingFileRenameOperations."""
        return self.prefix.run(
            "reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager",
            "/v", "PendingFileRenameOperations").stdout

    def test_over_a_running_program_the_upgrade_waits_for_a_restart_and_says_so(self):
        code, log = self.install(UPDATER_MSI)
        self.assertEqual(code, SUCCESS, log)
        with open(self.program, "rb") as program:
            old = program.read()
        stop = self.start_program()
        try:
            # Windows Installer asks a running program to close through the Restart Manager,
            # which Wine's does not: this one stays, as one that will not close (or runs in
            # another session than the install) stays under Windows. Windows cannot replace a
            # running program: the new file waits for the next start of Windows, and the exit
            # code says a restart is needed. Never a plain success with the old file in place.
            code, log = self.install(UPDATER_NEXT_MSI)
            self.assertEqual(code, REBOOT_REQUIRED, log)
            with open(self.program, "rb") as program:
                self.assertEqual(program.read(), old)
            self.assertIn(r"Program Files\Tindlemarsh Desktop\tindlemarsh-invoke.exe",
                          self.pending_renames())
        finally:
            stop()

        # Windows starts again: the new program is in place.
        self.assertEqual(self.prefix.run("wineboot", "-r").returncode, 0)
        self.assertEqual(self.program_state()[0], NEXT_VERSION)
        self.uninstall(UPDATER_NEXT_MSI)
        self.assertFalse(os.path.exists(self.install_dir))

    # Wine's Windows Installer removes the files of an uninstall without looking whether each
    # went (a running program's file stays, and it says nothing), where Windows Installer
    # removes a file in use at the next start of Windows and says so with 3010. Under Wine the
    # uninstall below ends with 0, the entry gone and the running program's file in place: what
    # the test refuses.
    @unittest.expectedFailure
    def test_an_uninstall_under_a_running_program_never_says_done_with_its_files_left(self):
        code, log = self.install(UPDATER_MSI)
        self.assertEqual(code, SUCCESS, log)
        self.record()
        with open(self.program, "rb") as program:
            installed = program.read()
        data = self.workers_data()
        # Whatever is left, the tests after this one start without it.
        self.addCleanup(shutil.rmtree, self.install_dir, True)
        stop = self.start_program()
        try:
            code, log = self.msiexec("/x", UPDATER_MSI)
            entries = self.machine_entries()
            left = os.path.exists(self.program)
        finally:
            stop()
        self.assertEqual(self.workers_data(), data)
        if code == SUCCESS:
            # The program closed when asked: nothing of it is left.
            self.assertEqual((entries, left), ([], False), log)
        elif code == REBOOT_REQUIRED:
            # Gone from the installed programs, its file removed at the next start of Windows.
            self.assertEqual(entries, [], log)
            self.assertIn(r"Program Files\Tindlemarsh Desktop\tindlemarsh-invoke.exe",
                          self.pending_renames())
            self.assertEqual(self.prefix.run("wineboot", "-r").returncode, 0)
            self.assertFalse(os.path.exists(self.install_dir))
        else:
            # Refused: still installed, whole, and removable once the program has closed.
            self.assertEqual(len(entries), 1, log)
            with open(self.program, "rb") as program:
                self.assertEqual(program.read(), installed)
            self.uninstall(UPDATER_MSI)
            self.assertFalse(os.path.exists(self.install_dir))


if __name__ == "__main__":
    unittest.main()
