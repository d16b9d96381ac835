#!/usr/bin/env python3
"""How far sound and picture drift apart in a long recording: the camera
and the microphone fed by kantrel-sync-marks (a flash and a beep together,
from one clock, every second), then, for each minute of the file, the
picture-minus-sound offsets of its flashes: mean, least and greatest.

  python3 bench/record/sync_drift.py --seconds 600 [--viewer-fps 33] [--record-fps 33]

Needs the build folder in KANTREL_BUILD_DIR and the source folder in
KANTREL_SOURCE_DIR."""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("KANTREL_SOURCE_DIR", "."), "tests"))
sys.path.insert(0, os.path.join(os.environ.get("KANTREL_SOURCE_DIR", "."), "tests", "record"))
import support  # noqa: E402
import test_sync  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--viewer-fps", default="33")
    parser.add_argument("--record-fps", default="33")
    args = parser.parse_args()
    tmp = support.TempDir()
    try:
        video_fifo, audio_fifo = tmp.file("camera.fifo"), tmp.file("microphone.fifo")
        os.mkfifo(video_fifo)
        os.mkfifo(audio_fifo)
        settings, env = test_sync.setup(video_fifo, audio_fifo, args.viewer_fps, args.record_fps)
        marks = subprocess.Popen([test_sync.SYNC_MARKS, video_fifo, audio_fifo, str(args.seconds + 30)])
        path = os.path.join(tmp.path, "drift.mkv")
        program = support.Program([support.KANTREL, tmp.config(settings), path], env)
        time.sleep(args.seconds)
        program.signal(signal.SIGINT)
        program.wait(timeout=60)
        marks.kill()
        (flashes, _), beeps = test_sync.onsets_of_flashes(path), test_sync.onsets_of_beeps(path)
        print("%d s at VIEWER_FPS %s, RECORD_FPS %s: %d flashes" % (args.seconds, args.viewer_fps,
                                                                   args.record_fps, len(flashes)))
        print("minute  flashes  mean ms  least ms  most ms")
        worst = 0
        for minute in range(0, (args.seconds + 59) // 60):
            offsets = []
            for flash in flashes:
                if minute * 60 + 1.5 < flash <= (minute + 1) * 60:
                    beep = min(beeps, key=lambda b: abs(b - flash))
                    offsets.append((flash - beep) * 1000)
            if offsets:
                worst = max(worst, max(abs(o) for o in offsets))
                print("%6d  %7d  %7.1f  %8.0f  %7.0f" % (minute + 1, len(offsets), sum(offsets) / len(offsets),
                                                          min(offsets), max(offsets)))
        print("largest distance between a flash and its beep: %.0f ms" % worst)
    finally:
        tmp.cleanup()


if __name__ == "__main__":
    main()
