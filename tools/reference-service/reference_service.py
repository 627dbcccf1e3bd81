#!/usr/bin/env python3
"""Reference hosted service for Tindlemarsh Desktop: run it, configure builds, script outcomes.

Run with --help for the subcommands; README.md beside this file has examples.
"""

import argparse
import json
import os
import shlex
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from refservice import admin  # noqa: E402
from refservice.procedures import BATCH_FAULTS, PROCEDURES, SCRIPTABLE_STATUSES  # noqa: E402
from refservice.state import StateFolder, default_state_dir  # noqa: E402

START_WAIT_SECONDS = 15
STOP_WAIT_SECONDS = 10
EXIT_NOT_RUNNING = 3


def _print_json(value):
    print(json.dumps(value, indent=2, ensure_ascii=False))


# ---------------------------------------------------------------- process handling

def _is_our_server(pid):
    """True when pid is alive and is a serving reference service (guards against pid reuse)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as handle:
            arguments = handle.read().split(b"\0")
    except OSError:
        return False
    return any(arg.endswith(b"reference_service.py") for arg in arguments) and b"serve" in arguments


def _running_record(state):
    record = state.read_run_file()
    if record is None or not isinstance(record.get("pid"), int):
        return None
    return record if _is_our_server(record["pid"]) else None


def command_serve(state, args):
    from refservice.https_server import ReferenceServer

    port = args.port if args.port is not None else state.port
    try:
        server = ReferenceServer(state, port, log_stream=None if args.quiet else sys.stderr)
    except OSError as error:
        print(f"cannot listen on 127.0.0.1:{port}: {error.strerror or error}", file=sys.stderr)
        return 1

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    state.write_run_file(os.getpid(), server.port)
    server.log(f"serving {state.base_url(server.port)}")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        state.remove_run_file(os.getpid())
        server.server_close()
        server.log("stopped")
    return 0


def command_start(state, args):
    record = _running_record(state)
    if record is not None:
        if args.port is not None and args.port != record["port"]:
            print(f"already running on port {record['port']}; stop it first", file=sys.stderr)
            return 1
        print(record["baseUrl"])
        return 0
    if args.port is not None:
        state.set_setting("port", args.port)
    with open(state.log_file, "ab") as log:
        child = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--state-dir", state.path, "serve"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True, close_fds=True,
        )
    deadline = time.monotonic() + START_WAIT_SECONDS
    while time.monotonic() < deadline:
        if child.poll() is not None:
            print(f"the service did not start; see {state.log_file}", file=sys.stderr)
            return 1
        record = state.read_run_file()
        if record is not None and record.get("pid") == child.pid:
            print(record["baseUrl"])
            return 0
        time.sleep(0.05)
    child.terminate()
    print(f"the service did not start within {START_WAIT_SECONDS} s; see {state.log_file}", file=sys.stderr)
    return 1


def command_stop(state, args):
    record = _running_record(state)
    if record is None:
        print("not running")
        return 0
    pid = record["pid"]
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + STOP_WAIT_SECONDS
    while _is_our_server(pid):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            break
        time.sleep(0.05)
    state.remove_run_file(pid)
    print("stopped")
    return 0


def command_status(state, args):
    record = _running_record(state)
    if record is None:
        _print_json({"running": False, "pid": None, "port": None, "baseUrl": None})
        return EXIT_NOT_RUNNING
    _print_json({"running": True, **record})
    return 0


def command_config(state, args):
    record = _running_record(state)
    values = {
        "baseUrl": record["baseUrl"] if record else state.base_url(),
        "publishableKey": state.publishable_key,
        "caFile": state.ca_file,
        "stateDir": state.path,
        "releaseDir": state.release_dir,
    }
    if args.format == "json":
        _print_json(values)
        return 0
    names = {
        "TINDLEMARSH_SERVICE_URL": values["baseUrl"],
        "TINDLEMARSH_SERVICE_KEY": values["publishableKey"],
        "TINDLEMARSH_DEV_CA_FILE": values["caFile"],
    }
    if args.format == "cmake":
        print(" ".join(shlex.quote(f"-D{name}={value}") for name, value in names.items()))
    else:
        for name, value in names.items():
            print(f"{name}={shlex.quote(value)}")
    return 0


# ---------------------------------------------------------------- operator commands

def command_mint_code(state, args):
    print(admin.mint_claim(state, args.organization, args.membership_id))
    return 0


def command_set_policy(state, args):
    _print_json(admin.set_policy(
        state, args.organization,
        target_version=args.target_version,
        minimum_version=args.minimum_version,
        enforcement_after=args.enforcement_after,
        rollout_percentage=args.rollout_percentage,
        automatic_updates_enabled=None if args.automatic_updates is None else args.automatic_updates == "on",
        release_channel=args.release_channel,
    ))
    return 0


def command_set_eligibility(state, args):
    admin.set_eligibility(state, args.device_id, args.eligibility)
    return 0


def command_revoke_device(state, args):
    admin.revoke_device(state, args.device_id)
    return 0


def command_devices(state, args):
    _print_json(admin.list_devices(state))
    return 0


def command_events(state, args):
    _print_json(admin.list_events(state, args.device_id))
    return 0


def command_script_receipt(state, args):
    admin.script_receipt(state, args.event_id, args.status, args.reason_code, args.review_reason or ())
    return 0


def command_script_batch(state, args):
    admin.script_batch(state, args.faults)
    return 0


def command_script_call(state, args):
    admin.script_call(state, args.procedure, args.status, args.body, args.stall, args.then_answer)
    return 0


def command_scripted_calls(state, args):
    _print_json(admin.list_call_faults(state))
    return 0


def command_clear_scripts(state, args):
    admin.clear_scripts(state)
    return 0


def command_reset(state, args):
    admin.reset(state)
    return 0


# ---------------------------------------------------------------- arguments

def _percentage(text):
    value = int(text)
    if not 0 <= value <= 100:
        raise argparse.ArgumentTypeError("must be from 0 to 100")
    return value


def build_parser():
    parser = argparse.ArgumentParser(
        prog="reference_service.py",
        description="Reference hosted service for Tindlemarsh Desktop (development and tests only).",
    )
    parser.add_argument(
        "--state-dir", default=None,
        help="state folder (default: $TINDLEMARSH_REFERENCE_STATE, else .reference-service in the repository root)",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def add(name, handler, help_text):
        sub = commands.add_parser(name, help=help_text, description=help_text)
        sub.set_defaults(handler=handler)
        return sub

    sub = add("start", command_start, "start the server in the background unless it runs; print its base URL")
    sub.add_argument("--port", type=int, help="listen on this port from now on (default: the state folder's port)")
    add("stop", command_stop, "stop the background server")
    add("status", command_status, "print whether the server runs (exit status 3 when it does not)")
    sub = add("serve", command_serve, "run the server in the foreground until interrupted")
    sub.add_argument("--port", type=int, help="listen on this port (0: any free port)")
    sub.add_argument("--quiet", action="store_true", help="write no request log")
    sub = add("config", command_config, "print base URL, publishable key and CA file for a desktop build")
    sub.add_argument("--format", choices=("shell", "json", "cmake"), default="shell")

    sub = add("mint-code", command_mint_code, "print a fresh one-time pairing code (64 lowercase hex)")
    sub.add_argument("--organization", default=admin.DEFAULT_ORGANIZATION)
    sub.add_argument("--membership-id", help="pair for this membership (default: a new one)")

    sub = add("set-policy", command_set_policy,
              "change the organization's update policy (each change bumps its version); print it")
    sub.add_argument("--organization", default=admin.DEFAULT_ORGANIZATION)
    sub.add_argument("--target-version", help='"" clears it')
    sub.add_argument("--minimum-version", help='"" clears it')
    sub.add_argument("--enforcement-after", help='RFC 3339 time, sent verbatim; "" clears it')
    sub.add_argument("--rollout-percentage", type=_percentage)
    sub.add_argument("--automatic-updates", choices=("on", "off"))
    sub.add_argument("--release-channel")

    sub = add("set-eligibility", command_set_eligibility,
              "force a device eligible or ineligible for the target, or follow the rollout again")
    sub.add_argument("device_id")
    sub.add_argument("eligibility", choices=tuple(admin.ELIGIBILITY_MODES))
    sub = add("revoke-device", command_revoke_device, "revoke a device; its token is then refused with 403")
    sub.add_argument("device_id")
    add("devices", command_devices, "list enrolled devices as JSON (never their tokens)")
    sub = add("events", command_events, "list received work events as JSON")
    sub.add_argument("--device-id")

    sub = add("script-receipt", command_script_receipt,
              "answer a not yet received event id with this status from now on")
    sub.add_argument("event_id")
    sub.add_argument("status", choices=SCRIPTABLE_STATUSES)
    sub.add_argument("--reason-code", help="rejected/conflict: the receipt's reasonCode (default null)")
    sub.add_argument("--review-reason", action="append", help="review_required: a reason code (repeatable)")
    sub = add("script-batch", command_script_batch, "alter the answer to the next sync batch in these ways")
    sub.add_argument("faults", nargs="+", choices=tuple(BATCH_FAULTS), metavar="FAULT",
                     help=", ".join(BATCH_FAULTS))
    sub = add("script-call", command_script_call,
              "make the next call of a procedure answer STATUS/BODY or stall (queued, one call each)")
    sub.add_argument("procedure", choices=tuple(PROCEDURES))
    what = sub.add_mutually_exclusive_group(required=True)
    what.add_argument("--status", type=int, help="HTTP status to answer")
    what.add_argument("--stall", type=float, metavar="SECONDS",
                      help="hold the connection this long, then close it without an answer")
    sub.add_argument("--body", help="answer body, sent verbatim (with --status)")
    sub.add_argument("--then-answer", action="store_true", help="with --stall: answer normally after the stall")
    add("scripted-calls", command_scripted_calls,
        "list the scripted calls not yet taken by a call, as JSON (a call takes its entry once its "
        "body is read)")
    add("clear-scripts", command_clear_scripts, "forget every scripted receipt, batch fault and call fault")
    add("reset", command_reset,
        "forget all organizations, codes, devices, events and scripts; keep key, port and certificates")
    return parser


def main(argv=None):
    args = build_parser().parse_args(argv)
    if getattr(args, "body", None) is not None and args.status is None:
        print("--body goes with --status", file=sys.stderr)
        return 2
    if getattr(args, "then_answer", False) and args.stall is None:
        print("--then-answer goes with --stall", file=sys.stderr)
        return 2
    state = StateFolder(args.state_dir or default_state_dir())
    try:
        state.initialise()
        return args.handler(state, args)
    except admin.OperatorError as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    except Exception as error:  # certificates, database: report briefly, no trace
        print(f"error: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
