"""The machine's processes as /proc tells them, for the window's tests and benchmark."""
import os


def process_table():
    """pid -> (parent, name, cpu ticks)"""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
        except OSError:
            continue
        name = fields[fields.index("(") + 1:fields.rindex(")")]
        rest = fields[fields.rindex(")") + 2:].split()
        table[int(entry)] = (int(rest[1]), name, int(rest[11]) + int(rest[12]))
    return table


def children_named(pid, prefix):
    """Processes whose parent is pid and whose command name starts with prefix."""
    return sorted(child for child, (parent, name, _) in process_table().items()
                  if parent == pid and name.startswith(prefix))


def running(pid):
    """Whether the process lives and is not a zombie waiting for its parent."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(") ", 1)[1][0] != "Z"
    except OSError:
        return False


def descendants_named(pid, prefix):
    """Processes below pid, at any depth, whose command name starts with prefix."""
    table = process_table()
    found, below = [], {pid}
    while True:
        nearer = {child for child, (parent, _, _) in table.items()
                  if parent in below and child not in below}
        if not nearer:
            return sorted(found)
        below |= nearer
        found += [child for child in nearer if table[child][1].startswith(prefix)]


def ancestors(pid):
    """The command names from pid's parent upwards."""
    table = process_table()
    names = []
    while pid in table and table[pid][0] in table:
        pid = table[pid][0]
        names.append(table[pid][1])
    return names
