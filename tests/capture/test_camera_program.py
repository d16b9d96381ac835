"""The camera in the whole program: a real GStreamer source named in
KANTREL_CAMERA_0 becomes the background of the recorded picture, flipped as
CAMERA_0_FLIP asks; without any camera the program starts, keeps a black
background and quits on Q; a camera that comes only after the start is in
the recording from then on. Recordings are read back with ffmpeg."""
import os
import re
import signal
import subprocess
import time
import unittest

import support

W, H = 640, 480
# Green in the top left quarter, blue elsewhere: every flip moves the green.
QUARTER_SOURCE = ("videotestsrc is-live=true pattern=solid-color foreground-color=0xff00ff00"
                  " ! video/x-raw,width=%d,height=%d,framerate=30/1"
                  " ! videobox right=-%d bottom=-%d fill=blue ! videoconvert ! appsink"
                  % (W // 2, H // 2, W // 2, H // 2))
RECORD_PASS = re.compile(r"^THREAD_record\(\) : \d+ms$", re.M)
CAMERA_PASS = re.compile(r"^THREAD_camera\(\) : \d+ms$", re.M)
# Frames decoded at this size: each pixel the mean of a 10 x 10 block, so
# the overlay's thin lines and texts hardly change the quarters' colours.
SMALL_W, SMALL_H = 64, 48


def all_frames(path):
    """Every frame of the video in order, shrunk, each as rows of (blue,
    green, red)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                          "-vf", "scale=%d:%d:flags=area" % (SMALL_W, SMALL_H),
                          "-f", "rawvideo", "-pix_fmt", "bgr24", "-"],
                         capture_output=True, timeout=120).stdout
    size = SMALL_W * SMALL_H * 3
    assert len(raw) >= size and len(raw) % size == 0, "no frame decoded from %s" % path
    return [[[tuple(raw[at + (y * SMALL_W + x) * 3:at + (y * SMALL_W + x) * 3 + 3]) for x in range(SMALL_W)]
             for y in range(SMALL_H)] for at in range(0, len(raw), size)]


def last_frame(path):
    """The last frame of the video, shrunk, as rows of (blue, green, red)."""
    return all_frames(path)[-1]


def share(frame, quarter, test):
    """The share of a quarter's pixels that pass the test. Quarters: 0 top
    left, 1 top right, 2 bottom left, 3 bottom right."""
    top, left = (quarter // 2) * SMALL_H // 2, (quarter % 2) * SMALL_W // 2
    pixels = [frame[y][x] for y in range(top, top + SMALL_H // 2) for x in range(left, left + SMALL_W // 2)]
    return sum(1 for p in pixels if test(p)) / len(pixels)


def is_green(p):
    return p[1] > 150 and p[0] < 90 and p[2] < 90


def is_blue(p):
    return p[0] > 150 and p[1] < 90 and p[2] < 90


def is_dark(p):
    return max(p) < 60


class CameraInTheProgram(unittest.TestCase):
    def setUp(self):
        # An X server of this test process's own: Q goes to the focused
        # window, and no other test's window can take the focus.
        self.env = support.display_env()
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)

    def record(self, name, overrides, source=None, frames=15):
        """Runs the program recording until `frames` frames are written,
        quits it with Q; the video's path and the program's stderr."""
        settings = {"CAMERA_USE": "1", "RECORD_USE": "1", "RECORD_CODEC": "MJPG", "DEBUG": "1"}
        settings.update(overrides)
        env = dict(self.env)
        if source is not None:
            env["KANTREL_CAMERA_0"] = source
        path = os.path.join(self.tmp.path, name + ".avi")
        program = support.Program([support.KANTREL, self.tmp.config(settings, name=name + ".cfg"), path], env)
        self.addCleanup(program.kill)
        window = support.find_window_of(env, program)
        deadline = time.monotonic() + 60
        while len(RECORD_PASS.findall(program.stderr())) < frames:
            self.assertIsNone(program.proc.poll(), "the program ended early: %s" % program.stderr()[-1000:])
            self.assertLess(time.monotonic(), deadline, "the recording did not get going")
            time.sleep(0.05)
        support.press(env, window, "q")
        self.assertEqual(program.wait(timeout=30), 0)
        return path, program.stderr()

    def test_the_camera_picture_is_the_background_flipped_as_asked(self):
        cases = [
            # legend, CAMERA_0_FLIP, quarter where the green lands
            ("not flipped", "0", 0),
            ("upside down", "1", 2),
            ("mirrored", "2", 1),
            ("both", "3", 3),
            ("a value no flip has: as is, and said", "7", 0),
        ]
        for legend, flip, green_quarter in cases:
            with self.subTest(legend):
                path, stderr = self.record("flip%s" % flip, {"CAMERA_0_FLIP": flip}, QUARTER_SOURCE)
                frame = last_frame(path)
                for quarter in range(4):
                    if quarter == green_quarter:
                        self.assertGreater(share(frame, quarter, is_green), 0.7, "quarter %d is green" % quarter)
                    else:
                        self.assertGreater(share(frame, quarter, is_blue), 0.7, "quarter %d is blue" % quarter)
                self.assertEqual(stderr.count("Running THREAD_camera()...\n"), 1)
                said = "Camera: CAMERA_0_FLIP 7 is none of 0 to 3: the picture is shown as is\n"
                self.assertEqual(stderr.count(said), 1 if flip == "7" else 0, stderr[-1000:])

    def test_without_any_camera_the_background_stays_black(self):
        # No capture node here, and none named: the camera fails to open,
        # the program goes on and its pictures stay black.
        self.assertFalse([d for d in os.listdir("/dev") if d.startswith("video")], "this machine has a camera")
        path, stderr = self.record("none", {})
        frame = last_frame(path)
        for quarter in range(4):
            self.assertGreater(share(frame, quarter, is_dark), 0.8, "quarter %d is black" % quarter)
        self.assertGreater(len(CAMERA_PASS.findall(stderr)), 0, "the camera thread ran its passes")



class CameraThatComesLate(unittest.TestCase):
    """A camera that is not there when the program starts (a USB camera that
    enumerates after the service started) is tried again about once a
    second: the recording shows its picture from the moment it is there."""

    def test_a_camera_there_three_seconds_after_the_start_is_recorded_from_then_on(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        green = os.path.join(tmp.path, "green.mkv")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x00ff00:s=%dx%d:r=30" % (W, H),
                        "-t", "2", "-c:v", "mjpeg", "-q:v", "3", green], check=True, timeout=60)
        late = os.path.join(tmp.path, "late.mkv")
        video = os.path.join(tmp.path, "drive.mkv")
        env = support.headless_env()
        env["KANTREL_CAMERA_0"] = late
        settings = {"CAMERA_USE": "1", "RECORD_USE": "1", "RECORD_FPS": "100"}
        program = support.Program([support.KANTREL, tmp.config(settings), video], env)
        self.addCleanup(program.kill)
        deadline = time.monotonic() + 30
        while "Camera: can't open" not in program.stderr():
            self.assertIsNone(program.proc.poll(), program.stderr())
            self.assertLess(time.monotonic(), deadline, "the missing camera was not said")
            time.sleep(0.05)
        time.sleep(max(0.0, program.started + 3 - time.monotonic()))
        os.rename(green, late)  # the camera is there, whole, at once
        while "Camera: camera 0 open" not in program.stderr():
            self.assertIsNone(program.proc.poll(), program.stderr())
            self.assertLess(time.monotonic(), deadline, "the camera was not opened once there")
            time.sleep(0.05)
        time.sleep(2)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())

        def green_frame(frame):
            return all(share(frame, quarter, is_green) > 0.7 for quarter in range(4))

        def black_frame(frame):
            return all(share(frame, quarter, is_dark) > 0.8 for quarter in range(4))

        kinds = ["green" if green_frame(f) else "black" if black_frame(f) else "other" for f in all_frames(video)]
        first_green = kinds.index("green") if "green" in kinds else len(kinds)
        # 10 frames a second: black while the camera was missing (about 3 s
        # from the start, less of it recorded when the machine is slow to
        # start), then the camera to the end.
        self.assertGreaterEqual(first_green, 5, "black while the camera was missing: %s" % kinds)
        self.assertEqual(set(kinds[:first_green]), {"black"}, kinds)
        self.assertGreaterEqual(len(kinds) - first_green, 10, "the camera's picture once it came: %s" % kinds)
        self.assertEqual(set(kinds[first_green:]), {"green"}, "from then on: %s" % kinds)
        self.assertEqual(program.stderr().count("Camera: can't open"), 1, "said once")


if __name__ == "__main__":
    unittest.main()
