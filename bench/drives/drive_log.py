#!/usr/bin/env python3
"""Measures the drive log against the ECU simulator, for two builds side by
side (each with a simulator of its own, both at once):

- stall: standard output a pipe of 4 KiB that nobody reads for 10 s once it
  is full; the block reads the ECU made in those 10 s, then the lines that
  came through once the reader read again, against the block reads;
- drive: a drive of --seconds through the simulator's demo car, with and
  without the GPS columns (no gpsd: empty positions), and with a recording
  of a GStreamer test camera; the CSV compared dates aside, row by row, and
  the recording's frames counted (ffprobe) against what its pace allows.

usage: drive_log.py BUILD_DIR [BUILD_DIR] [--seconds 30] [--stall 10]"""
import argparse
import csv
import fcntl
import io
import json
import os
import signal
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import support  # noqa: E402

PIPE_BYTES = 4096


def block_reads(sim):
    return sum(1 for line in sim.log_lines() if line.startswith("read "))


# The recorded drive: a moving test picture at 640x480, a frame every 40 ms.
CAMERA = "videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert"
RECORDING = {"RECORD_USE": "1", "RECORD_FPS": "40", "RECORD_CODEC": "", "RECORD_SIZE_X": "640",
             "RECORD_SIZE_Y": "480", "CAMERA_USE": "1", "CAMERA_0_SIZE_X": "640", "CAMERA_0_SIZE_Y": "480"}


def start(build, tmp, sim, overrides, stdout, video=None):
    config = tmp.config(dict({"ECU_USE": "1", "ECU_LOG": "1"}, **overrides))
    env = sim.env(support.headless_env())
    env["KANTREL_GPSD"] = "127.0.0.1:1"  # nothing listens: no position
    if video is not None:
        env["KANTREL_CAMERA_0"] = CAMERA
    return subprocess.Popen([os.path.join(build, "kantrel"), config] + ([video] if video else []), env=env,
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL)


def video_frames(path):
    """The frames of the file's video stream, counted by decoding it, and the file's duration in seconds."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames:format=duration", "-of", "json", path],
                         capture_output=True, text=True, timeout=120).stdout
    info = json.loads(out or "{}")
    frames = (info.get("streams") or [{}])[0].get("nb_read_frames", "0")
    duration = info.get("format", {}).get("duration", "0")
    return int(frames), float(duration)


def stall(build, seconds, results):
    tmp = support.TempDir()
    sim = support.EcuSimulator(tmp.path)
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PIPE_BYTES)
    program = start(build, tmp, sim, {}, write_end)
    os.close(write_end)
    try:
        def waiting():
            return int.from_bytes(fcntl.ioctl(read_end, termios.FIONREAD, b"\0\0\0\0"), "little")
        deadline = time.monotonic() + 60
        while waiting() <= PIPE_BYTES - 512 and time.monotonic() < deadline:
            time.sleep(0.05)
        before = block_reads(sim)
        time.sleep(seconds)
        in_stall = block_reads(sim) - before
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(read_end, 65536), b"")))
        reader.start()
        time.sleep(2)
        program.send_signal(signal.SIGINT)
        status = program.wait(timeout=60)
        reader.join(timeout=60)
        lines = b"".join(chunks).count(b"\n") - 1
        results[build] = (in_stall, lines, block_reads(sim), status)
    finally:
        if program.poll() is None:
            program.kill()
        os.close(read_end)
        sim.stop()
        tmp.cleanup()


def drive(build, seconds, overrides, results):
    tmp = support.TempDir()
    sim = support.EcuSimulator(tmp.path)
    out_path = tmp.file("log.csv")
    video = tmp.file("drive.mkv") if overrides.get("RECORD_USE") == "1" else None
    with open(out_path, "wb") as out:
        program = start(build, tmp, sim, overrides, out, video)
    try:
        time.sleep(seconds)
        program.send_signal(signal.SIGINT)
        status = program.wait(timeout=60)
        with open(out_path, encoding="ascii") as f:
            results[build] = (f.read(), block_reads(sim), status, video_frames(video) if video else None)
    finally:
        if program.poll() is None:
            program.kill()
        sim.stop()
        tmp.cleanup()


def side_by_side(builds, work, *args):
    results = {}
    threads = [threading.Thread(target=work, args=(build,) + args + (results,)) for build in builds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def repeats(body, i):
    """Row i repeats the row before: a failed read (an answer late or cut on
    a busy machine) logs the last values again with a new date, and the
    simulator's next answer is the one after the lost one."""
    return i > 0 and body[i] == body[i - 1]


def compare(texts):
    """Header and rows, dates aside: whether the headers are the same, the
    rows of each, and of the rows in common how many are the same, how many
    differ where a run repeats its row before (a failed read), and the rows
    that differ otherwise."""
    tables = [list(csv.reader(io.StringIO(text))) for text in texts]
    headers_equal = all(table[:1] == tables[0][:1] for table in tables)
    bodies = [[row[1:] for row in table[1:]] for table in tables]
    common = min(len(body) for body in bodies)
    same, failed_reads, other = 0, 0, []
    for i in range(common):
        if all(body[i] == bodies[0][i] for body in bodies):
            same += 1
        elif any(repeats(body, i) for body in bodies):
            failed_reads += 1
        else:
            other.append((i + 1, [body[i] for body in bodies]))
    return headers_equal, [len(body) for body in bodies], common, same, failed_reads, other


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--stall", type=float, default=10)
    args = parser.parse_args()
    builds = [os.path.abspath(build) for build in args.builds]

    print("== a reader that stops for %.0f s (standard output a %d-byte pipe, once full)" % (args.stall, PIPE_BYTES))
    for build, (in_stall, lines, reads, status) in side_by_side(builds, stall, args.stall).items():
        print("%s: %d block reads during the stall; afterwards %d lines for %d block reads; exit %d"
              % (build, in_stall, lines, reads, status))

    drives = (("GPS_USE 0", {"GPS_USE": "0"}), ("GPS_USE 1, no gpsd", {"GPS_USE": "1"}),
              ("recorded (H.264 in Matroska, RECORD_FPS 40)", RECORDING))
    for legend, overrides in drives:
        print("== a %.0f s drive, %s" % (args.seconds, legend))
        results = side_by_side(builds, drive, args.seconds, overrides)
        for build, (text, reads, status, frames) in results.items():
            body = [row[1:] for row in list(csv.reader(io.StringIO(text)))[1:]]
            print("%s: %d block reads, %d lines, %d repeating the line before; exit %d"
                  % (build, reads, len(body), sum(repeats(body, i) for i in range(len(body))), status))
            if frames is not None:
                count, duration = frames
                print("  video: %d frames over %.2f s; its pace allows %d" % (count, duration, int(duration / 0.040) + 1))
        headers_equal, rows, common, same, failed_reads, other = compare([results[build][0] for build in builds])
        print("header the same: %s; rows %s; of the %d rows in common, dates aside: %d the same, %d differ "
              "where a run repeats its row before (a failed read), %d differ otherwise"
              % (headers_equal, rows, common, same, failed_reads, len(other)))
        for row, values in other[:3]:
            print("  row %d: %s" % (row, values))
    return 0


if __name__ == "__main__":
    sys.exit(main())
