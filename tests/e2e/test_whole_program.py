"""The whole program as a driver uses it, on an X server of its own: the
ECU simulator on a pseudo-terminal, a GStreamer test source as the camera,
every meter, the gear and the lap timer on, the CSV log and an H.264
recording. Real key presses (xdotool) reset the marks, run the lap timer,
switch the viewer off and on and quit; then the exit status, the time the
shutdown took, the log (csv module) and the video (ffprobe, ffmpeg) are
checked.

Built with ThreadSanitizer (KANTREL_SANITIZE=thread in the build folder's
CMake cache), the same drive runs for at least RUN_S_UNDER_TSAN seconds and
any report of the sanitizer fails the test."""
import csv
import io
import json
import math
import os
import re
import subprocess
import time
import unittest

import support

W, H = 640, 480


def build_sanitizer():
    """The sanitizers the programs under test were built with ("" for none)."""
    try:
        with open(os.path.join(support.BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            found = re.search(r"^KANTREL_SANITIZE:STRING=(.*)$", f.read(), re.M)
    except OSError:
        return ""
    return found.group(1).strip() if found else ""


UNDER_TSAN = "thread" in build_sanitizer()
# The thread checks need time to see the threads meet in every phase of
# the run: start-up, the keys, the viewer off and on, the shutdown.
RUN_S_UNDER_TSAN = 30
# Instrumented code runs several times slower: waits are stretched by this.
SLOWDOWN = 4 if UNDER_TSAN else 1
# From Q to the end of the process. Five pauses of 100 ms make the least; the
# rest is each thread finishing its pass (an ECU pass is a little over 200 ms)
# and the encoder's flush of the frames it still holds. Generous, because the
# test runs beside others on a small machine.
SHUTDOWN_LEAST_S = 0.5
SHUTDOWN_MOST_S = 8.0 * SLOWDOWN

# Under the sanitizer every report inside GStreamer, suppressed or not, is
# symbolised first; that holds the test source's first frames back beyond
# the capture module's first-frame limit, and the camera then stays black.
# The thread checks still run through the camera's attempts and its black
# pictures; the Release build checks the picture.
CAMERA_CHECKED = not UNDER_TSAN

# Camera picture of one plain colour (red 0x30, green 0x40, blue 0x60), so
# the white, black, red and yellow of the overlay stand out from it.
CAMERA_RGB = (0x30, 0x40, 0x60)
CAMERA = ("videotestsrc is-live=true pattern=solid-color foreground-color=0xff304060"
          " ! video/x-raw,width=%d,height=%d,framerate=30/1 ! videoconvert ! appsink" % (W, H))

# The replayed ECU: a pull to 8000 rpm for the first answers, then a steady
# 2000 rpm for the rest of the run (the simulator repeats the last answer).
# Both in third gear (50 rpm per km/h with the demo car's ratios).
HIGH_ANSWERS = 5
HIGH = [0x7D, 0x00, 0xFF, 0xA0, 0x80, 0x7A, 0x46, 0xAF, 0x00, 0x27, 0x10, 0x80]
LOW = [0x1F, 0x40, 0x33, 0x28, 0x80, 0x7A, 0x46, 0xAF, 0x00, 0x07, 0xD0, 0x80]
# Log columns after the date up to the battery, fuel economy left out (its
# formula is the decoder's business; it is checked for a finite number).
HIGH_LOGGED = ["8000.000000", "100.000000", "160.000000", "3", "0.000000", "82.000000",
               "30.000000", "100.000000", "14.700000", None, "14.000000"]
LOW_LOGGED = ["2000.000000", "20.000000", "40.000000", "3", "0.000000", "82.000000",
              "30.000000", "20.000000", "14.700000", None, "14.000000"]
DATE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}$")

# The engine speed gauge of config/demo.cfg: centre, radius, scale. Its
# marks run from 0.7 of the radius to the rim, at 90 degrees (scale start)
# plus 270 degrees over the scale, clockwise on the picture.
RPM_CENTRE, RPM_RADIUS, RPM_SCALE_HIGH = (70, 75), 60, 10000.0
MAX_MARK_RGB = (255, 40, 40)
VALUE_MARK_RGB = (255, 220, 0)
# The lap timer's lines (baselines at y 420 and 450, x from 330): the band of
# the L line lies between them and the banner at the bottom.
LAP_LINE_BAND = (325, 428, W, 457)
TOTAL_LINE_BAND = (325, 398, W, 424)
# A part of the picture where nothing is drawn: the camera shows through.
BARE_BOX = (250, 180, 400, 260)

# Screenshots of the window take a good part of a second each; waiting for
# the window to show something is bounded by this many.
MAX_SHOTS = 30 * SLOWDOWN
RECORD_PASS = re.compile(r"^THREAD_record\(\) : \d+ms$", re.M)
# A pass whose frame the compressor had no room for (a slow machine).
RECORD_DROP = re.compile(r"^THREAD_record\(\) dropped a frame", re.M)


class Picture:
    """An 8-bit RGB picture: width, height and the bytes row by row."""

    def __init__(self, width, height, raw):
        assert len(raw) == width * height * 3, "a picture of %d bytes is not %dx%d" % (len(raw), width, height)
        self.width, self.height, self.raw = width, height, raw

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def count(self, box, test):
        x0, y0, x1, y1 = box
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(self.at(x, y)))


def shows_camera(picture, tolerance, share):
    """Whether the camera's colour fills the part of the picture with no overlay."""
    x0, y0, x1, y1 = BARE_BOX
    return picture.count(BARE_BOX, near(CAMERA_RGB, tolerance)) > share * (x1 - x0) * (y1 - y0)


def near(color, tolerance):
    return lambda pixel: sum(abs(a - b) for a, b in zip(pixel, color)) <= tolerance


def luma(pixel):
    red, green, blue = pixel
    return 0.299 * red + 0.587 * green + 0.114 * blue


def mark_box(rpm, share):
    """A 3x3 box round the point of the rpm gauge's mark for `rpm` at `share`
    of the radius."""
    theta = math.radians(rpm * 270.0 / RPM_SCALE_HIGH + 90.0)
    x = round(RPM_CENTRE[0] + math.cos(theta) * RPM_RADIUS * share)
    y = round(RPM_CENTRE[1] + math.sin(theta) * RPM_RADIUS * share)
    return (x - 1, y - 1, x + 2, y + 2)


def mark_pixels(picture, rpm, test):
    """Pixels passing `test` along the outer part of the mark for `rpm`,
    away from the rim circle and the inner end."""
    return sum(picture.count(mark_box(rpm, share), test) for share in (0.78, 0.84, 0.9))


def screenshot(env, window, folder, name):
    path = support.screenshot(env, window, os.path.join(folder, name + ".png"))
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], env=env, check=True,
                         capture_output=True, timeout=20).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], env=env, check=True,
                          capture_output=True, text=True, timeout=20).stdout.split()
    return Picture(int(size[0]), int(size[1]), raw)


def probe(path):
    """The video stream and the container's duration, frames counted by decoding."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames"
                          ":format=duration", "-of", "json", path],
                         capture_output=True, text=True, timeout=120)
    found = json.loads(out.stdout or "{}")
    streams = found.get("streams", [])
    return (streams[0] if streams else None), float(found.get("format", {}).get("duration", "nan"))


def video_frame(path, index):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % index,
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, timeout=120).stdout
    return Picture(W, H, raw)


def changed_columns(before, after, box, threshold=80):
    """The x of each column of box in which some pixel's brightness differs
    by more than threshold between two pictures."""
    x0, y0, x1, y1 = box
    return [x for x in range(x0, x1)
            if any(abs(luma(before.at(x, y)) - luma(after.at(x, y))) > threshold for y in range(y0, y1))]


def ink_columns(picture, box):
    """The x of each column of box holding the text's white ink."""
    x0, y0, x1, y1 = box
    return [x for x in range(x0, x1) if any(luma(picture.at(x, y)) > 200 for y in range(y0, y1))]


class WholeProgram(unittest.TestCase):
    def setUp(self):
        self.env = support.display_env()
        self.env["KANTREL_CAMERA_0"] = CAMERA
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        replay = self.tmp.file("answers.txt", support.replay_text([HIGH] * HIGH_ANSWERS + [LOW]))
        self.sim = support.EcuSimulator(self.tmp.path, "--replay", replay)
        self.addCleanup(self.sim.stop)

    def lines(self, program):
        return program.stdout().count("\n")

    def wait_for_more_lines(self, program, more):
        support.wait_for_lines(program, self.lines(program) + more, timeout=20 * SLOWDOWN)

    def wait_for_window(self, program):
        return support.find_window_of(self.env, program, timeout=30 * SLOWDOWN)

    def shot_until(self, window, accept, what):
        for number in range(MAX_SHOTS):
            shot = screenshot(self.env, window, self.tmp.path, "shot%d" % number)
            if (shot.width, shot.height) == (W, H) and accept(shot):
                return shot
        self.fail("the window never showed %s" % what)

    def test_a_drive(self):
        settings = {"ECU_USE": "1", "ECU_LOG": "1", "CAMERA_USE": "1", "RECORD_USE": "1",
                    "RECORD_CODEC": "", "RECORD_FPS": "40", "VIEWER_USE": "1", "DEBUG": "1",
                    "MISSION_USE": "1", "LAPTIME_USE": "1"}
        for meter in ("RPM", "THROTTLE", "VEHICLE", "BOOST", "COOLANT", "INTAKEAIR", "BATTERY",
                      "MAF", "AFR", "FUEL"):
            settings["METER_%s_USE" % meter] = "1"
        video = os.path.join(self.tmp.path, "drive.mkv")
        started = time.monotonic()
        program = support.Program([support.KANTREL, self.tmp.config(settings), video],
                                  self.sim.env(self.env))
        self.addCleanup(program.kill)
        window = self.wait_for_window(program)
        window_found = time.monotonic()
        lines_at_window = self.lines(program)

        # The pull to 8000 rpm is over: its maximum mark stays on the gauge.
        support.wait_for_lines(program, 1 + HIGH_ANSWERS + 2, timeout=30 * SLOWDOWN)
        # The camera's first picture may come later than the first composed one.
        is_max_mark = near(MAX_MARK_RGB, 90)
        self.shot_until(
            window, lambda shot: mark_pixels(shot, 8000, is_max_mark) >= 3
            and mark_pixels(shot, 2000, near(VALUE_MARK_RGB, 90)) >= 3
            and (not CAMERA_CHECKED or shows_camera(shot, 30, 0.95)),
            "the camera picture, the maximum mark at 8000 rpm and the value at 2000 rpm")

        # R: the marks start again, so the maximum comes down to the engine
        # speed of now.
        support.press(self.env, window, "r")
        self.wait_for_more_lines(program, 2)
        self.shot_until(window, lambda shot: mark_pixels(shot, 8000, is_max_mark) == 0
                        and mark_pixels(shot, 2000, near(VALUE_MARK_RGB, 90)) >= 3,
                        "the maximum mark gone from 8000 rpm after R")

        # S starts the lap timer; L ends the first lap a second or two later.
        frames_before_lap = len(RECORD_PASS.findall(program.stderr()))
        support.press(self.env, window, "s")
        self.wait_for_more_lines(program, 8)
        support.press(self.env, window, "l")
        self.wait_for_more_lines(program, 2)

        # V: the window keeps its last picture while the running total goes
        # on in the recording; V again and the window follows it again.
        def total_line(shot):
            x0, y0, x1, y1 = TOTAL_LINE_BAND
            return [shot.raw[(y * W + x0) * 3:(y * W + x1) * 3] for y in range(y0, y1)]

        support.press(self.env, window, "v")
        frames_at_viewer_off = len(RECORD_PASS.findall(program.stderr()))
        time.sleep(0.5 * SLOWDOWN)  # a picture already on its way may still arrive
        frozen = total_line(screenshot(self.env, window, self.tmp.path, "frozen1"))
        time.sleep(0.5)
        self.assertEqual(total_line(screenshot(self.env, window, self.tmp.path, "frozen2")), frozen,
                         "the window changed while the viewer was off")
        self.assertGreater(len(RECORD_PASS.findall(program.stderr())), frames_at_viewer_off,
                           "the recording stopped with the viewer")
        support.press(self.env, window, "v")
        self.shot_until(window, lambda shot: total_line(shot) != frozen, "the running total after V")

        if UNDER_TSAN:
            while time.monotonic() - started < RUN_S_UNDER_TSAN:
                self.assertIsNone(program.proc.poll(), program.stderr()[-3000:])
                time.sleep(0.5)

        # Q, timed from the key press (the focus is set beforehand).
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, check=True,
                       capture_output=True, timeout=10)
        lines_at_quit = self.lines(program)
        quit_pressed = time.monotonic()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "q"], env=self.env, check=True,
                       capture_output=True, timeout=10)
        status = program.wait(timeout=SHUTDOWN_MOST_S + 30)
        shutdown_s = time.monotonic() - quit_pressed
        err = program.stderr()
        self.assertNotIn("WARNING: ThreadSanitizer", err, err[-6000:])
        self.assertEqual(status, 0, err[-3000:])
        self.assertGreaterEqual(shutdown_s, SHUTDOWN_LEAST_S, "the shutdown skipped its pauses")
        self.assertLessEqual(shutdown_s, SHUTDOWN_MOST_S, "the shutdown took too long")
        self.check_log(program.stdout(), lines_at_quit - lines_at_window, quit_pressed - window_found)
        self.check_video(video, len(RECORD_PASS.findall(err)) - len(RECORD_DROP.findall(err)), frames_before_lap,
                         quit_pressed - window_found, time.monotonic() - started)

    def check_log(self, text, lines_while_shown, shown_s):
        self.assertTrue(text.endswith("\n"), "the last line was cut off at shutdown")
        rows = list(csv.reader(io.StringIO(text)))
        self.assertEqual(rows[0], support.CSV_HEADER)
        for row in rows[1:]:
            self.assertEqual(len(row), len(support.CSV_HEADER), row)
            self.assertRegex(row[0], DATE)
            self.assertEqual(row[-1], "")
        # The pull, then the steady speed; nothing else.
        found = support.csv_samples(rows[1:])
        self.assertEqual(len(found), 2, found)
        for sample, expected in zip(found, (HIGH_LOGGED, LOW_LOGGED)):
            self.assertEqual([got if want is not None else None for got, want in zip(sample, expected)],
                             expected)
            self.assertTrue(math.isfinite(float(sample[9])) and float(sample[9]) > 0, sample[9])
        # One line per block read: a little over 200 ms a pass, about five
        # lines a second. The bounds catch a pace lost to time-outs (a pass
        # twice as long) and lines that no block read gave.
        self.assertGreaterEqual(lines_while_shown, 2.5 * shown_s - 2, "the log far too slow")
        self.assertLessEqual(lines_while_shown, 5 * shown_s + 2, "more lines than block reads")
        reads = [line for line in self.sim.log_lines() if line.startswith("read ")]
        self.assertLessEqual(abs(len(reads) - (len(rows) - 1)), 1, "one line per block read")

    def check_video(self, path, record_passes, frames_before_lap, shown_s, run_s):
        stream, duration_s = probe(path)
        self.assertIsNotNone(stream, "ffprobe found no video stream")
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"], stream["r_frame_rate"]),
                         ("h264", W, H, "25/1"))
        frames = int(stream["nb_read_frames"])
        self.assertEqual(frames, record_passes, "one frame per recorder pass but those dropped, none lost at the end")
        # 25 frames a second of recording: no more than the run allows, and
        # most of them while the window was up (fewer under the sanitizer,
        # whose slower threads may take longer than a frame interval).
        self.assertLessEqual(frames, run_s * 25 + 5)
        self.assertGreaterEqual(frames, shown_s * 25 * (0.3 if UNDER_TSAN else 0.7))
        # Each frame at the time it was taken: the file lasts as long as the
        # recording ran, however many frames a slow machine wrote (the first
        # composed picture may come a moment after the window).
        self.assertGreaterEqual(duration_s, shown_s - 1.0 * SLOWDOWN)
        self.assertLessEqual(duration_s, run_s + 0.5)
        self.assertLessEqual(frames / 25, duration_s + 0.5, "never more frames than the pace allows")

        # The last frame against one from before S, when the L line read all
        # zeros: the L line is still there, and changed only in its seconds
        # and milliseconds, where a lap of a few seconds differs from zero.
        zero = video_frame(path, frames_before_lap)
        last = video_frame(path, frames - 1)
        ink = ink_columns(zero, LAP_LINE_BAND)
        self.assertGreater(len(ink), 100, "no L line in the recording")
        changed = changed_columns(zero, last, LAP_LINE_BAND)
        self.assertGreater(len(changed), 5, "the L line still reads zero after a lap")
        first_digit_of_seconds = ink[0] + 0.55 * (ink[-1] - ink[0])
        self.assertGreaterEqual(min(changed), first_digit_of_seconds,
                                "the L line changed left of its seconds: %s" % changed)
        self.assertGreater(len(changed_columns(zero, last, TOTAL_LINE_BAND)), 5, "the total did not run")
        # The engine speed gauge: its white rim, and the value mark at 2000 rpm
        # in bright yellow (the marks all meet there after R).
        x, y = RPM_CENTRE
        rim = [(x + round(RPM_RADIUS * math.cos(a / 10)), y + round(RPM_RADIUS * math.sin(a / 10)))
               for a in range(0, 63)]
        self.assertGreater(sum(1 for p in rim if luma(last.at(*p)) > 170), len(rim) * 0.7,
                           "no gauge rim in the recording")
        self.assertGreaterEqual(mark_pixels(last, 2000, lambda p: luma(p) > 150 and p[2] < 120), 3,
                                "no value mark at 2000 rpm in the recording")
        self.assertEqual(mark_pixels(last, 8000, lambda p: luma(p) > 90 and p[0] > 150 and p[1] < 110), 0,
                         "a maximum mark at 8000 rpm after R")
        if CAMERA_CHECKED:
            self.assertTrue(shows_camera(last, 40, 0.9), "the camera picture in the recording")


if __name__ == "__main__":
    unittest.main(verbosity=2)
