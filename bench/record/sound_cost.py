#!/usr/bin/env python3
"""CPU added by recording sound: the whole program at 1280x720 (a 1280x720
test camera, VIEWER_FPS 33, H.264 .mkv at RECORD_FPS 33) without sound and
with a tone recorded as Opus at 48 kHz, mono, alternately, in cores over
the measured window after a warm-up.

  python3 bench/record/sound_cost.py [--seconds 30] [--rounds 3]

Needs the build folder in KANTREL_BUILD_DIR and the source folder in
KANTREL_SOURCE_DIR."""
import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("KANTREL_SOURCE_DIR", "."), "tests"))
import support  # noqa: E402

CAMERA = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1"
          " ! videoconvert ! appsink")
MICROPHONE = "audiotestsrc is-live=true wave=sine freq=440 ! audioconvert ! audioresample ! appsink"
WARM_UP_S = 3.0


def measure(tmp, seconds, sound):
    settings = {"CAMERA_USE": "1", "CAMERA_0_SIZE_X": "1280", "CAMERA_0_SIZE_Y": "720",
                "SCREEN_SIZE_X": "1280", "SCREEN_SIZE_Y": "720", "VIEWER_FPS": "33",
                "RECORD_USE": "1", "RECORD_SIZE_X": "1280", "RECORD_SIZE_Y": "720", "RECORD_FPS": "33",
                "MIC_USE": "1" if sound else "0", "MIC_CODEC": "", "MIC_SAMPLING": "48000",
                "MIC_BITRATE": "0", "MIC_CHANNEL": "1"}
    env = support.headless_env()
    env["KANTREL_CAMERA_0"] = CAMERA
    env["KANTREL_MIC"] = MICROPHONE
    program = support.Program([support.KANTREL, tmp.config(settings), os.path.join(tmp.path, "run.mkv")], env)
    try:
        time.sleep(WARM_UP_S)
        cpu0, wall0 = support.cpu_seconds(program.proc.pid), time.monotonic()
        time.sleep(seconds)
        cpu1, wall1 = support.cpu_seconds(program.proc.pid), time.monotonic()
        program.signal(signal.SIGINT)
        program.wait(timeout=30)
    finally:
        program.kill()
    return (cpu1 - cpu0) / (wall1 - wall0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    tmp = support.TempDir()
    try:
        without, with_sound = [], []
        for _ in range(args.rounds):
            without.append(measure(tmp, args.seconds, False))
            with_sound.append(measure(tmp, args.seconds, True))
            print("round: without sound %.3f cores, with sound %.3f cores" % (without[-1], with_sound[-1]),
                  flush=True)
        a, b = sum(without) / len(without), sum(with_sound) / len(with_sound)
        print("mean over %d rounds: without %.3f, with %.3f cores: sound adds %.3f cores (%.0f %%)"
              % (args.rounds, a, b, b - a, 100 * (b - a) / a))
    finally:
        tmp.cleanup()


if __name__ == "__main__":
    main()
