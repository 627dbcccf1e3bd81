#!/usr/bin/env python3
"""A recorded event survives the recording process being killed at any moment.

Feeds a stream of events to the command console, kills it with SIGKILL after a random delay, and
checks after a restart that every event it answered with success is stored. Needs the real
credential store, so it runs inside the test command's private keyring session.
"""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid

PROGRAM = os.environ.get("TINDLEMARSH_INVOKE", "build/tools/tindlemarsh-invoke")


def record_line(kind, **members):
    payload = {"eventId": str(uuid.uuid4()), "kind": kind, **members}
    return payload["eventId"], "record_worker_event " + json.dumps({"input": payload}) + "\n"


class KilledRecordingTest(unittest.TestCase):
    def setUp(self):
        # A session runtime folder of its own: the program runs once per user, and other tests
        # start it at the same time.
        runtime = tempfile.TemporaryDirectory()
        self.addCleanup(runtime.cleanup)
        os.environ["XDG_RUNTIME_DIR"] = runtime.name

    def run_commands(self, data_dir, lines):
        result = subprocess.run([PROGRAM, "--data-dir", data_dir], input="".join(lines),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def kill_while_recording(self, data_dir, lines, delay):
        process = subprocess.Popen([PROGRAM, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        answers = []

        def read_answers():
            for line in process.stdout:
                answers.append(json.loads(line))

        reader = threading.Thread(target=read_answers)
        reader.start()
        try:
            for line in lines:
                process.stdin.write(line)
                process.stdin.flush()
        except BrokenPipeError:
            pass
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        process.wait()
        reader.join()
        return answers

    def test_every_acknowledged_event_survives_a_kill(self):
        # The kill delays come from this seed; give it back in TINDLEMARSH_TEST_SEED to replay a run.
        seed = int(os.environ.get("TINDLEMARSH_TEST_SEED", time.time_ns() % 2**32))
        print(f"TINDLEMARSH_TEST_SEED={seed}", file=sys.stderr)
        rng = random.Random(seed)
        with tempfile.TemporaryDirectory() as data_dir:
            start_id, start = record_line("start_work", workContext="Dock 4")
            first = self.run_commands(data_dir, [start])
            self.assertTrue(first[0]["ok"], first)
            acknowledged = {start_id}
            for _round in range(6):
                sent = [record_line("worker_note", note=f"note {n}") for n in range(400)]
                answers = self.kill_while_recording(data_dir, [line for _, line in sent],
                                                    rng.uniform(0.05, 0.6))
                # Answers come in input order; a success names the events stored so far.
                for (event_id, _), answer in zip(sent, answers):
                    self.assertTrue(answer["ok"], answer)
                    acknowledged.add(event_id)

            snapshot = self.run_commands(data_dir, ["get_runtime_snapshot\n"])[0]
            self.assertTrue(snapshot["ok"], snapshot)
            stored = {event["eventId"] for event in snapshot["value"]["events"]}
            self.assertLessEqual(acknowledged, stored)
            self.assertEqual(snapshot["value"]["runtime"]["mode"], "working")
            sequences = sorted(event["sequence"] for event in snapshot["value"]["events"])
            self.assertEqual(sequences, list(range(1, len(sequences) + 1)))
            print(f"{len(acknowledged)} acknowledged, {len(stored)} stored", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
