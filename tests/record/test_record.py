"""Recording through the whole program with the ECU simulator and a
synthetic camera, checked with ffprobe and ffmpeg's decoders: the frame
rate and count, the overlay in the pictures, start-up refusals, a kill -9
in the middle of a recording and a disk that fills up."""
import json
import os
import re
import signal
import subprocess
import time
import unittest

import support

# A plain blue camera picture, so the overlay's texts stand out from it.
BLUE_CAMERA = ("videotestsrc is-live=true pattern=solid-color foreground-color=0xff0000ff"
               " ! video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert ! appsink")
PASS_LINE = re.compile(r"^THREAD_record\(\) : (\d+)ms$", re.M)


def probe(path):
    """The video stream as ffprobe sees it, frames counted by decoding."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                          "-of", "json", path], capture_output=True, text=True, timeout=60)
    streams = json.loads(out.stdout or "{}").get("streams", [])
    return streams[0] if streams else None


def decode_errors(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                          capture_output=True, text=True, timeout=120).stderr


def frame_pixels(path, index, width, height):
    """One decoded frame as rows of (blue, green, red) bytes."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % index,
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"],
                         capture_output=True, timeout=60).stdout
    assert len(raw) == width * height * 3, "frame %d not decoded" % index
    return [raw[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def is_blue(pixel):
    blue, green, red = pixel
    return blue > 180 and green < 70 and red < 70


class Recording(unittest.TestCase):
    def setUp(self):
        self.env = support.display_env()
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        folder = support.TempDir()
        self.addCleanup(folder.cleanup)
        replay = folder.file("answers.txt", support.replay_text(
            [[0x2E, 0xE0, 0xFF, 0x3C, 0x80, 0x00, 0x41, 0xAF, 0x00, 0x01, 0xF4, 0x80]]))
        self.sim = support.EcuSimulator(folder.path, "--replay", replay)
        self.addCleanup(self.sim.stop)

    def start(self, video_path, overrides=None):
        settings = {"ECU_USE": "1", "CAMERA_USE": "1", "RECORD_USE": "1", "DEBUG": "1"}
        settings.update(overrides or {})
        env = self.sim.env(self.env)
        env["KANTREL_CAMERA_0"] = BLUE_CAMERA
        program = support.Program([support.KANTREL, self.tmp.config(settings), video_path], env)
        self.addCleanup(program.kill)
        return program

    def passes(self, program):
        return [int(ms) for ms in PASS_LINE.findall(program.stderr())]

    def written(self, program):
        """Passes whose frame went to the compressor (a slow machine drops some)."""
        return len(self.passes(program)) - program.stderr().count("THREAD_record() dropped a frame")

    def wait_for_passes(self, program, count, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.passes(program)) < count:
            if program.proc.poll() is not None:
                self.fail("the program ended: %s" % program.stderr()[-2000:])
            self.assertLess(time.monotonic(), deadline, "the recording did not start")
            time.sleep(0.05)


class RecordedFile(Recording):
    def test_five_seconds_at_40_ms(self):
        path = os.path.join(self.tmp.path, "run.mkv")
        program = self.start(path, {"RECORD_FPS": "40"})
        window = support.find_window_of(self.env, program)
        self.wait_for_passes(program, 1)
        started = time.monotonic()
        time.sleep(5)
        recorded_s = time.monotonic() - started
        support.press(self.env, window, "q")
        self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])

        stream = probe(path)
        self.assertIsNotNone(stream, "ffprobe found no video stream")
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("h264", 640, 480))
        self.assertEqual(stream["r_frame_rate"], "25/1")
        frames = int(stream["nb_read_frames"])
        self.assertEqual(frames, self.written(program), "one frame per pass, none lost at the end")
        self.assertGreater(frames, recorded_s / 0.040 * 0.9)
        self.assertLess(frames, (recorded_s + 2.0) / 0.040)
        self.assertEqual(decode_errors(path), "")

        rows = frame_pixels(path, frames // 2, 640, 480)
        middle = rows[240][320 * 3:321 * 3]
        self.assertTrue(is_blue(middle), "the camera picture behind the overlay: %r" % middle)
        # The banner line with the date runs along the bottom.
        banner = [row[x * 3:x * 3 + 3] for row in rows[462:478] for x in range(0, 400)]
        drawn = sum(1 for pixel in banner if not is_blue(pixel))
        self.assertGreater(drawn, 400, "no banner drawn over the camera picture")

    def test_fractional_interval(self):
        path = os.path.join(self.tmp.path, "run.avi")
        program = self.start(path, {"RECORD_FPS": "33.3"})
        self.wait_for_passes(program, 40)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])
        stream = probe(path)
        self.assertEqual(stream["codec_name"], "mjpeg")
        num, den = (int(n) for n in stream["r_frame_rate"].split("/"))
        self.assertAlmostEqual(num / den, 1000 / 33.3, places=3)
        # Paced on the integer part: never less than 33 ms a pass, and 33
        # itself occurs; only the last pass, which the stop cuts short, is less.
        passes = self.passes(program)
        self.assertEqual(min(passes[:-1]), 33, passes)
        self.assertEqual(int(stream["nb_read_frames"]), self.written(program))


    def test_one_reading_of_the_interval(self):
        # However the number is written, the file's rate and the pace agree;
        # without an interval the compressor sets the pace and no frame is
        # dropped for its being behind.
        cases = (("0x28", "25/1", 40), ("4e1", "25/1", 40), ("0", "1000/1", 1))
        for written, rate, least_pass_ms in cases:
            with self.subTest(RECORD_FPS=written):
                path = os.path.join(self.tmp.path, "run-%s.mkv" % written)
                program = self.start(path, {"RECORD_FPS": written})
                self.wait_for_passes(program, 40)
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])
                stream = probe(path)
                self.assertEqual(stream["r_frame_rate"], rate)
                passes = self.passes(program)
                self.assertGreaterEqual(min(passes[:-1]), least_pass_ms, passes)
                self.assertNotIn("fell behind", program.stderr())
                if written == "0":
                    self.assertNotIn("dropped a frame", program.stderr())
                self.assertEqual(int(stream["nb_read_frames"]), self.written(program))
                self.assertEqual(decode_errors(path), "")


class OtherExtensions(Recording):
    def test_motion_jpeg_in_avi_for_any_other_extension_or_none(self):
        for name in ("run.xyz", "run"):
            with self.subTest(name):
                path = os.path.join(self.tmp.path, name)
                program = self.start(path, {"RECORD_FPS": "40"})
                self.wait_for_passes(program, 10)
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])
                stream = probe(path)
                self.assertIsNotNone(stream, name)
                self.assertEqual(stream["codec_name"], "mjpeg")
                self.assertEqual(support.stream_info(path)["format"]["format_name"], "avi")


class StartUpRefusals(unittest.TestCase):
    def test_statuses_and_messages(self):
        env = support.display_env()
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        cases = [
            # legend, overrides, video path, status, standard output
            ("a folder that does not exist", {}, "/nonexistent-kantrel/run.mkv", -7,
             "Can't open /nonexistent-kantrel/run.mkv\n"),
            ("a folder as the video file", {}, tmp.path, -7, "Can't open %s\n" % tmp.path),
            ("a negative interval", {"RECORD_FPS": "-40"}, "run.mkv", -6,
             "Value error of configuration file : RECORD_FPS (-40 is no interval in ms)\n"),
            ("a code no codec has", {"RECORD_CODEC": "ZZZZ"}, "run.mkv", -6,
             'Value error of configuration file : RECORD_CODEC ("ZZZZ" is no known four-character code)\n'),
            # Values that could only fail: no frames, or a file no player reads.
            ("an interval finer than the tick", {"RECORD_FPS": "0.001"}, "run.mkv", -6,
             "Value error of configuration file : RECORD_FPS (0.001 is neither 0 nor an interval from 1 to 600000"
             " ms)\n"),
            ("an interval of years", {"RECORD_FPS": "1e9"}, "run.mkv", -6,
             "Value error of configuration file : RECORD_FPS (1e9 is neither 0 nor an interval from 1 to 600000"
             " ms)\n"),
            ("an interval beyond every number", {"RECORD_FPS": "1e308"}, "run.mkv", -6,
             "Value error of configuration file : RECORD_FPS (1e308 is neither 0 nor an interval from 1 to 600000"
             " ms)\n"),
            ("no screen", {"SCREEN_SIZE_X": "0"}, "run.mkv", -6,
             "Value error of configuration file : SCREEN_SIZE_X (0 is no picture side from 1 to 8192 pixels)\n"),
            ("a negative screen", {"SCREEN_SIZE_Y": "-480"}, "run.mkv", -6,
             "Value error of configuration file : SCREEN_SIZE_Y (-480 is no picture side from 1 to 8192 pixels)\n"),
            ("a screen too large to hold", {"SCREEN_SIZE_X": "100000"}, "run.mkv", -6,
             "Value error of configuration file : SCREEN_SIZE_X (100000 is no picture side from 1 to 8192"
             " pixels)\n"),
            ("no recording picture", {"RECORD_SIZE_Y": "0"}, "run.mkv", -6,
             "Value error of configuration file : RECORD_SIZE_Y (0 is no picture side from 1 to 8192 pixels)\n"),
            # A camera that could never open at that size.
            ("a camera too wide to open", {"CAMERA_USE": "1", "CAMERA_0_SIZE_X": "100000"}, "run.mkv", -6,
             "Value error of configuration file : CAMERA_0_SIZE_X (100000 is no picture side from 1 to 8192"
             " pixels)\n"),
            ("a camera of negative height", {"CAMERA_USE": "1", "CAMERA_0_SIZE_Y": "-5"}, "run.mkv", -6,
             "Value error of configuration file : CAMERA_0_SIZE_Y (-5 is no picture side from 1 to 8192 pixels)\n"),
        ]
        for legend, overrides, video, status, output in cases:
            with self.subTest(legend):
                settings = {"RECORD_USE": "1"}
                settings.update(overrides)
                got = support.run([support.KANTREL, tmp.config(settings), os.path.join(tmp.path, video)
                                   if not video.startswith("/") else video], env=env, timeout=30)
                self.assertEqual(got.returncode, status & 0xFF, got.stderr)
                self.assertEqual(got.stdout, output)
                if status == -7:
                    # The reason follows on standard error.
                    self.assertRegex(got.stderr, r"Can't open .*: (No such file or directory|Is a directory)\n")


class CrashSafety(Recording):
    def test_kill_9_keeps_what_was_written_a_second_before(self):
        path = os.path.join(self.tmp.path, "run.mkv")
        program = self.start(path, {"RECORD_FPS": "40"})
        self.wait_for_passes(program, 50)
        written_a_second_before = self.written(program)
        time.sleep(1.0)
        program.proc.kill()
        program.proc.wait()
        stream = probe(path)
        self.assertIsNotNone(stream, "the killed recording cannot be read")
        self.assertGreaterEqual(int(stream["nb_read_frames"]), written_a_second_before)

    def test_full_disk_stops_the_recording_only(self):
        disk = support.SmallDisk(os.path.join(self.tmp.path, "full"), 3)
        self.addCleanup(disk.unmount)
        path = os.path.join(disk.path, "run.mkv")
        program = self.start(path, {"RECORD_FPS": "20", "RECORD_CODEC": "MJPG", "ECU_LOG": "1"})
        deadline = time.monotonic() + 60
        while "Recording stopped" not in program.stderr():
            self.assertIsNone(program.proc.poll(), program.stderr()[-2000:])
            self.assertLess(time.monotonic(), deadline, "the disk never filled")
            time.sleep(0.1)
        log_lines = program.stdout().count("\n")
        support.wait_for_lines(program, log_lines + 3)  # the log goes on
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])
        messages = [line for line in program.stderr().splitlines() if "Recording" in line]
        self.assertEqual(messages, ["Recording stopped: can't write %s: No space left on device" % path])
        stream = probe(path)
        self.assertIsNotNone(stream, "the part written before the disk filled cannot be read")
        self.assertGreater(int(stream["nb_read_frames"]), 10)


if __name__ == "__main__":
    unittest.main()
