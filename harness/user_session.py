"""A private desktop session: a runtime folder, a D-Bus session bus and an unlocked Secret Service
keyring of its own. Programs started in it meet no program of another session (the
one-program-per-user lock and the window's name on the bus are per session), and nothing of the
caller's own session is touched.

`with UserSession(folder) as session:` starts it inside `folder`; `session.environment(env)` gives
env with the session's settings. With `whole_home=True` the session also has a home and XDG
folders of its own inside `folder`, and its keyring lives there.

As a command, it runs one program in such a session, with a home of its own, and returns its exit
status:

    python3 -m harness.user_session [--folder DIR] [--password TEXT] -- PROGRAM [ARGUMENT...]

Without --folder the session's folder is a throwaway one, removed afterwards; with it, the folder
(and the keyring in it) is kept for the next run. The test command, the window benchmark and the
run command's development fallback all start their session this way.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Marks a process tree that already runs in a session of this kind.
MARK = "TINDLEMARSH_PRIVATE_SESSION"
HOME_FOLDERS = {"HOME": "home", "XDG_DATA_HOME": "data", "XDG_CONFIG_HOME": "config",
                "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state"}


class UserSession:
    def __init__(self, folder, whole_home=False, password="throwaway"):
        self.folder = folder
        self.whole_home = whole_home
        self.password = password
        self.runtime = os.path.join(folder, "runtime")
        self.address = None
        self.bus = None
        self.keyring = None

    def __enter__(self):
        os.makedirs(self.runtime, mode=0o700, exist_ok=self.whole_home)
        os.chmod(self.runtime, 0o700)
        if self.whole_home:
            for name in HOME_FOLDERS.values():
                os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.__exit__()
            raise RuntimeError("the session bus did not start")
        env = self.environment()
        if not self.whole_home:
            keyring_data = os.path.join(self.folder, "keyring")
            os.makedirs(keyring_data)
            env.update(HOME=keyring_data, XDG_DATA_HOME=keyring_data)
        # A keyring of the session's own, unlocked with its password.
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.keyring.stdin.write(self.password.encode())
        self.keyring.stdin.close()
        # Until it answers, the bus would start a locked keyring of its own on the first call.
        deadline = time.monotonic() + 20
        while not self.has_owner("org.freedesktop.secrets"):
            if time.monotonic() > deadline or self.keyring.poll() is not None:
                self.__exit__()
                raise RuntimeError("the keyring did not start")
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        for process in (self.keyring, self.bus):
            if process is None or process.poll() is not None:
                continue
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.bus is not None:
            self.bus.stdout.close()
        return False

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        env["XDG_RUNTIME_DIR"] = self.runtime
        if self.whole_home:
            for variable, name in HOME_FOLDERS.items():
                env[variable] = os.path.join(self.folder, name)
            env["NO_AT_BRIDGE"] = "1"
            env[MARK] = self.folder
        return env

    def has_owner(self, name):
        """Whether some connection owns this name on the session's bus."""
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.environment(), capture_output=True, text=True, timeout=10)
        return "boolean true" in reply.stdout


def main(argv):
    parser = argparse.ArgumentParser(prog="python3 -m harness.user_session")
    parser.add_argument("--folder", help="a session folder to keep (default: a throwaway one)")
    parser.add_argument("--password", default="throwaway", help="the keyring's password")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args(argv)
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command
    if not command:
        parser.error("name the program to run")
    folder = os.path.abspath(arguments.folder) if arguments.folder else tempfile.mkdtemp(
        prefix="tindlemarsh-session-")
    try:
        with UserSession(folder, whole_home=True, password=arguments.password) as session:
            return subprocess.run(command, env=session.environment()).returncode
    except KeyboardInterrupt:
        return 130
    finally:
        if not arguments.folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
