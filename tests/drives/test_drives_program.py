"""The program with --drives, as a car computer's service runs it: each run
writes its video and its log into the drives folder under its start time's
name, never over an earlier run's files; the K key keeps the drive; the
refusals; and on a small disk of its own (a tmpfs) filled with old drives,
the oldest make room before and during the drive, never the kept one, the
current one or any other file."""
import csv
import datetime
import os
import pty
import re
import signal
import subprocess
import termios
import time
import unittest

import support

STEM = re.compile(r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?$")
MIB = 1024 * 1024


def drive_config(tmp, **overrides):
    """The ECU with its log, and a recording; no camera (a black picture)."""
    settings = {"ECU_USE": "1", "ECU_LOG": "1", "RECORD_USE": "1", "RECORD_FPS": "100"}
    settings.update(overrides)
    return tmp.config(settings)


def csv_rows(path):
    with open(path, newline="", encoding="ascii") as f:
        return list(csv.reader(f))


def wait_until(test, what, timeout=30, program=None):
    deadline = time.monotonic() + timeout
    while not test():
        if program is not None and program.proc.poll() is not None:
            raise AssertionError("the program ended early: %s" % program.stderr()[-2000:])
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.05)


def log_lines(folder):
    """Lines written so far into the folder's logs."""
    total = 0
    for name in os.listdir(folder):
        if name.endswith(".csv"):
            try:
                with open(os.path.join(folder, name), encoding="ascii") as f:
                    total += f.read().count("\n")
            except FileNotFoundError:
                pass  # an old drive the floor removed meanwhile
    return total


class NoDisplayBehindTheVariable(unittest.TestCase):
    """A display variable that names no server (a service started with the
    desktop's DISPLAY before the desktop, or a Wayland session's variable
    only): said once, and the drive is recorded without a window."""

    def test_the_drive_is_recorded_without_a_window(self):
        cases = [
            ("DISPLAY naming no server", {"DISPLAY": ":77"},
             'Window: can\'t reach the display :77 (DISPLAY): running without a window\n'),
            ("WAYLAND_DISPLAY alone", {"WAYLAND_DISPLAY": "wayland-77"},
             "Window: no DISPLAY beside WAYLAND_DISPLAY (the window needs X or XWayland): running without a"
             " window\n"),
        ]
        for legend, variables, said in cases:
            with self.subTest(legend):
                tmp = support.TempDir()
                self.addCleanup(tmp.cleanup)
                ecu = support.EcuSimulator(tmp.path, "--no-pacing")
                self.addCleanup(ecu.stop)
                env = ecu.env(support.headless_env())
                env.update(variables)
                folder = os.path.join(tmp.path, "drives")
                os.makedirs(folder)
                program = support.Program([support.KANTREL, "--drives=" + folder, drive_config(tmp)], env)
                self.addCleanup(program.kill)
                wait_until(lambda: log_lines(folder) >= 6, "the log did not grow", program=program)
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(timeout=30), 0, program.stderr())
                self.assertEqual(program.stderr().count(said), 1, program.stderr())
                videos = [name for name in os.listdir(folder) if name.endswith(".mkv")]
                self.assertEqual(len(videos), 1, os.listdir(folder))
                self.assertTrue(support.frame_brightness(os.path.join(folder, videos[0])), "no frame recorded")


class DrivePairs(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.ecu = support.EcuSimulator(self.tmp.path, "--no-pacing")
        self.addCleanup(self.ecu.stop)
        self.env = self.ecu.env(support.headless_env())
        self.folder = os.path.join(self.tmp.path, "drives")

    def test_a_run_is_a_pair_named_by_its_start_never_over_an_earlier_run(self):
        # Earlier runs, named before the numbers, in every second around this
        # start: the run takes its start and the number 1, and leaves theirs
        # as they were.
        os.makedirs(self.folder)
        now = datetime.datetime.now()
        earlier = {}
        for offset in range(-2, 20):
            stem = (now + datetime.timedelta(seconds=offset)).strftime("%Y-%m-%d_%H-%M-%S")
            for extension in (".mkv", ".csv"):
                earlier[stem + extension] = ("earlier run " + stem + extension).encode()
                self.tmp.file(os.path.join("drives", stem + extension), data=earlier[stem + extension])
        program = support.Program([support.KANTREL, "--drives=" + self.folder, drive_config(self.tmp)], self.env)
        self.addCleanup(program.kill)
        wait_until(lambda: log_lines(self.folder) >= 6, "the log did not grow", program=program)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())

        new = sorted(set(os.listdir(self.folder)) - set(earlier))
        self.assertEqual(len(new), 4, new)
        stem = new[0][:-4]
        self.assertEqual(new, [stem + ".csv", stem + ".html", stem + ".mkv", "index.html"],
                         "the pair, its report and the folder's index")
        self.assertTrue(STEM.match(stem), stem)
        self.assertTrue(stem.endswith("_000001"), "the folder's first numbered drive: %s" % stem)
        self.assertIn(stem[:-7] + ".mkv", earlier, "named by its start")
        for name, data in earlier.items():
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), data, "%s left as it was" % name)
        self.assertEqual(program.stdout(), "", "the log goes into the drive's file, not standard output")
        rows = csv_rows(os.path.join(self.folder, stem + ".csv"))
        self.assertEqual(rows[0], support.CSV_HEADER)
        self.assertGreaterEqual(len(rows), 6)
        info = support.stream_info(os.path.join(self.folder, stem + ".mkv"))
        self.assertEqual([s["codec_type"] for s in info["streams"]], ["video"])
        self.assertGreater(float(info["format"]["duration"]), 0.5)

    def test_the_k_key_keeps_the_drive(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([support.KANTREL, "--drives=" + self.folder, drive_config(self.tmp)], env=self.env,
                                stdin=slave, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                start_new_session=True,
                                preexec_fn=lambda: __import__("fcntl").ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        wait_until(lambda: not termios.tcgetattr(slave)[3] & termios.ICANON, "terminal not in key mode")
        os.write(master, b"k")
        os.write(master, b"K")
        wait_until(lambda: any(name.endswith(".keep") for name in os.listdir(self.folder)), "no keep mark")
        # A drive with frames: one stopped before its first frame leaves no video.
        wait_until(lambda: log_lines(self.folder) >= 4, "the drive did not run")
        os.write(master, b"q")
        stderr = proc.communicate(timeout=30)[1]
        os.close(slave)
        self.assertEqual(proc.returncode, 0, stderr)
        names = sorted(os.listdir(self.folder))
        stem = names[0].rsplit(".", 1)[0]
        self.assertEqual(names, [stem + ".csv", stem + ".html", stem + ".keep", stem + ".mkv", "index.html"])
        self.assertEqual(re.findall(r"^Drives: .*$", stderr, re.M),
                         ["Drives: %s kept (%s/%s.keep)" % (stem, self.folder, stem)], "said once")

    def test_refusals(self):
        banner = "Kantrel Version 1.3.0 Alpha build 2009/03/15\n"
        usage = banner + ("usage : kantrel [--drives[=FOLDER]] [--min-free=SIZE] [--min-free-percent=PERCENT]"
                          " [Configuration File] [Video File]\n")
        config = drive_config(self.tmp)
        self.dangling = os.path.join(self.tmp.path, "card")
        os.symlink("/nonexistent-card/drives", self.dangling)
        cases = [
            # legend, arguments, status, standard output, standard error
            ("an unknown option", ["--drive", config], -8 & 0xFF, usage, "unknown option --drive\n"),
            ("a video file with --drives", ["--drives=" + self.folder, config, "x.mkv"], -8 & 0xFF, usage,
             "--drives names each drive's video file itself: no video file, not x.mkv\n"),
            ("a floor without --drives", ["--min-free=1G", config, "x.mkv"], -8 & 0xFF, usage,
             "--min-free and --min-free-percent need --drives\n"),
            ("a floor that is no size", ["--drives=" + self.folder, "--min-free=much", config], -8 & 0xFF, usage,
             "--min-free takes a size such as 2G or 500M, not \"much\"\n"),
            ("a folder that cannot be made", ["--drives=/proc/kantrel/drives", config], -7 & 0xFF,
             "Can't open /proc/kantrel/drives\n", None),
            ("the floor given twice", ["--drives=" + self.folder, "--min-free=1G", "--min-free=2G", config],
             -8 & 0xFF, usage, "--min-free given twice\n"),
            ("a link to a folder that is not there", ["--drives=" + self.dangling, config], -7 & 0xFF,
             "Can't open %s\n" % self.dangling,
             "Can't make the drives folder %s: a link to /nonexistent-card/drives, which does not exist\n"
             % self.dangling),
        ]
        for legend, args, status, out, err in cases:
            with self.subTest(legend):
                got = subprocess.run(["kantrel"] + args, executable=support.KANTREL, env=self.env, timeout=30,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True)
                self.assertEqual(got.returncode, status, got.stderr)
                self.assertEqual(got.stdout, out)
                if err is not None:
                    self.assertEqual(got.stderr, err)
                else:
                    self.assertTrue(got.stderr.startswith("Can't make the drives folder /proc/kantrel/drives: "),
                                    got.stderr)
        self.assertFalse(os.path.exists(self.folder), "no refused run made anything")


class DiskFloor(unittest.TestCase):
    def test_the_oldest_drives_make_room_before_and_during_the_drive(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        disk = support.SmallDisk(os.path.join(tmp.path, "disk"), 64)
        self.addCleanup(disk.unmount)
        folder = os.path.join(disk.path, "drives")
        os.makedirs(os.path.join(folder, "archive"))
        # Seven old drives of 5 MiB, the oldest kept; 3 MiB of other files.
        stems = ["2026-12-%02d_10-00-00" % day for day in range(1, 8)]
        for stem in stems:
            tmp.file(os.path.join(folder, stem + ".mkv"), data=b"v" * (4 * MIB + MIB // 2))
            tmp.file(os.path.join(folder, stem + ".csv"), data=b"c" * (MIB // 2))
        tmp.file(os.path.join(folder, stems[0] + ".keep"), data=b"")
        # A video named like a drive beside none of the folder's drives is
        # someone else's (one beside its drive is the drive's, as its report
        # copies it).
        others = ["notes.txt", "2026-11-30_10-00-00.mp4", os.path.join("archive", "2026-12-03_10-00-00.mkv")]
        for name in others:
            tmp.file(os.path.join(folder, name), data=b"o" * MIB)
        # 26 MiB free: the floor of 30 MiB (50 % would be 32) takes one drive.
        self.assertLess(disk.free(), 30 * MIB)

        ecu = support.EcuSimulator(tmp.path, "--no-pacing")
        self.addCleanup(ecu.stop)
        program = support.Program([support.KANTREL, "--drives=" + folder, "--min-free=30M", "--min-free-percent=50",
                                   drive_config(tmp)], ecu.env(support.headless_env()))
        self.addCleanup(program.kill)
        wait_until(lambda: log_lines(folder) >= 3, "the drive did not start", program=program)
        self.assertFalse(os.path.exists(os.path.join(folder, stems[1] + ".mkv")), "before the drive")
        self.assertTrue(os.path.exists(os.path.join(folder, stems[2] + ".mkv")), "one was enough")

        # During the drive the disk fills (here with a file of someone else's).
        tmp.file(os.path.join(disk.path, "ballast"), data=b"b" * (4 * MIB))
        wait_until(lambda: not os.path.exists(os.path.join(folder, stems[2] + ".mkv")),
                   "no drive made room during the drive", program=program)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())

        deleted = re.findall(r"^Drives: deleted (\S+) \(5\.0 MiB\): [\d.]+ MiB free on %s, the floor is 30\.0 MiB$"
                             % re.escape(folder), program.stderr(), re.M)
        self.assertEqual(deleted, stems[1:3], program.stderr())
        left = set()
        for root, _, files in os.walk(folder):
            left.update(os.path.relpath(os.path.join(root, name), folder) for name in files)
        current = [name for name in left if name.endswith(".csv") and name[:-4] not in stems]
        self.assertEqual(len(current), 1, left)
        expected = {stems[0] + ".keep"} | set(others) | {current[0], current[0][:-4] + ".mkv", current[0][:-4] + ".html"}
        expected |= {"index.html"}
        expected |= {stem + extension for stem in [stems[0]] + stems[3:] for extension in (".mkv", ".csv")}
        self.assertEqual(left, expected)


    def test_two_runs_on_one_folder_never_delete_each_others_drive(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        disk = support.SmallDisk(os.path.join(tmp.path, "disk"), 16)
        self.addCleanup(disk.unmount)
        folder = os.path.join(disk.path, "drives")
        os.makedirs(folder)
        # Under the floor from the start, by a file that is no drive: each
        # run would delete every drive but its own.
        tmp.file(os.path.join(disk.path, "ballast"), data=b"b" * (disk.free() - 4 * MIB))
        ecu = support.EcuSimulator(tmp.path, "--no-pacing")
        self.addCleanup(ecu.stop)
        programs = []
        for _ in range(2):
            program = support.Program([support.KANTREL, "--drives=" + folder, "--min-free=15M", drive_config(tmp)],
                                      ecu.env(support.headless_env()))
            self.addCleanup(program.kill)
            programs.append(program)
            lines = log_lines(folder)
            wait_until(lambda: log_lines(folder) >= lines + 3, "the drive did not start", program=program)
        time.sleep(2)  # both sweep, each with the other's drive in the folder
        for program in programs:
            program.signal(signal.SIGTERM)
        for program in programs:
            self.assertEqual(program.wait(timeout=30), 0, program.stderr())
            self.assertNotIn("Drives: deleted", program.stderr())
        names = sorted(name for name in os.listdir(folder) if name.endswith((".mkv", ".csv")))
        self.assertEqual(len(names), 4, names)


FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


def log_date(text):
    return datetime.datetime.strptime(text, "%Y/%m/%d %H:%M:%S.%f")


class ClockNotSetAtStart(unittest.TestCase):
    """A car computer without a clock of its own starts in 1970 and is set
    when the network time comes, minutes into a drive. A drive started so
    (libfaketime preloaded, the monotonic clock left alone) between two
    started at the real time is numbered in the order it was recorded, and
    the floor deletes the three in that order; the step is said once, the
    log's dates follow it, and the drive keeps where they jumped and by how
    much, which lays every line on the video's timeline."""

    def setUp(self):
        if not os.path.exists(FAKETIME):
            self.skipTest("libfaketime is not installed")
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        disk = support.SmallDisk(os.path.join(self.tmp.path, "disk"), 32)
        self.addCleanup(disk.unmount)
        self.folder = os.path.join(disk.path, "drives")
        os.makedirs(self.folder)
        self.ecu = support.EcuSimulator(self.tmp.path, "--no-pacing")
        self.addCleanup(self.ecu.stop)

    def drive(self, options=(), env=None, during=None):
        lines = log_lines(self.folder)
        variables = support.headless_env()
        variables.update(env or {})
        program = support.Program([support.KANTREL, "--drives=" + self.folder] + list(options) +
                                  [drive_config(self.tmp)], self.ecu.env(variables))
        self.addCleanup(program.kill)
        wait_until(lambda: log_lines(self.folder) >= lines + 6, "the drive did not start", program=program)
        if during is not None:
            during(program)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())
        return program

    def stems(self):
        """The drives in the folder by their numbers."""
        return sorted({name.rsplit(".", 1)[0] for name in os.listdir(self.folder) if name != "index.html"},
                      key=lambda stem: stem[-6:])

    def test_a_drive_started_in_1970_and_set_during_it(self):
        first = self.drive()
        spec = os.path.join(self.tmp.path, "faketime")

        def set_clock(text):
            # Whole, never half written: libfaketime reads it again each second.
            with open(spec + ".new", "w") as f:
                f.write(text)
            os.replace(spec + ".new", spec)

        set_clock("@1970-01-01 00:01:00\n")
        fake = {"LD_PRELOAD": FAKETIME, "FAKETIME_TIMESTAMP_FILE": spec, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                "FAKETIME_CACHE_DURATION": "1"}

        def network_time_comes(program):
            set_clock("+0\n")  # the real time
            wait_until(lambda: "Clock:" in program.stderr(), "the step was not said", program=program)
            lines = log_lines(self.folder)
            wait_until(lambda: log_lines(self.folder) >= lines + 6, "the log stopped", program=program)

        second = self.drive(env=fake, during=network_time_comes)
        third = self.drive()
        stems = self.stems()
        self.assertEqual(len(stems), 3, stems)
        self.assertEqual([stem[-6:] for stem in stems], ["000001", "000002", "000003"])
        today = datetime.date.today().strftime("%Y-%m-%d")
        self.assertEqual([stem[:10] for stem in stems], [today, "1970-01-01", today])

        said = re.findall(r"^Clock: the wall clock was set \+(\d+)\.\d+ s .*$", second.stderr(), re.M)
        self.assertEqual(len(said), 1, second.stderr())
        for program in (first, third):
            self.assertNotIn("Clock:", program.stderr())

        # The log's dates follow the clock: 1970, then now, nothing between.
        second_stem = stems[1]
        rows = csv_rows(os.path.join(self.folder, second_stem + ".csv"))
        dates = [log_date(row[0]) for row in rows[1:]]
        years = [date.year for date in dates]
        jump = years.index(datetime.date.today().year)
        self.assertGreater(jump, 0)
        self.assertEqual(set(years[:jump]), {1970})
        self.assertEqual(set(years[jump:]), {datetime.date.today().year})

        # The drive keeps the line of the jump, the step and both dates.
        with open(os.path.join(self.folder, second_stem + ".clock"), newline="", encoding="ascii") as f:
            steps = list(csv.reader(f))
        self.assertEqual(steps[0], ["Log line", "Step (s)", "Before", "After"])
        self.assertEqual(len(steps), 2, steps)
        line, step_s, before, after = steps[1]
        self.assertEqual(int(line), jump + 2, "the first line on the new clock (the header is line 1)")
        self.assertEqual(log_date(after), dates[jump])
        step = datetime.timedelta(seconds=float(step_s))
        self.assertLess(abs(log_date(after) - step - log_date(before)), datetime.timedelta(milliseconds=1))
        self.assertEqual(int(float(step_s)), int(said[0]))
        self.assertEqual(self.stems(), stems, "no file of a drive of its own")

        # Joined: each line on the clock of the drive's start is as far into
        # the video as the drive had run, the step taken off the lines after it.
        video = support.stream_info(os.path.join(self.folder, second_stem + ".mkv"))
        first_frame = log_date(video["format"]["tags"]["FIRST_FRAME_TIME"])
        self.assertEqual(first_frame.year, 1970)
        on_start_clock = dates[:jump] + [date - step for date in dates[jump:]]
        gaps = [(b - a).total_seconds() for a, b in zip(on_start_clock, on_start_clock[1:])]
        self.assertTrue(all(0 <= gap < 2 for gap in gaps), gaps)
        duration = float(video["format"]["duration"])
        offsets = [(date - first_frame).total_seconds() for date in on_start_clock]
        self.assertLess(abs(offsets[0]), 2.0, offsets[:3])
        self.assertLess(offsets[-1], duration + 2.0, (offsets[-1], duration))

        # The floor deletes in the order they were recorded, not by the names'
        # dates, and a drive's clock steps with it.
        fourth = self.drive(["--min-free=32M", "--min-free-percent=100"])
        deleted = re.findall(r"^Drives: deleted (\S+) ", fourth.stderr(), re.M)
        self.assertEqual(deleted, stems, fourth.stderr())
        left = self.stems()
        self.assertEqual(len(left), 1, left)
        self.assertNotIn(left[0], stems)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         [left[0] + ".csv", left[0] + ".html", left[0] + ".mkv", "index.html"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
