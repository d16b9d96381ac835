#!/usr/bin/env python3
"""Memory over many camera returns: the program runs headless with a video
file as its camera; the file is taken away and put back again and again (a
loose camera cable on a long drive), and the resident memory, threads and
open files are read after every return. The same run without returns is the
reference. Not part of the test command; run by hand:

    python3 bench/capture/camera_returns.py [--returns 200] [--absent-s 1.5]
        [--present-s 1.5] [--build-dir build] [--no-reference] [--program PATH]

The reference plays the same clip, which loops at its end as a returning
camera does, without ever finding it missing. Prints the resident memory after 0, 10, 25, 50, 100, ... returns, the growth
per return over the second half of the run (where a level memory shows
about 0) and the reference's growth over the same time.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

WARM_UP_S = 5  # plugins loaded, the first frames through
# A file taken away is still read to its end through the open descriptor:
# a clip shorter than an absence ends in it, and the camera finds no file
# when it opens it again at the loop point, until the file is back.
CLIP_SECONDS = 1


def proc_figures(support, pid):
    return {"rss_kib": support.resident_kib(pid), "threads": int(support.proc_status(pid).get("Threads", "0")),
            "fds": len(os.listdir("/proc/%d/fd" % pid))}


def make_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=640x480:rate=30", "-t", str(CLIP_SECONDS), "-c:v", "mjpeg", path],
                   check=True, timeout=120)


def drive(support, program_path, clip, returns, absent_s, present_s, take_away):
    """Runs the program for `returns` cycles; the figures after each."""
    tmp = support.TempDir()
    config = tmp.config({"ECU_USE": "0", "CAMERA_USE": "1", "RECORD_USE": "0", "VIEWER_USE": "0"})
    env = support.headless_env()
    env["KANTREL_CAMERA_0"] = clip
    program = support.Program([program_path, config], env)
    pid = program.proc.pid
    hidden = clip + ".away"
    samples = []
    try:
        time.sleep(WARM_UP_S)
        samples.append(proc_figures(support, pid))
        for _ in range(returns):
            if take_away:
                os.rename(clip, hidden)
            time.sleep(absent_s)
            if take_away:
                os.rename(hidden, clip)
            time.sleep(present_s)
            if program.proc.poll() is not None:
                raise SystemExit("kantrel ended early: %s" % program.stderr()[-2000:])
            samples.append(proc_figures(support, pid))
    finally:
        if os.path.exists(hidden):
            os.rename(hidden, clip)
        program.signal()
        try:
            program.wait(timeout=30)
        finally:
            program.kill()
        tmp.cleanup()
    return samples


def summary(samples):
    rss = [s["rss_kib"] for s in samples]
    n = len(rss) - 1
    half = n // 2
    marks = [m for m in (0, 10, 25, 50, 100, 200, 300, 400, 500) if m <= n]
    if n not in marks:
        marks.append(n)
    return {
        "rss_mib_after_returns": {str(m): round(rss[m] / 1024, 1) for m in marks},
        "growth_first_10_mib": round((rss[min(10, n)] - rss[0]) / 1024, 1),
        "growth_second_half_kib_per_return": round((rss[n] - rss[half]) / max(1, n - half), 1),
        "growth_total_mib": round((rss[n] - rss[0]) / 1024, 1),
        "threads_start_end": [samples[0]["threads"], samples[-1]["threads"]],
        "fds_start_end": [samples[0]["fds"], samples[-1]["fds"]],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--returns", type=int, default=200)
    parser.add_argument("--absent-s", type=float, default=1.5)
    parser.add_argument("--present-s", type=float, default=1.5)
    parser.add_argument("--build-dir", default=os.environ.get("KANTREL_BUILD_DIR", "build"))
    parser.add_argument("--no-reference", action="store_true", help="skip the run without returns")
    parser.add_argument("--program", default=None, help="another build of kantrel (default: the build dir's)")
    args = parser.parse_args()
    os.environ["KANTREL_BUILD_DIR"] = os.path.abspath(args.build_dir)
    import support  # reads KANTREL_BUILD_DIR
    program_path = args.program or support.KANTREL

    folder = tempfile.mkdtemp(prefix="kantrel-returns-")
    clip = os.path.join(folder, "camera.avi")
    make_clip(clip)
    report = {"returns": args.returns, "absent_s": args.absent_s, "present_s": args.present_s,
              "with_returns": summary(drive(support, program_path, clip, args.returns, args.absent_s, args.present_s, True))}
    if not args.no_reference:
        report["reference_without_returns"] = summary(
            drive(support, program_path, clip, args.returns, args.absent_s, args.present_s, False))
    report["load_average"] = os.getloadavg()
    print(json.dumps(report, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
