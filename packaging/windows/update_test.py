#!/usr/bin/env python3
"""Updating on Windows, under Wine: the installed program (the console of a test build, which
runs the updater's operations) is offered the next release's signed installer by a loopback
channel; it downloads and verifies it, starts it and ends; the installer replaces it, and the
program then reports the new version with every event recorded before. A release whose
signature does not hold for it is never started.

Environment: TINDLEMARSH_INSTALLER and TINDLEMARSH_NEXT_INSTALLER (installers of the test console
at TINDLEMARSH_VERSION and TINDLEMARSH_NEXT_VERSION), TINDLEMARSH_TRUST_TOOL (adds an authority
to the prefix's root store), TINDLEMARSH_SOURCE_DIR, TINDLEMARSH_SCRATCH.
"""
import base64
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import threading
import unittest
import uuid

from harness.wine_prefix import WinePrefix, wait_for
from harness.xvfb import XvfbDisplay
from refservice.certificates import ensure_certificates

INSTALLER = os.environ.get("TINDLEMARSH_INSTALLER", "")
NEXT_INSTALLER = os.environ.get("TINDLEMARSH_NEXT_INSTALLER", "")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "")
NEXT_VERSION = os.environ.get("TINDLEMARSH_NEXT_VERSION", "")
TRUST_TOOL = os.environ.get("TINDLEMARSH_TRUST_TOOL", "")
SOURCE = os.environ.get("TINDLEMARSH_SOURCE_DIR", "")
SCRATCH = os.environ.get("TINDLEMARSH_SCRATCH", "")
MAKE_RELEASE = os.path.join(SOURCE, "tools", "release", "make-release.sh")
NOT_INSTALLED = "The signed update could not be installed."
INVALID_SIGNATURE = "The update's signature is not valid, so it was not installed."


class Channel:
    """A release channel on https://localhost: serves whatever `files` holds."""

    def __init__(self, certificate, key):
        self.files = {}
        files = self.files

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = files.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        # Wine matches certificates against names only: the program connects by name.
        self.base = f"https://localhost:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SigningKey:
    def __init__(self, folder):
        os.makedirs(folder)
        self.public = os.path.join(folder, "minisign.pub")
        self.secret = os.path.join(folder, "minisign.key")
        subprocess.run(["minisign", "-G", "-W", "-p", self.public, "-s", self.secret],
                       check=True, capture_output=True)
        with open(self.public, "rb") as public:
            self.text = base64.b64encode(public.read()).decode("ascii")


class WindowsUpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in [("TINDLEMARSH_INSTALLER", INSTALLER),
                            ("TINDLEMARSH_NEXT_INSTALLER", NEXT_INSTALLER),
                            ("TINDLEMARSH_TRUST_TOOL", TRUST_TOOL),
                            ("TINDLEMARSH_SOURCE_DIR", SOURCE),
                            ("TINDLEMARSH_SCRATCH", SCRATCH)]:
            if not value:
                raise AssertionError(f"{name} is not set")
        cls.work = os.path.join(SCRATCH, "update-test")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        # The installer started by the updater shows its progress: it needs a display.
        cls.display = XvfbDisplay()
        cls.display.__enter__()
        cls.prefix = WinePrefix(os.path.join(cls.work, "prefix"), cls.display.display)
        authority, certificate, key = ensure_certificates(os.path.join(cls.work, "tls"))
        trusted = cls.prefix.run(TRUST_TOOL, "Z:" + authority.replace("/", "\\"))
        if trusted.returncode != 0:
            raise AssertionError(f"the authority was not trusted: {trusted.stderr}")
        cls.channel = Channel(certificate, key)
        cls.key = SigningKey(os.path.join(cls.work, "key"))
        cls.other_key = SigningKey(os.path.join(cls.work, "other-key"))
        if cls.prefix.run(INSTALLER, "/S").returncode != 0:
            raise AssertionError("the installer of this version failed")

    @classmethod
    def tearDownClass(cls):
        cls.channel.close()
        cls.prefix.close()
        cls.display.__exit__(None, None, None)

    def publish(self, key, signed_version, signed_platform):
        """Signs the next installer as the release tooling does and serves it as the next
        release; the signature may vouch for another version or platform."""
        out = os.path.join(self.work, "release-" + uuid.uuid4().hex)
        subprocess.run(["bash", MAKE_RELEASE,
                        "--endpoint", self.channel.base + "/desktop/stable-latest.json",
                        "--base-url", self.channel.base + "/releases",
                        "--secret-key", key.secret, "--public-key", key.public,
                        "--executable", NEXT_INSTALLER, "--version", signed_version,
                        "--platform", signed_platform, "--out", out],
                       check=True, capture_output=True)
        with open(os.path.join(out, "stable-latest.json")) as manifest_file:
            manifest = json.load(manifest_file)
        (entry,) = manifest["platforms"].values()
        manifest["version"] = NEXT_VERSION
        manifest["platforms"] = {"windows-x86_64": entry}
        name = entry["url"].rsplit("/", 1)[1]
        with open(os.path.join(out, name), "rb") as installer:
            self.channel.files["/releases/" + name] = installer.read()
        self.channel.files["/desktop/stable-latest.json"] = json.dumps(manifest).encode()

    def run_program(self, *lines):
        return self.prefix.run(self.prefix.program,
                               "--update-endpoint", self.channel.base + "/desktop/stable-latest.json",
                               "--update-pubkey", self.key.text, stdin="".join(lines))

    def answers(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def update_lines(self):
        return ["plugin:updater|check {}\n",
                "plugin:updater|download_and_install " + json.dumps({"version": NEXT_VERSION}) + "\n"]

    def update_folders(self):
        if not os.path.isdir(self.prefix.temp_dir):
            return []
        return [name for name in os.listdir(self.prefix.temp_dir)
                if name.startswith("tindlemarsh-update-")]

    def test_a_release_not_signed_for_this_program_is_never_started(self):
        cases = [
            ("another key", self.other_key, NEXT_VERSION, "windows-x86_64", INVALID_SIGNATURE),
            ("signed for another version", self.key, "9.9.9", "windows-x86_64", NOT_INSTALLED),
            ("signed for another platform", self.key, NEXT_VERSION, "linux-x86_64", NOT_INSTALLED),
        ]
        for name, key, signed_version, signed_platform, text in cases:
            with self.subTest(name):
                self.publish(key, signed_version, signed_platform)
                check, install = self.answers(self.run_program(*self.update_lines()))
                self.assertTrue(check["ok"], check)
                self.assertEqual(check["value"]["version"], NEXT_VERSION)
                self.assertEqual(install, {"ok": False, "error": text})
                self.assertEqual(self.prefix.installed_version(), VERSION)
                self.assertEqual(self.update_folders(), [])

    def test_the_signed_installer_replaces_the_program_and_keeps_its_events(self):
        ids = sorted(str(uuid.uuid4()) for _ in range(2))
        recorded = self.answers(self.run_program(
            "record_worker_event " + json.dumps({"input": {"eventId": ids[0], "kind": "start_work",
                                                           "workContext": "Dock 4"}}) + "\n",
            "record_worker_event " + json.dumps({"input": {"eventId": ids[1], "kind": "worker_note",
                                                           "note": "Forklift battery swapped."}})
            + "\n"))
        self.assertTrue(all(answer["ok"] for answer in recorded), recorded)

        self.publish(self.key, NEXT_VERSION, "windows-x86_64")
        # The program answers the check, then hands over and ends without another word.
        answers = self.answers(self.run_program(*self.update_lines()))
        self.assertEqual([answer["ok"] for answer in answers], [True], answers)

        wait_for(lambda: self.prefix.installed_version() == NEXT_VERSION,
                 "the installer to record the new version", seconds=120)
        # The installer starts the program again. The window would stand there; the console
        # standing in for it waits for input that never comes, so it is ended here.
        installed = r"AppData\Local\Programs\Tindlemarsh Desktop\tindlemarsh-invoke.exe"
        wait_for(lambda: self.prefix.processes_of(installed),
                 "the installer to start the program again", seconds=60)
        for pid in self.prefix.processes_of(installed):
            os.kill(pid, signal.SIGKILL)

        def program_answers():
            result = self.run_program("get_enrollment_snapshot\n", "get_runtime_snapshot\n")
            return result if result.returncode == 0 else None
        wait_for(program_answers, "the updated program to answer", seconds=60)
        enrollment, runtime = self.answers(program_answers())
        self.assertEqual(enrollment["value"]["appVersion"], NEXT_VERSION)
        self.assertEqual(sorted(event["eventId"] for event in runtime["value"]["events"]), ids)


if __name__ == "__main__":
    unittest.main()
