"""The drive report page and the drives index in a real browser (headless
Debian chromium), opened from file:// as a driver opens them, with real
video files beside them.

Run: python3 tests/report/test_page.py (Debian's python3-selenium; under a
Python without it the script starts itself again under /usr/bin/python3).
"""
import math
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import browser  # noqa: E402  (may start the script again under the system Python)
import page_fixture as pf  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

# Five laps: lap 2 the best, lap 4 loses its positions (no time), lap 5 has
# a second sector faster than the best lap's but not the drive's best.
SECTORS = [(22.1, 21.5, 21.0), (20.1, 21.2, 21.365), (20.3, 20.9, 21.6), (21.0, 21.4, 21.9), (20.5, 21.0, 21.5)]
OFFSET = 1.234
HOSTILE = '</script><img src=x onerror="window.pwned=1">'


def clock3(s):
    ms = int(round(s * 1000))
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def fixed3(s):
    ms = int(round(s * 1000))
    return "%d.%03d" % (ms // 1000, ms % 1000)


def lap_rows(drive, lap):
    """The lap's rows as (distance, time) pairs, by distance."""
    return sorted((d, t) for d, t, l in zip(drive["lap_distance_m"], drive["t_s"], drive["lap_of_row"])
                  if l == lap and d is not None)


def time_at(rows, x):
    """A lap's time (from the drive's start) at distance x, interpolated."""
    for (d0, t0), (d1, t1) in zip(rows, rows[1:]):
        if d0 <= x <= d1:
            return t0 if d1 == d0 else t0 + (t1 - t0) * (x - d0) / (d1 - d0)
    return None


def grid_near(drive, laps, shown_m):
    """The charts' x values (every row of the laps drawn) that the legend's
    whole metres can stand for."""
    return [d for lap in laps for d, _ in lap_rows(drive, lap) if abs(d - shown_m) <= 0.5 + 1e-9]


# Pixels drawn on a canvas (alpha above zero) and their bounding box.
CANVAS_INK = """
var c = arguments[0], d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
var n = 0, solid = 0, x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
for (var y = 0; y < c.height; y++) for (var x = 0; x < c.width; x++) {
  var a = d[(y * c.width + x) * 4 + 3];
  if (a > 0) { n++; if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y; }
  if (a > 200) solid++;
}
return {n: n, solid: solid, box: [x0, y0, x1, y1], width: c.width, height: c.height};
"""


class Page(unittest.TestCase):
    """One browser for the class; each test opens the page afresh."""
    width, height, mobile = 1280, 900, False

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kantrel-page-")
        cls.driver = browser.start(cls.width, cls.height, mobile=cls.mobile)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def open(self, path):
        d = self.driver
        d.get("file://" + path)
        try:
            browser.wait_for(d, "return document.body.dataset.ready === '1'", 15)
        except browser.TimeoutException:
            self.fail("the page did not get ready; console: %r" % browser.console_errors(d))
        return d

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def assert_clean(self, allowed_files):
        """No console error, and nothing asked for but the given local files
        (data: URLs are the browser's own media-control pictures)."""
        self.assertEqual(browser.console_errors(self.driver), [])
        urls = set(browser.requested_urls(self.driver))
        asked = {u for u in urls if not u.startswith("data:")}
        self.assertEqual(asked, {"file://" + p for p in allowed_files})

    def ink(self, element):
        return self.js(CANVAS_INK, element)

    def eventually(self, measure, good, timeout=5):
        """Measures until the value is good (the page draws on its next
        frame) or the time is up; returns the last value."""
        end = time.monotonic() + timeout
        while True:
            value = measure()
            if good(value) or time.monotonic() > end:
                return value
            time.sleep(0.05)

    def charts(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#traces .chart")

    def legend(self, chart):
        return chart.find_element(By.CSS_SELECTOR, ".chart-legend").text

    def hover(self, element, fraction):
        """Moves the pointer over the element at a fraction of its width."""
        w = element.size["width"]
        ActionChains(self.driver).move_to_element_with_offset(element, int(w * (fraction - 0.5)), 0).perform()


class LapDrive(Page):
    """Five laps round the stadium with sectors, an outage and a video."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.drive = pf.stadium_drive(SECTORS, outage_lap=4, video={"src": "drive.mp4", "offset_s": OFFSET})
        cls.videos = {}
        for name, audio in (("drive.mp4", "aac"), ("drive.mkv", "libopus")):
            cls.videos[name] = pf.make_video(os.path.join(cls.dir, name), cls.drive["duration_s"] + 5, audio=audio)
        cls.page = pf.write_report(cls.dir, cls.drive)

    def setUp(self):
        self.open(self.page)

    def chosen_lap(self):
        return int(self.driver.find_element(By.CSS_SELECTOR, "#laps tr.chosen").get_attribute("data-lap"))

    def test_loads_offline_without_errors(self):
        browser.wait_for(self.driver, "return document.getElementById('video').readyState >= 1")
        self.assert_clean([self.page, self.videos["drive.mp4"]])

    def test_summary(self):
        text = lambda i: self.driver.find_element(By.ID, i).text
        self.assertIn(self.drive["name"], text("drive-name"))
        self.assertEqual(text("summary-date"), "2026-12-17")
        self.assertEqual(text("summary-start"), "10:00:00")
        self.assertEqual(text("summary-duration"), clock3(self.drive["duration_s"])[:8])
        self.assertEqual(text("summary-distance"), "%.2f km" % (self.drive["distance_m"] / 1000))
        self.assertEqual(text("summary-laps"), "5 (4 timed)")
        self.assertEqual(text("summary-best"), "00:01:02.665 (lap 2)")
        self.assertEqual(text("summary-top"), "%.1f km/h" % self.drive["top_speed_kmh"])
        self.assertIn("%.6f" % self.drive["line"]["a"][0], text("summary-line"))
        # the sum of the best sectors: 20.1 + 20.9 + 21.0
        self.assertEqual(text("theoretical-best"), "00:01:02.000")

    def test_lap_table(self):
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#laps tbody tr")
        self.assertEqual([r.get_attribute("data-lap") for r in rows], ["1", "2", "3", "4", "5"])
        best_sectors = self.drive["best_sectors_s"]
        best_lap_sectors = SECTORS[1]
        for row, lap in zip(rows, self.drive["laps"]):
            with self.subTest(lap=lap["lap"]):
                self.assertEqual(float(row.get_attribute("data-distance-m")), lap["distance_m"])
                time_cell = row.find_element(By.CSS_SELECTOR, "td.lap-time").text
                self.assertEqual(time_cell, "untimed" if lap["untimed"] else clock3(lap["time_s"]))
                self.assertEqual("best" in row.get_attribute("class").split(), lap["lap"] == 2)
                gap = row.find_element(By.CSS_SELECTOR, "td.lap-gap").text
                self.assertEqual(gap, "" if lap["untimed"] or lap["lap"] == 2 else "+" + fixed3(lap["time_s"] - 62.665))
                cells = row.find_elements(By.CSS_SELECTOR, "td[data-sector]")
                self.assertEqual([c.get_attribute("data-sector") for c in cells], ["1", "2", "3"])
                for k, (cell, s) in enumerate(zip(cells, lap["sectors_s"])):
                    self.assertEqual(cell.text, "" if s is None else fixed3(s))
                    classes = cell.get_attribute("class").split()
                    self.assertEqual("sector-best" in classes, s is not None and s == best_sectors[k])
                    self.assertEqual("sector-faster" in classes,
                                     s is not None and s != best_sectors[k] and s < best_lap_sectors[k])
        # the cases the table must tell apart, by name
        cell = lambda lap, k: rows[lap - 1].find_element(By.CSS_SELECTOR, 'td[data-sector="%d"]' % k)
        self.assertEqual(rows[1].find_element(By.CSS_SELECTOR, "td.lap-time").text, "00:01:02.665")
        self.assertEqual(cell(2, 3).text, "21.365")
        self.assertIn("sector-best", cell(1, 3).get_attribute("class"))      # 21.000, the drive's best
        self.assertIn("sector-faster", cell(5, 2).get_attribute("class"))    # 21.000 < 21.200
        self.assertEqual(cell(3, 1).get_attribute("class"), "sector")        # 20.300 > 20.100

    def test_row_click_seeks_video(self):
        video = self.driver.find_element(By.ID, "video")
        browser.wait_for(self.driver, "return document.getElementById('video').readyState >= 2")
        for lap in (3, 1, 4, 5):
            with self.subTest(lap=lap):
                self.driver.find_element(By.CSS_SELECTOR, '#laps tr[data-lap="%d"] td.lap-number' % lap).click()
                start = self.drive["laps"][lap - 1]["start_s"]
                now = self.js("return arguments[0].currentTime", video)
                self.assertAlmostEqual(now, start + OFFSET, delta=0.1)
                self.assertEqual(self.chosen_lap(), lap)
                self.assertIn("Lap %d" % lap, self.legend(self.charts()[0]))

    def test_charts_and_map_drawn(self):
        charts = self.charts()
        titles = [c.find_element(By.CSS_SELECTOR, "h3").text for c in charts]
        self.assertEqual(titles[:5], ["GPS Speed(km/h) \u00b7 Vehicle Speed(km/h)", "Engine Speed(rpm)", "Throttle (%)",
                                      "Gear Position", "Boost(kg/cm2)"])
        self.assertTrue(titles[5].startswith("Time difference"))
        self.assertEqual(self.driver.find_element(By.ID, "traces").get_attribute("data-axis"), "distance")
        for chart in charts:
            with self.subTest(chart=chart.find_element(By.CSS_SELECTOR, "h3").text):
                canvas = chart.find_element(By.CSS_SELECTOR, ".plot canvas")
                self.assertGreater(self.ink(canvas)["n"], 500)
        self.assertGreater(self.ink(self.driver.find_element(By.ID, "map"))["n"], 2000)

    def test_map_true_to_the_ground(self):
        """The drawn course is as wide for its height as on the ground (the
        east-west axis scaled by cos(latitude)); lines drawn across it count."""
        points = [(x, y) for x, y in (pf.course_point(s) for s in range(0, int(pf.PERIMETER)))]
        m_per_lon = pf.M_PER_DEG * math.cos(math.radians(pf.LAT0))
        for line in [self.drive["line"]] + self.drive["sector_lines"]:
            for la, lo in (line["a"], line["b"]):
                points.append(((lo - pf.LON0) * m_per_lon, (la - pf.LAT0) * pf.M_PER_DEG))
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        ground = (max(xs) - min(xs)) / (max(ys) - min(ys))
        box = self.ink(self.driver.find_element(By.ID, "map"))["box"]
        drawn = (box[2] - box[0]) / (box[3] - box[1])
        self.assertAlmostEqual(drawn / ground, 1.0, delta=0.06)

    def test_chart_cursor_seeks_video_and_moves_map_cursor(self):
        browser.wait_for(self.driver, "return document.getElementById('video').readyState >= 1")
        lap = self.chosen_lap()
        rows = lap_rows(self.drive, lap)
        speed = self.charts()[0]
        plot = speed.find_element(By.CSS_SELECTOR, ".plot")
        for fraction in (0.3, 0.7):
            with self.subTest(fraction=fraction):
                self.hover(plot, fraction)
                shown = int(re.match(r"(\d+) m", self.legend(speed)).group(1))
                expected = [time_at(rows, x) + OFFSET for x in grid_near(self.drive, [lap, 2], shown)]
                expected = [t for t in expected if t is not None]
                now = self.js("return document.getElementById('video').currentTime")
                self.assertTrue(expected)
                self.assertLess(min(abs(now - t) for t in expected), 0.05, (now, expected))
                self.assertGreater(self.ink(self.driver.find_element(By.ID, "map-cursor"))["n"], 50)
                # the other charts' cursors are at the same place
                for other in self.charts()[1:]:
                    self.assertTrue(self.legend(other).startswith("%d m" % shown), self.legend(other))

    def test_time_difference_interpolated(self):
        chosen, ref = self.chosen_lap(), 2
        a, b = lap_rows(self.drive, chosen), lap_rows(self.drive, ref)
        start = {l["lap"]: l["start_s"] for l in self.drive["laps"]}
        diff_chart = self.charts()[-1]
        plot = diff_chart.find_element(By.CSS_SELECTOR, ".plot")
        for fraction in (0.2, 0.5, 0.8, 0.97):
            with self.subTest(fraction=fraction):
                self.hover(plot, fraction)
                legend = self.legend(diff_chart)
                m = re.match(r"(\d+) m.*?([+-]\d+\.\d{3}) s", legend)
                self.assertTrue(m, legend)
                shown, value = int(m.group(1)), float(m.group(2))
                expected = [(time_at(a, x) - start[chosen]) - (time_at(b, x) - start[ref])
                            for x in grid_near(self.drive, [chosen, ref], shown)]
                self.assertLess(min(abs(value - e) for e in expected), 0.0015, (legend, expected))
        # by the line at the lap's end: the difference of the lap times
        self.hover(plot, 0.999)
        value = float(re.search(r"([+-]\d+\.\d{3}) s", self.legend(diff_chart)).group(1))
        self.assertAlmostEqual(value, sum(SECTORS[chosen - 1]) - sum(SECTORS[ref - 1]), delta=0.05)

    def test_playing_video_moves_cursor(self):
        d = self.driver
        browser.wait_for(d, "return document.getElementById('video').readyState >= 2")
        lap = self.chosen_lap()
        start = self.drive["laps"][lap - 1]["start_s"] + OFFSET
        speed = self.charts()[0]
        shown = lambda: int(re.match(r"(\d+) m", self.legend(speed) + " 0 m").group(1))
        video_past = "return document.getElementById('video').currentTime > %r"
        self.js("var v = document.getElementById('video'); v.muted = true; v.currentTime = arguments[0];", start + 20)
        browser.wait_for(d, "return !document.getElementById('video').seeking")
        self.js("document.getElementById('video').play()")
        browser.wait_for(d, video_past % (start + 21), 20)
        first = shown()
        browser.wait_for(d, video_past % (start + 22), 20)
        self.assertGreater(shown(), first)
        self.assertGreater(self.ink(d.find_element(By.ID, "map-cursor"))["n"], 50)
        # paused: the cursor at the row the video stopped in
        now = self.js("var v = document.getElementById('video'); v.pause(); return v.currentTime") - OFFSET
        i = max(k for k, t in enumerate(self.drive["t_s"]) if t <= now)
        expected = math.floor(self.drive["lap_distance_m"][i] + 0.5)   # as the legend rounds
        self.assertEqual(self.eventually(shown, lambda x: x == expected), expected)

    def test_zoom_linked(self):
        d = self.driver
        charts = self.charts()
        axis = lambda c: [e.text for e in c.find_elements(By.CSS_SELECTOR, ".dygraph-axis-label-x")]
        before = [axis(c) for c in charts]
        map_before = self.ink(d.find_element(By.ID, "map"))["solid"]
        plot = charts[1].find_element(By.CSS_SELECTOR, ".plot")
        w = plot.size["width"]
        ActionChains(d).move_to_element_with_offset(plot, int(-w * 0.2), 0).click_and_hold() \
            .move_by_offset(int(w * 0.3), 0).release().perform()
        after = [axis(c) for c in self.charts()]
        self.assertNotEqual(after[0], before[0])
        for labels in after[1:]:
            self.assertEqual(labels, after[0])
        # the map shows the zoomed stretch over a faded whole
        map_after = self.eventually(lambda: self.ink(d.find_element(By.ID, "map"))["solid"],
                                    lambda n: n < map_before * 0.8)
        self.assertLess(map_after, map_before * 0.8)
        d.find_element(By.ID, "unzoom").click()
        self.assertEqual([axis(c) for c in self.charts()], before)

    def test_reference_and_channels_on_request(self):
        d = self.driver
        d.find_element(By.CSS_SELECTOR, '#laps tr[data-lap="5"] .ref-button').click()
        self.assertIn("reference", d.find_element(By.CSS_SELECTOR, '#laps tr[data-lap="5"]').get_attribute("class"))
        self.assertIn("Lap 5 ref", self.legend(self.charts()[0]))
        self.assertIn("minus lap 5", self.charts()[-1].find_element(By.CSS_SELECTOR, "h3").text)
        count = len(self.charts())
        d.find_element(By.CSS_SELECTOR, "#channels summary").click()
        box = d.find_element(By.XPATH, "//label[contains(., 'Coolant Temp(C)')]/input")
        box.click()
        titles = [c.find_element(By.CSS_SELECTOR, "h3").text for c in self.charts()]
        self.assertEqual(len(titles), count + 1)
        self.assertIn("Coolant Temp(C)", titles)
        # the whole drive against time
        from selenium.webdriver.support.ui import Select
        Select(d.find_element(By.ID, "lap-choice")).select_by_value("0")
        self.assertEqual(d.find_element(By.ID, "traces").get_attribute("data-axis"), "time")
        self.assertEqual(browser.console_errors(d), [])

    def test_other_containers_play(self):
        """The recorder's own file (H.264 and Opus in Matroska) plays too."""
        d = self.driver
        self.js("document.getElementById('video').src = 'drive.mkv'")
        browser.wait_for(d, "return document.getElementById('video').readyState >= 2", 30)
        d.find_element(By.CSS_SELECTOR, '#laps tr[data-lap="3"] td.lap-number').click()
        self.assertAlmostEqual(self.js("return document.getElementById('video').currentTime"),
                               self.drive["laps"][2]["start_s"] + OFFSET, delta=0.1)
        self.assertEqual(browser.console_errors(d), [])


class LessData(Page):
    """Drives with less in them: no GPS, or shorter than a lap."""

    def test_without_gps(self):
        drive = pf.without_gps(pf.stadium_drive(SECTORS[:2]))
        page = pf.write_report(self.dir, drive, "nogps.html")
        d = self.open(page)
        self.assertEqual(d.find_elements(By.ID, "map"), [])
        self.assertEqual(d.find_elements(By.ID, "video"), [])
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#laps tbody tr"), [])
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#laps th.sector"), [])
        self.assertTrue(d.find_element(By.ID, "no-laps").is_displayed())
        self.assertEqual(d.find_element(By.ID, "traces").get_attribute("data-axis"), "time")
        self.assertEqual(d.find_element(By.ID, "summary-line").text, "none")
        self.assertEqual(d.find_element(By.ID, "theoretical-best").text, "\u2014")
        charts = self.charts()
        self.assertEqual(len(charts), 5)   # ECU speed, rpm, throttle, gear, boost: no difference
        plot = charts[0].find_element(By.CSS_SELECTOR, ".plot")
        self.assertGreater(self.ink(plot.find_element(By.TAG_NAME, "canvas"))["n"], 500)
        self.hover(plot, 0.5)
        self.assertRegex(self.legend(charts[0]), r"^\d+:\d\d\.\d")    # min:s along the drive
        self.assert_clean([page])

    def test_shorter_than_a_lap(self):
        drive = pf.stadium_drive([], out_s=30, in_s=10)
        drive["sector_count"] = 0
        drive["best_sectors_s"] = []
        drive["sector_lines"] = []
        page = pf.write_report(self.dir, drive, "short.html")
        d = self.open(page)
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#laps tbody tr"), [])
        self.assertEqual(d.find_element(By.ID, "traces").get_attribute("data-axis"), "time")
        self.assertGreater(self.ink(d.find_element(By.ID, "map"))["n"], 500)
        self.assertEqual(len(self.charts()), 5)   # both speeds in one, rpm, throttle, gear, boost: no difference
        self.assert_clean([page])


class HostileValues(Page):
    """A log's values are shown as text and never run."""

    def test_values_shown_as_text(self):
        drive = pf.stadium_drive(SECTORS[:2], name=HOSTILE)
        drive["columns"][0]["name"] = HOSTILE
        drive["columns"][5]["name"] = "Coolant " + HOSTILE
        drive["start"] = HOSTILE
        drive["line"]["source"] = HOSTILE
        drive["video"] = {"src": "https://example.invalid/x.mp4", "offset_s": 0}
        page = pf.write_report(self.dir, drive, "hostile.html")
        d = self.open(page)
        self.assertEqual(d.find_element(By.ID, "drive-name").text, HOSTILE)
        self.assertEqual(d.title, "Drive " + HOSTILE)
        self.assertEqual(d.find_element(By.ID, "summary-date").text, HOSTILE)
        titles = [c.find_element(By.CSS_SELECTOR, "h3").text for c in self.charts()]
        self.assertIn(HOSTILE, titles)
        d.find_element(By.CSS_SELECTOR, "#channels summary").click()
        self.assertIn("Coolant " + HOSTILE, d.find_element(By.ID, "channel-list").text)
        self.assertEqual(d.find_elements(By.TAG_NAME, "img"), [])
        self.assertIsNone(self.js("return window.pwned === undefined ? null : window.pwned"))
        # a video elsewhere than on this machine is not fetched
        self.assertEqual(d.find_elements(By.ID, "video"), [])
        self.assert_clean([page])


class Formatting(Page):
    """Lap times and sectors written as the overlay writes them."""
    CASES = [  # lap time, its text, a sector, its text
        (62.665, "00:01:02.665", 20.1, "20.100"),
        (59.9996, "00:01:00.000", 9.5, "9.500"),
        (3725.004, "01:02:05.004", 0.042, "0.042"),
        (45.0, "00:00:45.000", 120.25, "120.250"),
    ]

    def test_lap_and_sector_text(self):
        drive = pf.stadium_drive(SECTORS[:1])
        drive["laps"] = [dict(drive["laps"][0], lap=k + 1, time_s=t, sectors_s=[s, None, None])
                         for k, (t, _, s, _) in enumerate(self.CASES)]
        drive["best_lap"] = 4
        drive["best_sectors_s"] = [0.042, None, None]
        page = pf.write_report(self.dir, drive, "format.html")
        d = self.open(page)
        rows = d.find_elements(By.CSS_SELECTOR, "#laps tbody tr")
        for row, (t, text, s, s_text) in zip(rows, self.CASES):
            with self.subTest(lap_time=t):
                self.assertEqual(row.find_element(By.CSS_SELECTOR, "td.lap-time").text, text)
                self.assertEqual(row.find_element(By.CSS_SELECTOR, 'td[data-sector="1"]').text, s_text)
                gap = row.find_element(By.CSS_SELECTOR, "td.lap-gap").text
                self.assertEqual(gap, "" if t == 45.0 else "+" + fixed3(t - 45.0))
        self.assertEqual(len(rows), len(self.CASES))


class Phone(Page):
    """A phone's narrow screen: nothing wider than the screen but the lap
    table, which scrolls in its own box."""
    width, height, mobile = 390, 844, True

    def test_fits_the_screen(self):
        drive = pf.stadium_drive(SECTORS)
        page = pf.write_report(self.dir, drive, "phone.html")
        d = self.open(page)
        self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), self.js("return window.innerWidth"))
        for css in ("#map-stack", "#traces .plot", "#summary"):
            with self.subTest(element=css):
                self.assertLessEqual(d.find_element(By.CSS_SELECTOR, css).size["width"], 390)
        self.assertGreater(self.ink(d.find_element(By.ID, "map"))["n"], 500)
        self.assert_clean([page])

    def touch(self, kind, x, y):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [] if kind == "touchEnd" else [{"x": x, "y": y}]})

    def test_touch_on_charts(self):
        """A finger on a chart puts the cursor there; a vertical swipe over
        the charts scrolls the page."""
        d = self.open(pf.write_report(self.dir, pf.stadium_drive(SECTORS), "touch.html"))
        chart = self.charts()[1]
        plot = chart.find_element(By.CSS_SELECTOR, ".plot")
        self.js("arguments[0].scrollIntoView({block: 'center'})", plot)
        box = self.js("var r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height]", plot)
        x, y = box[0] + box[2] * 0.6, box[1] + box[3] * 0.5
        self.touch("touchStart", x, y)
        self.touch("touchEnd", x, y)
        self.assertRegex(self.legend(chart), r"^\d+ m")
        self.assertRegex(self.legend(self.charts()[0]), r"^\d+ m")      # linked
        self.assertGreater(self.ink(d.find_element(By.ID, "map-cursor"))["n"], 50)
        before = self.js("return window.scrollY")
        self.touch("touchStart", x, y + 40)
        for step in range(1, 11):
            self.touch("touchMove", x, y + 40 - step * 15)
        self.touch("touchEnd", x, y - 110)
        self.assertGreater(self.eventually(lambda: self.js("return window.scrollY"), lambda v: v > before + 50),
                           before + 50)


class Index(Page):
    """The drives folder's index: drives grouped by track, linked to reports."""

    def test_grouped_by_track(self):
        drive = lambda name, start, track, best, report=True, kept=False: {
            "name": name, "report": name + ".html" if report else None, "start": start, "duration_s": 1834.2,
            "distance_m": 40211.0, "laps": 5, "best_lap_s": best, "theoretical_best_s": best and best - 0.4,
            "track": track, "kept": kept}
        data = {
            "folder": "/var/lib/kantrel/drives",
            "drives": [drive("2026-12-17_10-00-00_000001", "2026/12/17 10:00:00.123", 1, 62.1),
                       drive("2026-12-18_09-30-00_000002", "2026/12/18 09:30:00.000", 1, 61.2, kept=True),
                       drive("2026-12-19_08-00-00_000003", "2026/12/19 08:00:00.000", 2, 95.004),
                       drive(HOSTILE, "2026/12/20 08:00:00.000", None, None, report=False)],
            "tracks": [{"track": 1, "line": {"a": [59.9, 10.7], "b": [59.9002, 10.7]}, "best_lap_s": 61.2,
                        "best_drive": "2026-12-18_09-30-00_000002"},
                       {"track": 2, "line": {"a": [35.0, 139.0], "b": [35.0002, 139.0]}, "best_lap_s": 95.004,
                        "best_drive": "2026-12-19_08-00-00_000003"}]}
        page = pf.write_index(self.dir, data)
        d = self.open(page)
        names = lambda scope: [r.get_attribute("data-drive") for r in scope.find_elements(By.CSS_SELECTOR, "tbody tr")]
        track1 = d.find_element(By.CSS_SELECTOR, 'section[data-track="1"]')
        self.assertEqual(names(track1), ["2026-12-18_09-30-00_000002", "2026-12-17_10-00-00_000001"])
        self.assertIn("00:01:01.200", track1.find_element(By.CSS_SELECTOR, ".track-best").text)
        best_link = track1.find_element(By.CSS_SELECTOR, ".track-best a")
        self.assertEqual(best_link.get_attribute("href"), "file://" + os.path.join(self.dir, "2026-12-18_09-30-00_000002.html"))
        best_row = track1.find_element(By.CSS_SELECTOR, "tr.best")
        self.assertEqual(best_row.get_attribute("data-drive"), "2026-12-18_09-30-00_000002")
        self.assertEqual(best_row.find_element(By.CSS_SELECTOR, "td.kept").text, "kept")
        self.assertEqual(best_row.find_element(By.CSS_SELECTOR, "td.best-lap").text, "00:01:01.200")
        self.assertEqual(best_row.find_element(By.CSS_SELECTOR, "td.theoretical-best").text, "00:01:00.800")
        self.assertEqual(best_row.find_element(By.CSS_SELECTOR, "td.duration").text, "00:30:34")
        track2 = d.find_element(By.CSS_SELECTOR, 'section[data-track="2"]')
        self.assertEqual(names(track2), ["2026-12-19_08-00-00_000003"])
        self.assertIn("00:01:35.004", track2.text)
        other = d.find_element(By.ID, "other")
        self.assertEqual(names(other), [HOSTILE])
        self.assertEqual(other.find_elements(By.TAG_NAME, "a"), [])      # no report: no link
        self.assertIn(HOSTILE, other.text)
        self.assertEqual(d.find_elements(By.TAG_NAME, "img"), [])
        self.assertEqual(d.find_element(By.ID, "folder").text, "/var/lib/kantrel/drives")
        self.assert_clean([page])

    def test_links_stay_on_this_machine(self):
        """A report's address is linked only when it names a file here."""
        cases = [("sub/drive.html", True), ("file:///var/lib/kantrel/drives/a.html", True),
                 ("https://example.invalid/a.html", False), ("//example.invalid/a.html", False),
                 ("file://example.invalid/a.html", False), ("javascript:window.pwned=1", False)]
        data = {"folder": "f", "tracks": [], "drives": [
            {"name": "drive%d" % i, "report": url, "start": "2026/12/17 10:00:0%d.000" % i, "duration_s": 1,
             "distance_m": None, "laps": 0, "best_lap_s": None, "theoretical_best_s": None, "track": None,
             "kept": False} for i, (url, _) in enumerate(cases)]}
        d = self.open(pf.write_index(self.dir, data))
        for i, (url, linked) in enumerate(cases):
            with self.subTest(url=url):
                row = d.find_element(By.CSS_SELECTOR, 'tr[data-drive="drive%d"]' % i)
                links = row.find_elements(By.TAG_NAME, "a")
                self.assertEqual(len(links), 1 if linked else 0)
                if linked:
                    self.assertEqual(links[0].get_attribute("href"), url if ":" in url else "file://" + os.path.join(self.dir, url))


if __name__ == "__main__":
    unittest.main(verbosity=2)
