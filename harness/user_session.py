"""A private desktop session for tests of the window: a runtime folder, a D-Bus session bus and an
unlocked Secret Service keyring of its own. Programs started in it meet no program of another
session (the one-program-per-user lock and the window's name on the bus are per session), and
nothing of the caller's own session is touched.

`with UserSession(folder) as session:` starts it inside `folder`; `session.environment(env)` gives
env with the session's settings.
"""
import os
import subprocess
import time


class UserSession:
    def __init__(self, folder):
        self.folder = folder
        self.runtime = os.path.join(folder, "runtime")
        self.address = None
        self.bus = None
        self.keyring = None

    def __enter__(self):
        os.makedirs(self.runtime, mode=0o700)
        keyring_data = os.path.join(self.folder, "keyring")
        os.makedirs(keyring_data)
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.__exit__()
            raise RuntimeError("the session bus did not start")
        env = self.environment()
        env.update(HOME=keyring_data, XDG_DATA_HOME=keyring_data)
        # A throwaway keyring, unlocked with a throwaway password.
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.keyring.stdin.write(b"throwaway")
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
        return env

    def has_owner(self, name):
        """Whether some connection owns this name on the session's bus."""
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.environment(), capture_output=True, text=True, timeout=10)
        return "boolean true" in reply.stdout
