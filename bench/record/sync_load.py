#!/usr/bin/env python3
"""Sound against picture beside busy processes, for one or two builds in
turn: the sync test's recording (kantrel-sync-marks' flashes and beeps,
VIEWER_FPS 10, RECORD_FPS 33) with 0, 3 and 6 busy processes, and the
picture-minus-sound offsets of its flashes: mean, least, greatest, worst.

  python3 bench/record/sync_load.py [--seconds 40] [--busy 0,3,6] BUILD_DIR [BUILD_DIR]

Each build is measured with the tests of its own tree (its build folder's
parent)."""
import argparse
import os
import statistics
import subprocess
import sys

SCRIPT = r'''
import statistics, sys
import test_sync
seconds, busy = int(sys.argv[1]), int(sys.argv[2])
recorded = test_sync.record_marks(seconds, busy=busy)  # older trees give two values, newer three
flashes, beeps = recorded[0], recorded[1]
offsets = [o for _, o in test_sync.picture_minus_sound([f for f in flashes if f > test_sync.SETTLED_S], beeps)]
print("busy %d: %d flashes, mean %+.1f ms, %d to %d, worst %d" % (
    busy, len(offsets), statistics.mean(offsets), min(offsets), max(offsets), max(abs(o) for o in offsets)))
'''


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=40)
    parser.add_argument("--busy", default="0,3,6")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    for busy in [int(b) for b in args.busy.split(",")]:
        for build in args.builds:
            build = os.path.abspath(build)
            source = os.path.dirname(build)
            env = dict(os.environ, KANTREL_BUILD_DIR=build, KANTREL_SOURCE_DIR=source,
                       PYTHONPATH=os.pathsep.join([os.path.join(source, "tests"),
                                                   os.path.join(source, "tests", "record")]))
            out = subprocess.run([sys.executable, "-c", SCRIPT, str(args.seconds), str(busy)], env=env,
                                 capture_output=True, text=True)
            print("%s: %s" % (build, (out.stdout or out.stderr).strip().splitlines()[-1]), flush=True)


if __name__ == "__main__":
    main()
