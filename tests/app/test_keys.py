"""The keys and the window as a driver uses them, on an X server of the
test's own, with the example configuration: S, L, L time two laps without
drawing a line below the L line (the example layout's banner is there); a
key held down (the server's auto-repeat) counts once: the laps are the
recording's chapters; the window's close request quits as Q does; and an
X server that goes away finishes the drive."""
import os
import subprocess
import time
import unittest

import support

W, H = 640, 480
EXAMPLE_CFG = os.path.join(support.SOURCE_DIR, "config", "kantrel.cfg")
# A plain camera picture, so that any text drawn stands out from it.
CAMERA = ("videotestsrc is-live=true pattern=solid-color foreground-color=0xff304060"
          " ! video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert ! appsink")
# Below the example's L line, right of the banner's text (whose clock
# changes): the end of any line drawn one line below L shows here.
BELOW_L_ROWS = range(453, 480)
BELOW_L_COLUMNS = range(515, 640)
# Sends a window manager's close request (no window manager runs here).
WM_CLOSE = os.path.join(support.BUILD_DIR, "tests", "app", "kantrel-test-wm-close")
# Longer than any auto-repeat delay: a key held this long repeats many times.
HOLD_S = 2.0
# Between presses meant as separate presses: longer than the hold gap.
BETWEEN_PRESSES_S = 1.6


def window_rgb(env, window):
    """The window's content as raw RGB bytes (ImageMagick's import)."""
    return subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=env, check=True,
                          capture_output=True, timeout=20).stdout


def region(rgb, rows, columns):
    return b"".join(rgb[(y * W + columns.start) * 3:(y * W + columns.stop) * 3] for y in rows)


class KeysOnTheExampleLayout(unittest.TestCase):
    def setUp(self):
        self.display = support.PrivateDisplay()
        self.addCleanup(self.display.close)
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.env = self.display.env()
        self.env["KANTREL_CAMERA_0"] = CAMERA

    def start_recording(self):
        """The example layout with the camera, the window and a recording:
        the program, its window once the first frame is recorded, the video."""
        config = self.tmp.file("kantrel.cfg", support.config_text(
            {"CAMERA_USE": "1", "RECORD_USE": "1", "VIEWER_USE": "1"}, base=EXAMPLE_CFG))
        video = self.tmp.file("drive.mkv")
        program = support.Program([support.KANTREL, config, video], self.env)
        self.addCleanup(program.kill)
        window = support.find_window_of(self.env, program)
        support.wait_for_first_frame(program, video)
        return program, window, video

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True, capture_output=True, timeout=10)

    def test_laps_marked_and_a_held_key(self):
        program, window, video = self.start_recording()
        self.xdotool("windowfocus", "--sync", window)

        def shown():  # the window black until its first picture is shown
            rgb = region(window_rgb(self.env, window), BELOW_L_ROWS, BELOW_L_COLUMNS)
            return rgb if rgb.count(0) < len(rgb) else None
        before = support.wait_while_running(program, shown, 30, lambda: "the window stayed black")

        for key in ("s", "l", "l"):
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(BETWEEN_PRESSES_S)
        after = region(window_rgb(self.env, window), BELOW_L_ROWS, BELOW_L_COLUMNS)
        differing = sum(after[i:i + 3] != before[i:i + 3] for i in range(0, len(before), 3))
        self.assertEqual(differing, 0, "%d pixels below the L line changed once two laps had times" % differing)

        self.xdotool("keydown", "l")
        time.sleep(HOLD_S)
        self.xdotool("keyup", "l")
        time.sleep(BETWEEN_PRESSES_S)
        for key in ("s", "q"):
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(BETWEEN_PRESSES_S)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())

        # S opens lap 1, each L closes one and opens the next, S closes the
        # last: laps 1 to 4, the held L one mark.
        chapters = support.stream_info(video)["chapters"]
        titles = [chapter["tags"]["title"] for chapter in chapters]
        self.assertEqual(len(chapters), 4, titles)
        held_lap_s = float(chapters[2]["end_time"]) - float(chapters[2]["start_time"])
        self.assertGreater(held_lap_s, BETWEEN_PRESSES_S / 2, titles)

    def test_a_display_that_goes_away_finishes_the_drive(self):
        program, window, video = self.start_recording()
        started = time.monotonic()
        self.xdotool("windowfocus", "--sync", window)
        for key in ("s", "l"):
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(BETWEEN_PRESSES_S)
        self.display.close()
        ran_s = time.monotonic() - started
        self.assertEqual(program.wait(timeout=30), -9 & 0xFF, program.stderr()[-2000:])
        self.assertEqual(program.stderr().count("Window: the display went away; the drive is finished\n"), 1)
        info = support.stream_info(video)
        # Cut off, the file held about the first half second (its frames
        # not yet written when the process ended); a busy machine may still
        # lag some frames behind at the end.
        self.assertGreater(float(info["format"]["duration"]), ran_s / 2, "the drive's end is lost")
        titles = [chapter["tags"]["title"] for chapter in info["chapters"]]
        self.assertEqual(len(titles), 2, titles)

    def test_the_window_managers_close_request_quits_as_q_does(self):
        program, window, video = self.start_recording()
        subprocess.run([WM_CLOSE, window], env=self.env, check=True, capture_output=True, timeout=10)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])
        self.assertTrue(support.frame_brightness(video), "the recording was not finished")


if __name__ == "__main__":
    unittest.main()
