#!/usr/bin/env python3
"""Frames composed per second with the overlay on and off, the whole program
running headless: the ECU simulator, a 640x480 synthetic camera, all ten
meters as gauges, the gear, the lap timer and the banner, VIEWER_FPS 0 (no
pacing), no recording. Frames are counted from the DEBUG lines. Runs with
the overlay on and off alternate, so both meet the same load; the ratio of
their medians is the overlay's cost (1.0: none).

Needs the build folder in KANTREL_BUILD_DIR and the source folder in
KANTREL_SOURCE_DIR (or run from the source folder with build/)."""
import argparse
import os
import re
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("KANTREL_SOURCE_DIR", "."), "tests"))
import support  # noqa: E402

CAMERA = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=30/1"
          " ! videoconvert ! appsink")
METERS = ["RPM", "THROTTLE", "VEHICLE", "BOOST", "COOLANT", "INTAKEAIR", "BATTERY", "MAF", "AFR", "FUEL"]
# The first seconds (camera starting, the overlay's stamps being measured)
# are not counted.
WARM_UP_S = 5.0


def settings(width, height, overlay):
    keys = {"ECU_USE": "1", "CAMERA_USE": "1", "DEBUG": "1", "VIEWER_FPS": "0",
            "SCREEN_SIZE_X": str(width), "SCREEN_SIZE_Y": str(height),
            "VIEWER_SIZE_X": str(width), "VIEWER_SIZE_Y": str(height),
            "MISSION_USE": "1" if overlay else "0", "LAPTIME_USE": "1" if overlay else "0"}
    for i, stem in enumerate(METERS):
        keys.update({"METER_%s_USE" % stem: "1" if overlay else "0", "METER_%s_TYPE" % stem: "1",
                     "METER_%s_CIRCLE_X" % stem: str(60 + (i % 5) * 120),
                     "METER_%s_CIRCLE_Y" % stem: str(60 + (i // 5) * 120),
                     "METER_%s_CIRCLE_SIZE" % stem: "45"})
    return keys


def composed_per_second(tmp, env, width, height, overlay, seconds):
    """Frames composed per second and CPU in cores over the measured window."""
    name = "%dx%d-%s.cfg" % (width, height, "on" if overlay else "off")
    program = support.Program([support.KANTREL, tmp.config(settings(width, height, overlay), name=name)], env)
    pattern = r"^THREAD_screen\(\) :"
    try:
        time.sleep(WARM_UP_S)
        with open(program.stderr_path, errors="replace") as f:
            frames0 = len(re.findall(pattern, f.read(), re.M))
        cpu0, wall0 = support.cpu_seconds(program.proc.pid), time.monotonic()
        time.sleep(seconds)
        with open(program.stderr_path, errors="replace") as f:
            frames1 = len(re.findall(pattern, f.read(), re.M))
        cpu1, wall1 = support.cpu_seconds(program.proc.pid), time.monotonic()
        program.signal(signal.SIGINT)
        program.wait(timeout=30)
    finally:
        program.kill()
    wall = wall1 - wall0
    return (frames1 - frames0) / wall, (cpu1 - cpu0) / wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=15.0, help="measured seconds per run")
    parser.add_argument("--runs", type=int, default=3, help="runs with the overlay on, and as many off")
    args = parser.parse_args()
    env = support.headless_env()
    tmp = support.TempDir()
    folder = support.TempDir()
    sim = support.EcuSimulator(folder.path)
    env = sim.env(env)
    env["KANTREL_CAMERA_0"] = CAMERA
    print("%d runs of %d s each, overlay on and off alternating, %d cores" % (args.runs, args.seconds, os.cpu_count()))
    try:
        for width, height in ((640, 480), (1280, 720)):
            rates = {True: [], False: []}
            cpu = {True: [], False: []}
            for _ in range(args.runs):
                for overlay in (True, False):
                    rate, cores = composed_per_second(tmp, env, width, height, overlay, args.seconds)
                    rates[overlay].append(rate)
                    cpu[overlay].append(cores)
            on, off = statistics.median(rates[True]), statistics.median(rates[False])
            print("%4dx%-4d composed/s  on %6.1f (%s)  off %6.1f (%s)  ratio %.2f  CPU on %.2f off %.2f cores" % (
                width, height, on, " ".join("%.0f" % r for r in rates[True]), off,
                " ".join("%.0f" % r for r in rates[False]), on / off,
                statistics.median(cpu[True]), statistics.median(cpu[False])), flush=True)
    finally:
        sim.stop()
        folder.cleanup()
        tmp.cleanup()


if __name__ == "__main__":
    main()
