#!/usr/bin/env python3
"""Frames recorded per second against the target, with the whole program
running: the ECU simulator, a 640x480 synthetic camera, a 1280x720 screen
and recording, VIEWER_FPS 33 and RECORD_FPS 33. Prints, per compressor,
the frames written and composed per second over the measured window and
the program's CPU use in cores; a run without recording is the baseline
for the compositor.

Needs an X display (DISPLAY or KANTREL_TEST_DISPLAY), the build folder in
KANTREL_BUILD_DIR and the source folder in KANTREL_SOURCE_DIR."""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("KANTREL_SOURCE_DIR", "."), "tests"))
import support  # noqa: E402

CAMERA = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=30/1"
          " ! videoconvert ! appsink")
# Passes of the first seconds (window, camera and encoder starting) are not counted.
WARM_UP_S = 3.0


def count(pattern, path):
    with open(path, errors="replace") as f:
        return len(re.findall(pattern, f.read(), re.M))


def measure(label, seconds, env, tmp, record_codec, video_name, interval_ms):
    settings = {"ECU_USE": "1", "CAMERA_USE": "1", "DEBUG": "1",
                "SCREEN_SIZE_X": "1280", "SCREEN_SIZE_Y": "720",
                "VIEWER_SIZE_X": "1280", "VIEWER_SIZE_Y": "720", "VIEWER_FPS": "33",
                "RECORD_SIZE_X": "1280", "RECORD_SIZE_Y": "720", "RECORD_FPS": str(interval_ms),
                "RECORD_USE": "1" if record_codec is not None else "0",
                "RECORD_CODEC": record_codec or ""}
    video = os.path.join(tmp.path, video_name)
    program = support.Program([support.KANTREL, tmp.config(settings, name=label + ".cfg"), video], env)
    try:
        time.sleep(WARM_UP_S)
        err = program.stderr_path
        records0, screens0 = count(r"^THREAD_record\(\) :", err), count(r"^THREAD_screen\(\) :", err)
        cpu0, wall0 = support.cpu_seconds(program.proc.pid), time.monotonic()
        time.sleep(seconds)
        records1, screens1 = count(r"^THREAD_record\(\) :", err), count(r"^THREAD_screen\(\) :", err)
        cpu1, wall1 = support.cpu_seconds(program.proc.pid), time.monotonic()
        program.signal(signal.SIGINT)
        status = program.wait(timeout=30)
    finally:
        program.kill()
    wall = wall1 - wall0
    target = 1000.0 / interval_ms
    recorded = (records1 - records0) / wall
    line = "%-22s composed %5.1f/s" % (label, (screens1 - screens0) / wall)
    if record_codec is not None:
        size = os.path.getsize(video) / 1e6 if os.path.exists(video) else 0
        line += "  recorded %5.2f/s of %5.2f (%5.1f %%)  file %6.1f MB" % (
            recorded, target, 100 * recorded / target, size)
    line += "  CPU %.2f cores  exit %d" % ((cpu1 - cpu0) / wall, status)
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    env = dict(os.environ)
    if "KANTREL_TEST_DISPLAY" in env:
        env = support.display_env(env)
    tmp = support.TempDir()
    folder = support.TempDir()
    replay = folder.file("answers.txt", support.replay_text(
        [[0x2E, 0xE0, 0xFF, 0x3C, 0x80, 0x00, 0x41, 0xAF, 0x00, 0x01, 0xF4, 0x80]]))
    sim = support.EcuSimulator(folder.path, "--replay", replay)
    env = sim.env(env)
    env["KANTREL_CAMERA_0"] = CAMERA
    print("%d s per run at 1280x720, VIEWER_FPS 33, RECORD_FPS 33, %d cores" % (args.seconds, os.cpu_count()))
    try:
        measure("no recording", args.seconds, env, tmp, None, "none.mkv", 33)
        measure("MJPG in AVI", args.seconds, env, tmp, "MJPG", "run.avi", 33)
        measure("H.264 in Matroska", args.seconds, env, tmp, "", "run.mkv", 33)
    finally:
        sim.stop()
        folder.cleanup()
        tmp.cleanup()


if __name__ == "__main__":
    main()
