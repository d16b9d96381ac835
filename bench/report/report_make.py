#!/usr/bin/env python3
"""Measures kantrel-report on a long drive: a log written as the program
writes it (a line every 0.2 s, the ECU's columns and the GPS columns) round
a stadium course for --hours (two hours: 36,000 lines), laps counted at the
start/finish line as the live timer would. Prints the time to make the page
(each round), its size, and, with --browser, the time until the page in
headless chromium says it is ready.

usage: report_make.py [--build DIR] [--hours 2] [--rounds 3] [--browser] [--keep FOLDER]"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "report"))

LAT0, LON0 = 48.262, 11.431
STRAIGHT_M, RADIUS_M = 400.0, 60.0
PERIMETER_M = 2 * STRAIGHT_M + 2 * math.pi * RADIUS_M
M_PER_DEG = 111320.0
LINE_INTERVAL_S = 0.2
HEADER = ["Date", "Engine Speed(rpm)", "Throttle (%)", "Vehicle Speed(km/h)", "Gear Position",
          "Boost(kg/cm2)", "Coolant Temprature(C)", "IntakeAir Temprature(C)", "Mass Air Flow(g/s)",
          "A/F Sensor(AFR)", "Fuel(km/L)", "Battery(V)", "Latitude", "Longitude", "GPS Speed(km/h)", "Lap",
          "Last Lap(s)"]


def place(s):
    """Metres east and north at s metres along the course (0: the line,
    the middle of the south straight, driven east)."""
    s %= PERIMETER_M
    half, bend = STRAIGHT_M / 2, math.pi * RADIUS_M
    if s < half:
        return s, -RADIUS_M
    s -= half
    if s < bend:
        a = -math.pi / 2 + s / RADIUS_M
        return half + RADIUS_M * math.cos(a), RADIUS_M * math.sin(a)
    s -= bend
    if s < STRAIGHT_M:
        return half - s, RADIUS_M
    s -= STRAIGHT_M
    if s < bend:
        a = math.pi / 2 + s / RADIUS_M
        return -half + RADIUS_M * math.cos(a), RADIUS_M * math.sin(a)
    return -half + (s - bend), -RADIUS_M


def latlon(east, north):
    return LAT0 + north / M_PER_DEG, LON0 + east / (M_PER_DEG * math.cos(math.radians(LAT0)))


def write_log(path, hours):
    """The log, and the configuration's line keys."""
    lines = int(hours * 3600 / LINE_INTERVAL_S)
    s = -50.0  # starts before the line
    lap, lap_start_s, last = 0, None, ""
    t0 = time.mktime((2026, 12, 17, 10, 0, 0, 0, 0, -1))
    with open(path, "w", encoding="ascii") as f:
        f.write("".join('"%s",' % title for title in HEADER) + "\n")
        for n in range(lines):
            t = n * LINE_INTERVAL_S
            x, y = place(s)
            in_bend = abs(x) > STRAIGHT_M / 2
            speed_mps = (22.0 if in_bend else 45.0) * (1 + 0.03 * math.sin(t / 97.0))
            step = speed_mps * LINE_INTERVAL_S
            # A pass of the line between this line and the next.
            before, after = s % PERIMETER_M, (s + step) % PERIMETER_M
            lat, lon = latlon(x, y)
            stamp = time.localtime(t0 + t)
            date = time.strftime("%Y/%m/%d %H:%M:%S", stamp) + ".%03d" % round((t % 1) * 1000)
            rpm = 3000 + 40 * speed_mps
            values = [rpm, 60 + 40 * (not in_bend), speed_mps * 3.6, 4, 0.4, 88, 30, 80, 12.8, 9.5, 13.9]
            f.write('"%s",' % date + "".join('"%.6f",' % v for v in values) +
                    '"%.6f","%.6f","%.6f","%d","%s",\n' % (lat, lon, speed_mps * 3.6, lap, last))
            if after < before and s + step > 0:
                pass_t = t + (PERIMETER_M - before) / speed_mps
                if lap > 0:
                    last = "%.3f" % (pass_t - lap_start_s)
                lap, lap_start_s = lap + 1, pass_t
            s += step
    a, b = latlon(0, -RADIUS_M - 12), latlon(0, -RADIUS_M + 12)
    return lines, {"GPS_USE": "1", "GPS_LINE_A_LAT": "%.7f" % a[0], "GPS_LINE_A_LON": "%.7f" % a[1],
                   "GPS_LINE_B_LAT": "%.7f" % b[0], "GPS_LINE_B_LON": "%.7f" % b[1]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--hours", type=float, default=2.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--browser", action="store_true")
    parser.add_argument("--keep", help="leave the drive and its page in this folder")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="kantrel-report-bench-")
    os.makedirs(folder, exist_ok=True)
    log = os.path.join(folder, "drive.csv")
    lines, keys = write_log(log, args.hours)
    config = os.path.join(folder, "line.cfg")
    with open(config, "w", encoding="ascii") as f:
        f.write("".join("%s=%s\n" % item for item in keys.items()))
    report = os.path.join(args.build, "kantrel-report")
    seconds = []
    for _ in range(args.rounds):
        started = time.monotonic()
        made = subprocess.run([report, "--config", config, log], capture_output=True, text=True)
        seconds.append(time.monotonic() - started)
        if made.returncode != 0:
            sys.exit(made.stderr)
    page = os.path.join(folder, "drive.html")
    print("%d lines (%.1f MB log): the page made in %s s; %.2f MB" % (
        lines, os.path.getsize(log) / 1e6, ", ".join("%.2f" % s for s in seconds), os.path.getsize(page) / 1e6))
    if args.browser:
        import browser
        driver = browser.start()
        try:
            ready = []
            for _ in range(args.rounds):
                started = time.monotonic()
                driver.get("file://" + page)
                browser.wait_for(driver, "return document.body.dataset.ready === '1'", timeout=60)
                ready.append(time.monotonic() - started)
            print("ready in the browser after %s s" % ", ".join("%.2f" % s for s in ready))
        finally:
            driver.quit()
    if not args.keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
