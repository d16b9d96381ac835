"""The program against a gpsd that misbehaves: a gpsd of the test's own (a
TCP server on the loopback speaking gpsd's JSON: VERSION, then a TPV
report a fix) plays a car going round a circle, one lap every 12 s of the
receiver's clock, six times faster than driven; in the middle of the drive
it sends a line that never ends, a line of 300 KB, a fix dated 2100, or
its time steps back a week (a week-number rollover) and stays there. The
program must go on timing laps after each, with the position cleared while
gpsd is dropped, and end at once on SIGINT, even while a line hangs."""
import csv
import io
import math
import os
import signal
import socket
import subprocess
import threading
import time
import unittest

import support

LAP_S = 12.0
SPEED_MPS = 40.0
RATE_S = 0.2  # 5 Hz
SPEEDUP = 6
START_S = 1773576000.0  # 2026-03-15T12:00:00Z
CENTRE = (48.262, 11.431)
EARTH_RADIUS_M = 6371008.8
WEEK_S = 7 * 86400.0
EVENT_S = 2 * LAP_S + 7  # in the middle of lap 3

VERSION = b'{"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14}\n'


def iso_time(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(int(seconds))) + ".%03dZ" % round(seconds % 1 * 1000)


def place_at(t):
    """Where the car is t seconds into the drive: round a circle anticlockwise,
    the line at its southern point, crossed eastwards 1 s after the start
    and every LAP_S after it. (lat, lon, course in degrees)."""
    radius_m = SPEED_MPS * LAP_S / (2 * math.pi)
    angle = -math.pi / 2 + (t - 1.0) * 2 * math.pi / LAP_S
    x, y = radius_m * math.cos(angle), radius_m * math.sin(angle)
    metres_per_degree = EARTH_RADIUS_M * math.pi / 180
    lat = CENTRE[0] + y / metres_per_degree
    lon = CENTRE[1] + x / (metres_per_degree * math.cos(math.radians(CENTRE[0])))
    course = math.degrees(math.atan2(-math.sin(angle), math.cos(angle))) % 360
    return lat, lon, course


def line_keys():
    radius_m = SPEED_MPS * LAP_S / (2 * math.pi)
    metres_per_degree = EARTH_RADIUS_M * math.pi / 180
    lat = lambda y: "%.7f" % (CENTRE[0] + y / metres_per_degree)
    return {"GPS_USE": "1", "GPS_LINE_A_LAT": lat(-radius_m - 10), "GPS_LINE_A_LON": "%.7f" % CENTRE[1],
            "GPS_LINE_B_LAT": lat(-radius_m + 10), "GPS_LINE_B_LON": "%.7f" % CENTRE[1]}


def tpv(t, report_s):
    lat, lon, course = place_at(t)
    return ('{"class":"TPV","device":"/dev/ttyACM0","mode":3,"time":"%s","lat":%.9f,"lon":%.9f,'
            '"speed":%.3f,"track":%.4f}\n' % (iso_time(report_s), lat, lon, SPEED_MPS, course)).encode()


class FakeGpsd:
    """gpsd on a loopback port: each client gets VERSION, then the drive's
    lines as they are played (what comes while nobody is connected is lost,
    as with gpsd). A "stall" item sends the start of a line and nothing more
    on that connection; the next client gets the drive again."""

    def __init__(self, items):
        self.items = items  # (drive seconds, bytes or "stall", whether it is the event)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.address = "127.0.0.1:%d" % self.server.getsockname()[1]
        self.lock = threading.Lock()
        self.client = None
        self.stalled = []  # connections left hanging, closed at the end
        self.connections = 0
        self.connected = threading.Event()
        self.event_played = threading.Event()
        self.played = threading.Event()
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._accept, daemon=True),
                         threading.Thread(target=self._play, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _accept(self):
        self.server.settimeout(0.1)
        while not self._stop.is_set():
            try:
                client, _ = self.server.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            client.sendall(VERSION)
            with self.lock:
                if self.client is not None:
                    self.client.close()
                self.client = client
                self.connections += 1
            self.connected.set()

    def _send(self, data):
        with self.lock:
            if self.client is None:
                return
            try:
                self.client.sendall(data)
            except OSError:
                self.client.close()
                self.client = None

    def _play(self):
        self.connected.wait(30)
        time.sleep(0.3)  # the watch request answered
        start = time.monotonic()
        for drive_s, data, event in self.items:
            if self._stop.is_set():
                return
            delay = start + drive_s / SPEEDUP - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if data == "stall":
                # The start of a report, and then silence on this connection.
                self._send(b'{"class":"SKY","device":"/dev/ttyACM0","satellites":[' + b"{}," * 3000)
                with self.lock:
                    if self.client is not None:
                        self.stalled.append(self.client)
                    self.client = None
            else:
                self._send(data)
            if event:
                self.event_played.set()
        self.played.set()

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(10)
        self.server.close()
        with self.lock:
            for client in self.stalled + [self.client]:
                if client is not None:
                    client.close()


def drive(end_s, event=None):
    """The drive's lines to end_s, with an event at EVENT_S: "stall", "junk"
    (a line of 300 KB), "2100" (one fix dated 2100) or "week" (the
    receiver's time a week back from then on)."""
    items = []
    t = 0.0
    while t <= end_s + 1e-9:
        report_s = START_S + t
        at_event = abs(t - EVENT_S) < 1e-6
        if event == "week" and t >= EVENT_S:
            report_s -= WEEK_S
        if event == "2100" and at_event:
            report_s = 4102444800.0
        items.append((t, tpv(t, report_s), at_event and event in ("week", "2100")))
        if event in ("stall", "junk") and at_event:
            items.append((t, "stall" if event == "stall" else b"j" * 300000 + b"\n", True))
        t = round(t + RATE_S, 6)
    return items


def rows_of(text):
    return [row[:-1] for row in csv.reader(io.StringIO(text))]


def laps_of(rows):
    """(index of the next lap's first row, the closed lap's "Last Lap(s)")
    for each lap closed, in order."""
    header = rows[0]
    lap_at, last_at = header.index("Lap"), header.index("Last Lap(s)")
    laps = []
    previous = 0
    for n, row in enumerate(rows[1:], 1):
        lap = int(row[lap_at])
        if lap != previous:
            if previous > 0:
                laps.append((n, row[last_at]))
            previous = lap
    return laps


class HostileGpsd(unittest.TestCase):
    def start(self, items):
        """The program, with the ECU simulator for its log, and the fake gpsd
        playing `items`."""
        folder = support.TempDir()
        self.addCleanup(folder.cleanup)
        sim = support.EcuSimulator(folder.path)
        self.addCleanup(sim.stop)
        gpsd = FakeGpsd(items)
        self.addCleanup(gpsd.stop)
        env = sim.env(support.headless_env())
        env["KANTREL_GPSD"] = gpsd.address
        config = folder.config(dict(line_keys(), ECU_USE="1", ECU_LOG="1"))
        program = support.Program([support.KANTREL, config], env)
        self.addCleanup(program.kill)
        return program, gpsd

    def stop(self, program, timeout_s):
        program.signal(signal.SIGINT)
        try:
            code = program.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            self.fail("still running %d s after SIGINT: %s" % (timeout_s, support.threads_of(program.proc.pid)))
        self.assertEqual(code, 0, program.stderr())
        return rows_of(program.stdout())

    def test_laps_go_on_after_what_gpsd_sends(self):
        # (event, what the program says once, gpsd dropped and found again)
        cases = [
            ("stall", "(a line unfinished after 1000 ms)", True),
            ("junk", "(a line longer than 20480 bytes)", True),
            ("2100", "dropped a fix dated 2100-01-01T00:00:00Z", False),
            ("week", "the receiver's time stepped by -604", False),
        ]
        for event, message, reconnects in cases:
            with self.subTest(event=event):
                program, gpsd = self.start(drive(8 * LAP_S, event))
                # The log's rows before the event's: their index.
                support.wait_while_running(program, lambda: gpsd.event_played.wait(0.05), 60,
                                           lambda: "the event was never played")
                event_row = program.stdout().count("\n")
                support.wait_while_running(program, lambda: gpsd.played.wait(0.05), 60,
                                           lambda: "the drive did not end")
                time.sleep(0.5)  # the last rows
                rows = self.stop(program, 10)
                stderr = program.stderr()
                laps = laps_of(rows)
                print(event, "laps:", " ".join(text for _, text in laps))
                self.assertEqual(stderr.count(message), 1, stderr)
                self.assertEqual(gpsd.connections, 2 if reconnects else 1, stderr)
                # Every lap with a time is right, and two or more closed
                # after the event (five were driven after it). The lap
                # across a step of the receiver's time is timed on the
                # program's clock, which runs SPEEDUP times slower than
                # this drive.
                times = [float(text) for _, text in laps if text != "untimed"]
                across = [t for t in times if event == "week" and abs(t - LAP_S / SPEEDUP) < 0.1]
                self.assertLessEqual(len(across), 1, laps)
                for lap_s in times:
                    if lap_s not in across:
                        self.assertAlmostEqual(lap_s, LAP_S, delta=0.05)
                after = [text for row, text in laps if row > event_row and text != "untimed"]
                self.assertGreaterEqual(len(after), 2, laps)
                lat = rows[0].index("Latitude")
                cleared = [n for n, row in enumerate(rows[1:], 1) if row[lat] == "" and n > event_row]
                if reconnects:
                    # No position while gpsd was dropped, then back.
                    self.assertTrue(cleared, "the position was never cleared")
                    self.assertTrue(any(row[lat] != "" for row in rows[cleared[-1] + 1:]),
                                    "the position never came back")
                else:
                    self.assertEqual(cleared, [], "the position went while the fixes came")

    def test_sigint_ends_the_program_while_a_line_hangs(self):
        # The drive ends with a line that never ends; SIGINT comes well
        # within the time the line is allowed.
        program, gpsd = self.start(drive(2 * LAP_S) + [(2 * LAP_S + RATE_S, "stall", True)])
        support.wait_while_running(program, lambda: gpsd.played.wait(0.05), 60, lambda: "the drive did not end")
        time.sleep(0.3)
        self.stop(program, 3)
        self.assertNotIn("lost gpsd", program.stderr())


if __name__ == "__main__":
    unittest.main()
