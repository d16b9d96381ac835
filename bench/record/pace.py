#!/usr/bin/env python3
"""Whether a recording keeps its pace: the whole program headless with the
ECU simulator, a synthetic camera, screen, viewer and recording all of one
size, VIEWER_FPS 33 and RECORD_FPS 33, recording H.264 into Matroska.
Prints the frames written per second and how many of them were distinct
pictures (a picture the recorder wrote twice counts once), against the
target of 1000/33 a second, the frames composed per second and the
program's CPU use in cores; with --busy, one process keeps a core busy
meanwhile. With --against, an older build is measured in the same run, in
turn with this one, and the two compared.

Needs the build folder in KANTREL_BUILD_DIR and the source folder in
KANTREL_SOURCE_DIR (or run from the source folder with build/)."""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("KANTREL_SOURCE_DIR", "."), "tests"))
import support  # noqa: E402

INTERVAL_MS = 33
# The first seconds (camera and encoder starting, the overlay's stamps
# being measured) are not counted.
WARM_UP_S = 5.0


def camera(width, height):
    return ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=%d,height=%d,framerate=30/1"
            " ! videoconvert ! appsink" % (width, height))


def frame_hashes(path):
    """(time in seconds, MD5 of the decoded picture) of each frame, in order."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-fps_mode", "passthrough",
                          "-f", "framemd5", "-"],
                         capture_output=True, text=True, check=True).stdout
    time_base = 1.0 / 1000
    frames = []
    for line in out.splitlines():
        if line.startswith("#tb 0:"):
            num, den = line.split(":", 1)[1].strip().split("/")
            time_base = float(num) / float(den)
        elif line and not line.startswith("#"):
            fields = [f.strip() for f in line.split(",")]
            frames.append((int(fields[2]) * time_base, fields[5]))
    return frames


def thread_seconds(pid):
    """CPU seconds (user and system) of a process's threads, summed by name;
    the main thread as "main" (threads a library starts inherit its name)."""
    seconds = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            name, cpu = support.stat_cpu("/proc/%d/task/%s/stat" % (pid, task))
        except OSError:
            continue  # the thread ended meanwhile
        name = "main" if int(task) == pid else re.sub(r"\d+$", "", name)
        seconds[name] = seconds.get(name, 0.0) + cpu
    return seconds


def busy_process():
    return subprocess.Popen([sys.executable, "-c", "while True: pass"])


def measure(width, height, seconds, busy, build_dir=None):
    env = support.headless_env()
    tmp = support.TempDir()
    folder = support.TempDir()
    sim = support.EcuSimulator(folder.path)
    env = sim.env(env)
    env["KANTREL_CAMERA_0"] = camera(width, height)
    keys = {"ECU_USE": "1", "CAMERA_USE": "1", "DEBUG": "1", "RECORD_USE": "1", "RECORD_CODEC": "",
            "CAMERA_0_SIZE_X": str(width), "CAMERA_0_SIZE_Y": str(height),
            "SCREEN_SIZE_X": str(width), "SCREEN_SIZE_Y": str(height),
            "VIEWER_SIZE_X": str(width), "VIEWER_SIZE_Y": str(height), "VIEWER_FPS": "33",
            "RECORD_SIZE_X": str(width), "RECORD_SIZE_Y": str(height), "RECORD_FPS": str(INTERVAL_MS)}
    video = os.path.join(tmp.path, "drive.mkv")
    kantrel = os.path.join(build_dir, "kantrel") if build_dir else support.KANTREL
    other = busy_process() if busy else None
    program = support.Program([kantrel, tmp.config(keys), video], env)
    try:
        time.sleep(WARM_UP_S)
        with open(program.stderr_path, errors="replace") as f:
            composed0 = len(re.findall(r"^THREAD_screen\(\) :", f.read(), re.M))
        cpu0, wall0 = support.cpu_seconds(program.proc.pid), time.monotonic()
        threads0 = thread_seconds(program.proc.pid)
        time.sleep(seconds)
        with open(program.stderr_path, errors="replace") as f:
            composed1 = len(re.findall(r"^THREAD_screen\(\) :", f.read(), re.M))
        cpu1, wall1 = support.cpu_seconds(program.proc.pid), time.monotonic()
        threads1 = thread_seconds(program.proc.pid)
        program.signal(signal.SIGINT)
        program.wait(timeout=60)
    finally:
        program.kill()
        if other:
            other.kill()
            other.wait()
        sim.stop()
        folder.cleanup()
    try:
        hashes = frame_hashes(video)
    finally:
        tmp.cleanup()
    # The file's own frames after the warm-up, on its own time axis: the
    # rate it plays at, whatever the program's start-up took.
    wall = wall1 - wall0
    window = [(t, h) for t, h in hashes if t >= WARM_UP_S]
    span = window[-1][0] - window[0][0] + INTERVAL_MS / 1000.0 if window else 1.0
    distinct = sum(1 for i, (t, h) in enumerate(window) if i == 0 or h != window[i - 1][1])
    return {"written": len(window) / span, "distinct": distinct / span, "span": span,
            "composed": (composed1 - composed0) / wall, "cores": (cpu1 - cpu0) / wall,
            "threads": {name: (threads1[name] - threads0.get(name, 0.0)) / wall for name in threads1}}


def report(label, width, height, busy, r):
    target = 1000.0 / INTERVAL_MS
    print("%s%dx%d%s: written %5.2f/s, distinct %5.2f/s of %.2f (%5.1f %%) over %.0f s of the file, composed %5.1f/s,"
          " CPU %.2f cores (%.1f ms a composed frame)"
          % (label, width, height, " with a busy process" if busy else "", r["written"], r["distinct"], target,
             100.0 * r["distinct"] / target, r["span"], r["composed"], r["cores"], per_frame_ms(r)), flush=True)
    busiest = sorted(r["threads"].items(), key=lambda item: -item[1])
    print("  by thread (cores): " + ", ".join("%s %.2f" % (name, cores) for name, cores in busiest if cores >= 0.005),
          flush=True)


def per_frame_ms(r):
    """CPU milliseconds a composed frame: a run that composed fewer frames
    (a busier machine) did less work, which the cores alone would hide."""
    return 1000.0 * r["cores"] / r["composed"] if r["composed"] else float("nan")


def mean(values):
    return sum(values) / len(values)


def compare(width, height, seconds, busy, older, newer, rounds):
    """Both builds in turn (older first, then newer, `rounds` times, so a
    change of the machine's load falls on both alike); the means and the
    ratio of the newer to the older."""
    runs = {"older": [], "newer": []}
    for n in range(rounds):
        for name, build in (("older", older), ("newer", newer)):
            r = measure(width, height, seconds, busy, build)
            runs[name].append(r)
            report("%s (%s), round %d: " % (name, build or "build", n + 1), width, height, busy, r)
    cores = {name: mean([r["cores"] for r in results]) for name, results in runs.items()}
    print("CPU, mean of %d runs each: older %.3f cores, newer %.3f cores; newer/older %.3f (%+.1f %%)"
          % (rounds, cores["older"], cores["newer"], cores["newer"] / cores["older"],
             100.0 * (cores["newer"] / cores["older"] - 1.0)), flush=True)
    frame_ms = {name: mean([per_frame_ms(r) for r in results]) for name, results in runs.items()}
    print("CPU a composed frame: older %.1f ms, newer %.1f ms; newer/older %.3f"
          % (frame_ms["older"], frame_ms["newer"], frame_ms["newer"] / frame_ms["older"]), flush=True)
    for key in ("written", "distinct", "composed"):
        print("  %s per second: older %.2f, newer %.2f" % (key, mean([r[key] for r in runs["older"]]),
                                                            mean([r[key] for r in runs["newer"]])), flush=True)
    names = sorted(set().union(*(r["threads"] for results in runs.values() for r in results)))
    for name in names:
        older_cores = mean([r["threads"].get(name, 0.0) for r in runs["older"]])
        newer_cores = mean([r["threads"].get(name, 0.0) for r in runs["newer"]])
        if max(older_cores, newer_cores) >= 0.005:
            print("  %-16s older %.3f, newer %.3f cores" % (name, older_cores, newer_cores), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--busy", action="store_true", help="one busy process competing")
    parser.add_argument("--build", help="another build folder to measure (a before/after comparison)")
    parser.add_argument("--against", help="an older build folder, measured in turn with this one and compared")
    parser.add_argument("--rounds", type=int, default=2, help="with --against: runs of each build")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    if args.against:
        compare(width, height, args.seconds, args.busy, args.against, args.build, args.rounds)
    else:
        report("", width, height, args.busy, measure(width, height, args.seconds, args.busy, args.build))


if __name__ == "__main__":
    main()
