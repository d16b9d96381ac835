#!/usr/bin/env python3
"""Measures the ECU log's sample rate: Kantrel against the ECU simulator,
bytes paced at 4800 baud as on a K-line cable, CSV lines counted over a run.

usage: sample_rate.py [--seconds 30] [--no-pacing]
Run with KANTREL_BUILD_DIR pointing at a build folder (default build/)."""
import argparse
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import support  # noqa: E402

# The line's own limit: each exchange sends 43 bytes (echoed back) and
# receives 18, at 10 bits a byte.
LINE_BAUD = 4800
LINE_EXCHANGE_BYTES = 43 + 18


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--no-pacing", action="store_true")
    args = parser.parse_args()

    tmp = support.TempDir()
    sim_options = ["--no-pacing"] if args.no_pacing else []
    sim = support.EcuSimulator(tmp.path, *sim_options)
    program = support.Program([support.KANTREL, tmp.config({"ECU_USE": "1"})], sim.env(support.headless_env()))
    try:
        support.wait_for_lines(program, 2)  # header and the first sample
        started = time.monotonic()
        first = program.stdout().count("\n")
        time.sleep(args.seconds)
        lines = program.stdout().count("\n") - first
        elapsed = time.monotonic() - started
        program.signal(signal.SIGINT)
        status = program.wait(timeout=20)
    finally:
        program.kill()
        sim.stop()
        tmp.cleanup()
    line_limit = LINE_BAUD / (10 * LINE_EXCHANGE_BYTES)
    print("pacing:              %s" % ("none" if args.no_pacing else "4800 baud"))
    print("run:                 %.1f s, %d CSV lines" % (elapsed, lines))
    print("samples per second:  %.2f (%.0f ms per pass)" % (lines / elapsed, 1000 * elapsed / max(lines, 1)))
    print("line limit:          %.2f exchanges per second (%d bytes at %d baud)"
          % (line_limit, LINE_EXCHANGE_BYTES, LINE_BAUD))
    print("exit status:         %d" % status)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
