#!/usr/bin/env python3
"""Measures the drive report page on a two-hour drive: a 36,000-row log
(5 rows a second, 9 value columns and positions), laps round the test
stadium, assembled as the generator does, opened from file:// in headless
chromium.

Prints, for each kind of drive (laps with positions; the same without GPS,
so traces of the whole drive against time), over --rounds loads:
- the page's and its data's sizes;
- from the navigation's start: the page read, its scripts done (the page
  sets body.dataset.ready at the end of its script, just before
  DOMContentLoaded) and the load event;
- the time the test saw body.dataset.ready from its get();
- a change of the chosen lap and a switch to the whole drive, in the page.

usage: page_ready.py [--rows 36000] [--rounds 3]"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "report"))
import browser  # noqa: E402  (may start the script again under the system Python)
import page_fixture as pf  # noqa: E402

NAVIGATION = """
var n = performance.getEntriesByType('navigation')[0];
return {read: n.responseEnd, scripts: n.domContentLoadedEventStart, load: n.loadEventEnd};
"""
CHANGE = """
var select = document.getElementById('lap-choice'), t0 = performance.now();
select.value = arguments[0];
select.dispatchEvent(new Event('change'));
return performance.now() - t0;
"""


def two_hour_drive(rows):
    rate = 5.0
    seconds = rows / rate
    base = [(20.3, 21.1, 21.6), (20.1, 21.2, 21.4), (20.6, 20.9, 21.8), (20.4, 21.0, 21.5)]
    sectors = []
    while sum(map(sum, sectors)) + 63.6 < seconds - 35:
        sectors.append(base[len(sectors) % len(base)])
    drive = pf.stadium_drive(sectors, rate_hz=rate, out_s=20, in_s=max(1.0, seconds - 20 - sum(map(sum, sectors)) - 0.2))
    return drive


def measure(driver, page, can_change):
    t0 = time.monotonic()
    driver.get("file://" + page)
    browser.wait_for(driver, "return document.body.dataset.ready === '1'", 60)
    seen = time.monotonic() - t0
    nav = driver.execute_script(NAVIGATION)
    out = {"read": nav["read"], "scripts": nav["scripts"], "load": nav["load"], "seen": seen * 1000}
    if can_change:
        out["lap change"] = driver.execute_script(CHANGE, "3")
        out["whole drive"] = driver.execute_script(CHANGE, "0")
    errors = browser.console_errors(driver)
    if errors:
        raise SystemExit("console errors: %r" % errors)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rows", type=int, default=36000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="kantrel-page-bench-")
    driver = browser.start(1280, 900)
    try:
        t = time.monotonic()
        drive = two_hour_drive(args.rows)
        print("drive: %d rows, %d columns, %d laps (made in %.1f s)" % (
            len(drive["t_s"]), len(drive["columns"]), len(drive["laps"]), time.monotonic() - t))
        for kind, data, can_change in (("laps with positions", drive, True),
                                       ("no GPS (whole drive against time)", pf.without_gps(drive), False)):
            page = pf.write_report(folder, data, "bench.html")
            size = os.path.getsize(page)
            data_size = len(pf.json_text(data).encode("utf-8"))
            runs = [measure(driver, page, can_change) for _ in range(args.rounds)]
            print("\n%s: page %.2f MB (data %.2f MB)" % (kind, size / 1e6, data_size / 1e6))
            for key in runs[0]:
                values = [r[key] for r in runs]
                print("  %-12s median %7.0f ms  (min %.0f, max %.0f)" % (
                    key, statistics.median(values), min(values), max(values)))
    finally:
        driver.quit()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
