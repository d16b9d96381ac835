"""The test side of kantrel-report's page: fills the page templates as the
generator does, and makes synthetic drives (laps round a stadium-shaped
course with known times) and their videos.

The generator's contract: each placeholder stands alone on its own line and
is replaced by the text of its file; the drive's data goes in as JSON with
<, >, &, U+2028 and U+2029 escaped, so that no value can end the script
element that holds it.
"""
import json
import math
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("KANTREL_SOURCE_DIR", os.path.join(HERE, "..", ".."))
PAGE_DIR = os.path.join(SOURCE_DIR, "src", "report", "page")
DYGRAPHS = "/usr/share/javascript/dygraphs"
DYGRAPH_CSS = os.path.join(DYGRAPHS, "dygraph.min.css")
DYGRAPH_JS = os.path.join(DYGRAPHS, "dygraph.min.js")
SYNCHRONIZER_JS = os.path.join(DYGRAPHS, "extras", "synchronizer.js")


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def json_text(data):
    """The data as the generator writes it into the page."""
    text = json.dumps(data, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    for raw, escaped in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                         ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(raw, escaped)
    return text


def fill(template, parts):
    """Replaces each placeholder line of the template by its text; every
    placeholder must be there exactly once."""
    lines = template.split("\n")
    seen = {name: 0 for name in parts}
    out = []
    for line in lines:
        name = line.strip()
        if name in parts:
            seen[name] += 1
            out.append(parts[name])
        else:
            out.append(line)
    wrong = {name: count for name, count in seen.items() if count != 1}
    if wrong:
        raise ValueError("placeholders not found once each: %r" % wrong)
    return "\n".join(out)


def page_code(name):
    """A page's code as the generator puts it in: the code both pages use,
    then the page's own."""
    return _read(os.path.join(PAGE_DIR, "page_common.js")) + "\n" + _read(os.path.join(PAGE_DIR, name))


def report_html(data):
    return fill(_read(os.path.join(PAGE_DIR, "report.html")), {
        "/*@DYGRAPH_CSS@*/": _read(DYGRAPH_CSS),
        "/*@PAGE_CSS@*/": _read(os.path.join(PAGE_DIR, "report.css")),
        "/*@DYGRAPH_JS@*/": _read(DYGRAPH_JS),
        "/*@SYNCHRONIZER_JS@*/": _read(SYNCHRONIZER_JS),
        "/*@PAGE_JS@*/": page_code("report.js"),
        "/*@DATA@*/": json_text(data),
    })


def index_html(data):
    return fill(_read(os.path.join(PAGE_DIR, "index.html")), {
        "/*@PAGE_CSS@*/": _read(os.path.join(PAGE_DIR, "report.css")),
        "/*@PAGE_JS@*/": page_code("index.js"),
        "/*@DATA@*/": json_text(data),
    })


def write_report(folder, data, filename="drive.html"):
    """Writes the drive's page into the folder; returns its path."""
    path = os.path.join(folder, filename)
    with open(path, "w", encoding="utf-8") as f:
        f.write(report_html(data))
    return path


def write_index(folder, data):
    path = os.path.join(folder, "index.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(index_html(data))
    return path


# ---- a synthetic drive --------------------------------------------------

LAT0, LON0 = 59.9, 10.7          # far north: the map's east-west scaling shows
STRAIGHT, RADIUS = 300.0, 60.0   # a stadium: two straights, two half circles
PERIMETER = 2 * STRAIGHT + 2 * math.pi * RADIUS
M_PER_DEG = 111320.0
COLUMNS = [("Engine Speed(rpm)", "rpm"), ("Throttle (%)", "throttle"), ("Vehicle Speed(km/h)", "vehicle"),
           ("Gear Position", "gear"), ("Boost(kg/cm2)", "boost"), ("Coolant Temp(C)", "coolant"),
           ("A/F Ratio", "afr"), ("Battery(V)", "battery"), ("GPS Speed(km/h)", "gps_speed")]


def course_point(s):
    """Metres east and north of the course's centre at s metres along it.
    s = 0 is the middle of the south straight (the start/finish line),
    driven eastwards, anticlockwise."""
    s %= PERIMETER
    half = STRAIGHT / 2
    bend = math.pi * RADIUS
    if s < half:
        return s, -RADIUS
    s -= half
    if s < bend:
        a = -math.pi / 2 + s / RADIUS
        return half + RADIUS * math.cos(a), RADIUS * math.sin(a)
    s -= bend
    if s < STRAIGHT:
        return half - s, RADIUS
    s -= STRAIGHT
    if s < bend:
        a = math.pi / 2 + s / RADIUS
        return -half + RADIUS * math.cos(a), RADIUS * math.sin(a)
    s -= bend
    return -half + s, -RADIUS


def to_latlon(east, north):
    return (LAT0 + north / M_PER_DEG, LON0 + east / (M_PER_DEG * math.cos(math.radians(LAT0))))


def _slowness(s):
    """How much slower than on the straights the car goes at s (bends: slow)."""
    x, y = course_point(s)
    return 1.0 if abs(x) <= STRAIGHT / 2 else 1.6


class _Pace:
    """Time along the course at a given pace: w(s) = integral of slowness."""

    def __init__(self, step=0.5):
        self.step = step
        n = int(PERIMETER / step) + 1
        self.w = [0.0] * (n + 1)
        for i in range(1, n + 1):
            self.w[i] = self.w[i - 1] + _slowness((i - 0.5) * step) * step
        self.n = n

    def w_at(self, s):
        i = min(int(s / self.step), self.n - 1)
        f = s / self.step - i
        return self.w[i] + (self.w[i + 1] - self.w[i]) * f

    def s_at(self, w):
        lo, hi = 0, self.n
        while lo < hi:
            mid = (lo + hi) // 2
            if self.w[mid] <= w:
                lo = mid + 1
            else:
                hi = mid
        i = max(0, lo - 1)
        span = self.w[i + 1] - self.w[i]
        return min(PERIMETER, (i + (w - self.w[i]) / span) * self.step if span else i * self.step)


_PACE = None


def _pace():
    global _PACE
    if _PACE is None:
        _PACE = _Pace()
    return _PACE


def stadium_drive(sectors, rate_hz=5.0, out_s=20.0, in_s=15.0, outage_lap=None, video=None,
                  name="2026-12-17_10-00-00_000001"):
    """A drive of laps round the stadium; sectors: each lap's three sector
    times. The car starts out_s before the line and drives in_s after the
    last lap. outage_lap: a lap whose positions are lost for a while (no
    time, no sector times after the outage)."""
    pace = _pace()
    bounds = [0.0, PERIMETER / 3, 2 * PERIMETER / 3, PERIMETER]
    wb = [pace.w_at(b) for b in bounds]
    lap_times = [sum(s) for s in sectors]
    starts = [out_s]
    for t in lap_times:
        starts.append(starts[-1] + t)
    end = starts[-1] + in_s
    rows = int(end * rate_hz) + 1
    slow_speed = 40 / 3.6            # out and in laps: 40 km/h
    outage = None
    if outage_lap is not None:
        s0 = starts[outage_lap - 1]
        outage = (s0 + lap_times[outage_lap - 1] * 0.4, s0 + lap_times[outage_lap - 1] * 0.55)

    t_s, lat, lon, lap_of_row, lap_dist, speed = [], [], [], [], [], []
    for i in range(rows):
        t = round(i / rate_hz, 3)
        t_s.append(t)
        lap = 0
        for k in range(len(lap_times)):
            if starts[k] <= t < starts[k + 1]:
                lap = k + 1
        if lap:
            u = t - starts[lap - 1]
            sec = sectors[lap - 1]
            j, acc = 0, 0.0
            while j < 2 and u >= acc + sec[j]:
                acc += sec[j]
                j += 1
            rate = (wb[j + 1] - wb[j]) / sec[j]          # w per second in this sector
            s = pace.s_at(wb[j] + (u - acc) * rate)
            v = rate / _slowness(s)
            dist = s
        elif t < starts[0]:
            s = PERIMETER - (starts[0] - t) * slow_speed
            v, dist = slow_speed, None
        else:
            s = (t - starts[-1]) * slow_speed
            v, dist = slow_speed, None
        la, lo = to_latlon(*course_point(s))
        if outage and outage[0] <= t < outage[1]:
            la = lo = dist = None
        lat.append(None if la is None else round(la, 7))
        lon.append(None if lo is None else round(lo, 7))
        lap_of_row.append(lap)
        lap_dist.append(None if dist is None else round(dist, 2))
        speed.append(v * 3.6)

    values = [[] for _ in COLUMNS]
    for v in speed:
        gear = 2 if v < 60 else 3 if v < 90 else 4 if v < 120 else 5
        rpm = v / gear * 55
        for k, row in enumerate((round(rpm), round(min(100, v / 1.6), 1), round(v * 1.02), gear,
                                 round(v / 150 - 0.3, 2), 88, round(14.7 - v / 100, 2), 13.8,
                                 round(v, 1))):
            values[k].append(row)

    laps = []
    for k, sec in enumerate(sectors):
        untimed = outage_lap == k + 1
        laps.append({
            "lap": k + 1, "start_s": round(starts[k], 3), "end_s": round(starts[k + 1], 3),
            "time_s": None if untimed else round(lap_times[k], 3), "untimed": untimed,
            "distance_m": round(PERIMETER, 1),
            "sectors_s": [sec[0], None, None] if untimed else list(sec),
            "top_kmh": round(max(sp for sp, l in zip(speed, lap_of_row) if l == k + 1), 1),
            "low_kmh": round(min(sp for sp, l in zip(speed, lap_of_row) if l == k + 1), 1),
        })
    timed = [l for l in laps if l["time_s"] is not None]
    best = min(timed, key=lambda l: l["time_s"]) if timed else None
    best_sectors = []
    for j in range(3):
        got = [l["sectors_s"][j] for l in laps if l["sectors_s"][j] is not None]
        best_sectors.append(min(got) if got else None)
    line_a, line_b = to_latlon(0, -RADIUS - 12), to_latlon(0, -RADIUS + 12)
    sector_lines = []
    for b in bounds[1:3]:
        x0, y0 = course_point(b - 0.5)
        x1, y1 = course_point(b + 0.5)
        nx, ny = -(y1 - y0), x1 - x0                     # across the track
        p, q = to_latlon(x0 + nx * 10, y0 + ny * 10), to_latlon(x0 - nx * 10, y0 - ny * 10)
        sector_lines.append({"a": list(p), "b": list(q)})
    return {
        "name": name,
        "start": "2026/12/17 10:00:00.123",
        "duration_s": t_s[-1],
        "distance_m": round(PERIMETER * len(sectors) + (out_s + in_s) * slow_speed, 1),
        "top_speed_kmh": round(max(speed), 1),
        "line": {"a": list(line_a), "b": list(line_b), "source": "configuration"},
        "sector_lines": sector_lines,
        "sector_count": 3,
        "laps": laps,
        "best_lap": best["lap"] if best else None,
        "best_sectors_s": best_sectors,
        "theoretical_best_s": round(sum(best_sectors), 3) if None not in best_sectors else None,
        "columns": [{"name": n, "key": k} for n, k in COLUMNS],
        "t_s": t_s,
        "values": values,
        "lat": lat, "lon": lon,
        "lap_of_row": lap_of_row,
        "lap_distance_m": lap_dist,
        "video": video,
    }


def without_gps(drive):
    """The same drive as a log without a GPS receiver would give it."""
    d = dict(drive)
    gps = [i for i, c in enumerate(d["columns"]) if c["key"] == "gps_speed"]
    d["columns"] = [c for i, c in enumerate(d["columns"]) if i not in gps]
    d["values"] = [v for i, v in enumerate(d["values"]) if i not in gps]
    d.update({"lat": None, "lon": None, "lap_distance_m": None, "lap_of_row": [0] * len(d["t_s"]),
              "laps": [], "best_lap": None, "best_sectors_s": [], "theoretical_best_s": None,
              "sector_count": 0, "sector_lines": [], "line": None, "distance_m": None})
    return d


def make_video(path, seconds, codec="h264", audio=None):
    """A test-pattern video of the given length (small and quick to make)."""
    cmd = ["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi",
           "-i", "testsrc=size=160x120:rate=10:duration=%g" % seconds]
    if audio:
        cmd += ["-f", "lavfi", "-i", "sine=frequency=440:duration=%g" % seconds]
    if codec == "h264":
        cmd += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "10"]
    elif codec == "vp9":
        cmd += ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-g", "10"]
    if audio:
        cmd += ["-c:a", audio]
    cmd.append(path)
    subprocess.run(cmd, check=True, timeout=300)
    return path
