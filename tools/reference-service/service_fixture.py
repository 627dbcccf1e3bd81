"""A real reference server on a free loopback port in a temporary state folder, for tests."""

import atexit
import http.client
import json
import os
import shutil
import ssl
import sys
import tempfile
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from refservice import admin, certificates  # noqa: E402
from refservice.https_server import ReferenceServer  # noqa: E402
from refservice.state import StateFolder  # noqa: E402


_tls_template = None


def prepared_state(path):
    """A state folder at path that reuses one certificate set per test run (openssl is slow
    on a busy machine); tests that need their own authority initialise a folder directly."""
    global _tls_template
    if _tls_template is None:
        _tls_template = tempfile.mkdtemp(prefix="tindlemarsh-reference-tls-")
        atexit.register(shutil.rmtree, _tls_template, True)
        certificates.ensure_certificates(_tls_template)
    state = StateFolder(path)
    shutil.copytree(_tls_template, state.tls_dir)
    return state.initialise()


def wire_json(value):
    """The desktop's wire form: compact, members in ascending name order."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class ServiceClient:
    """Calls a reference server over HTTPS, verifying it against the state folder's CA."""

    def __init__(self, port, ca_file, key):
        self.port = port
        self.key = key
        self.tls = ssl.create_default_context(cafile=ca_file)

    def key_headers(self, key=None):
        key = self.key if key is None else key
        return {"apikey": key, "Authorization": f"Bearer {key}", "Content-Type": "application/json"}

    def post(self, path, body, headers, timeout=5.0, method="POST"):
        """Returns (status, parsed JSON body or raw text)."""
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.tls, timeout=timeout)
        try:
            connection.request(method, path, body=body.encode("utf-8"), headers=headers)
            response = connection.getresponse()
            text = response.read().decode("utf-8")
        finally:
            connection.close()
        try:
            return response.status, json.loads(text)
        except ValueError:
            return response.status, text

    def call(self, procedure, params, headers=None, timeout=5.0):
        body = params if isinstance(params, str) else wire_json(params)
        return self.post(f"/rest/v1/rpc/{procedure}", body,
                         self.key_headers() if headers is None else headers, timeout)

    # What the desktop sends, with room to break one member at a time.

    def enroll_params(self, claim_token, **changes):
        params = {
            "p_app_version": "0.1.2",
            "p_architecture": "x86_64",
            "p_claim_token": claim_token,
            "p_installation_id": str(uuid.uuid4()),
            "p_platform": "linux",
            "p_worker_label": "Front desk PC",
        }
        params.update(changes)
        return params

    def enroll_with(self, claim_token):
        status, reply = self.call("consume_desktop_enrollment_claim", self.enroll_params(claim_token))
        assert status == 200, (status, reply)
        return reply

    def report(self, device_token):
        return self.call("report_desktop_device_status", {
            "p_app_version": "0.1.2", "p_architecture": "x86_64",
            "p_device_token": device_token, "p_platform": "linux",
        })

    def sync(self, device_token, events):
        return self.call("sync_desktop_work_events", {"p_device_token": device_token, "p_events": events})


class RunningService(ServiceClient):
    """A server in this process, on a free loopback port, in a temporary state folder."""

    def __init__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="tindlemarsh-reference-")
        self.state = prepared_state(self._folder.name)
        self.server = ReferenceServer(self.state, 0, log_stream=None)
        self._thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()
        super().__init__(self.server.port, self.state.ca_file, self.state.publishable_key)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self._folder.cleanup()

    def enroll_params(self, claim_token=None, **changes):
        return super().enroll_params(claim_token or admin.mint_claim(self.state), **changes)

    def enroll(self, organization=admin.DEFAULT_ORGANIZATION):
        return self.enroll_with(admin.mint_claim(self.state, organization))


def work_event(sequence, kind="start_work", **changes):
    event = {
        "eventId": str(uuid.uuid4()),
        "kind": kind,
        "note": None,
        "occurredAt": f"2025-01-31T08:{sequence % 60:02d}:00.250Z",
        "rawReferenceSchemaVersion": 1,
        "sequence": sequence,
        "sourceClass": "worker_explicit_control",
        "workContext": "Receiving dock" if kind in ("start_work", "switch_context") else None,
    }
    event.update(changes)
    return event
