"""kantrel-report against real drives: its refusals (a clear message naming
the file, a non-zero status, no page left behind), and a drive recorded by
the program itself round the synthetic course (the ECU simulator, a real
gpsd playing the course, a GStreamer camera, a recording), whose page is
opened from file:// in headless chromium: no console error, no request
but the page's own files, the lap table the log's laps exactly, a click on
a lap row seeking the video to the lap's chapter, the charts and the map
drawn. And under --drives, the report and the folder's index made when the
drive ends."""
import json
import os
import signal
import subprocess
import time
import unittest

import browser  # first: it starts the script again under the Python that has selenium
import support

REPORT = os.path.join(support.BUILD_DIR, "kantrel-report")
SPEEDUP = 1  # real time: the log's dates and the fixes' speeds agree, as in a car
CAMERA = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 "
          "! videoconvert ! appsink")
RECORDING = {"RECORD_USE": "1", "RECORD_FPS": "40", "RECORD_SIZE_X": "320", "RECORD_SIZE_Y": "240",
             "CAMERA_USE": "1", "CAMERA_0_SIZE_X": "320", "CAMERA_0_SIZE_Y": "240"}


def run_report(*args):
    return subprocess.run([REPORT] + list(args), capture_output=True, text=True, timeout=120)


def lap_text(seconds):
    """A lap time as the overlay's L line writes it."""
    ms = round(seconds * 1000)
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


class Refusals(unittest.TestCase):
    def test_a_drive_that_cannot_be_reported(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        header = "".join('"%s",' % title for title in support.CSV_HEADER[:-1]) + "\n"
        cases = [
            # legend, file name, its text (None: no file), options, status, words the reason must hold
            ("no such file", "gone.csv", None, [], 1, ["No such file or directory"]),
            ("not a Kantrel log", "other.csv", "a,b,c\n1,2,3\n", [], 1, []),
            ("a header and no data line", "empty.csv", header, [], 1, []),
            ("binary junk", "junk.csv", "\x00\x01\x02" * 1000, [], 1, []),
            ("a configuration that cannot be read", "drive.csv", header, ["--config", "/nonexistent.cfg"], 1,
             ["/nonexistent.cfg"]),
        ]
        for legend, name, text, options, status, words in cases:
            with self.subTest(legend):
                folder = os.path.join(tmp.path, legend.replace(" ", "-"))
                os.makedirs(folder)
                log = os.path.join(folder, name)
                if text is not None:
                    with open(log, "w", encoding="latin-1") as f:
                        f.write(text)
                got = run_report(*(options + [log]))
                self.assertEqual(got.returncode, status, got.stderr)
                self.assertTrue(got.stderr.startswith("kantrel-report: "), got.stderr)
                named = "/nonexistent.cfg" if options else log
                self.assertIn(named + ": ", got.stderr)
                for word in words:
                    self.assertIn(word, got.stderr)
                self.assertEqual(got.stdout, "")
                left = [f for f in os.listdir(folder) if f.endswith(".html") or f.endswith(".part")]
                self.assertEqual(left, [], "no page left behind")

    def test_command_lines_that_are_not_understood(self):
        cases = [
            ("nothing", []),
            ("an unknown option", ["--colour", "x.csv"]),
            ("two logs", ["a.csv", "b.csv"]),
            ("an option given twice", ["--out", "a.html", "--out", "b.html", "x.csv"]),
            ("an option without its file", ["x.csv", "--video"]),
        ]
        for legend, args in cases:
            with self.subTest(legend):
                got = run_report(*args)
                self.assertEqual(got.returncode, 2, got.stderr)
                self.assertIn("usage : kantrel-report", got.stderr)


class RecordedDrive(unittest.TestCase):
    """One drive recorded round the synthetic course, reported once."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = support.TempDir()
        nmea, cls.truth, line = support.synthetic_drive(cls.tmp.path, "--rate", "10", "--laps", "2")
        cls.config = cls.tmp.config(dict(line, GPS_USE="1", ECU_USE="1", ECU_LOG="1", **RECORDING))
        receiver = support.FakeReceiver(nmea, SPEEDUP)
        sim = support.EcuSimulator(cls.tmp.path)
        try:
            env = sim.env(support.headless_env())
            env["KANTREL_GPSD"] = receiver.address
            env["KANTREL_CAMERA_0"] = CAMERA
            cls.video = os.path.join(cls.tmp.path, "drive.mkv")
            program = support.Program([support.KANTREL, cls.config, cls.video], env)
            try:
                support.wait_for_first_frame(program, cls.video)
                support.wait_for_lines(program, 2)
                receiver.play()
                receiver.wait(timeout=240)
                time.sleep(1)
                program.signal(signal.SIGINT)
                if program.wait(timeout=30) != 0:
                    raise AssertionError(program.stderr())
            finally:
                program.kill()
            cls.log = os.path.join(cls.tmp.path, "drive.csv")
            with open(cls.log, "w", encoding="ascii") as f:
                f.write(program.stdout())
        finally:
            receiver.stop()
            sim.stop()
        cls.made = run_report("--config", cls.config, cls.log)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_page_and_the_video_copy_are_written(self):
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        self.assertEqual(self.made.stdout.strip(), os.path.join(self.tmp.path, "drive.html"))
        self.assertEqual(self.made.stderr, "")
        copy = support.stream_info(os.path.join(self.tmp.path, "drive.mp4"))
        original = support.stream_info(self.video)
        self.assertEqual([s["codec_name"] for s in copy["streams"]], [s["codec_name"] for s in original["streams"]])
        self.assertEqual(copy["streams"][0]["nb_frames"], str(len(support.frame_brightness(self.video))))

    def test_in_the_browser(self):
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        driver = browser.start()
        self.addCleanup(driver.quit)
        page = os.path.join(self.tmp.path, "drive.html")
        driver.get("file://" + page)
        browser.wait_for(driver, "return document.body.dataset.ready === '1'")
        self.assertEqual(browser.console_errors(driver), [])
        urls = [url for url in browser.requested_urls(driver) if not url.startswith("data:")]
        self.assertTrue(set(urls) <= {"file://" + page, "file://" + os.path.join(self.tmp.path, "drive.mp4")}, urls)

        # The lap table is the log's laps, each time as the log has it.
        logged = support.logged_laps(support.log_rows(open(self.log, encoding="ascii").read()))
        rows = driver.execute_script(
            "return [...document.querySelectorAll('#laps tr[data-lap]')].map(r => [r.dataset.lap, "
            "r.querySelector('td.lap-time').textContent, r.classList.contains('best'), r.dataset.distanceM])")
        self.assertEqual([int(r[0]) for r in rows[:len(logged)]], [number for number, _ in logged])
        for (number, last), (_, shown, _, distance_m) in zip(logged, rows):
            self.assertEqual(shown, lap_text(float(last)), "lap %d" % number)
            self.assertGreater(float(distance_m), 0)
        self.assertEqual([r[1] for r in rows[len(logged):]], ["unfinished"], "the lap the drive ended in")
        best = min(logged, key=lambda lap: float(lap[1]))[0]
        self.assertEqual([int(r[0]) for r in rows if r[2]], [best])

        # A click on a lap row seeks the video to the lap's chapter (the live
        # lap timer's mark of the pass, in the video's own time).
        browser.wait_for(driver, "return document.getElementById('video').readyState >= 2")
        chapters = {c["tags"]["title"].split()[1]: float(c["start_time"])
                    for c in support.stream_info(self.video)["chapters"]}
        for number, _ in logged:
            driver.find_element("css selector", "#laps tr[data-lap='%d']" % number).click()
            at = browser.wait_for(driver, "const v = document.getElementById('video');"
                                          "return v.seeking ? null : [v.currentTime];")[0]
            self.assertAlmostEqual(at, chapters[str(number)], delta=0.1, msg="lap %d" % number)

        # The charts and the map are drawn.
        drawn = driver.execute_script(
            "const lit = c => { const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            " for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true; return false; };"
            "return [lit(document.getElementById('map')),"
            " [...document.querySelectorAll('#traces canvas')].some(lit)];")
        self.assertEqual(drawn, [True, True])


class ServiceReports(unittest.TestCase):
    def test_each_drive_is_reported_when_it_ends_and_the_folder_indexed(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        folder = os.path.join(tmp.path, "drives")
        sim = support.EcuSimulator(tmp.path, "--no-pacing")
        self.addCleanup(sim.stop)
        config = tmp.config({"ECU_USE": "1", "ECU_LOG": "1", "RECORD_USE": "1", "RECORD_FPS": "100"})
        stems = []
        for _ in range(2):
            program = support.Program([support.KANTREL, "--drives=" + folder, config],
                                      sim.env(support.headless_env()))
            self.addCleanup(program.kill)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                logs = [n for n in os.listdir(folder) if n.endswith(".csv") and n[:-4] not in stems] \
                    if os.path.isdir(folder) else []
                if logs and os.path.getsize(os.path.join(folder, logs[0])) > 2000:
                    break
                time.sleep(0.1)
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=60), 0, program.stderr())
            self.assertNotIn("Report:", program.stderr())
            stems.append(logs[0][:-4])
        names = set(os.listdir(folder))
        for stem in stems:
            self.assertIn(stem + ".html", names)
            self.assertNotIn(stem + ".mp4", names, "the car's card keeps one copy of the video")
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as f:
            index = f.read()
        for stem in stems:
            self.assertIn('"report":"%s.html"' % stem, index)
        # A report carries its summary for the index.
        with open(os.path.join(folder, stems[0] + ".html"), encoding="utf-8") as f:
            head = f.read(65536)
        start = head.index('id="drive-summary">') + len('id="drive-summary">')
        summary = json.loads(head[start:head.index("</script>", start)])
        self.assertEqual(summary["name"], stems[0])
        self.assertGreater(summary["duration_s"], 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
