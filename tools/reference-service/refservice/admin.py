"""What the employer's administrator and the test harness do to the service's state."""

import json
import secrets

from .procedures import (
    BATCH_FAULTS, NIL_UUID, PROCEDURES, SCRIPTABLE_STATUSES, UUID_PATTERN,
    is_eligible, load_policy, rollout_bucket, token_hash,
)
from .state import new_uuid, utc_now

DEFAULT_ORGANIZATION = "Reference Organization"
DEFAULT_POLICY = {
    "release_channel": "stable",
    "rollout_percentage": 0,
    "automatic_updates_enabled": 0,
    "target_version": None,
    "minimum_version": None,
    "enforcement_after": None,
}
ELIGIBILITY_MODES = {"eligible": 1, "ineligible": 0, "rollout": None}


class OperatorError(Exception):
    pass


def _organization_id(db, name, create):
    row = db.execute("SELECT id FROM organizations WHERE name = ?", (name,)).fetchone()
    if row is not None:
        return row["id"]
    if not create:
        raise OperatorError(f"no organization named {name!r}")
    organization_id = new_uuid()
    now = utc_now()
    db.execute(
        "INSERT INTO organizations (id, name, created_at) VALUES (?, ?, ?)",
        (organization_id, name, now),
    )
    db.execute(
        "INSERT INTO policies (organization_id, release_channel, rollout_percentage, "
        "automatic_updates_enabled, target_version, minimum_version, enforcement_after, "
        "version, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)",
        (organization_id, *DEFAULT_POLICY.values(), now),
    )
    return organization_id


def _check_uuid(text, what):
    if not UUID_PATTERN.match(text or "") or text == NIL_UUID:
        raise OperatorError(f"{what} must be a lowercase hyphenated UUID")
    return text


def mint_claim(state, organization=DEFAULT_ORGANIZATION, membership_id=None):
    """Returns a fresh one-time pairing code; only its hash is kept."""
    membership_id = _check_uuid(membership_id, "the membership id") if membership_id else new_uuid()
    code = secrets.token_hex(32)
    with state.transaction() as db:
        organization_id = _organization_id(db, organization, create=True)
        db.execute(
            "INSERT INTO claims (token_hash, organization_id, membership_id, created_at) "
            "VALUES (?, ?, ?, ?)",
            (token_hash(code), organization_id, membership_id, utc_now()),
        )
    return code


POLICY_COLUMNS = {
    "release_channel", "rollout_percentage", "automatic_updates_enabled",
    "target_version", "minimum_version", "enforcement_after",
}


def set_policy(state, organization=DEFAULT_ORGANIZATION, **changes):
    """Applies the given policy fields; any real change bumps the policy version."""
    changes = {name: value for name, value in changes.items() if value is not None}
    unknown = set(changes) - POLICY_COLUMNS
    if unknown:
        raise OperatorError(f"unknown policy fields {sorted(unknown)}")
    for name in ("target_version", "minimum_version", "enforcement_after"):
        if changes.get(name) == "":
            changes[name] = None  # an empty text clears the member
    if "rollout_percentage" in changes and not 0 <= changes["rollout_percentage"] <= 100:
        raise OperatorError("the rollout percentage must be from 0 to 100")
    if "release_channel" in changes and not changes["release_channel"]:
        raise OperatorError("the release channel must not be empty")
    if "automatic_updates_enabled" in changes:
        changes["automatic_updates_enabled"] = int(bool(changes["automatic_updates_enabled"]))
    with state.transaction() as db:
        organization_id = _organization_id(db, organization, create=True)
        if changes:
            assignments = ", ".join(f"{name} = ?" for name in sorted(changes))
            db.execute(
                f"UPDATE policies SET {assignments}, version = version + 1, updated_at = ? "
                "WHERE organization_id = ?",
                (*(changes[name] for name in sorted(changes)), utc_now(), organization_id),
            )
        return load_policy(db, organization_id)


def set_eligibility(state, device_id, mode):
    if mode not in ELIGIBILITY_MODES:
        raise OperatorError(f"the eligibility must be one of {', '.join(ELIGIBILITY_MODES)}")
    with state.transaction() as db:
        changed = db.execute(
            "UPDATE devices SET eligibility_override = ? WHERE id = ?",
            (ELIGIBILITY_MODES[mode], device_id),
        ).rowcount
    if changed != 1:
        raise OperatorError(f"no device {device_id}")


def revoke_device(state, device_id):
    with state.transaction() as db:
        changed = db.execute(
            "UPDATE devices SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
            (utc_now(), device_id),
        ).rowcount
    if changed != 1:
        raise OperatorError(f"no active device {device_id}")


def list_devices(state):
    with state.connect() as db:
        rows = db.execute(
            "SELECT devices.*, organizations.name AS organization_name FROM devices "
            "JOIN organizations ON organizations.id = devices.organization_id ORDER BY enrolled_at, id"
        ).fetchall()
        policies = {}
        devices = []
        for row in rows:
            if row["organization_id"] not in policies:
                policies[row["organization_id"]] = load_policy(db, row["organization_id"])
            policy = policies[row["organization_id"]]
            override = row["eligibility_override"]
            devices.append({
                "deviceId": row["id"],
                "organizationId": row["organization_id"],
                "organizationName": row["organization_name"],
                "membershipId": row["membership_id"],
                "installationId": row["installation_id"],
                "workerLabel": row["worker_label"],
                "platform": row["platform"],
                "architecture": row["architecture"],
                "appVersion": row["app_version"],
                "enrolledAt": row["enrolled_at"],
                "lastReportedAt": row["last_reported_at"],
                "reportedPlatform": row["reported_platform"],
                "reportedArchitecture": row["reported_architecture"],
                "reportedAppVersion": row["reported_app_version"],
                "lastSyncedAt": row["last_synced_at"],
                "revokedAt": row["revoked_at"],
                "rolloutBucket": rollout_bucket(row["id"]),
                "eligibility": {None: "rollout", 1: "eligible", 0: "ineligible"}[override],
                "eligibleForTarget": is_eligible(row, policy),
            })
    return devices


def list_events(state, device_id=None):
    with state.connect() as db:
        rows = db.execute(
            "SELECT * FROM received_events WHERE ?1 IS NULL OR device_id = ?1 "
            "ORDER BY received_at, device_id, sequence",
            (device_id,),
        ).fetchall()
    return [{
        "deviceId": row["device_id"],
        "eventId": row["event_id"],
        "serverEventId": row["server_event_id"],
        "sequence": row["sequence"],
        "kind": row["kind"],
        "occurredAt": row["occurred_at"],
        "workContext": row["work_context"],
        "note": row["note"],
        "ingestStatus": row["ingest_status"],
        "reviewReasonCodes": json.loads(row["review_reason_codes"]),
        "receivedAt": row["received_at"],
    } for row in rows]


def show_policy(state, organization=DEFAULT_ORGANIZATION):
    with state.transaction() as db:
        return load_policy(db, _organization_id(db, organization, create=True))


def script_receipt(state, event_id, status, reason_code=None, review_reason_codes=()):
    """From now on, an event with this id that is not yet stored is answered with status."""
    _check_uuid(event_id, "the event id")
    if status not in SCRIPTABLE_STATUSES:
        raise OperatorError(f"the status must be one of {', '.join(SCRIPTABLE_STATUSES)}")
    if status == "review_required" and not review_reason_codes:
        raise OperatorError("review_required needs at least one review reason code")
    if status != "review_required" and review_reason_codes:
        raise OperatorError("review reason codes only go with review_required")
    if status == "review_required" and reason_code is not None:
        raise OperatorError("a reason code goes with rejected or conflict")
    with state.transaction() as db:
        db.execute(
            "INSERT INTO scripted_receipts (event_id, status, reason_code, review_reason_codes) "
            "VALUES (?, ?, ?, ?) ON CONFLICT (event_id) DO UPDATE SET status = excluded.status, "
            "reason_code = excluded.reason_code, review_reason_codes = excluded.review_reason_codes",
            (event_id, status, reason_code, json.dumps(list(review_reason_codes))),
        )


def script_batch(state, faults):
    """Every queued fault is applied to the next answered sync batch, then forgotten."""
    unknown = [fault for fault in faults if fault not in BATCH_FAULTS]
    if unknown or not faults:
        raise OperatorError(f"batch faults must be among {', '.join(BATCH_FAULTS)}")
    with state.transaction() as db:
        db.executemany("INSERT INTO scripted_batch_faults (fault) VALUES (?)", [(f,) for f in faults])


def script_call(state, procedure, http_status=None, body=None, stall_seconds=None, then_answer=False):
    """The next call of procedure answers http_status with body, or stalls; one call per entry."""
    if procedure not in PROCEDURES:
        raise OperatorError(f"the procedure must be one of {', '.join(PROCEDURES)}")
    if (http_status is None) == (stall_seconds is None):
        raise OperatorError("give either an HTTP status or a stall time")
    if http_status is not None and not 100 <= http_status <= 599:
        raise OperatorError("the HTTP status must be from 100 to 599")
    if stall_seconds is not None and not 0 <= stall_seconds <= 3600:
        raise OperatorError("the stall time must be from 0 to 3600 seconds")
    with state.transaction() as db:
        db.execute(
            "INSERT INTO scripted_call_faults (procedure, http_status, body, stall_seconds, then_answer) "
            "VALUES (?, ?, ?, ?, ?)",
            (procedure, http_status, body, stall_seconds, int(then_answer)),
        )


def list_call_faults(state):
    """The scripted calls no call has taken yet, oldest first: a test sees from them whether its
    call has reached the server."""
    with state.connect() as db:
        rows = db.execute("SELECT * FROM scripted_call_faults ORDER BY id").fetchall()
    return [{
        "procedure": row["procedure"],
        "httpStatus": row["http_status"],
        "body": row["body"],
        "stallSeconds": row["stall_seconds"],
        "thenAnswer": bool(row["then_answer"]),
    } for row in rows]


def take_call_fault(state, procedure):
    with state.transaction() as db:
        row = db.execute(
            "SELECT * FROM scripted_call_faults WHERE procedure = ? ORDER BY id LIMIT 1", (procedure,)
        ).fetchone()
        if row is None:
            return None
        db.execute("DELETE FROM scripted_call_faults WHERE id = ?", (row["id"],))
    return dict(row)


def clear_scripts(state):
    with state.transaction() as db:
        for table in ("scripted_receipts", "scripted_batch_faults", "scripted_call_faults"):
            db.execute(f"DELETE FROM {table}")


def reset(state):
    """Forgets organizations, codes, devices, events and scripts; keeps key, port and certificates,
    so a desktop build configured against this state folder keeps working."""
    with state.transaction() as db:
        for table in ("scripted_receipts", "scripted_batch_faults", "scripted_call_faults",
                      "received_events", "device_tokens", "claims", "devices", "policies", "organizations"):
            db.execute(f"DELETE FROM {table}")
