"""The state folder: SQLite database, publishable key, TLS files and run files.

The server reads everything from the database on every call and caches
nothing, so operator commands run in another process (mint a code, change the
policy, script an outcome) take effect on a running server without a restart.
"""

import contextlib
import fcntl
import json
import os
import secrets
import socket
import sqlite3
import string
import threading
import uuid
from datetime import datetime, timezone

from . import certificates

DATABASE_FILE = "reference-service.sqlite3"
RUN_FILE = "server.json"
LOG_FILE = "server.log"
KEY_ALPHABET = string.ascii_letters + string.digits + "_"
KEY_LENGTH = 46
KEY_PREFIX = "tmref_"

SCHEMA = """
CREATE TABLE IF NOT EXISTS settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS organizations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS policies (
    organization_id TEXT PRIMARY KEY REFERENCES organizations(id),
    release_channel TEXT NOT NULL,
    rollout_percentage INTEGER NOT NULL,
    automatic_updates_enabled INTEGER NOT NULL,
    target_version TEXT,
    minimum_version TEXT,
    enforcement_after TEXT,
    version INTEGER NOT NULL,
    updated_at TEXT
) STRICT;
CREATE TABLE IF NOT EXISTS claims (
    token_hash TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    membership_id TEXT NOT NULL,
    created_at TEXT NOT NULL,
    consumed_at TEXT,
    device_id TEXT
) STRICT;
CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    membership_id TEXT NOT NULL,
    installation_id TEXT NOT NULL,
    worker_label TEXT NOT NULL,
    platform TEXT NOT NULL,
    architecture TEXT NOT NULL,
    app_version TEXT NOT NULL,
    enrolled_at TEXT NOT NULL,
    last_reported_at TEXT,
    reported_platform TEXT,
    reported_architecture TEXT,
    reported_app_version TEXT,
    last_synced_at TEXT,
    eligibility_override INTEGER,
    revoked_at TEXT
) STRICT;
CREATE TABLE IF NOT EXISTS device_tokens (
    token_hash TEXT PRIMARY KEY,
    device_id TEXT NOT NULL REFERENCES devices(id),
    created_at TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS received_events (
    device_id TEXT NOT NULL REFERENCES devices(id),
    event_id TEXT NOT NULL,
    server_event_id TEXT NOT NULL,
    sequence INTEGER NOT NULL,
    kind TEXT NOT NULL,
    occurred_at TEXT NOT NULL,
    work_context TEXT,
    note TEXT,
    content TEXT NOT NULL,
    ingest_status TEXT NOT NULL,
    review_reason_codes TEXT NOT NULL,
    received_at TEXT NOT NULL,
    PRIMARY KEY (device_id, event_id)
) STRICT;
CREATE TABLE IF NOT EXISTS scripted_receipts (
    event_id TEXT PRIMARY KEY,
    status TEXT NOT NULL,
    reason_code TEXT,
    review_reason_codes TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS scripted_batch_faults (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fault TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS scripted_call_faults (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    procedure TEXT NOT NULL,
    http_status INTEGER,
    body TEXT,
    stall_seconds REAL,
    then_answer INTEGER NOT NULL DEFAULT 0
) STRICT;
"""


def utc_now():
    """The current UTC time as RFC 3339 with milliseconds and "Z"."""
    now = datetime.now(timezone.utc)
    return now.strftime("%Y-%m-%dT%H:%M:%S.") + f"{now.microsecond // 1000:03d}Z"


def new_uuid():
    return str(uuid.uuid4())


def new_publishable_key():
    body = "".join(secrets.choice(KEY_ALPHABET) for _ in range(KEY_LENGTH - len(KEY_PREFIX)))
    return KEY_PREFIX + body


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def default_state_dir():
    from_env = os.environ.get("TINDLEMARSH_REFERENCE_STATE")
    if from_env:
        return from_env
    # tools/reference-service/refservice/ -> repository root
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    return os.path.join(root, ".reference-service")


class StateFolder:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.database_path = os.path.join(self.path, DATABASE_FILE)
        self.run_file = os.path.join(self.path, RUN_FILE)
        self.log_file = os.path.join(self.path, LOG_FILE)
        self.tls_dir = os.path.join(self.path, "tls")
        self.ca_file = os.path.join(self.tls_dir, "ca.pem")
        self.cert_file = os.path.join(self.tls_dir, "server.pem")
        self.key_file = os.path.join(self.tls_dir, "server.key")
        # The release channel: stable-latest.json and the release files it names.
        self.release_dir = os.path.join(self.path, "releases")
        self._shared = None
        self._shared_lock = threading.RLock()

    @contextlib.contextmanager
    def _init_lock(self):
        os.makedirs(self.path, mode=0o700, exist_ok=True)
        with open(os.path.join(self.path, ".init.lock"), "w") as handle:
            fcntl.flock(handle, fcntl.LOCK_EX)
            try:
                yield
            finally:
                fcntl.flock(handle, fcntl.LOCK_UN)

    def initialise(self):
        """Creates whatever is missing: database, key, port, certificates. Idempotent."""
        with self._init_lock():
            with self.connect() as db:
                db.execute("PRAGMA journal_mode = WAL")
                db.executescript(SCHEMA)
                db.execute("BEGIN IMMEDIATE")
                db.execute(
                    "INSERT OR IGNORE INTO settings (name, value) VALUES ('publishable_key', ?)",
                    (new_publishable_key(),),
                )
                db.execute(
                    "INSERT OR IGNORE INTO settings (name, value) VALUES ('port', ?)",
                    (str(free_loopback_port()),),
                )
                db.execute("COMMIT")
            certificates.ensure_certificates(self.tls_dir)
        return self

    def _open(self):
        connection = sqlite3.connect(self.database_path, timeout=15, isolation_level=None,
                                     check_same_thread=False)
        connection.row_factory = sqlite3.Row
        connection.execute("PRAGMA foreign_keys = ON")
        connection.execute("PRAGMA busy_timeout = 15000")
        # With WAL this stays crash-safe; only a power cut may lose the last commits,
        # which a development stand-in can afford. Saves an fsync per call.
        connection.execute("PRAGMA synchronous = NORMAL")
        return connection

    def keep_open(self):
        """For the serving process: one connection for its whole life, shared under a lock.

        Closing the last connection to a WAL database checkpoints and syncs it, which
        costs tens of milliseconds a call when every call opens its own.
        """
        if self._shared is None:
            self._shared = self._open()

    def close(self):
        if self._shared is not None:
            self._shared.close()
            self._shared = None

    @contextlib.contextmanager
    def connect(self):
        if self._shared is not None:
            with self._shared_lock:
                yield self._shared
            return
        connection = self._open()
        try:
            yield connection
        finally:
            connection.close()

    @contextlib.contextmanager
    def transaction(self):
        """One write transaction, taken up front so concurrent writers queue instead of failing."""
        with self.connect() as db:
            db.execute("BEGIN IMMEDIATE")
            try:
                yield db
            except BaseException:
                db.execute("ROLLBACK")
                raise
            db.execute("COMMIT")

    def setting(self, name):
        with self.connect() as db:
            row = db.execute("SELECT value FROM settings WHERE name = ?", (name,)).fetchone()
        return None if row is None else row["value"]

    def set_setting(self, name, value):
        with self.transaction() as db:
            db.execute(
                "INSERT INTO settings (name, value) VALUES (?, ?) "
                "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                (name, str(value)),
            )

    @property
    def publishable_key(self):
        return self.setting("publishable_key")

    @property
    def port(self):
        return int(self.setting("port"))

    def base_url(self, port=None):
        return f"https://127.0.0.1:{port if port is not None else self.port}"

    # Run file: written by the serving process once it listens, removed when it ends.

    def write_run_file(self, pid, port):
        record = {"pid": pid, "port": port, "baseUrl": self.base_url(port)}
        temporary = self.run_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as handle:
            json.dump(record, handle)
        os.replace(temporary, self.run_file)

    def read_run_file(self):
        try:
            with open(self.run_file, encoding="utf-8") as handle:
                return json.load(handle)
        except (OSError, ValueError):
            return None

    def remove_run_file(self, pid):
        record = self.read_run_file()
        if record is not None and record.get("pid") == pid:
            with contextlib.suppress(FileNotFoundError):
                os.remove(self.run_file)
