"""The composed picture as the user sees it: the window on a real X server
(Xvfb) shows the overlay at the viewer size, and the V key stops and resumes
its updates; the frame-rendering tool writes the same overlay into a file."""
import os
import re
import signal
import subprocess
import time
import unittest

import support

RENDER_FRAME = os.path.join(support.BUILD_DIR, "tools", "render_frame", "kantrel-render-frame")

# Waiting for the window to change is bounded by this many screenshots; each
# takes a good part of a second, far more than a frame interval.
MAX_SHOTS = 40


def picture(path, env=None):
    """(width, height, rows of (r, g, b) tuples) of a picture file."""
    size = subprocess.run(["identify", "-format", "%w %h", path], env=env, check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], env=env, check=True,
                         capture_output=True).stdout
    rows = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def count_near(rows, color, box, tolerance=60):
    """Pixels of box (x0, y0, x1, y1) within tolerance of color."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if sum(abs(a - b) for a, b in zip(rows[y][x], color)) <= tolerance)


WHITE = (255, 255, 255)


class ViewerWindow(unittest.TestCase):
    def setUp(self):
        self.env = support.display_env()
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)

    def start(self, overrides):
        settings = {"VIEWER_USE": "1", "VIEWER_SIZE_X": "480", "VIEWER_SIZE_Y": "360",
                    "VIEWER_FPS": "33"}
        settings.update(overrides)
        program = support.Program([support.KANTREL, self.tmp.config(settings)], self.env)
        self.addCleanup(program.kill)
        return program, support.find_window_of(self.env, program)

    def shot(self, window, name):
        path = support.screenshot(self.env, window, os.path.join(self.tmp.path, name))
        return picture(path, self.env)

    def shot_until(self, window, accept):
        for number in range(MAX_SHOTS):
            got = self.shot(window, "shot%d.png" % number)
            if accept(got):
                return got
        self.fail("the window never showed what was expected")

    def test_window_shows_the_composed_picture_at_viewer_size(self):
        program, window = self.start({})
        # The banner runs along the bottom; the first gauge (rpm, centre 70, 75,
        # radius 60 on the 640 x 480 picture) shows its white dial at 3/4 scale.
        # Until the first picture arrives the window is a small empty one.
        width, height, rows = self.shot_until(
            window, lambda got: got[:2] == (480, 360)
            and count_near(got[2], WHITE, (0, 348, 480, 360)) > 50)
        self.assertGreater(count_near(rows, WHITE, (0, 0, 110, 110), tolerance=200), 50, "rpm gauge")
        self.assertEqual(count_near(rows, WHITE, (150, 150, 240, 230), tolerance=200), 0,
                         "empty middle")
        support.press(self.env, window, "q")
        self.assertEqual(program.wait(timeout=20), 0, program.stderr())

    def test_v_stops_and_resumes_the_updates(self):
        # The running lap timer changes the picture on every frame.
        program, window = self.start({"LAPTIME_USE": "1"})
        support.press(self.env, window, "s")
        lap_box = (240, 290, 480, 345)  # both lap timer lines at 3/4 scale

        def lap_area(got):
            return [row[lap_box[0]:lap_box[2]] for row in got[2][lap_box[1]:lap_box[3]]]

        # Until the first picture arrives the window is a small empty one.
        first = lap_area(self.shot_until(window, lambda got: got[:2] == (480, 360)))
        self.shot_until(window, lambda got: lap_area(got) != first)

        support.press(self.env, window, "v")
        # Let a picture already on its way to the window arrive, then the
        # window must keep that last picture.
        time.sleep(0.5)
        frozen = lap_area(self.shot(window, "frozen1.png"))
        time.sleep(0.5)
        self.assertEqual(lap_area(self.shot(window, "frozen2.png")), frozen,
                         "the window changed while the viewer was off")
        self.assertIsNone(program.proc.poll())

        support.press(self.env, window, "v")
        self.shot_until(window, lambda got: lap_area(got) != frozen)
        support.press(self.env, window, "q")
        self.assertEqual(program.wait(timeout=20), 0, program.stderr())


class DebugLines(unittest.TestCase):
    def test_start_line_once_then_one_line_per_frame(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        cases = [
            # legend, DEBUG, whether the compositor writes its lines
            ("DEBUG 1 writes them", "1", True),
            ("DEBUG 0 writes nothing", "0", False),
        ]
        for legend, debug, writes in cases:
            with self.subTest(legend):
                program = support.Program(
                    [support.KANTREL, tmp.config({"DEBUG": debug, "VIEWER_FPS": "20"})],
                    support.headless_env())
                self.addCleanup(program.kill)
                frame_line = re.compile(r"^THREAD_screen\(\) : \d+ms$", re.M)
                # Without lines to wait for, give the program the time to set up
                # its signal handling, as a user would before pressing Ctrl+C.
                for _ in range(200 if writes else 20):
                    if writes and len(frame_line.findall(program.stderr())) >= 3:
                        break
                    time.sleep(0.05)
                program.signal(signal.SIGINT)
                self.assertEqual(program.wait(timeout=20), 0)
                err = program.stderr()
                self.assertEqual(err.count("Running THREAD_screen()...\n"), 1 if writes else 0)
                self.assertEqual(len(frame_line.findall(err)) >= 3, writes)
                self.assertEqual(program.stdout(), "", "nothing of the compositor on standard output")


class RenderFrameTool(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)

    def test_renders_the_same_frame_every_time(self):
        config = self.tmp.config({"SCREEN_SIZE_X": "800", "SCREEN_SIZE_Y": "600"})
        outputs = [os.path.join(self.tmp.path, name) for name in ("a.png", "b.png")]
        for output in outputs:
            done = support.run([RENDER_FRAME, config, output], env=support.headless_env())
            self.assertEqual(done.returncode, 0, done.stderr)
        with open(outputs[0], "rb") as a, open(outputs[1], "rb") as b:
            self.assertEqual(a.read(), b.read())
        width, height, rows = picture(outputs[0])
        self.assertEqual((width, height), (800, 600))
        self.assertGreater(count_near(rows, WHITE, (0, 585, 800, 600)), 50, "banner")

    def test_bad_arguments_are_reported(self):
        cases = [
            ("no arguments", [], 2, "usage"),
            ("missing configuration", ["/nonexistent.cfg", "/tmp/x.png"], 1, "Can't open"),
            ("unwritable output", [self.tmp.config(name="good.cfg"), "/nonexistent/dir/x.png"], 1,
             "can't write"),
            ("zero screen size", [self.tmp.config({"SCREEN_SIZE_X": "0"}, name="zero.cfg"),
                                  os.path.join(self.tmp.path, "x.png")], 1, "SCREEN_SIZE_X"),
        ]
        for legend, args, status, message in cases:
            with self.subTest(legend):
                done = support.run([RENDER_FRAME] + args, env=support.headless_env())
                self.assertEqual(done.returncode, status)
                self.assertIn(message, done.stderr)


if __name__ == "__main__":
    unittest.main()
