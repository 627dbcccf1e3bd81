#!/usr/bin/env python3
"""The per-user install (scripts/install-user.sh) into a throwaway home: the files land where
the desktop looks for them, the installed program's window carries the entry's class and finds
its icon, uninstalling leaves the data folder alone, and a home that cannot take the install is
left as it was.

Environment: TINDLEMARSH_SOURCE_DIR, TINDLEMARSH_BUILD_DIR, TINDLEMARSH_VERSION. The window test
needs the test command's private keyring session (DBUS_SESSION_BUS_ADDRESS).
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness.xvfb import XvfbDisplay

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("TINDLEMARSH_SOURCE_DIR", os.path.join(HERE, ".."))
BUILD = os.environ.get("TINDLEMARSH_BUILD_DIR", os.path.join(SOURCE, "build"))
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
INSTALL = os.path.join(SOURCE, "scripts", "install-user.sh")
APPLICATION_ID = "com.orvanthide.tindlemarsh.desktop"

# Where the desktop looks: the program on ~/.local/bin, the rest under the data home.
INSTALLED = {
    ".local/bin/tindlemarsh-desktop",
    f".local/share/applications/{APPLICATION_ID}.desktop",
    f".local/share/metainfo/{APPLICATION_ID}.metainfo.xml",
    f".local/share/icons/hicolor/scalable/apps/{APPLICATION_ID}.svg",
    f".local/share/icons/hicolor/48x48/apps/{APPLICATION_ID}.png",
    f".local/share/icons/hicolor/128x128/apps/{APPLICATION_ID}.png",
    f".local/share/icons/hicolor/256x256/apps/{APPLICATION_ID}.png",
}


def snapshot(folder):
    """Every file and folder under `folder` with its content, for before/after comparisons."""
    found = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(top, name), folder) + "/"] = None
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as content:
                found[os.path.relpath(path, folder)] = content.read()
    return found


def desktop_entry(path):
    with open(path) as entry:
        return dict(line.split("=", 1) for line in entry.read().splitlines() if "=" in line)


class UserInstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="install-user-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith("XDG_DATA_")}
        self.env["HOME"] = self.home
        # The queue and the record of an earlier run, and files of other programs beside ours.
        self.data = os.path.join(self.home, ".local", "share", APPLICATION_ID)
        os.makedirs(self.data)
        for name, content in [("explicit-worker-events-v1.sqlite3", "queue"),
                              ("desktop-enrollment-v1.json", "{}")]:
            with open(os.path.join(self.data, name), "w") as out:
                out.write(content)
        for name in [".local/bin/other-program", ".local/share/applications/other.desktop"]:
            os.makedirs(os.path.dirname(os.path.join(self.home, name)), exist_ok=True)
            with open(os.path.join(self.home, name), "w") as out:
                out.write("not ours")

    def install(self, *arguments):
        return subprocess.run([INSTALL, *arguments], env=self.env, capture_output=True,
                              text=True, timeout=240)

    def test_installs_where_the_desktop_looks_and_uninstalls_only_that(self):
        before = snapshot(self.home)
        result = self.install("--build-dir", BUILD)
        self.assertEqual(result.returncode, 0, result.stderr)

        after = snapshot(self.home)
        added = {path for path in after if path not in before and not path.endswith("/")}
        self.assertEqual(added, INSTALLED)
        self.assertEqual({path: after[path] for path in before}, before)

        program = os.path.join(self.home, ".local", "bin", "tindlemarsh-desktop")
        self.assertTrue(os.access(program, os.X_OK))
        version = subprocess.run([program, "--version"], env=self.env, capture_output=True,
                                 text=True, timeout=30)
        self.assertEqual(version.stdout, f"Tindlemarsh Desktop {VERSION}\n")
        entry_path = os.path.join(self.home, ".local", "share", "applications",
                                  f"{APPLICATION_ID}.desktop")
        self.assertEqual(desktop_entry(entry_path)["Exec"], f'"{program}"')
        validated = subprocess.run(["desktop-file-validate", entry_path], capture_output=True,
                                   text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout)

        result = self.install("--uninstall")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual({path: content for path, content in snapshot(self.home).items()
                          if not path.endswith("/")},
                         {path: content for path, content in before.items()
                          if not path.endswith("/")})

    def test_a_link_planted_in_the_program_folder_is_never_written_through(self):
        # The name an install would have copied to, were it predictable from its process id.
        victim = os.path.join(self.scratch, "victim")
        with open(victim, "w") as out:
            out.write("untouched")
        bin_dir = os.path.join(self.home, ".local", "bin")
        install = subprocess.Popen(["bash", "-c", 'read -r _; exec "$0" --build-dir "$1"',
                                    INSTALL, BUILD], env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        link = os.path.join(bin_dir, f".tindlemarsh-desktop.installing-{install.pid}")
        os.symlink(victim, link)
        _, errors = install.communicate("go\n", timeout=240)
        self.assertEqual(install.returncode, 0, errors)
        with open(victim, "rb") as content:
            self.assertEqual(content.read(), b"untouched")
        self.assertTrue(os.path.islink(link))
        self.assertTrue(os.access(os.path.join(bin_dir, "tindlemarsh-desktop"), os.X_OK))

    def test_a_home_that_cannot_take_the_install_is_left_as_it_was(self):
        # Each blocks a different step: before anything, and after earlier files were copied.
        cases = [
            ("home folder missing", None, "does not exist"),
            ("data home is a file", ".local/share/icons", "could not create the folder"),
            ("program folder is a file", ".local/bin", "could not create the folder"),
        ]
        for name, blocked, message in cases:
            with self.subTest(name):
                env = dict(self.env)
                if blocked is None:
                    env["HOME"] = os.path.join(self.scratch, "nowhere")
                else:
                    path = os.path.join(self.home, blocked)
                    shutil.rmtree(path, ignore_errors=True)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w") as out:
                        out.write("in the way")
                before = snapshot(self.scratch)
                result = subprocess.run([INSTALL, "--build-dir", BUILD], env=env,
                                        capture_output=True, text=True, timeout=240)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("install-user.sh: ", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(snapshot(self.scratch), before)
                if blocked is not None:
                    os.remove(os.path.join(self.home, blocked))

    @unittest.skipUnless(os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                         "needs the test command's private keyring session")
    def test_the_installed_window_carries_the_entry_class_and_finds_its_icon(self):
        shutil.rmtree(self.data)  # the program makes its own
        result = self.install("--build-dir", BUILD)
        self.assertEqual(result.returncode, 0, result.stderr)
        entry = desktop_entry(os.path.join(self.home, ".local", "share", "applications",
                                           f"{APPLICATION_ID}.desktop"))
        program = os.path.join(self.home, ".local", "bin", "tindlemarsh-desktop")
        with XvfbDisplay() as display:
            env = display.environment(self.env)
            env["NO_AT_BRIDGE"] = "1"
            window = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True)
            try:
                properties = self.window_properties(display.display, window)
            finally:
                window.terminate()
                window.communicate(timeout=30)
        wm_class = entry["StartupWMClass"]
        self.assertIn(f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"', properties)
        # GTK sets the window's icon only when the theme lookup finds the installed one.
        self.assertIn("_NET_WM_ICON(CARDINAL) = ", properties)

    def window_properties(self, display, window):
        """The class and icon of the shown window of the product's title. (GDK's hidden leader
        window carries the same title with the toolkit's own class and no icon.)"""
        def x11(*argv):
            return subprocess.run([argv[0], "-display", display, *argv[1:]], capture_output=True,
                                  text=True).stdout
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if window.poll() is not None:
                self.fail("the program ended early: " + window.stderr.read())
            for line in x11("xwininfo", "-root", "-tree").splitlines():
                if '"Tindlemarsh Desktop"' not in line:
                    continue
                window_id = line.split()[0]
                if "Map State: IsViewable" in x11("xwininfo", "-id", window_id):
                    return x11("xprop", "-id", window_id, "WM_CLASS", "_NET_WM_ICON")
            time.sleep(0.2)
        self.fail("the window never showed")


if __name__ == "__main__":
    unittest.main()
