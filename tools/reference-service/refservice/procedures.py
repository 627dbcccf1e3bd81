"""The three remote procedures: request checks, state changes and replies.

Replies carry every member the desktop reads, in the order the desktop writes
its own records, with absent values as null rather than left out.
"""

import copy
import hashlib
import json
import re
import secrets

from .state import new_uuid, utc_now

UUID_PATTERN = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
UUID_V4_PATTERN = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
CLAIM_TOKEN_PATTERN = re.compile(r"^[0-9a-f]{64}$")
RFC3339_PATTERN = re.compile(
    r"^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$"
)
NIL_UUID = "00000000-0000-0000-0000-000000000000"
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1

EVENT_KINDS = ("start_work", "stop_work", "switch_context", "start_break", "end_break", "worker_note")
EVENT_MEMBERS = (
    "eventId", "kind", "note", "occurredAt", "rawReferenceSchemaVersion",
    "sequence", "sourceClass", "workContext",
)
SOURCE_CLASS = "worker_explicit_control"
RAW_REFERENCE_SCHEMA_VERSION = 1
SYNC_BATCH_LIMIT = 100
RECEIPT_STATUSES = ("received", "duplicate", "review_required", "rejected", "conflict")
SCRIPTABLE_STATUSES = ("review_required", "rejected", "conflict")
CONFLICT_REASON = "idempotency_conflict"

PROCEDURE_PARAMETERS = {
    "consume_desktop_enrollment_claim": (
        "p_app_version", "p_architecture", "p_claim_token",
        "p_installation_id", "p_platform", "p_worker_label",
    ),
    "report_desktop_device_status": ("p_app_version", "p_architecture", "p_device_token", "p_platform"),
    "sync_desktop_work_events": ("p_device_token", "p_events"),
}

# Shown to the worker unchanged by the desktop, so they are finished sentences.
MESSAGE_UNKNOWN_CLAIM = "This pairing code is not valid. Create a new one-time token in Crewnest."
MESSAGE_USED_CLAIM = "This pairing code has already been used. Create a new one-time token in Crewnest."
MESSAGE_UNKNOWN_DEVICE = "This device is not recognised by your organization. Pair this PC again."
MESSAGE_REVOKED_DEVICE = "This device was removed from your organization. Pair this PC again."


class Refusal(Exception):
    """A non-success reply: HTTP status and the worker-facing message."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


def invalid(detail):
    return Refusal(400, f"Invalid request: {detail}.")


def token_hash(token):
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


def new_device_token():
    return "tmdev_" + secrets.token_urlsafe(32)


def rollout_bucket(device_id):
    """A stable 0..99 bucket per device, so a rollout percentage picks the same devices every time."""
    digest = hashlib.sha256(device_id.encode("ascii")).digest()
    return int.from_bytes(digest[:8], "big") % 100


# ---------------------------------------------------------------- wire form

def _has_white_space_outside_strings(text):
    in_string = escaped = False
    for char in text:
        if in_string:
            if escaped:
                escaped = False
            elif char == "\\":
                escaped = True
            elif char == '"':
                in_string = False
        elif char == '"':
            in_string = True
        elif char in " \t\r\n":
            return True
    return False


def _ordered_object(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise invalid("a JSON object repeats a member name")
    if names != sorted(names):
        raise invalid("JSON object members must be in ascending name order")
    return dict(pairs)


def _reject_constant(name):
    raise invalid(f"{name} is not a JSON value")


def parse_body(raw):
    """Parses the request body, holding it to the desktop's wire form: compact, sorted members."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise invalid("the body is not UTF-8") from None
    if _has_white_space_outside_strings(text):
        raise invalid("the body must be compact JSON without white space")
    try:
        value = json.loads(text, object_pairs_hook=_ordered_object, parse_constant=_reject_constant)
    except json.JSONDecodeError:
        raise invalid("the body is not JSON") from None
    if not isinstance(value, dict):
        raise invalid("the body must be a JSON object")
    return value


def check_parameter_names(procedure, params):
    expected = set(PROCEDURE_PARAMETERS[procedure])
    missing = sorted(expected - params.keys())
    unexpected = sorted(params.keys() - expected)
    if missing:
        raise invalid("missing parameter " + ", ".join(missing))
    if unexpected:
        raise invalid("unexpected parameter " + ", ".join(unexpected))


def _plain_text(params, name, limit=200):
    value = params[name]
    if not isinstance(value, str) or not value.strip():
        raise invalid(f"{name} must be a non-empty string")
    if value != value.strip() or len(value) > limit:
        raise invalid(f"{name} must be trimmed and at most {limit} characters")
    return value


def _is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check_event(index, event):
    where = f"p_events[{index}]"
    if not isinstance(event, dict):
        raise invalid(f"{where} must be an object")
    names = set(event)
    if names != set(EVENT_MEMBERS):
        missing = sorted(set(EVENT_MEMBERS) - names)
        extra = sorted(names - set(EVENT_MEMBERS))
        raise invalid(f"{where} members differ (missing {missing}, unexpected {extra})")
    event_id = event["eventId"]
    if not isinstance(event_id, str) or not UUID_PATTERN.match(event_id) or event_id == NIL_UUID:
        raise invalid(f"{where}.eventId must be a non-nil lowercase hyphenated UUID")
    if event["kind"] not in EVENT_KINDS:
        raise invalid(f"{where}.kind must be one of {', '.join(EVENT_KINDS)}")
    for member in ("note", "workContext"):
        if event[member] is not None and not isinstance(event[member], str):
            raise invalid(f"{where}.{member} must be a string or null")
    if not isinstance(event["occurredAt"], str) or not RFC3339_PATTERN.match(event["occurredAt"]):
        raise invalid(f"{where}.occurredAt must be an RFC 3339 time")
    version = event["rawReferenceSchemaVersion"]
    if not _is_integer(version) or version != RAW_REFERENCE_SCHEMA_VERSION:
        raise invalid(f"{where}.rawReferenceSchemaVersion must be {RAW_REFERENCE_SCHEMA_VERSION}")
    if not _is_integer(event["sequence"]) or not INT64_MIN <= event["sequence"] <= INT64_MAX:
        raise invalid(f"{where}.sequence must be a signed 64-bit integer")
    if event["sourceClass"] != SOURCE_CLASS:
        raise invalid(f"{where}.sourceClass must be {SOURCE_CLASS}")


def check_events(events):
    if not isinstance(events, list) or not 1 <= len(events) <= SYNC_BATCH_LIMIT:
        raise invalid(f"p_events must be an array of 1 to {SYNC_BATCH_LIMIT} events")
    seen = set()
    for index, event in enumerate(events):
        _check_event(index, event)
        if event["eventId"] in seen:
            raise invalid(f"p_events[{index}] repeats an eventId of this batch")
        seen.add(event["eventId"])
        if index and event["sequence"] <= events[index - 1]["sequence"]:
            raise invalid("p_events must be in ascending sequence order")


# ---------------------------------------------------------------- shared lookups

def policy_reply(row):
    return {
        "releaseChannel": row["release_channel"],
        "rolloutPercentage": row["rollout_percentage"],
        "automaticUpdatesEnabled": bool(row["automatic_updates_enabled"]),
        "targetVersion": row["target_version"],
        "minimumVersion": row["minimum_version"],
        "enforcementAfter": row["enforcement_after"],
        "version": row["version"],
        "updatedAt": row["updated_at"],
    }


def load_policy(db, organization_id):
    row = db.execute("SELECT * FROM policies WHERE organization_id = ?", (organization_id,)).fetchone()
    return policy_reply(row)


def is_eligible(device, policy):
    if device["eligibility_override"] is not None:
        return bool(device["eligibility_override"])
    if not policy["targetVersion"]:
        return False
    return rollout_bucket(device["id"]) < policy["rolloutPercentage"]


def authenticate_device(db, device_token):
    if not isinstance(device_token, str) or not device_token:
        raise invalid("p_device_token must be a non-empty string")
    device = db.execute(
        "SELECT devices.* FROM device_tokens JOIN devices ON devices.id = device_tokens.device_id "
        "WHERE device_tokens.token_hash = ?",
        (token_hash(device_token),),
    ).fetchone()
    if device is None:
        raise Refusal(401, MESSAGE_UNKNOWN_DEVICE)
    if device["revoked_at"] is not None:
        raise Refusal(403, MESSAGE_REVOKED_DEVICE)
    return device


# ---------------------------------------------------------------- procedures

def consume_desktop_enrollment_claim(state, params):
    check_parameter_names("consume_desktop_enrollment_claim", params)
    claim_token = params["p_claim_token"]
    if not isinstance(claim_token, str) or not CLAIM_TOKEN_PATTERN.match(claim_token):
        raise invalid("p_claim_token must be 64 lowercase hexadecimal characters")
    installation_id = params["p_installation_id"]
    if not isinstance(installation_id, str) or not UUID_V4_PATTERN.match(installation_id):
        raise invalid("p_installation_id must be a lowercase hyphenated version-4 UUID")
    label = params["p_worker_label"]
    if not isinstance(label, str) or label != label.strip() or not 2 <= len(label) <= 80:
        raise invalid("p_worker_label must be a trimmed text of 2 to 80 characters")
    platform = _plain_text(params, "p_platform")
    architecture = _plain_text(params, "p_architecture")
    app_version = _plain_text(params, "p_app_version")

    with state.transaction() as db:
        claim = db.execute(
            "SELECT organization_id, membership_id, consumed_at FROM claims WHERE token_hash = ?",
            (token_hash(claim_token),),
        ).fetchone()
        if claim is None:
            raise Refusal(400, MESSAGE_UNKNOWN_CLAIM)
        if claim["consumed_at"] is not None:
            raise Refusal(409, MESSAGE_USED_CLAIM)
        now = utc_now()
        device_id = new_uuid()
        device_token = new_device_token()
        db.execute(
            "INSERT INTO devices (id, organization_id, membership_id, installation_id, worker_label, "
            "platform, architecture, app_version, enrolled_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (device_id, claim["organization_id"], claim["membership_id"], installation_id, label,
             platform, architecture, app_version, now),
        )
        db.execute(
            "INSERT INTO device_tokens (token_hash, device_id, created_at) VALUES (?, ?, ?)",
            (token_hash(device_token), device_id, now),
        )
        db.execute(
            "UPDATE claims SET consumed_at = ?, device_id = ? WHERE token_hash = ?",
            (now, device_id, token_hash(claim_token)),
        )
        policy = load_policy(db, claim["organization_id"])
    return {
        "deviceId": device_id,
        "deviceToken": device_token,
        "organizationId": claim["organization_id"],
        "membershipId": claim["membership_id"],
        "policy": policy,
    }


def report_desktop_device_status(state, params):
    check_parameter_names("report_desktop_device_status", params)
    platform = _plain_text(params, "p_platform")
    architecture = _plain_text(params, "p_architecture")
    app_version = _plain_text(params, "p_app_version")
    with state.transaction() as db:
        device = authenticate_device(db, params["p_device_token"])
        now = utc_now()
        db.execute(
            "UPDATE devices SET last_reported_at = ?, reported_platform = ?, "
            "reported_architecture = ?, reported_app_version = ? WHERE id = ?",
            (now, platform, architecture, app_version, device["id"]),
        )
        policy = load_policy(db, device["organization_id"])
    return {
        "deviceId": device["id"],
        "reportedAt": now,
        "eligibleForTarget": is_eligible(device, policy),
        "policy": policy,
    }


def _receipt(event, status, server_event_id=None, received_at=None, ingest_status=None,
             review_reason_codes=(), reason_code=None):
    return {
        "eventId": event["eventId"],
        "sequence": event["sequence"],
        "status": status,
        "serverEventId": server_event_id,
        "receivedAt": received_at,
        "ingestStatus": ingest_status,
        "reviewReasonCodes": list(review_reason_codes),
        "reasonCode": reason_code,
    }


def _event_content(event):
    return json.dumps(event, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def _store_event(db, device_id, event, ingest_status, review_codes, now):
    server_event_id = new_uuid()
    db.execute(
        "INSERT INTO received_events (device_id, event_id, server_event_id, sequence, kind, "
        "occurred_at, work_context, note, content, ingest_status, review_reason_codes, received_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        (device_id, event["eventId"], server_event_id, event["sequence"], event["kind"],
         event["occurredAt"], event["workContext"], event["note"], _event_content(event),
         ingest_status, json.dumps(list(review_codes)), now),
    )
    return server_event_id


def _receipt_for(db, device_id, event, now):
    stored = db.execute(
        "SELECT * FROM received_events WHERE device_id = ? AND event_id = ?",
        (device_id, event["eventId"]),
    ).fetchone()
    if stored is not None:
        # A repeated delivery: same content is a duplicate, other content under
        # the same id is an idempotency conflict; the stored original stays.
        if stored["content"] == _event_content(event):
            return _receipt(event, "duplicate", stored["server_event_id"], stored["received_at"],
                            stored["ingest_status"], json.loads(stored["review_reason_codes"]))
        return _receipt(event, "conflict", stored["server_event_id"], stored["received_at"],
                        reason_code=CONFLICT_REASON)

    script = db.execute(
        "SELECT * FROM scripted_receipts WHERE event_id = ?", (event["eventId"],)
    ).fetchone()
    if script is None:
        server_event_id = _store_event(db, device_id, event, "received", (), now)
        return _receipt(event, "received", server_event_id, now, "received")
    codes = json.loads(script["review_reason_codes"])
    if script["status"] == "review_required":
        server_event_id = _store_event(db, device_id, event, "review_required", codes, now)
        return _receipt(event, "review_required", server_event_id, now, "review_required", codes)
    if script["status"] == "rejected":
        return _receipt(event, "rejected", reason_code=script["reason_code"])
    return _receipt(event, "conflict", reason_code=script["reason_code"] or CONFLICT_REASON)


def sync_desktop_work_events(state, params):
    check_parameter_names("sync_desktop_work_events", params)
    check_events(params["p_events"])
    with state.transaction() as db:
        device = authenticate_device(db, params["p_device_token"])
        now = utc_now()
        receipts = [_receipt_for(db, device["id"], event, now) for event in params["p_events"]]
        db.execute("UPDATE devices SET last_synced_at = ? WHERE id = ?", (now, device["id"]))
        faults = [row["fault"] for row in db.execute(
            "SELECT fault FROM scripted_batch_faults ORDER BY id")]
        db.execute("DELETE FROM scripted_batch_faults")
    reply = {
        "deviceId": device["id"],
        "organizationId": device["organization_id"],
        "syncedAt": now,
        "receipts": receipts,
    }
    for fault in faults:
        reply = BATCH_FAULTS[fault](reply)
    return reply


# ---------------------------------------------------------------- wrong answers on purpose
# Each takes a correct reply and breaks one rule the desktop checks. The events
# were still ingested, so delivering the batch again is answered "duplicate".

def _fault(change):
    def apply(reply):
        broken = copy.deepcopy(reply)
        change(broken)
        return broken
    return apply


def _repeat_receipt(reply):
    first = copy.deepcopy(reply["receipts"][0])
    if len(reply["receipts"]) > 1:
        reply["receipts"][-1] = first
    else:
        reply["receipts"].append(first)


def _omit_optional(reply):
    for receipt in reply["receipts"]:
        for member in ("serverEventId", "receivedAt", "ingestStatus", "reviewReasonCodes", "reasonCode"):
            receipt.pop(member)


BATCH_FAULTS = {
    # One receipt fewer than events sent.
    "missing-receipt": _fault(lambda r: r["receipts"].pop()),
    # One receipt more, for an event that was never sent.
    "extra-receipt": _fault(lambda r: r["receipts"].append(
        dict(r["receipts"][-1], eventId=new_uuid(), sequence=r["receipts"][-1]["sequence"] + 1))),
    "foreign-organization": _fault(lambda r: r.update(organizationId=new_uuid())),
    "foreign-device": _fault(lambda r: r.update(deviceId=new_uuid())),
    # The first receipt names an event id that was not sent.
    "unknown-event": _fault(lambda r: r["receipts"][0].update(eventId=new_uuid())),
    # The first receipt names the right event with another sequence number.
    "wrong-sequence": _fault(lambda r: r["receipts"][0].update(sequence=r["receipts"][0]["sequence"] + 1000)),
    # The last receipt is replaced by a copy of the first (appended for a one-event batch).
    "repeated-receipt": _fault(_repeat_receipt),
    "unknown-status": _fault(lambda r: r["receipts"][0].update(status="accepted")),
    "null-review-codes": _fault(lambda r: r["receipts"][0].update(reviewReasonCodes=None)),
    # Still a valid reply: every optional receipt member left out.
    "omit-optional": _fault(_omit_optional),
}

PROCEDURES = {
    "consume_desktop_enrollment_claim": consume_desktop_enrollment_claim,
    "report_desktop_device_status": report_desktop_device_status,
    "sync_desktop_work_events": sync_desktop_work_events,
}
