#!/usr/bin/env python3
"""The source folders stack in one order: a folder includes only folders below it (or itself),
and no two files include each other, however indirectly; nor do two modules of the interface."""
import os
import re
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# From the ground up, as the top CMakeLists.txt adds them.
LAYERS = ["platform", "support", "model", "queue", "enrollment", "shell", "hosted", "runtime",
          "update", "worker_record", "state", "commands", "app"]
# Programs and tests of the whole: they may include any layer, and no layer includes them.
ABOVE = ["tools", "bench", "fuzz"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
IMPORT = re.compile(r"^\s*(?:import|export)\b[^;]*?from\s+'(\.[^']+)'", re.MULTILINE)
INTERFACE = os.path.join(SOURCE, "ui", "src")


def sources():
    for folder in LAYERS + ABOVE:
        for directory, _, names in os.walk(os.path.join(SOURCE, folder)):
            for name in names:
                if name.endswith((".cc", ".h")):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, SOURCE)


def includes(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as file:
        return [name for name in INCLUDE.findall(file.read())
                if os.path.exists(os.path.join(SOURCE, name))]


def interface_modules():
    for directory, _, names in os.walk(INTERFACE):
        for name in names:
            if name.endswith((".ts", ".tsx")) and not name.endswith((".test.ts", ".test.tsx")):
                yield os.path.join(directory, name)


def imports(path):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    found = []
    for name in IMPORT.findall(text):
        base = os.path.normpath(os.path.join(os.path.dirname(path), name))
        for candidate in (base + ".ts", base + ".tsx", os.path.join(base, "index.ts")):
            if os.path.exists(candidate):
                found.append(candidate)
                break
    return found


def loops_in(graph):
    state = {}
    loops = []

    def visit(node, trail):
        state[node] = "open"
        for name in graph.get(node, []):
            if state.get(name) == "open":
                loops.append(" -> ".join(trail[trail.index(name):] + [name]))
            elif name not in state:
                visit(name, trail + [name])
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node, [node])
    return loops


def rank(path):
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else len(LAYERS)


class LayersTest(unittest.TestCase):
    def test_no_folder_includes_one_above_it(self):
        climbing = [f"{path} includes {name}" for path in sources() for name in includes(path)
                    if rank(name) > rank(path)]
        self.assertEqual(climbing, [])

    def test_no_file_includes_itself_through_others(self):
        self.assertEqual(loops_in({path: includes(path) for path in sources()}), [])

    def test_no_interface_module_imports_itself_through_others(self):
        graph = {path: imports(path) for path in interface_modules()}
        self.assertGreater(sum(len(names) for names in graph.values()), 0)
        self.assertEqual([loop.replace(INTERFACE + "/", "") for loop in loops_in(graph)], [])


if __name__ == "__main__":
    unittest.main()
