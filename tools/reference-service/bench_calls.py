#!/usr/bin/env python3
"""Prints what one call of each procedure costs on a real loopback server.

Baseline: a call to an unknown path, which pays for a fresh TLS connection and
an HTTP exchange but touches no state; each procedure is shown as a multiple of it.
"""

import argparse
import statistics
import time

from service_fixture import RunningService, work_event


def median_ms(action, rounds):
    samples = []
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        samples.append((time.perf_counter() - start) * 1000)
    return statistics.median(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=40)
    rounds = parser.parse_args().rounds
    service = RunningService()
    try:
        device = service.enroll()
        token = device["deviceToken"]
        sequence = iter(range(1, 10**9))
        repeated = [work_event(next(sequence)) for _ in range(100)]
        service.sync(token, repeated)

        def fresh_batch():
            service.sync(token, [work_event(next(sequence)) for _ in range(100)])

        cases = [
            ("unknown path (baseline)", lambda: service.post("/nothing", "{}", {})),
            ("consume_desktop_enrollment_claim", lambda: service.enroll()),
            ("report_desktop_device_status", lambda: service.report(token)),
            ("sync, 100 new events", fresh_batch),
            ("sync, 100 duplicates", lambda: service.sync(token, repeated)),
        ]
        results = [(name, median_ms(action, rounds)) for name, action in cases]
        baseline = results[0][1]
        print(f"{'call':36s} {'median ms':>10s} {'x baseline':>11s}   ({rounds} rounds each)")
        for name, ms in results:
            print(f"{name:36s} {ms:10.2f} {ms / baseline:11.1f}")
    finally:
        service.close()


if __name__ == "__main__":
    main()
