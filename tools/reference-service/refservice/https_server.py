"""HTTPS front of the service: routing, key check, scripted call faults, JSON replies.

Bound to 127.0.0.1 only. The request log names method, path and status; bodies
carry claim and device tokens and are never logged.
"""

import hmac
import json
import os
import re
import ssl
import sys
import time
import traceback
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from . import admin
from .procedures import PROCEDURES, Refusal, parse_body

RPC_PREFIX = "/rest/v1/rpc/"
RELEASE_PREFIX = "/desktop/"
MANIFEST_NAME = "stable-latest.json"
# One plain file name: a request can never name a path outside the release folder.
RELEASE_FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,127}\Z")
MAX_BODY_BYTES = 1 << 20
MESSAGE_BAD_KEY = "This application is not authorized to use the Tindlemarsh service."


class _CloseWithoutAnswer(Exception):
    pass


class RpcHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TindlemarshReference/1"
    # An idle keep-alive connection gives its thread back after this long.
    timeout = 60
    # Head and body go out in two writes; with Nagle on, the body waits for the
    # client's delayed ACK (about 40 ms a call).
    disable_nagle_algorithm = True

    def do_POST(self):
        try:
            self._answer_post()
        except Refusal as refusal:
            self._send_json(refusal.status, {"message": refusal.message})
        except _CloseWithoutAnswer:
            self.close_connection = True
        except Exception:  # a bug here must not take the server down
            self.server.log("internal error:\n" + traceback.format_exc())
            self._send_json(500, {"message": "The reference service failed internally."})

    def _answer_post(self):
        if not self.path.startswith(RPC_PREFIX) or self.path[len(RPC_PREFIX):] not in PROCEDURES:
            self._discard_body()
            raise Refusal(404, "There is no such remote procedure.")
        procedure = self.path[len(RPC_PREFIX):]
        raw = self._read_body()

        fault = admin.take_call_fault(self.server.state, procedure)
        if fault is not None:
            if fault["stall_seconds"] is not None:
                time.sleep(fault["stall_seconds"])
                if not fault["then_answer"]:
                    raise _CloseWithoutAnswer()
            else:
                self._send_raw(fault["http_status"], fault["body"] or "")
                return

        self._check_publishable_key()
        media_type = (self.headers.get("Content-Type") or "").split(";")[0].strip().lower()
        if media_type != "application/json":
            raise Refusal(415, "Invalid request: the body must be sent as application/json.")
        params = parse_body(raw)
        self._send_json(200, PROCEDURES[procedure](self.server.state, params))

    def _check_publishable_key(self):
        expected = self.server.state.publishable_key.encode("ascii")
        apikey = (self.headers.get("apikey") or "").encode("utf-8", "replace")
        authorization = (self.headers.get("Authorization") or "").encode("utf-8", "replace")
        # Both checks always run so the reply time says nothing about which header was wrong.
        apikey_ok = hmac.compare_digest(apikey, expected)
        bearer_ok = hmac.compare_digest(authorization, b"Bearer " + expected)
        if not (apikey_ok and bearer_ok):
            raise Refusal(401, MESSAGE_BAD_KEY)

    def _read_body(self):
        length_text = self.headers.get("Content-Length")
        if self.headers.get("Transfer-Encoding") or length_text is None:
            self.close_connection = True
            raise Refusal(411, "Invalid request: a Content-Length header is required.")
        try:
            length = int(length_text)
        except ValueError:
            length = -1
        if not 0 <= length <= MAX_BODY_BYTES:
            self.close_connection = True
            raise Refusal(413, "Invalid request: the body is too large.")
        return self.rfile.read(length)

    def _discard_body(self):
        try:
            self._read_body()
        except Refusal:
            self.close_connection = True

    def _send_json(self, status, value):
        body = json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
        self._send_bytes(status, body, "application/json; charset=utf-8")

    def _send_raw(self, status, text):
        try:
            json.loads(text)
            content_type = "application/json; charset=utf-8"
        except ValueError:
            content_type = "text/plain; charset=utf-8"
        self._send_bytes(status, text.encode("utf-8"), content_type)

    def _send_bytes(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def _refuse_method(self):
        self._discard_body()
        self.close_connection = True
        self.send_response(405)
        body = json.dumps({"message": "Remote procedures are called with POST."}).encode("utf-8")
        self.send_header("Allow", "POST")
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if not self.path.startswith(RELEASE_PREFIX):
            return self._refuse_method()
        name = self.path[len(RELEASE_PREFIX):]
        body = None
        if RELEASE_FILE_NAME.match(name):
            try:
                with open(os.path.join(self.server.state.release_dir, name), "rb") as release:
                    body = release.read()
            except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
                pass
        if body is not None:
            content_type = "application/json" if name.endswith(".json") else "application/octet-stream"
            self._send_bytes(200, body, content_type)
        elif name == MANIFEST_NAME:
            # Nothing published yet: the channel has no release to offer.
            self.send_response(204)
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
        else:
            self._send_json(404, {"message": "There is no such release file."})

    do_PUT = do_DELETE = do_PATCH = _refuse_method

    def log_request(self, code="-", size="-"):
        self.server.log(f"{self.command} {self.path} {code}")

    def log_error(self, format, *args):
        self.server.log("request error: " + (format % args))


class ReferenceServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, state, port, log_stream=sys.stderr):
        self.state = state
        self.log_stream = log_stream
        super().__init__(("127.0.0.1", port), RpcHandler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(state.cert_file, state.key_file)
        # The handshake runs in the handler thread, so a slow client cannot hold up accept().
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)
        state.keep_open()

    def server_close(self):
        super().server_close()
        self.state.close()

    @property
    def port(self):
        return self.server_address[1]

    def log(self, line):
        if self.log_stream is not None:
            stamp = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
            self.log_stream.write(f"{stamp} {line}\n")
            self.log_stream.flush()

    def handle_error(self, request, client_address):
        # TLS failures and dropped connections are routine for a test peer: one line, no trace.
        self.log(f"connection error: {sys.exc_info()[1]!r}")
