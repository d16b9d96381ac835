"""The record of a drive on one timeline: the video file plays at the pace
of the drive even on a busy machine, the log's time column never goes
backwards, and the laps marked with S and L are the file's chapters, named
with their times, placed where the keys were pressed."""
import csv
import datetime
import io
import os
import re
import signal
import subprocess
import time
import unittest

import support

CAMERA_720P = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=1280,height=720,framerate=30/1"
               " ! videoconvert ! appsink")
LOG_DATE = "%Y/%m/%d %H:%M:%S.%f"


def first_frame_time(path):
    """The wall-clock time of the file's first frame, from its tag."""
    tags = support.stream_info(path)["format"].get("tags", {})
    text = next(value for key, value in tags.items() if key.upper() == "FIRST_FRAME_TIME")
    return datetime.datetime.strptime(text, LOG_DATE).timestamp()


class BusyMachine(unittest.TestCase):
    def test_the_file_lasts_as_long_as_the_drive(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        # Two busy processes on a machine of two cores: the compositor and the
        # compressor get less than they need, and fewer frames are written
        # than the pace asks for.
        busy = [subprocess.Popen(["python3", "-c", "while True: pass"]) for _ in range(2)]
        for process in busy:
            self.addCleanup(process.kill)
        env = support.headless_env()
        env["KANTREL_CAMERA_0"] = CAMERA_720P
        settings = {"CAMERA_USE": "1", "CAMERA_0_SIZE_X": "1280", "CAMERA_0_SIZE_Y": "720",
                    "SCREEN_SIZE_X": "1280", "SCREEN_SIZE_Y": "720", "VIEWER_FPS": "33",
                    "RECORD_USE": "1", "RECORD_SIZE_X": "1280", "RECORD_SIZE_Y": "720", "RECORD_FPS": "33"}
        path = os.path.join(tmp.path, "busy.mkv")
        program = support.Program([support.KANTREL, tmp.config(settings), path], env)
        self.addCleanup(program.kill)
        time.sleep(20)
        stopped = time.time()
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(timeout=60), 0, program.stderr()[-2000:])

        # The recorder writes its last frame a little after the signal: the
        # viewer's pause of 100 ms comes first.
        drive_s = stopped + 0.1 - first_frame_time(path)
        file_s = float(support.stream_info(path)["format"]["duration"])
        frames = support.frame_brightness(path)
        self.assertAlmostEqual(file_s, drive_s, delta=0.02 * drive_s,
                               msg="%d frames in %.2f s of file for %.2f s of drive" % (len(frames), file_s, drive_s))


class LapsAndLog(unittest.TestCase):
    def test_log_times_forward_and_laps_as_chapters(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        sim = support.EcuSimulator(tmp.path)
        self.addCleanup(sim.stop)
        env = sim.env(support.display_env())
        settings = {"ECU_USE": "1", "ECU_LOG": "1", "RECORD_USE": "1", "RECORD_FPS": "40"}
        path = os.path.join(tmp.path, "laps.mkv")
        program = support.Program([support.KANTREL, tmp.config(settings), path], env)
        self.addCleanup(program.kill)
        window = support.find_window_of(env, program)
        # Keys are read once the program runs its loop: after the ECU's
        # first sample has been logged (a busy machine starts slowly).
        support.wait_for_lines(program, 2)
        began = time.monotonic()
        pressed = {}
        for key, at_s in (("s", 1.0), ("l", 6.0), ("l", 10.5)):
            time.sleep(max(0.0, began + at_s - time.monotonic()))
            pressed.setdefault(key, []).append(time.monotonic())
            support.press(env, window, key)
        time.sleep(max(0.0, began + 28 - time.monotonic()))
        support.press(env, window, "q")
        self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])

        rows = list(csv.reader(io.StringIO(program.stdout())))[1:]
        self.assertGreater(len(rows), 100)
        times = [datetime.datetime.strptime(row[0], LOG_DATE) for row in rows]
        backwards = [(a, b) for a, b in zip(times, times[1:]) if b < a]
        self.assertEqual(backwards, [], "the log's time column goes backwards")

        chapters = support.stream_info(path)["chapters"]
        titles = [chapter["tags"]["title"] for chapter in chapters]
        self.assertEqual(len(chapters), 3, titles)
        start, first_lap, second_lap = pressed["s"][0], pressed["l"][0], pressed["l"][1]
        for chapter, (begun, ended) in zip(chapters[:2], ((start, first_lap), (first_lap, second_lap))):
            lap = re.fullmatch(r"Lap (\d) (\d\d):(\d\d)\.(\d{3})", chapter["tags"]["title"])
            self.assertIsNotNone(lap, chapter["tags"]["title"])
            lap_s = int(lap.group(2)) * 60 + int(lap.group(3)) + int(lap.group(4)) / 1000
            # The title is the lap the timer measured between the two keys...
            self.assertAlmostEqual(lap_s, ended - begun, delta=0.15)
            # ...and the chapter runs just that long in the file.
            self.assertAlmostEqual(float(chapter["end_time"]) - float(chapter["start_time"]), lap_s, delta=0.002)
        self.assertEqual([t.split()[1] for t in titles], ["1", "2", "3"])
        self.assertEqual(titles[2], "Lap 3", "the lap still open at the end has no time")
        # The first chapter begins where S was pressed, counted from the first
        # frame (the key reaches the program within a few key-loop passes).
        first_frame = first_frame_time(path)
        s_wall = time.time() - (time.monotonic() - start)
        self.assertAlmostEqual(float(chapters[0]["start_time"]), s_wall - first_frame, delta=0.2)


if __name__ == "__main__":
    unittest.main()
