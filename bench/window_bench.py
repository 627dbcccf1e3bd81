#!/usr/bin/env python3
"""Figures for the window beside a bare WebKitGTK window showing a static page (the floor).

For each program, on a private Xvfb and driven by WebKitWebDriver:
- start to main screen: from the program's start (exec, as /proc tells it) until the page shows
  its main screen, the median of several starts;
- memory: proportional set size (PSS, /proc/PID/smaps_rollup) of the program's UI process,
  WebKitWebProcess and WebKitNetworkProcess, after the main screen has settled;
- idle CPU (the median of three 30 s windows, after 10 s to settle; CPU time from each process's
  own clock, to the nanosecond): the program off clock and
  working (the page's one-second timer runs), each with nothing focused and with the text caret
  blinking in the work context field, so that the two modes are compared in the same state; the
  floor showing its static page, with the caret blinking in a field, and changing one short text
  each second (what any page showing a running timer pays at least);
- a press with 0, 10,000 and 50,000 stored events: from the click on "Start work" to the notice
  "Started work saved." on screen, the median of several presses (each followed by "Stop work"),
  and the part of it until the page had the parsed answer, with the ratios to 0 events;
- start to main screen with 50,000 stored events beside an empty queue, and the PSS total of the
  program's three processes once that screen has settled, with the ratios to the empty queue.

Prints figures and ratios; asserts nothing. The program is its automation build (the same
program with WebDriver allowed). Run it through bench/window_bench.sh, which keeps it away from
the real home, keyring and session bus.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from harness.processes import children_named, descendants_named
from harness.webdriver import WebDriver, launching
from harness.xvfb import XvfbDisplay

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def program_processes(driver_pid):
    """The program started by the driver and its WebKit helpers: {role: pid}."""
    programs = children_named(driver_pid, "")
    if not programs:
        return {}
    program = programs[0]
    found = {"UI process": program}
    for role, prefix in [("WebKitWebProcess", "WebKitWebProces"),
                         ("WebKitNetworkProcess", "WebKitNetworkPr")]:
        # The web process runs inside its sandbox, a few processes further down.
        helpers = descendants_named(program, prefix)
        if helpers:
            found[role] = helpers[-1]
    return found


def pss_megabytes(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return float("nan")


# WebKit's web process measures its own memory every 30 s (it reads all of /proc/self/smaps,
# ~10 ms), in the floor as in the program. Off clock that is most of what either spends, so a
# window that is not a whole number of those periods holds one such read or none by chance.
CPU_WINDOW_SECONDS = 30


def cpu_percent(pids, seconds=CPU_WINDOW_SECONDS, windows=3, settle=10):
    """CPU used by these processes, in % of one core: the median of `windows` spans of `seconds`
    each, after `settle` seconds, so that the tail of what came before (a press, a collection of
    the page's garbage) does not count."""
    time.sleep(settle)
    figures = []
    for _ in range(windows):
        before, clock = cpu_seconds(pids), time.monotonic()
        time.sleep(seconds)
        figures.append(100 * (cpu_seconds(pids) - before) / (time.monotonic() - clock))
    return statistics.median(figures)


def cpu_seconds(pids):
    """CPU time of these processes so far, from each one's CPU clock (the kernel's nanosecond
    count; /proc gives whole 10 ms ticks, coarser than a whole idle window spends)."""
    return sum(process_cpu_seconds(pid) for pid in pids)


def process_cpu_seconds(pid):
    # The clock id of another process's CPU time, as clock_getcpuclockid(3) makes it.
    try:
        return time.clock_gettime((~pid << 3) | 2)
    except OSError:  # gone
        return 0.0


class Driver(WebDriver):
    """WebKitWebDriver for one start of a given binary. Its requests may take up to two
    minutes (an asynchronous script waits for the first frame of a start) and it is given
    20 s to stop."""

    def __init__(self, env):
        super().__init__(env, request_seconds=120, stop_seconds=20, pause=0.02)

    def start(self, binary):
        self.new_session(launching(binary))

    def click_button(self, text):
        self.click(text)


# Resolves with the wall-clock time (ms since the epoch) of the first frame that shows `text`.
WAIT_FOR_TEXT = """
const [text, done] = arguments;
const check = () => document.body && document.body.innerText.includes(text)
    ? done({ at: performance.timeOrigin + performance.now(), first: checks === 0 })
    : (checks++, requestAnimationFrame(check));
let checks = 0;
check();
"""


def process_start_epoch(pid):
    """When the process was started, in seconds since the epoch (to the kernel's 10 ms tick)."""
    with open(f"/proc/{pid}/stat") as stat:
        started_ticks = int(stat.read().rsplit(") ", 1)[1].split()[19])
    with open("/proc/uptime") as uptime:
        now_since_boot, now = float(uptime.read().split()[0]), time.time()
    return now - now_since_boot + started_ticks / CLOCK_TICKS


def time_to_main_screen(env, binary, text):
    """Seconds from the program's start (its exec) to `text` on screen, and whether the text was
    already there at the first look (the figure is then an upper bound)."""
    driver = Driver(env)
    try:
        driver.start(binary)
        started = process_start_epoch(program_processes(driver.process.pid)["UI process"])
        shown = driver.run_async(WAIT_FOR_TEXT, text)
        return shown["at"] / 1000 - started, shown["first"]
    finally:
        driver.close()


def settled_pss(env, binary, text):
    """PSS of each of the program's processes, 3 s after `text` is on screen: {role: MB}."""
    driver = Driver(env)
    try:
        driver.start(binary)
        driver.run_async(WAIT_FOR_TEXT, text)
        time.sleep(3)
        return {role: pss_megabytes(pid)
                for role, pid in program_processes(driver.process.pid).items()}
    finally:
        driver.close()


def measure(env, binary, text, starts, working):
    figures = {}
    env = dict(env)
    times = []
    bounded = False
    for _ in range(starts):
        seconds, upper = time_to_main_screen(env, binary, text)
        times.append(seconds)
        bounded = bounded or upper
    figures["start"] = statistics.median(times)
    figures["start_range"] = (min(times), max(times))
    figures["start_upper_bound"] = bounded

    driver = Driver(env)
    try:
        driver.start(binary)
        driver.run_async(WAIT_FOR_TEXT, text)
        time.sleep(3)
        processes = program_processes(driver.process.pid)
        pids = list(processes.values())
        figures["pss"] = {role: pss_megabytes(pid) for role, pid in processes.items()}
        figures["cpu_percent"] = cpu_percent(pids)
        if not working:
            driver.run(FOCUSED_FIELD)
            figures["cpu_percent_caret"] = cpu_percent(pids)
            driver.run(BLUR)
            driver.run(TICKING_TEXT)
            figures["cpu_percent_ticking"] = cpu_percent(pids)
        else:
            # The text caret blinking in a focused field, apart from the timer.
            driver.type_into("work-context", "Benchmark", clear=False)
            figures["cpu_percent_caret"] = cpu_percent(pids)
            # As a worker would: a work context, then "Start work"; the timer then ticks. The
            # focus then returns to the work context field.
            driver.click_button("Start work")
            driver.run_async(WAIT_FOR_TEXT, "Started work saved.")
            figures["cpu_percent_working_caret"] = cpu_percent(pids)
            driver.run(BLUR)
            figures["cpu_percent_working"] = cpu_percent(pids)
    finally:
        driver.close()
    return figures


BLUR = "document.activeElement && document.activeElement.blur();"

# The floor's page gets a text field with the focus, so that its caret blinks.
FOCUSED_FIELD = """
const field = document.createElement('input');
document.body.append(field);
field.focus();
"""

# The floor's page from then on changes one short text each second, as a running timer does.
TICKING_TEXT = """
const text = document.createElement('p');
document.body.append(text);
let seconds = 0;
setInterval(() => { text.textContent = `0:00:${String(++seconds % 60).padStart(2, '0')}`; }, 1000);
"""

# Clicks the button labelled `label` and resolves with the milliseconds until a frame shows
# `text`, and until the page had the parsed answer (the mark the page's bridge sets on each
# answer; see ui/src/bridge/native-bridge.ts).
PRESS = """
const [label, text, done] = arguments;
const button = [...document.querySelectorAll('button')].find(
    (b) => b.textContent.trim() === label);
const start = performance.now();
button.click();
const answered = () => {
  const mark = performance.getEntriesByName('tindlemarsh:answer', 'mark').pop();
  return mark && mark.startTime >= start ? mark.startTime - start : NaN;
};
const check = () => document.body.innerText.includes(text)
    ? done({ shown: performance.now() - start, answered: answered() })
    : requestAnimationFrame(check);
requestAnimationFrame(check);
"""


def seeded_environment(env, scratch, seeder, count, use):
    """A data folder of its own for `use`, holding `count` events that end off the clock."""
    env = dict(env)
    env["XDG_DATA_HOME"] = os.path.join(scratch, f"data-{use}-{count}")
    if count:
        subprocess.run([seeder, str(count)], env=env, check=True)
    return env


def press_times(env, binary, presses):
    """For each click on "Start work": milliseconds to its notice on screen ("shown") and to the
    page holding the parsed answer ("answered")."""
    driver = Driver(env)
    times = []
    try:
        driver.start(binary)
        driver.run_async(WAIT_FOR_TEXT, "Saved securely on this PC")
        time.sleep(2)
        for _ in range(presses):
            driver.type_into("work-context", "Benchmark")
            times.append(driver.run_async(PRESS, "Start work", "Started work saved."))
            driver.run_async(PRESS, "Stop work", "Stopped work saved.")
    finally:
        driver.close()
    return times


def ratio(value, floor):
    return f"{value / floor:6.2f} x" if floor else "     -"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="tindlemarsh-desktop-automation")
    parser.add_argument("--floor", required=True, help="bare_window")
    parser.add_argument("--seeder", required=True, help="seed_history")
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--presses", type=int, default=5)
    parser.add_argument("--parts", default="floor,presses,history",
                        help="which figures, comma-separated: floor (the program beside the "
                             "floor), presses, history (starts and memory with a long history)")
    options = parser.parse_args()
    parts = set(options.parts.split(","))
    unknown = parts - {"floor", "presses", "history"}
    if unknown:
        parser.error(f"unknown parts: {', '.join(sorted(unknown))}")
    program_binary = os.path.abspath(options.program)

    with tempfile.TemporaryDirectory(prefix="window-bench-") as scratch, XvfbDisplay() as display:
        env = display.environment()
        env["XDG_DATA_HOME"] = os.path.join(scratch, "data")
        # A first start creates the queue key and database; the figures are of later starts.
        time_to_main_screen(env, program_binary, "Saved securely on this PC")
        if "floor" in parts:
            print(f"Measuring the floor ({options.starts} starts, then "
                  f"{10 + 3 * CPU_WINDOW_SECONDS} s in each of three states)...", file=sys.stderr)
            floor = measure(env, os.path.abspath(options.floor), "Bare window", options.starts,
                            False)
            print(f"Measuring the program ({options.starts} starts, then "
                  f"{10 + 3 * CPU_WINDOW_SECONDS} s in each of four states)...", file=sys.stderr)
            program = measure(env, program_binary, "Saved securely on this PC", options.starts,
                              True)
            print_floor(floor, program)
        if "presses" in parts:
            print(f"Measuring presses ({options.presses} at 0, 10000 and 50000 stored events)...",
                  file=sys.stderr)
            presses = {}
            for count in (0, 10000, 50000):
                seeded = seeded_environment(env, scratch, options.seeder, count, "presses")
                presses[count] = press_times(seeded, program_binary, options.presses)
            print_presses(presses)
        if "history" in parts:
            print(f"Measuring starts ({options.starts} with 50000 stored events, and empty) and "
                  "memory...", file=sys.stderr)
            starts = {}
            memory = {}
            for count in (0, 50000):
                seeded = seeded_environment(env, scratch, options.seeder, count, "starts")
                starts[count] = [time_to_main_screen(seeded, program_binary,
                                                     "Saved securely on this PC")[0]
                                 for _ in range(options.starts)]
                memory[count] = settled_pss(seeded, program_binary, "Saved securely on this PC")
            print_history(starts, memory)


def print_floor(floor, program):
    print(f"\n{'':30}{'floor':>12}{'program':>12}{'ratio':>10}")
    marks = {True: " (upper bound)", False: ""}
    print(f"{'start to main screen, median':30}{floor['start']:10.2f} s{program['start']:10.2f} s"
          f"  {ratio(program['start'], floor['start'])}{marks[program['start_upper_bound']]}")
    print(f"{'  fastest .. slowest':30}{'{:.2f}..{:.2f}'.format(*floor['start_range']):>12}"
          f"{'{:.2f}..{:.2f}'.format(*program['start_range']):>12}")
    for role in ("UI process", "WebKitWebProcess", "WebKitNetworkProcess"):
        a, b = floor["pss"].get(role, float("nan")), program["pss"].get(role, float("nan"))
        print(f"{'PSS ' + role:30}{a:9.1f} MB{b:9.1f} MB  {ratio(b, a)}")
    a, b = sum(floor["pss"].values()), sum(program["pss"].values())
    print(f"{'PSS total':30}{a:9.1f} MB{b:9.1f} MB  {ratio(b, a)}")
    print(f"idle CPU, median of 3 x {CPU_WINDOW_SECONDS} s, % of one core "
          "(the floor in the same state):")
    for label, key, floor_key in [
            ("  off clock (floor: static)", "cpu_percent", "cpu_percent"),
            ("  working (floor: 1 Hz text)", "cpu_percent_working", "cpu_percent_ticking"),
            ("  off clock, caret in a field", "cpu_percent_caret", "cpu_percent_caret"),
            ("  working, caret in the field", "cpu_percent_working_caret", "cpu_percent_caret")]:
        a, b = floor[floor_key], program[key]
        print(f"{label:30}{a:10.2f} %{b:10.2f} %  {ratio(b, a)}")
    print(f"  program working against off clock, nothing focused"
          f"  {ratio(program['cpu_percent_working'], program['cpu_percent'])}")
    print(f"  program off clock against the floor's static page"
          f"  {ratio(program['cpu_percent'], floor['cpu_percent'])}")
    print(f"  working against off clock, both with the caret in the field"
          f"  {ratio(program['cpu_percent_working_caret'], program['cpu_percent_caret'])}")


def print_presses(presses):
    print('click on "Start work" to "Started work saved." on screen, median (fastest..slowest),'
          ' and the ratio to 0 events:')
    empty_press = statistics.median(t["shown"] for t in presses[0])
    for count, times in presses.items():
        shown = [t["shown"] for t in times]
        # A page without the answer mark (an older build) tells only the whole.
        answered = [t["answered"] for t in times if t["answered"] is not None]
        split = (f";  answer parsed in the page after {statistics.median(answered):.1f} ms"
                 if answered else "")
        print(f"  {count:>6} stored events  {statistics.median(shown):8.1f} ms"
              f"  ({min(shown):.1f}..{max(shown):.1f})"
              f"  {ratio(statistics.median(shown), empty_press)}{split}")


def print_history(starts, memory):
    print("start to main screen, median (fastest..slowest), and the ratio to an empty queue:")
    for count, times in starts.items():
        print(f"  {count:>6} stored events  {statistics.median(times):8.2f} s"
              f"  ({min(times):.2f}..{max(times):.2f})"
              f"  {ratio(statistics.median(times), statistics.median(starts[0]))}")
    print("PSS once the main screen has settled, and the total's ratio to an empty queue:")
    for count, roles in memory.items():
        parts = ", ".join(f"{role} {value:.1f}" for role, value in roles.items())
        print(f"  {count:>6} stored events  total {sum(roles.values()):7.1f} MB"
              f"  {ratio(sum(roles.values()), sum(memory[0].values()))}  ({parts})")


if __name__ == "__main__":
    main()
