#!/usr/bin/env python3
"""The Windows installer in a fresh Wine prefix of its own: it installs for the user alone with a
Start menu entry and an entry among the installed programs, upgrades over an older version, and
uninstalls exactly what it put there; the worker's queue and its key in Credential Manager
survive all three, and a folder that cannot take the install fails the installer. What it
installs carries no debug sections and needs no library that Windows lacks.

A running program is asked to close and the install goes on once it has; one that stays (its
file held open, or a program that hangs) ends the installer and the uninstaller with 1618 and
everything as it was. An older version over a newer one is refused unless asked for. Exit
codes are read through cmd, as Windows gives them: Wine passes a program's code to Linux cut to
eight bits.

Environment: TINDLEMARSH_INSTALLER (this build's installer), TINDLEMARSH_OLDER_INSTALLER (the same
programs under an older version), TINDLEMARSH_VERSION, TINDLEMARSH_OLDER_VERSION,
TINDLEMARSH_CREDENTIAL_PROBE, TINDLEMARSH_OBJDUMP (the toolchain's objdump), TINDLEMARSH_SCRATCH
(a folder for the prefix).
"""
import hashlib
import json
import os
import signal
import subprocess
import unittest
import uuid

from harness.wine_prefix import UNINSTALL_KEY, WINE, WinePrefix, wait_for, windows_path
from resources_test import RT_VERSION, resource, version_block

INSTALLER = os.environ.get("TINDLEMARSH_INSTALLER", "")
OLDER_INSTALLER = os.environ.get("TINDLEMARSH_OLDER_INSTALLER", "")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
OLDER_VERSION = os.environ.get("TINDLEMARSH_OLDER_VERSION", "")
PROBE = os.environ.get("TINDLEMARSH_CREDENTIAL_PROBE", "")
OBJDUMP = os.environ.get("TINDLEMARSH_OBJDUMP", "")
SCRATCH = os.environ.get("TINDLEMARSH_SCRATCH", "")
QUEUE_FILE = "explicit-worker-events-v1.sqlite3"
COMPANY_NAME = "Orvanthide"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# The codes deployment tools know: try again later; another version is installed.
IN_USE, NEWER_INSTALLED = 1618, 1638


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

    def exit_code(self, command_line):
        """Runs `command_line` as a deployment tool runs a registered command, and returns its
        whole exit code."""
        name = "tindlemarsh-test-command.bat"
        with open(os.path.join(self.prefix.folder, "drive_c", name), "w", newline="") as batch:
            batch.write(f"@{command_line}\r\n@echo exit=%ERRORLEVEL%\r\n")
        result = self.prefix.run("cmd", "/c", "C:\\" + name)
        codes = [line.strip()[5:] for line in result.stdout.splitlines()
                 if line.startswith("exit=")]
        self.assertEqual(len(codes), 1, result.stdout + result.stderr)
        return int(codes[0])

    def install_code(self, installer, *options):
        return self.exit_code(" ".join([f'"{windows_path(installer)}" /S', *options]))

    def registered(self, key, name):
        """A text value in the registry; None when there is none."""
        result = self.prefix.run("reg", "query", key, "/v", name)
        if result.returncode != 0:
            return None
        line = next(line for line in result.stdout.splitlines() if "REG_SZ" in line)
        return line.split("REG_SZ", 1)[1].strip()

    def uninstall_code(self):
        """The entry's own silent uninstall, as a deployment tool runs it."""
        command = self.registered(UNINSTALL_KEY, "QuietUninstallString")
        self.assertIsNotNone(command)
        return self.exit_code(command)

    def uninstall(self):
        self.assertEqual(self.uninstall_code(), 0)
        # Said and done: only the uninstaller's own file, which a copy of it removes once it has
        # ended (then the folder), may still be there.
        self.assertIsNone(self.prefix.installed_version())
        if os.path.exists(self.prefix.install_dir):
            self.assertIn(os.listdir(self.prefix.install_dir), ([], ["uninstall.exe"]))
        wait_for(lambda: not os.path.exists(self.prefix.install_dir), "the program folder to go")

    def fresh_install(self, installer):
        if self.prefix.installed_version() is not None:
            self.uninstall()
        self.assertEqual(self.install(installer), 0)

    def installed_files(self):
        """Each installed file's digest."""
        digests = {}
        for name in sorted(os.listdir(self.prefix.install_dir)):
            with open(os.path.join(self.prefix.install_dir, name), "rb") as installed:
                digests[name] = hashlib.sha256(installed.read()).hexdigest()
        return digests

    def start_console(self):
        """The installed console, running and waiting for its next command."""
        console = self.prefix.start_console(self.prefix.program)

        def stop():
            if console.poll() is None:
                console.kill()
                console.wait(timeout=60)
            console.stdin.close()
            console.stdout.close()
        self.addCleanup(stop)
        return console

    def own_processes(self, command):
        """The processes of this prefix whose command line holds `command`."""
        mine = f"WINEPREFIX={self.prefix.folder}".encode()
        pids = []
        for pid in self.prefix.processes_of(command):
            try:
                with open(f"/proc/{pid}/environ", "rb") as environment:
                    if mine in environment.read().split(b"\0"):
                        pids.append(pid)
            except OSError:
                pass
        return pids

    def hold_open(self, path):
        """A program that keeps `path` open, sharing it for reading only, until released."""
        name = "tindlemarsh-test-hold.bat"
        # cmd opens the file for the program it starts, which only waits.
        waiting = "ping -n 600 127.0.0.1"
        with open(os.path.join(self.prefix.folder, "drive_c", name), "w", newline="") as batch:
            batch.write(f'@{waiting} > nul < "{path}"\r\n')
        holder = subprocess.Popen([WINE, "cmd", "/c", "C:\\" + name], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=self.prefix.environment)

        def release():
            for pid in self.own_processes(waiting):
                os.kill(pid, signal.SIGKILL)
            holder.wait(timeout=60)
        self.addCleanup(release)
        wait_for(lambda: self.own_processes(waiting), "the file to be held")
        return release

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

        # Other tests of this prefix may have recorded before.
        earlier = self.recorded_ids()
        new = [str(uuid.uuid4()) for _ in range(2)]
        ids = sorted(earlier + new)
        self.run_program(
            ("record_worker_event", {"input": {"eventId": new[0], "kind": "start_work",
                                               "workContext": "Dock 4"}}),
            ("record_worker_event", {"input": {"eventId": new[1], "kind": "worker_note",
                                               "note": "Forklift battery swapped."}}))
        key, digest = self.queue_key(), self.queue_digest()

        self.assertEqual(self.install(INSTALLER), 0)
        self.assertEqual(self.prefix.installed_version(), VERSION)
        self.assertEqual((self.queue_key(), self.queue_digest()), (key, digest))
        self.assertEqual(self.recorded_ids(), ids)
        digest = self.queue_digest()

        # "Open when I sign in" names the program under the product's name; another program's
        # value beside it stays.
        for name in ["Tindlemarsh Desktop", "Another Program"]:
            self.prefix.run("reg", "add", RUN_KEY, "/v", name, "/d",
                            windows_path(self.prefix.program), "/f")
        self.uninstall()
        self.assertIsNone(self.prefix.installed_version())
        self.assertFalse(os.path.exists(self.prefix.shortcut))
        self.assertIsNone(self.registered(RUN_KEY, "Tindlemarsh Desktop"))
        self.assertIsNotNone(self.registered(RUN_KEY, "Another Program"))
        self.assertEqual((self.queue_key(), self.queue_digest()), (key, digest))

        # Installed again, the program finds everything it had.
        self.assertEqual(self.install(INSTALLER), 0)
        self.assertEqual(self.recorded_ids(), ids)

    def test_the_maker_is_named_by_the_installer_the_uninstaller_and_the_entry(self):
        self.fresh_install(INSTALLER)
        self.assertEqual(self.registered(UNINSTALL_KEY, "Publisher"), COMPANY_NAME)
        for program in [INSTALLER, os.path.join(self.prefix.install_dir, "uninstall.exe")]:
            with self.subTest(program=os.path.basename(program)):
                _, strings = version_block(resource(program, RT_VERSION))
                self.assertEqual(strings.get("CompanyName"), COMPANY_NAME)
                self.assertEqual(strings.get("ProductName"), "Tindlemarsh Desktop")
                self.assertEqual(strings.get("ProductVersion"), VERSION)

    def test_a_running_program_is_asked_to_close_and_the_install_goes_on(self):
        self.fresh_install(OLDER_INSTALLER)
        shift = [str(uuid.uuid4()) for _ in range(2)]
        self.run_program(
            ("record_worker_event", {"input": {"eventId": shift[0], "kind": "start_work",
                                               "workContext": "Dock 4"}}),
            ("record_worker_event", {"input": {"eventId": shift[1], "kind": "stop_work"}}))
        ids = self.recorded_ids()
        self.assertTrue(set(shift) <= set(ids))
        console = self.start_console()

        self.assertEqual(self.install_code(INSTALLER), 0)
        # It closed as at the end of its input, and the new version is in its place.
        self.assertEqual(console.wait(timeout=60), 0)
        self.assertEqual(self.prefix.installed_version(), VERSION)
        self.assertEqual(self.recorded_ids(), ids)

    def test_a_program_that_does_not_close_leaves_everything_as_it_was(self):
        def hold_the_program_file():
            return self.hold_open(windows_path(
                os.path.join(self.prefix.install_dir, "tindlemarsh-desktop.exe")))

        def hang_the_running_console():
            console = self.start_console()
            os.kill(console.pid, signal.SIGSTOP)

            def release():
                os.kill(console.pid, signal.SIGCONT)
                # The request it could not answer still waits for it.
                self.assertEqual(console.wait(timeout=60), 0)
            return release

        for name, keep_running in [("its file held open", hold_the_program_file),
                                   ("a program that hangs", hang_the_running_console)]:
            with self.subTest(name):
                self.fresh_install(OLDER_INSTALLER)
                before = self.installed_files()
                release = keep_running()

                self.assertEqual(self.install_code(INSTALLER), IN_USE)
                self.assertEqual(self.prefix.installed_version(), OLDER_VERSION)
                self.assertEqual(self.installed_files(), before)

                # Nor does an uninstall remove a part of it and say it is done.
                self.assertEqual(self.uninstall_code(), IN_USE)
                self.assertEqual(self.prefix.installed_version(), OLDER_VERSION)
                self.assertTrue(os.path.isfile(self.prefix.shortcut))
                self.assertEqual(self.installed_files(), before)

                release()
                self.uninstall()
                self.assertFalse(os.path.exists(self.prefix.shortcut))

    def test_an_older_version_is_refused_unless_support_asks_for_it(self):
        self.fresh_install(INSTALLER)
        before = self.installed_files()

        self.assertEqual(self.install_code(OLDER_INSTALLER), NEWER_INSTALLED)
        self.assertEqual(self.prefix.installed_version(), VERSION)
        self.assertEqual(self.installed_files(), before)

        self.assertEqual(self.install_code(OLDER_INSTALLER, "/ALLOWDOWNGRADE"), 0)
        self.assertEqual(self.prefix.installed_version(), OLDER_VERSION)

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
