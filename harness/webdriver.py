"""A small WebDriver client for the window's tests and benchmark: one WebKitWebDriver on
loopback and one session of it, spoken to over HTTP with JSON bodies."""
import base64
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request

from harness.processes import running

WAIT_SECONDS = 20


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_is_open(port):
    with socket.socket() as probe:
        probe.settimeout(0.2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_until(condition, seconds=WAIT_SECONDS, pause=0.05):
    """The condition's first true value within `seconds`, else its value at the end."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(pause)
    return condition()


def launching(binary):
    """Capabilities that have the driver start `binary` itself, without arguments."""
    return {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": []}}}


class WebDriverError(Exception):
    """The driver answered with an error; the exception carries the answer's 'value'."""


class WebDriver:
    """One WebKitWebDriver on a free loopback port and, once new_session has run, one session.

    Given target ("127.0.0.1:PORT"), the driver attaches to a program already serving that
    inspector address instead of starting one. request_seconds bounds each HTTP request;
    stop_seconds bounds the wait for the driver to end once asked to.
    """

    def __init__(self, env, target=None, request_seconds=60, stop_seconds=10, pause=0.05):
        self.env = env
        self.request_seconds = request_seconds
        self.stop_seconds = stop_seconds
        self.path = None
        self.capabilities = None
        # The program whose end close() waits for, when a caller knows it.
        self.program = None
        self.port = free_port()
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"] +
            ([f"--target={target}"] if target else []), env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        if not wait_until(lambda: port_is_open(self.port), pause=pause):
            self.process.kill()
            self.process.wait()
            raise WebDriverError("WebKitWebDriver did not start")

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=self.request_seconds) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as failure:
            raise WebDriverError(json.loads(failure.read())["value"]) from None

    def new_session(self, capabilities):
        created = self.call("POST", "/session", {"capabilities": capabilities})
        self.capabilities = created["capabilities"]
        self.path = "/session/" + created["sessionId"]

    def session(self, method, path="", body=None):
        return self.call(method, self.path + path, body)

    def run(self, script, *args):
        return self.session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.session("POST", "/execute/async", {"script": script, "args": list(args)})

    def element(self, xpath):
        found = self.session("POST", "/element", {"using": "xpath", "value": xpath})
        return next(iter(found.values()))

    def button(self, text):
        return self.element(f"//button[normalize-space()='{text}']")

    def click(self, text):
        """Clicks the button whose text is `text`."""
        self.session("POST", f"/element/{self.button(text)}/click", {})

    def type_into(self, element_id, text, clear=True):
        """Types into the element with this id, emptying it first unless clear is false."""
        element = self.element(f"//*[@id='{element_id}']")
        if clear:
            self.session("POST", f"/element/{element}/clear", {})
        self.session("POST", f"/element/{element}/value", {"text": text})

    def page_text(self):
        return self.run("return document.body.innerText;")

    def wait_for_text(self, text):
        return wait_until(lambda: text in self.page_text())

    def screenshot(self):
        return base64.b64decode(self.session("GET", "/screenshot"))

    def close(self):
        """Ends the session, if one was started, which closes the window; then waits for the
        program to end, if it is known, and stops the driver. Tells whether the program ended."""
        if self.path:
            try:
                self.session("DELETE")
            except (WebDriverError, OSError):
                pass
        ended = self.program is None or wait_until(lambda: not running(self.program))
        self.stop_driver()
        return ended

    def stop_driver(self):
        """Stops the driver alone, leaving a program it attached to running."""
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=self.stop_seconds)
