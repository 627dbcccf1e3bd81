"""A throwaway Wine prefix for the installer's tests, with one wineserver for its whole life (a
server per program start costs seconds each)."""
import json
import os
import shutil
import subprocess
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
APPLICATION_ID = "com.orvanthide.tindlemarsh.desktop"
PRODUCT_NAME = "Tindlemarsh Desktop"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APPLICATION_ID}"


def windows_path(path):
    """A path of this machine as Wine's programs name it."""
    return "Z:" + path.replace("/", "\\")


def wait_for(condition, what, seconds=60):
    """Polls `condition` until it holds; fails the test once `seconds` have passed."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)


class WinePrefix:
    def __init__(self, folder, display=None):
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.environment = dict(os.environ, WINEPREFIX=folder, WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml=")
        if display is not None:
            # The server keeps the display it was started with.
            self.environment["DISPLAY"] = display
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.environment,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        # Not through pipes: the services it starts would hold them open for their whole life.
        subprocess.run([WINE, "wineboot", "--init"], env=self.environment, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=180)
        self.system_dir = os.path.join(folder, "drive_c", "windows", "system32")
        user = self.run("cmd", "/c", "echo %USERNAME%").stdout.strip()
        home = os.path.join(folder, "drive_c", "users", user)
        self.local = os.path.join(home, "AppData", "Local")
        self.install_dir = os.path.join(self.local, "Programs", PRODUCT_NAME)
        self.data_dir = os.path.join(self.local, APPLICATION_ID)
        # The user's temporary folder, where the updater puts an installer.
        temp = self.run("cmd", "/c", "echo %TEMP%").stdout.strip()
        self.temp_dir = os.path.join(folder, "drive_c", *temp[3:].split("\\"))
        self.shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows",
                                     "Start Menu", "Programs", PRODUCT_NAME + ".lnk")
        self.program = os.path.join(self.install_dir, "tindlemarsh-invoke.exe")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.environment, capture_output=True)
        self.server.wait(timeout=60)
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, *arguments, stdin="", timeout=180):
        """Runs a program to its end. Its output goes through files, not pipes: a program it
        starts (an installer, the program started again) would hold a pipe open long after."""
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            result = subprocess.run([WINE, *arguments], input=stdin, stdout=out, stderr=err,
                                    text=True, env=self.environment, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(result.args, result.returncode, out.read(),
                                               err.read())

    def start_console(self, program):
        """The console `program`, running and waiting for its next command once it has answered
        a first one; the caller stops it."""
        console = subprocess.Popen([WINE, program], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   env=self.environment)
        console.stdin.write("get_runtime_snapshot\n")
        console.stdin.flush()
        answer = console.stdout.readline()
        if not answer or not json.loads(answer)["ok"]:
            console.kill()
            raise AssertionError(f"the console did not answer: {answer!r}")
        return console

    def processes_of(self, windows_path):
        """The process ids of programs started from `windows_path` (as Windows names it)."""
        listing = subprocess.run(["ps", "-eo", "pid=,args="], capture_output=True, text=True,
                                 check=True).stdout
        return [int(line.split(None, 1)[0]) for line in listing.splitlines()
                if windows_path.lower() in line.lower()]

    def installed_version(self):
        """The version the user's list of installed programs shows; None when not installed."""
        result = self.run("reg", "query", UNINSTALL_KEY, "/v", "DisplayVersion")
        if result.returncode != 0:
            return None
        return result.stdout.split()[-1]

    def credential(self, probe, entry):
        """The bytes Credential Manager holds for `entry`; None when it holds none."""
        result = subprocess.run([WINE, probe, APPLICATION_ID, entry], capture_output=True,
                                env=self.environment, timeout=60)
        return result.stdout if result.returncode == 0 else None
