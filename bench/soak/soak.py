#!/usr/bin/env python3
"""Soak: the demo setup (simulated ECU, moving test camera, every meter,
recording to .mkv, CSV log) for a long run, reporting resident memory at the
start and the end, CPU use, CSV lines per second and frames written per
second. Not part of the test command; run by hand:

    python3 bench/soak/soak.py [--seconds 600] [--build-dir build] [--display :N]

Without --display the program runs headless (Qt's off-screen platform).
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

CAMERA = ("videotestsrc pattern=ball is-live=true background-color=0xff283848 ! "
          "video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert ! appsink")
WARM_UP_S = 10   # plugins loaded, pipelines running, writer settled
SAMPLE_EVERY_S = 10


def frames_in(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=300)
    try:
        return int(out.stdout.strip().splitlines()[0])
    except (IndexError, ValueError):
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--build-dir", default=os.environ.get("KANTREL_BUILD_DIR", "build"))
    parser.add_argument("--display", default=None)
    args = parser.parse_args()
    os.environ["KANTREL_BUILD_DIR"] = os.path.abspath(args.build_dir)
    import support  # reads KANTREL_BUILD_DIR

    folder = tempfile.mkdtemp(prefix="kantrel-soak-")
    tmp = support.TempDir()
    config = tmp.config({"ECU_USE": "1", "CAMERA_USE": "1", "RECORD_USE": "1"})
    video = os.path.join(folder, "soak.mkv")
    sim = support.EcuSimulator(folder)
    env = support.headless_env() if args.display is None else dict(os.environ, DISPLAY=args.display)
    env = sim.env(env)
    env["KANTREL_CAMERA_0"] = CAMERA
    program = support.Program([support.KANTREL, config, video], env)
    pid = program.proc.pid
    try:
        time.sleep(WARM_UP_S)
        start_rss = support.resident_kib(pid)
        start_cpu = support.cpu_seconds(pid)
        start_lines = program.stdout().count("\n")
        start_time = time.monotonic()
        samples = []
        while time.monotonic() - start_time < args.seconds - WARM_UP_S:
            time.sleep(SAMPLE_EVERY_S)
            if program.proc.poll() is not None:
                raise SystemExit("kantrel ended early: %s" % program.stderr()[-2000:])
            samples.append(support.resident_kib(pid))
        elapsed = time.monotonic() - start_time
        end_rss = support.resident_kib(pid)
        cpu = (support.cpu_seconds(pid) - start_cpu) / elapsed
        lines = program.stdout().count("\n") - start_lines
        total_lines = program.stdout().count("\n") - 1
        run_seconds = time.monotonic() - program.started
        program.signal(signal.SIGINT)
        status = program.wait(timeout=60)
    finally:
        program.kill()
        sim.stop()
    frames = frames_in(video)
    report = {
        "seconds": round(run_seconds, 1),
        "exit_status": status,
        "rss_start_mib": round(start_rss / 1024, 1),
        "rss_end_mib": round(end_rss / 1024, 1),
        "rss_max_mib": round(max(samples + [end_rss]) / 1024, 1),
        "rss_every_minute_mib": [round(kib / 1024, 1) for kib in samples[::60 // SAMPLE_EVERY_S]],
        "cpu_cores": round(cpu, 2),
        "csv_lines_per_s": round(lines / elapsed, 2),
        "csv_lines_total": total_lines,
        "frames_written": frames,
        "frames_per_s": round(frames / run_seconds, 2),
        "video_bytes": os.path.getsize(video) if os.path.exists(video) else 0,
        "load_average": os.getloadavg(),
    }
    print(json.dumps(report, indent=2))
    tmp.cleanup()
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
