"""Shared helpers for the tests that run Kantrel's programs as processes.

The test command (scripts/test.sh) builds the programs; CTest passes the
build and source folders in KANTREL_BUILD_DIR and KANTREL_SOURCE_DIR. Window
tests get an X server of their own (display_env).
"""
import atexit
import os
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import tty
import unittest

BUILD_DIR = os.environ.get("KANTREL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
SOURCE_DIR = os.environ.get("KANTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
KANTREL = os.path.join(BUILD_DIR, "kantrel")
DEMO_CFG = os.path.join(SOURCE_DIR, "config", "demo.cfg")


# The demo drives the simulated ECU, a test camera and a recording; a test
# switches on only what it exercises.
TEST_BASE = {"ECU_USE": "0", "CAMERA_USE": "0", "RECORD_USE": "0", "MIC_USE": "0", "GPS_USE": "0", "MAP_USE": "0"}


# The optional keys (the ECU's fast reads, GPS, the lap timer's best-lap and
# delta lines, the sectors with their split and predicted lines, the track
# map): a file may leave them out; config_text adds those it is given at the
# end.
OPTIONAL_KEYS = ("ECU_FAST", "GPS_USE", "GPS_LINE_A_LAT", "GPS_LINE_A_LON", "GPS_LINE_B_LAT", "GPS_LINE_B_LON",
                 "LAPTIME_BEST_FONT", "LAPTIME_BEST_X", "LAPTIME_BEST_Y",
                 "LAPTIME_DELTA_FONT", "LAPTIME_DELTA_X", "LAPTIME_DELTA_Y")
OPTIONAL_KEYS += (("GPS_SECTORS",)
                  + tuple("GPS_SECTOR_%d_%s" % (n, end) for n in range(1, 10)
                          for end in ("A_LAT", "A_LON", "B_LAT", "B_LON"))
                  + tuple("LAPTIME_%s_%s" % (line, key) for line in ("SPLIT", "PREDICT") for key in ("FONT", "X", "Y")))
OPTIONAL_KEYS += ("MAP_USE", "MAP_X", "MAP_Y", "MAP_SIZE")


def config_text(overrides=None, base=DEMO_CFG):
    """The demo configuration with the ECU, camera and recording off, and
    some keys given other values (optional keys the file lacks are added)."""
    overrides = dict(TEST_BASE, **(overrides or {}))
    lines = []
    with open(base, encoding="ascii") as f:
        for line in f:
            key = line.split("=", 1)[0]
            if "=" in line and ";" not in line and key in overrides:
                line = "%s=%s\n" % (key, overrides.pop(key))
            lines.append(line)
    for key in OPTIONAL_KEYS:
        if key in overrides:
            lines.append("%s=%s\n" % (key, overrides.pop(key)))
    if overrides:
        raise KeyError("not keys of %s: %s" % (base, sorted(overrides)))
    return "".join(lines)


class TempDir:
    """A folder for one test's files, removed afterwards."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kantrel-test-")

    def file(self, name, text=None, data=None):
        path = os.path.join(self.path, name)
        if text is not None:
            with open(path, "w", encoding="ascii", newline="") as f:
                f.write(text)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def config(self, overrides=None, name="kantrel.cfg"):
        return self.file(name, config_text(overrides))

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


_private_display = None


def display_env(env=None):
    """An environment for a program that must open its window on an X server.

    Each test process gets an Xvfb of its own (started on first use, ended
    with the process): tests that run in parallel would otherwise take each
    other's keyboard focus between a focus call and a key press."""
    global _private_display
    if _private_display is None:
        _private_display = PrivateDisplay()
        atexit.register(_private_display.close)
    env = headless_env(env)
    env["DISPLAY"] = _private_display.name
    return env


def scratch_dir(prefix):
    """A private folder, removed when the script ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, path, True)
    return path


def headless_env(env=None):
    """An environment without a display, and without camera or microphone
    sources: a test names the sources it uses."""
    env = dict(os.environ if env is None else env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for n in range(8):
        env.pop("KANTREL_CAMERA_%d" % n, None)
    env.pop("KANTREL_MIC", None)
    if "XDG_RUNTIME_DIR" not in env:
        env["XDG_RUNTIME_DIR"] = scratch_dir("kantrel-xdg-")
    return env


def stat_cpu(stat_path):
    """(name, CPU seconds, user and system) from a /proc .../stat file: a
    process's or one of its threads'."""
    with open(stat_path) as f:
        head, tail = f.read().rsplit(")", 1)
    fields = tail.split()
    return head.split("(", 1)[1], (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_status(pid):
    """A process's /proc status file by field name, as text ("VmRSS":
    "104532 kB", "SigBlk": "0000000000004002")."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def resident_kib(pid):
    """A process's resident memory, KiB."""
    return int(proc_status(pid).get("VmRSS", "0 kB").split()[0])


def cpu_seconds(pid):
    """CPU time (user and system) a process has used so far, in seconds."""
    return stat_cpu("/proc/%d/stat" % pid)[1]


class SmallDisk:
    """A tmpfs of its own at `path` (root only), unmounted when done; the
    test is skipped where it cannot be mounted."""

    def __init__(self, path, size_mib):
        if os.geteuid() != 0:
            raise unittest.SkipTest("mounting a tmpfs needs root")
        os.makedirs(path, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % size_mib, "kantrel-test", path],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            raise unittest.SkipTest("cannot mount a tmpfs: %s" % mounted.stderr.strip())
        self.path = path

    def free(self):
        info = os.statvfs(self.path)
        return info.f_bavail * info.f_frsize

    def unmount(self):
        subprocess.run(["umount", self.path], capture_output=True)


def run(args, env=None, timeout=30, stdin=subprocess.DEVNULL):
    """Runs a program to its end; returns the CompletedProcess with text output."""
    return subprocess.run(args, env=env, timeout=timeout, stdin=stdin,
                          capture_output=True, text=True)


class Program:
    """A running kantrel (or other program) whose output goes to files."""

    def __init__(self, args, env, cwd=None, stdout_path=None):
        self.dir = scratch_dir("kantrel-run-")
        self.stdout_path = stdout_path or os.path.join(self.dir, "stdout")
        self.stderr_path = os.path.join(self.dir, "stderr")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err)

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        finally:
            self._out.close()
            self._err.close()

    def signal(self, number=signal.SIGINT):
        self.proc.send_signal(number)

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._out.close()
        self._err.close()


def press(env, window, key):
    """Types one key into the window through the X server (XTEST)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True,
                   capture_output=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True,
                   capture_output=True, timeout=10)


def screenshot(env, window, path):
    """Saves the window's content as a picture file (ImageMagick's import)."""
    subprocess.run(["import", "-window", window, path], env=env, check=True,
                   capture_output=True, timeout=20)
    return path


# --- ECU link ---------------------------------------------------------------

ECU_SIM = os.path.join(BUILD_DIR, "kantrel-ecu-sim")


class EcuSimulator:
    """kantrel-ecu-sim on a pseudo-terminal linked at <folder>/ecu-tty.

    Its log lists each packet it received ("init ...", "read ...") and its
    events ("ready", "unplugged", "replugged")."""

    def __init__(self, folder, *options):
        self.link = os.path.join(folder, "ecu-tty")
        self.log_path = os.path.join(folder, "ecu-sim.log")
        self.proc = subprocess.Popen([ECU_SIM, "--link", self.link, "--log", self.log_path] + list(options),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while not os.path.exists(self.link):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the ECU simulator did not start")
            time.sleep(0.02)

    def env(self, env):
        """The program's environment, with the serial device set to the simulator."""
        env = dict(env)
        env["KANTREL_SERIAL_DEVICE"] = self.link
        return env

    def log_lines(self):
        try:
            with open(self.log_path, encoding="ascii") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


# The block read of all twelve channels, byte for byte as Kantrel sends it,
# and what comes back for it: its echo and the 18-byte answer.
BLOCK_READ_REQUEST = bytes.fromhex("80 10 f0 26 a8 00 00 00 0e 00 00 0f 00 00 15 00 00 10 00 00 24 00 00 08 00 00 12"
                                   " 00 00 1c 00 00 62 00 00 13 00 00 14 00 00 46 b9")
BLOCK_READ_EXCHANGE_BYTES = len(BLOCK_READ_REQUEST) + 18


class BareEcuClient:
    """Block reads with nothing else: a request, a read that returns when the
    echo and the answer are in, the next request, on a thread of its own.
    What any program could reach on the line, on this machine, now."""

    def __init__(self, link):
        self.exchanges = 0
        self._fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self._fd)
        line = termios.tcgetattr(self._fd)
        line[6][termios.VMIN] = BLOCK_READ_EXCHANGE_BYTES
        line[6][termios.VTIME] = 0
        termios.tcsetattr(self._fd, termios.TCSANOW, line)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        try:
            while True:
                os.write(self._fd, BLOCK_READ_REQUEST)
                got = 0
                while got < BLOCK_READ_EXCHANGE_BYTES:
                    chunk = os.read(self._fd, BLOCK_READ_EXCHANGE_BYTES - got)
                    if not chunk:
                        return
                    got += len(chunk)
                self.exchanges += 1
        except OSError:
            return  # the simulator stopped

    def close(self):
        """After the simulator has stopped, which ends the thread's read."""
        self._thread.join(timeout=5)
        os.close(self._fd)


def ecu_sample_rates(cases, seconds):
    """Block reads a second against the ECU simulator, bytes paced at 4800
    baud as on a K-line, for each case of `cases` (configuration overrides,
    simulator options), all run side by side and counted over the same
    `seconds`: Kantrel's CSV lines, or with overrides None a BareEcuClient's
    exchanges. Each program is stopped with SIGINT; returns the rates and the
    exit statuses (None for a bare client)."""
    tmp = TempDir()
    sims, runs = [], []
    try:
        for n, (overrides, sim_options) in enumerate(cases):
            folder = os.path.join(tmp.path, "case%d" % n)
            os.mkdir(folder)
            sims.append(EcuSimulator(folder, *sim_options))
            if overrides is None:
                runs.append(BareEcuClient(sims[-1].link))
                continue
            config = tmp.file("case%d.cfg" % n, config_text(dict({"ECU_USE": "1"}, **overrides)))
            runs.append(Program([KANTREL, config], sims[-1].env(headless_env())))

        def count(run):
            return run.exchanges if isinstance(run, BareEcuClient) else run.stdout().count("\n")

        for run in runs:
            if isinstance(run, Program):
                wait_for_lines(run, 2)  # the header and the first sample
        started = time.monotonic()
        first = [count(run) for run in runs]
        time.sleep(seconds)
        done = [count(run) for run in runs]
        elapsed = time.monotonic() - started
        for run in runs:
            if isinstance(run, Program):
                run.signal(signal.SIGINT)
        statuses = [run.wait(timeout=20) if isinstance(run, Program) else None for run in runs]
        return [(after - before) / elapsed for before, after in zip(first, done)], statuses
    finally:
        for run in runs:
            if isinstance(run, Program):
                run.kill()
        for sim in sims:
            sim.stop()
        for run in runs:
            if isinstance(run, BareEcuClient):
                run.close()
        tmp.cleanup()


def replay_text(rows):
    """A simulator replay file: data bytes D0..D11 of one answer per line."""
    return "".join(" ".join("%02X" % b for b in row) + "\n" for row in rows)


def wait_while_running(program, check, timeout, late):
    """Calls `check` until it gives a true value and returns that. Fails at
    once, with the program's output, when the program ends first, and with
    late() when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        found = check()
        if found:
            return found
        if program.proc.poll() is not None:
            raise AssertionError("the program ended with %d early: %s%s"
                                 % (program.proc.returncode, program.stdout()[-500:], program.stderr()[-4000:]))
        if time.monotonic() > deadline:
            raise AssertionError(late())
        time.sleep(0.05)


def wait_for_lines(program, count, timeout=30):
    """Waits until the program's standard output holds `count` complete lines."""
    wait_while_running(program, lambda: program.stdout().count("\n") >= count, timeout,
                       lambda: "fewer than %d lines after %d s" % (count, timeout))


def wait_for_first_frame(program, path, timeout=30):
    """Waits until the video file holds its header, which is written with
    the first frame: the moment that is the file's time 0, however long the
    program took to start."""
    def written():
        return os.path.exists(path) and os.path.getsize(path) > 0 and time.monotonic()
    return wait_while_running(program, written, timeout, lambda: "no frame recorded after %d s" % timeout)


class PrivateDisplay:
    """An X server of one test's own (Xvfb): key presses go to the focused
    window, and other tests' windows on a shared display could take the
    focus between the focus call and the key. close() ends it."""

    def __init__(self):
        if shutil.which("Xvfb") is None:
            raise unittest.SkipTest("no Xvfb")
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets whenever its last client
        # leaves (each xdotool call is one), and a program that connects
        # during the reset is turned away ("could not connect to display").
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.close()
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number

    def env(self):
        env = headless_env()
        env["DISPLAY"] = self.name
        return env

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=10)


def threads_of(pid):
    """Each thread of a process with its name, state and where it waits in
    the kernel: what a test reports about a program that seems stuck."""
    found = []
    for task in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                stat = f.read()
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                wchan = f.read().strip()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state = stat[stat.rindex(")") + 2]
        found.append("%s %s %s" % (name, state, wchan))
    return ", ".join(found)


def find_window_of(env, program, name="Kantrel", timeout=45):
    """The X window id of one running Program's window, once it is mapped.

    It normally appears within two seconds; the long limit is for a machine
    whose other tests are compiling. When it is late the failure says where
    the program's threads wait."""
    def mapped():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid),
                                "--name", "^%s$" % re.escape(name)], env=env, capture_output=True, text=True)
        ids = found.stdout.split()
        return ids and ids[-1]
    return wait_while_running(program, mapped, timeout,
                              lambda: "the window %r of process %d did not appear in %d s (%s); the program said: %s"
                              % (name, program.proc.pid, timeout, threads_of(program.proc.pid),
                                 program.stderr()[-4000:]))


# --- Debian's Python packages ---------------------------------------------

SYSTEM_PYTHON = "/usr/bin/python3"


def restart_under_system_python():
    """Debian's python3-* packages live in /usr/lib/python3/dist-packages,
    which only the system Python reads; a python3 found first on PATH
    (pyenv) may lack them. Starts the running script again under
    /usr/bin/python3 when this is another Python; returns when it cannot
    (already the system Python, or not a script run as such: a test
    runner)."""
    import sys
    if (os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON)
            and sys.argv[0].endswith(".py")):
        sys.stdout.flush()
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)


# --- CSV log ----------------------------------------------------------------

def log_rows(text):
    """A CSV log's rows, each without the empty field its last comma leaves
    (every field is followed by a comma)."""
    import csv
    import io
    rows = list(csv.reader(io.StringIO(text)))
    for row in rows:
        assert row[-1] == "", row
    return [row[:-1] for row in rows]


def logged_laps(rows):
    """The laps a log with GPS columns shows (rows as log_rows gives them):
    (lap number, what "Last Lap(s)" said when the next lap began), in order."""
    header = rows[0]
    lap_at, last_at = header.index("Lap"), header.index("Last Lap(s)")
    laps = []
    previous = 0
    for row in rows[1:]:
        lap = int(row[lap_at])
        if lap != previous:
            if lap != previous + 1:
                raise AssertionError("the lap number jumped from %d to %d" % (previous, lap))
            if previous > 0:
                laps.append((previous, row[last_at]))
            previous = lap
    return laps


CSV_HEADER = ["Date", "Engine Speed(rpm)", "Throttle (%)", "Vehicle Speed(km/h)", "Gear Position",
              "Boost(kg/cm2)", "Coolant Temprature(C)", "IntakeAir Temprature(C)", "Mass Air Flow(g/s)",
              "A/F Sensor(AFR)", "Fuel(km/L)", "Battery(V)", ""]

def csv_samples(rows):
    """The value columns of the data rows with each run of repeats (a failed
    read repeats the line before) taken out: the samples in the order they
    were read."""
    found = []
    for row in rows:
        if not found or found[-1] != row[1:]:
            found.append(row[1:])
    return found


# --- Sound ------------------------------------------------------------------

class SoundServer:
    """A PulseAudio server of one test's own, in a runtime folder of its own,
    with a null sink whose monitor is the source "<sink>.monitor": what is
    played into the sink (play) can be recorded from the monitor. A program
    started with env() finds the server as a car computer's would; with
    start=False the server starts only at start(), as a user's sound server
    that comes up after the program."""

    def __init__(self, sink="car", start=True):
        if shutil.which("pulseaudio") is None:
            raise unittest.SkipTest("no PulseAudio")
        self.sink = sink
        self.runtime = tempfile.mkdtemp(prefix="kantrel-pulse-")
        self._env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        self._env.pop("PULSE_SERVER", None)
        self.log_path = os.path.join(self.runtime, "pulseaudio.log")
        self._log = open(self.log_path, "wb")
        self.server = None
        if start:
            self.start()

    def start(self):
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "--load=module-native-protocol-unix auth-anonymous=1", "--log-target=stderr"],
            env=self._env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=self._env, capture_output=True).returncode != 0:
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("PulseAudio did not start")
            time.sleep(0.1)
        self.add_sink()

    def env(self, env=None):
        env = dict(os.environ if env is None else env)
        # The home stays the user's: GStreamer's plugin registry depends on
        # it, and a new home costs a plugin rescan (seconds on a busy machine)
        # before the first sound. The server takes clients without
        # a cookie, so none is needed from the test's home.
        env["XDG_RUNTIME_DIR"] = self.runtime
        env.pop("PULSE_SERVER", None)
        return env

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self._env, capture_output=True, text=True,
                              timeout=20, check=True).stdout

    def add_sink(self):
        """The null sink (again, after remove_sink)."""
        self.sink_module = self.pactl("load-module", "module-null-sink", "sink_name=%s" % self.sink).strip()

    def remove_sink(self):
        """Takes the sink and its monitor source away, as an unplugged card."""
        self.pactl("unload-module", self.sink_module)

    def play(self, path):
        """Plays a sound file into the sink; returns the player's process.
        The player asks for a short latency as a live microphone has: with
        paplay's default of two seconds the sink's monitor hands out its
        first sound only seconds after a recorder connects."""
        player = subprocess.Popen(["paplay", "--device=%s" % self.sink, "--latency-msec=20", path], env=self._env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait_for_sound()
        return player

    def _wait_for_sound(self, timeout_s=20):
        """Until the sink's monitor hands out sound. A null sink just made
        first runs at its longest latency and gives its monitor nothing for
        a second or two; a recording begun then would start silent."""
        reader = subprocess.Popen(["parec", "--device=%s.monitor" % self.sink, "--latency-msec=20", "--raw",
                                   "--format=s16le", "--channels=1"], env=self._env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        timer = threading.Timer(timeout_s, reader.kill)
        timer.start()
        try:
            while True:
                chunk = reader.stdout.read(960)
                if not chunk:
                    raise AssertionError("the sound server's sink never played")
                if chunk.strip(b"\0"):
                    return
        finally:
            timer.cancel()
            reader.kill()
            reader.wait()
            reader.stdout.close()

    def stop(self):
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=10)
        self._log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def tone_file(path, frequency_hz, seconds, rate=48000, amplitude=12000):
    """A mono 16-bit WAV file of a sine tone."""
    import math
    import struct
    import wave
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(amplitude * math.sin(2 * math.pi * frequency_hz * i / rate)))
                                 for i in range(int(rate * seconds))))
    return path


def decoded_sound(path, rate=48000):
    """The file's sound track decoded as mono 16-bit samples at the rate,
    sample 0 at the file's time 0 (what the track has before it is cut, a
    later start is filled with silence), so a sample's index tells its time
    as the picture's times tell theirs."""
    import array
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-af",
                          "aresample=%d:first_pts=0" % rate, "-f", "s16le", "-ac", "1", "-ar", str(rate), "-"],
                         capture_output=True, timeout=300).stdout
    samples = array.array("h")
    samples.frombytes(raw[:len(raw) // 2 * 2])
    return samples


def tone_level(samples, start, count, frequency_hz, rate=48000):
    """How strongly a frequency sounds in a stretch of samples: the amplitude
    of that frequency (Goertzel), 0 for silence, about the tone's own
    amplitude when it is all there is."""
    import math
    block = samples[start:start + count]
    if not block:
        return 0.0
    coefficient = 2 * math.cos(2 * math.pi * frequency_hz / rate)
    s1 = s2 = 0.0
    for x in block:
        s0 = x + coefficient * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(block)


def stream_info(path):
    """ffprobe's view of each stream, as dictionaries, and of the file."""
    import json
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-show_chapters",
                          "-of", "json", path], capture_output=True, text=True, timeout=60).stdout
    return json.loads(out)


def frame_brightness(path):
    """(time in s, mean brightness 0-255) of every frame of the video, as the
    file times them."""
    shown = subprocess.run(["ffmpeg", "-v", "info", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                            "-vf", "showinfo", "-f", "null", "-"], capture_output=True, text=True, timeout=600).stderr
    frames = []
    for match in re.finditer(r"pts_time:\s*([-\d.]+).*?mean:\[(\d+)", shown):
        frames.append((float(match.group(1)), int(match.group(2))))
    return frames


# --- Service ----------------------------------------------------------------

def unit_settings(path):
    """A systemd unit's settings, each as the list of its values in order
    (sections run together: Kantrel's unit names no key in two of them)."""
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith(("#", ";", "[")):
                key, value = line.split("=", 1)
                fields.setdefault(key, []).append(value)
    return fields


# --- GPS ----------------------------------------------------------------------

NMEA_TRACK = os.path.join(BUILD_DIR, "kantrel-nmea-track")


def free_port():
    """A TCP port on the loopback that nothing listens on now."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def synthetic_drive(folder, *options):
    """An NMEA log of the synthetic course (kantrel-nmea-track with the
    options); returns (nmea path, laps of the truth, the GPS_LINE_ keys)."""
    nmea = os.path.join(folder, "drive.nmea")
    truth = os.path.join(folder, "truth.csv")
    line = os.path.join(folder, "line.cfg")
    subprocess.run([NMEA_TRACK, "--truth", truth, "--config", line] + list(options) + [nmea],
                   check=True, capture_output=True, timeout=60)
    with open(truth, encoding="ascii") as f:
        rows = [r.strip().split(",") for r in f.read().splitlines()[1:]]
    laps = [{"lap": int(r[0]), "start": float(r[1]), "end": float(r[2]), "seconds": float(r[3]),
             "timed": r[4] == "1"} for r in rows]
    keys = {}
    with open(line, encoding="ascii") as f:
        for text in f.read().splitlines():
            key, value = text.split("=", 1)
            keys[key] = value
    return nmea, laps, keys


class FakeReceiver:
    """A GPS receiver on a pseudo-terminal that plays an NMEA log, and a
    gpsd serving it on a private port with a private control socket.

    gpsfake plays a log at some 25 ms a sentence whatever its options, far
    slower than the tests want; this plays each fix's sentences together,
    `speedup` times faster than the fixes' own times. The receiver goes on
    talking while gpsd is away (kill_gpsd, start_gpsd); what nobody reads is
    lost, as on a serial line."""

    def __init__(self, nmea, speedup=20.0, port=None):
        import pty
        import termios
        if shutil.which("gpsd") is None:
            raise unittest.SkipTest("no gpsd (Debian package gpsd)")
        self.port = port or free_port()
        self.dir = scratch_dir("kantrel-gpsd-")
        with open(nmea, "rb") as f:
            sentences = f.read().splitlines(keepends=True)
        # One group per fix: the sentences with the same time.
        self.fixes = []
        for sentence in sentences:
            stamp = sentence.split(b",")[1]
            if self.fixes and self.fixes[-1][0] == stamp:
                self.fixes[-1][1].append(sentence)
            else:
                self.fixes.append((stamp, [sentence]))
        self.fix_period = self._period()
        self.period = self.fix_period / speedup
        self.master, self.slave = pty.openpty()
        os.set_blocking(self.master, False)
        attributes = termios.tcgetattr(self.slave)
        attributes[3] = 0  # raw: no echo, no line editing
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.device = os.ttyname(self.slave)
        self.gpsd = None
        self.played = 0
        self.played_at = []  # each fix's wall clock time (time.time()) as it was written
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._play, daemon=True)
        self.start_gpsd()

    def _period(self):
        def seconds(stamp):
            text = stamp.decode()
            return int(text[0:2]) * 3600 + int(text[2:4]) * 60 + float(text[4:])
        if len(self.fixes) < 2:
            return 1.0
        return seconds(self.fixes[1][0]) - seconds(self.fixes[0][0])

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def start_gpsd(self):
        import termios
        termios.tcflush(self.slave, termios.TCIFLUSH)  # what came while gpsd was away is gone
        self._err = open(os.path.join(self.dir, "gpsd.err"), "ab")
        self.gpsd = subprocess.Popen(
            ["gpsd", "-N", "-n", "-b", "-S", str(self.port), "-F", os.path.join(self.dir, "control.sock"),
             self.device], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._err)
        import socket
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.gpsd.poll() is not None:
                raise AssertionError("gpsd ended at once")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("gpsd did not listen on port %d" % self.port)

    def kill_gpsd(self):
        """gpsd killed outright (SIGKILL)."""
        if self.gpsd and self.gpsd.poll() is None:
            self.gpsd.kill()
            self.gpsd.wait()
        self._err.close()

    def play(self):
        """Starts playing the log; wait() waits for its end."""
        self._thread.start()

    def _play(self):
        start = time.monotonic()
        for n, (_, group) in enumerate(self.fixes):
            if self._stop.is_set():
                return
            delay = start + n * self.period - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            for sentence in group:
                try:
                    os.write(self.master, sentence)
                except BlockingIOError:
                    pass  # nobody reads: lost
            self.played_at.append(time.time())
            self.played = n + 1

    def wait(self, timeout=120):
        self._thread.join(timeout)
        if self._thread.is_alive():
            raise AssertionError("the log did not end in %d s" % timeout)

    def played_seconds(self):
        """How far into the drive the receiver has played."""
        return self.played * self.fix_period

    def stop(self):
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join(10)
        self.kill_gpsd()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
