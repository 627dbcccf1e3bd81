#!/usr/bin/env python3
"""The real window: the program under a private Xvfb, driven by WebKitWebDriver over HTTP.

The automation build (tindlemarsh-desktop-automation) is the same program with WebDriver allowed;
the normal build (tindlemarsh-desktop) is only started, never driven. Each test uses its own
display, its own data folder (XDG_DATA_HOME) and its own desktop session (runtime folder, session
bus and unlocked keyring): the program is one per session, and uses the real credential store.
"""
import base64
import csv
import ctypes
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

from harness.processes import ancestors, children_named, descendants_named, running
from harness.user_session import UserSession
from harness.webdriver import (WebDriver, WebDriverError, free_port, launching, port_is_open,
                       wait_until)
from harness.xvfb import XvfbDisplay

PROGRAM = os.environ.get("TINDLEMARSH_DESKTOP", "build/app/tindlemarsh-desktop")
AUTOMATION = os.environ.get("TINDLEMARSH_DESKTOP_AUTOMATION",
                            "build/app/tindlemarsh-desktop-automation")
INVOKE = os.environ.get("TINDLEMARSH_INVOKE", "build/tools/tindlemarsh-invoke")
ARTIFACTS = os.environ.get("TINDLEMARSH_WINDOW_ARTIFACTS", tempfile.gettempdir())
APPLICATION_ID = "com.orvanthide.tindlemarsh.desktop"


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG")
    return struct.unpack(">II", data[16:24])


def start_program(test, program, env):
    """Starts the program directly; the test's clean-up ends it if it still runs."""
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    test.addCleanup(stop_program, process)
    return process


def stop_program(process):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def serving(process):
    """Whether the started window has its page's web process, which runs once the queue is
    open."""
    return bool(descendants_named(process.pid, "WebKitWebProces"))


# A build without a release channel answers every check this way.
UPDATES_NOT_CONFIGURED = "Updates are not configured for this build."


class Session(WebDriver):
    """One WebKitWebDriver and one session of the automation build, with the program's
    environment `env` (display, desktop session, data folder).

    The driver starts the program itself, or, given target ("127.0.0.1:PORT"), attaches to a
    program the test started with that inspector address; the test then owns that program.
    """

    def __init__(self, env, target=None):
        super().__init__(env, target=target)
        self.new_session({} if target else launching(AUTOMATION))
        programs = [] if target else children_named(self.process.pid, "tindlemarsh")
        self.program = programs[0] if programs else None

    def mode_badge(self):
        return self.run("return document.querySelector('[data-testid=mode-badge]')"
                        "?.innerText.trim() ?? null;")

    def invoke(self, command, arguments=None):
        """A command's value through the page's channel, as the interface calls it."""
        answer = self.run_async("""
            const [command, args, done] = arguments;
            window.tindlemarshIpc.invoke(command, args).then(
                (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));
        """, command, arguments or {})
        if not answer["ok"]:
            raise AssertionError(f"{command}: {answer['error']}")
        return answer["value"]


class WindowTestCase(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="window-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.data_home = os.path.join(self.scratch, "data")
        self.display = XvfbDisplay().__enter__()
        self.addCleanup(self.display.__exit__, None, None, None)
        self.user_session = UserSession(os.path.join(self.scratch, "session")).__enter__()
        self.addCleanup(self.user_session.__exit__, None, None, None)

    def environment(self, extra_environment=None):
        """The program's environment: this test's display, desktop session and data folder."""
        env = self.user_session.environment(self.display.environment())
        env["XDG_DATA_HOME"] = self.data_home
        env.update(extra_environment or {})
        return env

    def start_session(self, extra_environment=None):
        session = Session(self.environment(extra_environment))
        self.addCleanup(session.close)
        self.assertTrue(session.wait_for_text("Saved securely on this PC"), session.page_text())
        return session

    def attach(self, inspector):
        """A session with the program the test started with this inspector address."""
        port = int(inspector.rsplit(":", 1)[1])
        self.assertTrue(wait_until(lambda: port_is_open(port)), "no inspector port")
        session = Session(self.environment(), target=inspector)
        self.addCleanup(session.close)
        self.assertTrue(session.wait_for_text("Saved securely on this PC"), session.page_text())
        return session

    def stored_snapshot(self):
        """The queue as the command console reads it once the window has closed, from the same
        data folder."""
        return self.console_value("get_runtime_snapshot")

    def console(self, *lines, env=None, data_dir=None):
        """Runs the command console on these lines; its finished process."""
        return subprocess.run(
            [INVOKE, "--data-dir", data_dir or os.path.join(self.data_home, APPLICATION_ID)],
            input="".join(line + "\n" for line in lines), capture_output=True, text=True,
            timeout=60, env=env or self.environment())

    def console_value(self, command):
        result = self.console(command)
        self.assertEqual(result.returncode, 0, result.stderr)
        answer = json.loads(result.stdout)
        self.assertTrue(answer["ok"], answer)
        return answer["value"]


class WorkingDayTest(WindowTestCase):
    def test_a_whole_day_is_recorded_through_the_window(self):
        session = self.start_session()
        self.assertEqual(session.capabilities["browserName"], "Tindlemarsh Desktop")
        self.assertEqual(session.capabilities["browserVersion"], "0.1.2")
        self.assertEqual(session.run("return [location.href, document.title];"),
                         ["app://localhost/index.html", "Tindlemarsh Desktop"])
        self.assertEqual(session.mode_badge(), "Off clock")

        # (field to fill, text, button, success notice, mode afterwards)
        steps = [
            ("work-context", "Dock 4", "Start work", "Started work saved.", "Working"),
            ("work-context", "Stockroom", "Switch task", "Switched context saved.", "Working"),
            (None, None, "Start break", "Started break saved.", "On break"),
            (None, None, "End break", "Ended break saved.", "Working"),
            ("worker-note", "Counted aisle 4", "Add note", "Added note saved.", "Working"),
            (None, None, "Stop work", "Stopped work saved.", "Off clock"),
        ]
        for field, text, button, notice, mode in steps:
            with self.subTest(button=button):
                if field:
                    session.type_into(field, text)
                session.click(button)
                self.assertTrue(session.wait_for_text(notice), session.page_text())
                self.assertEqual(wait_until(lambda: session.mode_badge() == mode and mode), mode)
                if button == "End break":
                    # Back at work the work-context field has the focus, not "Start break".
                    focused = "return document.activeElement?.id ?? null;"
                    self.assertEqual(wait_until(
                        lambda: session.run(focused) == "work-context" and "work-context"),
                        "work-context")
                if button == "Add note":
                    picture = session.screenshot()
                    os.makedirs(ARTIFACTS, exist_ok=True)
                    with open(os.path.join(ARTIFACTS, "window-day.png"), "wb") as out:
                        out.write(picture)
                    self.assertEqual(png_size(picture), (1180, 720))
        self.assertIn("Saved securely on this PC", session.page_text())
        self.assertTrue(session.close(), "the program kept running after its window closed")

        snapshot = self.stored_snapshot()
        self.assertEqual(snapshot["runtime"]["mode"], "idle")
        events = snapshot["events"]
        self.assertEqual([event["kind"] for event in events],
                         ["stop_work", "worker_note", "end_break", "start_break",
                          "switch_context", "start_work"])
        self.assertEqual([event["workContext"] for event in events],
                         ["Stockroom"] * 5 + ["Dock 4"])
        self.assertEqual([event["note"] for event in events],
                         [None, "Counted aisle 4", None, None, None, None])

    def test_totals_day_headers_own_record_and_sign_in_switch(self):
        exported = os.path.join(self.scratch, "out", "record.csv")
        os.makedirs(os.path.dirname(exported))
        config = os.path.join(self.scratch, "config")
        session = self.start_session({"TINDLEMARSH_TEST_EXPORT_PATH": exported,
                                      "XDG_CONFIG_HOME": config})
        for field, text, button, notice in [
                ("work-context", "Dock 4", "Start work", "Started work saved."),
                (None, None, "Start break", "Started break saved."),
                (None, None, "End break", "Ended break saved."),
                ("worker-note", 'Truck late, "again"', "Add note", "Added note saved."),
                (None, None, "Stop work", "Stopped work saved.")]:
            if field:
                session.type_into(field, text)
            session.click(button)
            self.assertTrue(session.wait_for_text(notice), session.page_text())

        totals = session.run("return [...document.querySelectorAll('[data-testid=day-totals] dt')]"
                             ".map((label) => label.textContent);")
        self.assertEqual(totals, ["Worked today", "Break today", "This week"])
        headers = session.run("return [...document.querySelectorAll('.activity__day')]"
                              ".map((row) => row.innerText.replace(/\\s+/g, ' ').trim());")
        self.assertEqual(len(headers), 1, headers)
        self.assertRegex(headers[0], r"^Today \d+:\d\d worked$")
        os.makedirs(ARTIFACTS, exist_ok=True)
        for selector, name in [(".session", "window-session-totals.png"),
                               (".activity", "window-day-headers.png")]:
            session.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});",
                        selector)
            element = session.element(f"//*[contains(concat(' ', @class, ' '), ' {selector[1:]} ')]")
            picture = base64.b64decode(session.session("GET", f"/element/{element}/screenshot"))
            self.assertGreater(png_size(picture)[0], 200)
            with open(os.path.join(ARTIFACTS, name), "wb") as out:
                out.write(picture)

        # The export writes every event of the snapshot, whole and owner-only.
        session.click("Export my record")
        self.assertTrue(session.wait_for_text("Your record was saved to record.csv."),
                        session.page_text())
        snapshot = session.run_async(
            "window.tindlemarshIpc.invoke('get_runtime_snapshot', {}).then(arguments[0]);")
        with open(exported, encoding="utf-8-sig", newline="") as record:
            rows = list(csv.DictReader(record))
        self.assertEqual([(row["Sequence"], row["Event ID"], row["Kind"], row["Note"])
                          for row in rows],
                         [(str(event["sequence"]), event["eventId"], event["kind"],
                           event["note"] or "") for event in reversed(snapshot["events"])])
        self.assertEqual(len(rows), 5)
        self.assertEqual(os.stat(exported).st_mode & 0o777, 0o600)
        self.assertEqual(os.listdir(os.path.dirname(exported)), ["record.csv"])

        # The sign-in switch writes and removes the entry in this test's own settings folder.
        entry = os.path.join(config, "autostart", APPLICATION_ID + ".desktop")
        switch = "return document.getElementById('autostart').getAttribute('aria-checked');"
        self.assertEqual(session.run(switch), "false")
        self.assertFalse(os.path.exists(entry))
        toggle = session.element("//*[@id='autostart']")
        session.session("POST", f"/element/{toggle}/click", {})
        self.assertEqual(wait_until(lambda: session.run(switch) == "true" and "true"), "true")
        with open(entry) as text:
            self.assertIn(f'Exec="{os.path.abspath(AUTOMATION)}"', text.read())
        session.session("POST", f"/element/{toggle}/click", {})
        self.assertEqual(wait_until(lambda: session.run(switch) == "false" and "false"), "false")
        self.assertFalse(os.path.exists(entry))

    def test_the_sign_in_entry_names_the_installed_program_when_its_file_is_replaced(self):
        folder = os.path.join(self.scratch, "My Apps")
        os.mkdir(folder)
        program = os.path.join(folder, "tindlemarsh-desktop")
        shutil.copy2(AUTOMATION, program)
        config = os.path.join(self.scratch, "config")
        entry = os.path.join(config, "autostart", APPLICATION_ID + ".desktop")
        os.makedirs(os.path.dirname(entry))
        exec_line = f'Exec="{program}"\n'

        def entry_exec():
            with open(entry) as text:
                return [line for line in text if line.startswith("Exec=")]

        # An entry written by a program whose file was replaced before: renewed at start.
        with open(entry, "w") as text:
            text.write(f'[Desktop Entry]\nType=Application\nExec="{program} (deleted)"\n')
        inspector = f"127.0.0.1:{free_port()}"
        process = start_program(self, program, self.environment({
            "XDG_CONFIG_HOME": config, "WEBKIT_INSPECTOR_SERVER": inspector}))
        session = self.attach(inspector)
        self.assertEqual(entry_exec(), [exec_line])
        self.assertEqual(session.invoke("get_autostart"), {"enabled": True})

        # The program's file replaced while it runs, as a package upgrade or an update does.
        replacement = os.path.join(folder, "replacement")
        shutil.copy2(AUTOMATION, replacement)
        os.replace(replacement, program)
        self.assertTrue(os.readlink(f"/proc/{process.pid}/exe").endswith(" (deleted)"))
        self.assertEqual(session.invoke("set_autostart", {"enabled": False}), {"enabled": False})
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(session.invoke("set_autostart", {"enabled": True}), {"enabled": True})
        self.assertEqual(entry_exec(), [exec_line])

    def test_the_window_keeps_its_size_rules(self):
        session = self.start_session()
        rect = session.session("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (1180, 720))
        for width, height, expected in [(500, 400, (960, 600)), (1400, 900, (1400, 900))]:
            rect = session.session("POST", "/window/rect", {"width": width, "height": height})
            rect = wait_until(lambda: (lambda r: r if (r["width"], r["height"]) == expected
                                       else None)(session.session("GET", "/window/rect")), 5)
            self.assertIsNotNone(rect, f"asked for {width} x {height}")


class _CountingHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.seen.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


class PageBoundaryTest(WindowTestCase):
    def outside_server(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _CountingHandler)
        server.seen = []
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return server, f"http://127.0.0.1:{server.server_address[1]}/"

    def test_the_page_cannot_reach_the_network(self):
        server, outside = self.outside_server()
        session = self.start_session()
        seen = session.run_async("""
            const [outside, done] = arguments;
            window.policyReports = [];
            document.addEventListener('securitypolicyviolation', (event) =>
                window.policyReports.push([event.effectiveDirective, event.blockedURI]));
            const fetched = await fetch(outside + 'fetch').then(() => 'reached', () => 'failed');
            const image = await new Promise((settle) => {
                const picture = new Image();
                picture.onload = () => settle('loaded');
                picture.onerror = () => settle('failed');
                picture.src = outside + 'image.png';
            });
            const frame = document.createElement('iframe');
            frame.src = outside + 'frame';
            document.body.append(frame);
            const script = document.createElement('script');
            script.textContent = 'window.inlineRan = true;';
            document.body.append(script);
            window.open(outside + 'window');
            done({ fetched, image });
        """, outside)
        self.assertEqual(seen["fetched"], "failed")
        self.assertEqual(seen["image"], "failed")
        # Reports arrive as tasks of their own, the frame's once its load is refused.
        def reports():
            return {tuple(report) for report in session.run("return window.policyReports;")}

        expected = {"connect-src", "img-src", "frame-src", "script-src-elem"}
        self.assertTrue(wait_until(lambda: expected <= {directive for directive, _ in reports()}),
                        f"policy reports: {sorted(reports())}")
        violations = reports()
        for directive, blocked in [("connect-src", outside + "fetch"),
                                   ("img-src", outside + "image.png"),
                                   # a frame's report names only its origin
                                   ("frame-src", outside.rstrip("/"))]:
            self.assertIn((directive, blocked), violations)
        self.assertFalse(session.run("return window.inlineRan === true;"))

        # Leaving the page is refused too: it would hand the command channel to another origin.
        # The shell answers the navigation's policy check before the command sent after it, and
        # both answers reach the page in order: an allowed navigation would have asked the page
        # to unload by the time the command answers. Refused, the page stays and keeps running.
        # The command goes out in the task after the one that starts the navigation (a zero
        # delay, not a wait): sent in the same task, it can overtake the policy check, and an
        # allowed navigation then passes unseen (tried: it does).
        where, leaving = session.run_async("""
            const [outside, done] = arguments;
            let leaving = false;
            addEventListener('beforeunload', () => { leaving = true; });
            location.href = outside + 'navigate';
            setTimeout(() => window.tindlemarshIpc.invoke('get_runtime_snapshot', {}).then(
                () => done([location.href, leaving]), (error) => done([`${error}`, leaving])), 0);
        """, outside)
        self.assertEqual((where, leaving), ("app://localhost/index.html", False))
        self.assertIn("Saved securely on this PC", session.page_text())
        self.assertEqual(server.seen, [])

    def test_refusals_reach_the_page_as_the_shells_texts(self):
        session = self.start_session()
        cases = [
            ("Get_runtime_snapshot", {}, "Command Get_runtime_snapshot not found"),
            ("read_file", {"path": "/etc/passwd"}, "Command read_file not found"),
            # Of the process operations only the restart is granted.
            ("plugin:process|exit", {"code": 0}, "Command plugin:process|exit not found"),
            ("plugin:updater|check", {}, UPDATES_NOT_CONFIGURED),
            ("get_runtime_snapshot", [1], "The arguments of get_runtime_snapshot are not a JSON "
                                          "object."),
            ("record_worker_event", {}, "invalid args `input` for command `record_worker_event`: "
                                        "command record_worker_event missing required key input"),
            ("set_network_mode", {"mode": "Offline"}, "invalid args `mode` for command "
             "`set_network_mode`: unknown variant `Offline`, expected `online` or `offline`"),
            ("set_network_mode", {"mode": 1}, "invalid args `mode` for command "
             "`set_network_mode`: invalid type: integer `1`, expected a string"),
            ("record_worker_event", {"input": {"eventId": "nope", "kind": "start_work",
                                               "workContext": "Dock 4"}},
             "The local event ID is invalid."),
        ]
        outcomes = session.run_async("""
            const [cases, done] = arguments;
            const ipc = window.tindlemarshIpc;
            const outcomes = [];
            for (const [command, args] of cases) {
                outcomes.push(await ipc.invoke(command, args).then(
                    (value) => ({ resolved: value }),
                    (reason) => ({ type: typeof reason, isError: reason instanceof Error,
                                   message: String(reason) })));
            }
            done(outcomes);
        """, [[command, args] for command, args, _ in cases])
        for (command, args, message), outcome in zip(cases, outcomes):
            with self.subTest(command=command, args=args):
                self.assertEqual(outcome, {"type": "string", "isError": False,
                                           "message": message})

        channel = session.run("""
            const ipc = window.tindlemarshIpc;
            const descriptor = Object.getOwnPropertyDescriptor(window, 'tindlemarshIpc');
            return [Object.isFrozen(ipc), descriptor.writable, descriptor.configurable,
                    Object.keys(ipc)];
        """)
        self.assertEqual(channel, [True, False, False, ["invoke"]])
        # Nothing of the refused calls was stored.
        self.assertEqual(session.run_async(
            "window.tindlemarshIpc.invoke('get_runtime_snapshot', {})"
            ".then((snapshot) => arguments[0](snapshot.events.length));"), 0)

    def test_the_page_runs_inside_the_web_process_sandbox(self):
        session = self.start_session()
        web_processes = descendants_named(session.program, "WebKitWebProces")
        self.assertEqual(len(web_processes), 1, web_processes)
        page = web_processes[0]
        self.assertIn("bwrap", ancestors(page))

        def namespace(pid, kind):
            return os.readlink(f"/proc/{pid}/ns/{kind}")
        # Its own file system view, process tree and host name, and no network at all.
        for kind in ["mnt", "pid", "uts", "net"]:
            with self.subTest(namespace=kind):
                self.assertNotEqual(namespace(page, kind), namespace(session.program, kind))
        # The page's process sees neither the queue nor the rest of the data folder.
        queue_file = os.path.join(self.data_home, APPLICATION_ID,
                                  "explicit-worker-events-v1.sqlite3")
        self.assertTrue(os.path.exists(queue_file))
        self.assertFalse(os.path.exists(f"/proc/{page}/root{self.data_home}"))


REFERENCE_SERVICE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                 "tools", "reference-service", "reference_service.py")


class HostedWindowTestCase(WindowTestCase):
    """The window against the reference service on loopback, in a state folder of its own."""

    def service(self, *arguments):
        result = subprocess.run([sys.executable, REFERENCE_SERVICE, "--state-dir",
                                 self.service_state, *arguments],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def start_service(self):
        """Starts the service; gives the program's settings for it and its config."""
        self.service_state = os.path.join(self.scratch, "service")
        self.service("start")
        self.addCleanup(self.service, "stop")
        config = json.loads(self.service("config", "--format", "json"))
        return {"TINDLEMARSH_TEST_SERVICE_URL": config["baseUrl"],
                "TINDLEMARSH_TEST_SERVICE_KEY": config["publishableKey"],
                "TINDLEMARSH_TEST_TRUST_ANCHOR": config["caFile"]}, config

    def pair(self, session, label):
        session.type_into("device-label", label)
        session.type_into("claim-token", self.service("mint-code").strip())
        session.click("Pair this PC")
        self.assertTrue(session.wait_for_text("This PC is paired with your Crewnest."),
                        session.page_text())


class HostedServiceTest(HostedWindowTestCase):
    """Pairing and delivery through the window."""

    def test_pair_record_and_sync_with_every_outcome_shown(self):
        settings, _ = self.start_service()
        session = self.start_session(settings)
        self.pair(session, "Front desk")

        for field, text, button, notice in [
                ("work-context", "Dock 4", "Start work", "Started work saved."),
                ("worker-note", "Counted aisle 4", "Add note", "Added note saved."),
                (None, None, "Start break", "Started break saved.")]:
            if field:
                session.type_into(field, text)
            session.click(button)
            self.assertTrue(session.wait_for_text(notice), session.page_text())
        start, note, pause = sorted(session.invoke("get_runtime_snapshot")["events"],
                                    key=lambda e: e["sequence"])
        self.service("script-receipt", note["eventId"], "review_required",
                     "--review-reason", "late_entry")
        self.service("script-receipt", pause["eventId"], "rejected", "--reason-code",
                     "outside_shift")

        session.click("Sync now")
        self.assertTrue(session.wait_for_text("Your time is synced."), session.page_text())
        text = session.page_text()
        self.assertIn("Server review: late_entry. This does not change submitted or approved "
                      "time.", text)
        self.assertIn("The server rejected this event: outside_shift.", text)
        self.assertIn("Needs worker review", text)
        self.assertIn("2 synced", text)
        stored = {e["eventId"]: e for e in session.invoke("get_runtime_snapshot")["events"]}
        self.assertEqual(stored[start["eventId"]]["serverStatus"], "received")
        self.assertEqual(stored[note["eventId"]]["serverStatus"], "review_required")
        self.assertEqual(stored[pause["eventId"]]["lifecycle"], "rejected")


    def test_the_pairing_card_pairs_refuses_and_unpairs(self):
        settings, _ = self.start_service()
        session = self.start_session(settings)
        pair_button = ("return [...document.querySelectorAll('button')]"
                       ".find((b) => b.textContent.trim() === 'Pair this PC').disabled;")
        session.type_into("device-label", "Front desk")
        for code, disabled in [("A" * 64, True), ("a" * 63, True), ("a" * 65, True),
                               ("a" * 64, False)]:
            session.type_into("claim-token", code)
            self.assertEqual(session.run(pair_button), disabled, code)
        session.type_into("device-label", "F")
        self.assertTrue(session.run(pair_button))

        # A code the service does not know: its text, both drafts kept, nothing stored.
        session.type_into("device-label", "Front desk")
        session.click("Pair this PC")
        self.assertTrue(session.wait_for_text("This pairing code is not valid. Create a new "
                                              "one-time token in Crewnest."), session.page_text())
        self.assertEqual(session.run("return document.getElementById('claim-token').value;"),
                         "a" * 64)
        self.assertFalse(session.invoke("get_enrollment_snapshot")["enrolled"])

        session.type_into("claim-token", self.service("mint-code").strip())
        session.click("Pair this PC")
        self.assertTrue(session.wait_for_text("This PC is paired with your Crewnest."))
        self.assertTrue(session.wait_for_text("Connected"))
        self.assertEqual(session.invoke("get_enrollment_snapshot")["workerLabel"], "Front desk")

        session.click("Unpair this PC")
        session.click("Cancel")
        self.assertTrue(session.invoke("get_enrollment_snapshot")["enrolled"])
        session.click("Unpair this PC")
        session.click("Unpair")
        self.assertTrue(session.wait_for_text("This PC is unpaired. You can also remove it in "
                                              "Crewnest."), session.page_text())
        self.assertIn("Pair this PC with Crewnest", session.page_text())
        self.assertFalse(session.invoke("get_enrollment_snapshot")["enrolled"])

NEXT_RELEASE = os.environ.get("TINDLEMARSH_DESKTOP_NEXT",
                              "build/app/tindlemarsh-desktop-automation-next")
VERSION = os.environ.get("TINDLEMARSH_VERSION", "0.1.2")
NEXT_VERSION = os.environ.get("TINDLEMARSH_NEXT_VERSION", "0.1.3")
MAKE_RELEASE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "tools", "release", "make-release.sh")


def running_file(pid):
    """(device, inode) of the program file a process runs, replaced or not."""
    try:
        found = os.stat(f"/proc/{pid}/exe")
    except OSError:
        return None
    return found.st_dev, found.st_ino


def file_identity(path):
    found = os.stat(path)
    return found.st_dev, found.st_ino


class UpdateTest(HostedWindowTestCase):
    """The signed self-update: an installed copy of this version is offered the next release
    from the reference service's channel, installs it over itself and starts again as it."""

    def publish_next_release(self, config):
        """Signs the next release with a fresh minisign key into the service's channel; gives
        the program's settings for that channel."""
        keys = os.path.join(self.scratch, "keys")
        os.mkdir(keys)
        public_key, secret_key = os.path.join(keys, "minisign.pub"), os.path.join(keys, "minisign.key")
        subprocess.run(["minisign", "-G", "-W", "-p", public_key, "-s", secret_key], check=True,
                       capture_output=True, timeout=60)
        notes = os.path.join(keys, "notes.txt")
        with open(notes, "w") as handle:
            handle.write("A clearer break timer.\n")
        channel = config["baseUrl"] + "/desktop"
        subprocess.run(["bash", MAKE_RELEASE, "--endpoint", channel + "/stable-latest.json",
                        "--base-url", channel, "--secret-key", secret_key, "--public-key", public_key,
                        "--executable", NEXT_RELEASE, "--version", NEXT_VERSION, "--notes-file", notes,
                        "--out", config["releaseDir"]], check=True, capture_output=True, timeout=120)
        with open(public_key, "rb") as handle:
            public_key_text = base64.b64encode(handle.read()).decode()
        return {"TINDLEMARSH_TEST_UPDATE_ENDPOINT": channel + "/stable-latest.json",
                "TINDLEMARSH_TEST_UPDATE_PUBKEY": public_key_text}

    def install_program(self):
        """This version's program, installed in a folder of its own that the test may write."""
        folder = os.path.join(self.scratch, "installed")
        os.mkdir(folder)
        program = os.path.join(folder, "tindlemarsh-desktop")
        shutil.copy2(AUTOMATION, program)
        return program

    def start_installed(self, program, environment):
        """Starts the installed program with an inspector address the driver can attach to,
        and again at that address after each restart."""
        inspector = f"127.0.0.1:{free_port()}"
        env = self.environment(environment)
        env["WEBKIT_INSPECTOR_SERVER"] = inspector
        return start_program(self, program, env), inspector

    def check_for_updates(self, session, notice):
        session.click("Check for updates")
        self.assertTrue(session.wait_for_text(notice), session.page_text())

    def test_the_rollout_decides_and_the_signed_release_replaces_the_program(self):
        settings, config = self.start_service()
        settings.update(self.publish_next_release(config))
        program = self.install_program()
        with open(program, "rb") as handle:
            installed_before = handle.read()
        process, inspector = self.start_installed(program, settings)
        installed_file = file_identity(program)
        self.assertTrue(wait_until(lambda: running_file(process.pid) == installed_file))
        session = self.attach(inspector)
        self.pair(session, "Front desk")
        device_id = json.loads(self.service("devices"))[0]["deviceId"]

        # A target this PC is not in the rollout for: nothing is offered, nothing changes.
        self.service("set-policy", "--target-version", NEXT_VERSION, "--rollout-percentage", "0")
        self.check_for_updates(session, "You have the latest version available to you.")
        self.assertNotIn("Install and restart", session.page_text())

        self.service("set-eligibility", device_id, "eligible")
        self.check_for_updates(session, "An update is ready.")
        text = session.page_text()
        for line in ["In staged update group", f"Version {NEXT_VERSION} is ready",
                     f"You have {VERSION}.", "A clearer break timer."]:
            self.assertIn(line, text)
        with open(program, "rb") as handle:
            self.assertEqual(handle.read(), installed_before)
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "window-update.png"), "wb") as out:
            out.write(session.screenshot())

        session.click("Install and restart")
        # The same process runs the program file anew, and that file is the signed release.
        replaced = wait_until(lambda: running_file(process.pid) not in (None, installed_file), 60)
        # Else the window still stands and tells why.
        self.assertTrue(replaced, None if replaced else session.page_text())
        self.assertEqual(running_file(process.pid), file_identity(program))
        with open(program, "rb") as installed, open(NEXT_RELEASE, "rb") as release:
            self.assertEqual(installed.read(), release.read())
        self.assertEqual(os.stat(program).st_mode & 0o777, 0o755)
        self.assertIsNone(process.poll())
        session.stop_driver()

        session = self.attach(inspector)
        self.assertEqual(session.capabilities["browserVersion"], NEXT_VERSION)
        self.assertTrue(session.wait_for_text(f"Version {NEXT_VERSION}."), session.page_text())
        self.assertIn("Front desk", session.page_text())
        self.check_for_updates(session, "You have the latest version.")
        self.assertNotIn("Install and restart", session.page_text())


class _SilentPeer:
    """A loopback server that accepts connections and never answers: an exchange with it waits
    until the client gives up."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.accepted = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()
        self.url = f"https://127.0.0.1:{self.listener.getsockname()[1]}"

    def accept(self):
        try:
            while True:
                self.accepted.append(self.listener.accept()[0])
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for connection in self.accepted:
            connection.close()


ALREADY_RUNNING = "Tindlemarsh Desktop is already running.\n"


class OneProgramTest(WindowTestCase):
    """One program per user: a second window hands over to the first; beside a running program
    nothing else starts; and a closed window ends the program."""

    def has_focus(self, session):
        return session.run("return document.hasFocus();")

    def take_focus_away(self):
        """Gives the keyboard focus of the test's display to no window at all."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.display.display.encode())
        self.assertTrue(display, "the test's display could not be opened")
        no_window, revert_to_none, current_time = 0, 0, 0
        xlib.XSetInputFocus(display, no_window, revert_to_none, current_time)
        xlib.XSync(display, 0)
        xlib.XCloseDisplay(display)

    def test_a_second_window_brings_the_first_to_the_front(self):
        session = self.start_session()
        self.take_focus_away()
        self.assertTrue(wait_until(lambda: not self.has_focus(session), 5))

        second = subprocess.run([PROGRAM], env=self.environment(), capture_output=True,
                                text=True, timeout=60)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))
        self.assertTrue(wait_until(lambda: self.has_focus(session), 10),
                        "the running window did not come to the front")
        self.assertTrue(running(session.program))

    def hold_console(self, env):
        """A console that has answered once, so that it holds the lock; ends with the test."""
        console = subprocess.Popen(
            [INVOKE, "--data-dir", os.path.join(self.data_home, APPLICATION_ID)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, env=env)
        self.addCleanup(console.stdout.close)
        self.addCleanup(stop_program, console)
        self.addCleanup(console.stdin.close)
        console.stdin.write("get_runtime_snapshot\n")
        console.stdin.flush()
        self.assertTrue(json.loads(console.stdout.readline())["ok"])
        return console

    def test_beside_a_running_program_nothing_else_starts(self):
        in_session = self.environment()
        outside = dict(in_session)  # ssh, cron: no runtime folder
        del outside["XDG_RUNTIME_DIR"]
        # (case, what runs and where, what is refused and where, whether the refused one has a
        # data folder of its own). In one session the lock holds whatever the data folder; one
        # data folder holds whatever the session.
        cases = [("a console beside the window", "window", in_session, "console", in_session,
                  True),
                 ("a second console", "console", in_session, "console", in_session, True),
                 ("a window beside the console", "console", in_session, "window", in_session,
                  True),
                 ("a console from outside the session beside the window", "window", in_session,
                  "console", outside, False),
                 ("a second console outside any session", "console", outside, "console",
                  outside, False),
                 ("a window beside a console outside any session", "console", outside, "window",
                  outside, False)]
        for number, (name, holder, holder_env, refused, env, own_data) in enumerate(cases):
            with self.subTest(name):
                if holder == "window":
                    holding = start_program(self, PROGRAM, holder_env)
                    self.assertTrue(wait_until(lambda: serving(holding)))
                else:
                    holding = self.hold_console(holder_env)
                data_home = os.path.join(self.scratch, f"own-{number}") if own_data \
                    else self.data_home
                if refused == "console":
                    result = self.console("get_runtime_snapshot", env=env,
                                          data_dir=os.path.join(data_home, APPLICATION_ID))
                else:
                    # The test build, which writes what its dialog shows and closes it.
                    message_file = os.path.join(self.scratch, f"message-{number}.txt")
                    result = subprocess.run(
                        [AUTOMATION], env=dict(env, XDG_DATA_HOME=data_home,
                                               TINDLEMARSH_TEST_MESSAGE_FILE=message_file),
                        capture_output=True, text=True, timeout=60)
                    with open(message_file, encoding="utf-8") as message:
                        self.assertEqual(message.read(),
                                         "Tindlemarsh Desktop\n" + ALREADY_RUNNING)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual((result.stdout, result.stderr), ("", ALREADY_RUNNING))
                if own_data:
                    self.assertFalse(os.path.exists(data_home))
                self.assertIsNone(holding.poll())
                stop_program(holding)

    def test_a_closed_window_ends_the_program_while_a_command_waits_on_the_network(self):
        peer = _SilentPeer()
        self.addCleanup(peer.close)
        # Started by the test, not the driver: the driver would end a program it started.
        inspector = f"127.0.0.1:{free_port()}"
        program = start_program(self, AUTOMATION, self.environment({
            "TINDLEMARSH_TEST_SERVICE_URL": peer.url,
            "TINDLEMARSH_TEST_SERVICE_KEY": "publishable-key",
            "WEBKIT_INSPECTOR_SERVER": inspector}))
        session = self.attach(inspector)
        session.run("window.tindlemarshIpc.invoke('enroll_desktop_device', {input: "
                    "{claimToken: 'a'.repeat(64), workerLabel: 'Front desk'}});")
        self.assertTrue(wait_until(lambda: peer.accepted), "the pairing never reached the peer")

        def close_window():  # as the worker closes it; answered once the program has ended
            try:
                session.session("DELETE", "/window")
            except (WebDriverError, OSError):
                pass
        closing = threading.Thread(target=close_window, daemon=True)
        closing.start()
        self.addCleanup(closing.join)
        self.assertTrue(wait_until(lambda: program.poll() is not None, 10),
                        "the program kept waiting on the network after its window closed")
        self.assertEqual(program.returncode, 0)


class NormalBuildTest(WindowTestCase):
    """The program as it ships: started directly, never driven."""

    @unittest.skipIf(os.environ.get("TINDLEMARSH_TEST_AUTOMATION") == "ON",
                     "this build of the program is a test build that allows automation")
    def test_only_the_automation_build_opens_an_inspector_port(self):
        for program, variable, opens in [
                (AUTOMATION, "WEBKIT_INSPECTOR_SERVER", True),
                (AUTOMATION, "WEBKIT_INSPECTOR_HTTP_SERVER", True),
                (PROGRAM, "WEBKIT_INSPECTOR_SERVER", False),
                (PROGRAM, "WEBKIT_INSPECTOR_HTTP_SERVER", False)]:
            with self.subTest(program=os.path.basename(program), variable=variable):
                port = free_port()
                process = start_program(self, program,
                                        self.environment({variable: f"127.0.0.1:{port}"}))
                self.assertTrue(wait_until(lambda: serving(process)),
                                "the window never loaded its page")
                if opens:
                    self.assertTrue(wait_until(lambda: port_is_open(port)))
                else:
                    self.assertFalse(wait_until(lambda: port_is_open(port), seconds=3))
                self.assertIsNone(process.poll())
                stop_program(process)


class FailedStartTest(WindowTestCase):
    """A start that cannot serve tells the worker why in a dialog titled with the product's
    name, and keeps its text on standard error."""

    def test_the_worker_is_told_in_a_dialog_and_on_standard_error(self):
        """The automation build writes what its shown dialog holds, read back from the
        toolkit, to the test's file, and then closes it as the worker's OK would."""
        not_a_folder = os.path.join(self.scratch, "plain-file")
        with open(not_a_folder, "w") as out:
            out.write("in the way")
        # (case, changes to the environment, the text, whether a dialog can be shown)
        cases = [
            ("no Secret Service", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"},
             "Tindlemarsh Desktop failed to start: The OS credential vault could not "
             "provide the queue key: ", True),
            ("data folder not creatable", {"XDG_DATA_HOME": not_a_folder},
             "Tindlemarsh Desktop failed to start: Not a directory", True),
            ("no display", {"DISPLAY": None},
             "Tindlemarsh Desktop failed to start: no display could be opened", False),
        ]
        for name, changes, text, shown in cases:
            with self.subTest(name):
                message_file = os.path.join(self.scratch, f"message-{name}.txt")
                env = self.environment({
                    "XDG_DATA_HOME": os.path.join(self.scratch, "data-" + name),
                    "TINDLEMARSH_TEST_MESSAGE_FILE": message_file})
                for key, value in changes.items():
                    if value is None:
                        env.pop(key, None)
                    else:
                        env[key] = value
                result = subprocess.run([AUTOMATION], env=env, capture_output=True, text=True,
                                        timeout=60)
                self.assertNotEqual(result.returncode, 0)
                told = [line for line in result.stderr.splitlines()
                        if line.startswith("Tindlemarsh Desktop")]
                self.assertEqual(len(told), 1, result.stderr)
                self.assertTrue(told[0].startswith(text), result.stderr)
                self.assertEqual(result.stdout, "")
                if shown:
                    with open(message_file, encoding="utf-8") as message:
                        self.assertEqual(message.read(), f"Tindlemarsh Desktop\n{told[0]}\n")
                else:
                    self.assertFalse(os.path.exists(message_file))
                if name == "no Secret Service":
                    # The key comes first: without it no database is created.
                    self.assertFalse(os.path.exists(os.path.join(
                        env["XDG_DATA_HOME"], APPLICATION_ID,
                        "explicit-worker-events-v1.sqlite3")))

if __name__ == "__main__":
    unittest.main()
