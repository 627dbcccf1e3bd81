#!/usr/bin/env python3
"""The Debian package, made by scripts/package.sh of this build and checked as a user's system
and Debian's own tools see it: its file list and control fields, the unpacked program, the
desktop entry and metainfo validators, and lintian.

Environment: TINDLEMARSH_SOURCE_DIR, TINDLEMARSH_BUILD_DIR, TINDLEMARSH_VERSION.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TINDLEMARSH_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("TINDLEMARSH_BUILD_DIR", os.path.join(SOURCE, "build"))
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
PACKAGE_SCRIPT = os.path.join(SOURCE, "scripts", "package.sh")
APPLICATION_ID = "com.orvanthide.tindlemarsh.desktop"

EXPECTED_FILES = {
    "/usr/bin/tindlemarsh-desktop",
    f"/usr/share/applications/{APPLICATION_ID}.desktop",
    f"/usr/share/metainfo/{APPLICATION_ID}.metainfo.xml",
    f"/usr/share/icons/hicolor/scalable/apps/{APPLICATION_ID}.svg",
    f"/usr/share/icons/hicolor/48x48/apps/{APPLICATION_ID}.png",
    f"/usr/share/icons/hicolor/128x128/apps/{APPLICATION_ID}.png",
    f"/usr/share/icons/hicolor/256x256/apps/{APPLICATION_ID}.png",
    "/usr/share/man/man1/tindlemarsh-desktop.1.gz",
    "/usr/share/doc/tindlemarsh-desktop/copyright",
    "/usr/share/doc/tindlemarsh-desktop/changelog.gz",
}


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=240, **kwargs)


def png_size(path):
    with open(path, "rb") as image:
        header = image.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def desktop_entry(path):
    with open(path) as entry:
        lines = entry.read().splitlines()
    assert lines[0] == "[Desktop Entry]", lines[0]
    return dict(line.split("=", 1) for line in lines[1:] if "=" in line)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="package-test-")
        made = run([PACKAGE_SCRIPT, "--build-dir", BUILD, "--output", cls.scratch])
        if made.returncode != 0:
            shutil.rmtree(cls.scratch)
            raise AssertionError("package.sh failed:\n" + made.stderr)
        cls.deb = made.stdout.strip().splitlines()[-1]
        cls.made_errors = made.stderr
        cls.tree = os.path.join(cls.scratch, "tree")
        subprocess.run(["dpkg", "-x", cls.deb, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_an_unconfigured_package_says_it_cannot_pair(self):
        self.assertTrue(self.made_errors.rstrip().endswith(
            "it records, but it cannot pair with the employer's service"), self.made_errors)

    def test_lists_the_program_and_the_desktop_files_owned_by_root(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.splitlines()
        entries = {}
        for line in listing:
            fields = line.split()
            entries[fields[5].lstrip(".")] = (fields[0], fields[1])
        files = {path for path, (mode, _) in entries.items() if mode.startswith("-")}
        self.assertEqual(files, EXPECTED_FILES)
        self.assertEqual(entries["/usr/bin/tindlemarsh-desktop"], ("-rwxr-xr-x", "root/root"))
        self.assertEqual({owner for _, owner in entries.values()}, {"root/root"})

    def test_control_names_version_libraries_and_services(self):
        fields = run(["dpkg-deb", "--field", self.deb]).stdout
        control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line
                       and not line.startswith(" "))
        self.assertEqual(control["Package"], "tindlemarsh-desktop")
        self.assertEqual(control["Version"], VERSION)
        depends = [alternative.strip() for alternative in control["Depends"].split(",")]
        names = {alternative.split()[0] for alternative in depends}
        # From the binary itself; the web view's runtime comes with its library.
        self.assertTrue({"libc6", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libsqlite3-0",
                         "libssl3"} <= names, depends)
        self.assertIn("gnome-keyring | keepassxc", depends)

    def test_the_unpacked_program_answers_without_display_bus_or_home(self):
        program = os.path.join(self.tree, "usr", "bin", "tindlemarsh-desktop")
        home = os.path.join(self.scratch, "home")
        os.mkdir(home)
        env = {"PATH": "/usr/bin:/bin", "HOME": home}
        cases = [
            (["--version"], 0, f"Tindlemarsh Desktop {VERSION}\n", ""),
            (["--help"], 0, "Usage: tindlemarsh-desktop", ""),
            (["--verbose"], 2, "", "unknown option '--verbose'"),
            (["--version", "now"], 2, "", "--version takes no other arguments"),
        ]
        for arguments, status, out, err in cases:
            with self.subTest(arguments=arguments):
                result = run([program, *arguments], env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stdout.startswith(out), result.stdout)
                self.assertIn(err, result.stderr)
        self.assertEqual(os.listdir(home), [], "the program wrote into its home")

    def test_desktop_entry_and_metainfo_pass_their_validators(self):
        share = os.path.join(self.tree, "usr", "share")
        entry_path = os.path.join(share, "applications", f"{APPLICATION_ID}.desktop")
        metainfo = os.path.join(share, "metainfo", f"{APPLICATION_ID}.metainfo.xml")
        for argv in (["desktop-file-validate", entry_path],
                     ["appstreamcli", "validate", "--no-net", metainfo]):
            with self.subTest(argv[0]):
                result = run(argv)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        entry = desktop_entry(entry_path)
        self.assertEqual(entry["Exec"], "tindlemarsh-desktop")
        self.assertEqual(entry["Icon"], APPLICATION_ID)
        # The window's class (the application identifier, set by the program) groups it here.
        self.assertEqual(entry["StartupWMClass"], APPLICATION_ID)
        for size in (48, 128, 256):
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(
                    share, "icons", "hicolor", f"{size}x{size}", "apps", f"{APPLICATION_ID}.png")),
                    (size, size))

    def test_lintian_finds_no_errors(self):
        result = run(["lintian", "--fail-on", "error", self.deb])
        # The warnings stay in the test's output for whoever reads it.
        sys.stderr.write("lintian:\n" + (result.stdout or "(nothing)\n"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")


class RefusedBuildTest(unittest.TestCase):
    """A package is made only of a build without an update channel that is not a test build."""

    def test_refuses_builds_that_are_not_package_builds(self):
        cases = [
            ("an update channel", "TINDLEMARSH_UPDATE_ENDPOINT:STRING=https://downloads.invalid/"
             "desktop/stable-latest.json", "it has an update channel"),
            ("an automation build", "TINDLEMARSH_TEST_AUTOMATION:BOOL=ON",
             "it is a test build that allows automation"),
            ("a development trust anchor", "TINDLEMARSH_DEV_CA_FILE:FILEPATH=/tmp/ca.pem",
             "it trusts a development certificate authority"),
            ("a sanitizer build", "TINDLEMARSH_SANITIZE:STRING=address",
             "it is a sanitizer build"),
        ]
        for name, setting, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "CMakeCache.txt"), "w") as cache:
                    cache.write("TINDLEMARSH_UPDATE_ENDPOINT:STRING=\n" + setting + "\n")
                result = run([PACKAGE_SCRIPT, "--build-dir", folder, "--output", folder])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("is not a build a package is made of: " + reason, result.stderr)
                self.assertEqual(sorted(os.listdir(folder)), ["CMakeCache.txt"])


if __name__ == "__main__":
    unittest.main()
