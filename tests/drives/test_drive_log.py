"""The drive log's own thread, watched on the running program against the
ECU simulator: the ECU thread never writes to the log's file (strace, by
thread), and a reader that stops reading for 10 s holds up neither the
ECU's pace nor any line: once it reads again every line is there, in
order, and with a synthetic course played through gpsd each line's lap
columns are those of its own moment, not of the moment it was written."""
import csv
import datetime
import fcntl
import io
import os
import re
import shutil
import signal
import subprocess
import termios
import threading
import time
import unittest

import support

DATE_FORMAT = "%Y/%m/%d %H:%M:%S.%f"
# One block read a little over 200 ms: about 50 in 10 s. The bound only
# catches a pace that waits on the log.
STALL_S = 10
LEAST_READS_IN_STALL = 35
PIPE_BYTES = 4096


def block_reads(sim):
    return sum(1 for line in sim.log_lines() if line.startswith("read "))


def thread_ids(pid):
    """The thread ids of a process by thread name."""
    ids = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                ids.setdefault(f.read().strip(), []).append(int(task))
        except OSError:
            continue
    return ids


class Piped:
    """A running kantrel whose standard output is a pipe the test holds the
    reading end of; standard error goes to a file."""

    def __init__(self, args, env, pipe_bytes):
        self.dir = support.scratch_dir("kantrel-log-")
        self.stderr_path = os.path.join(self.dir, "stderr")
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, pipe_bytes)
        self.read_end = read_end
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=write_end, stderr=err)
        os.close(write_end)

    def waiting_bytes(self):
        """What the pipe holds that nobody has read."""
        return int.from_bytes(fcntl.ioctl(self.read_end, termios.FIONREAD, b"\0\0\0\0"), "little")

    def stdout(self):
        return "(standard output is the test's pipe)"

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.read_end)


def with_simulator(test):
    """A scratch folder and the ECU simulator, both gone when `test` ends."""
    tmp = support.TempDir()
    test.addCleanup(tmp.cleanup)
    sim_folder = support.TempDir()
    test.addCleanup(sim_folder.cleanup)
    sim = support.EcuSimulator(sim_folder.path)
    test.addCleanup(sim.stop)
    return tmp, sim


class DriveLog(unittest.TestCase):
    def setUp(self):
        self.tmp, self.sim = with_simulator(self)
        self.env = self.sim.env(support.headless_env())
        self.args = [support.KANTREL, self.tmp.config({"ECU_USE": "1", "ECU_LOG": "1"})]

    def test_the_ecu_thread_never_writes_to_the_log(self):
        if shutil.which("strace") is None:
            self.skipTest("no strace (scripts/install-deps.sh installs it)")
        program = support.Program(self.args, self.env)
        self.addCleanup(program.kill)
        support.wait_for_lines(program, 1 + 2)
        threads = thread_ids(program.proc.pid)
        self.assertEqual(len(threads.get("kantrel-ecu", [])), 1, threads)
        self.assertEqual(len(threads.get("kantrel-log", [])), 1, threads)
        ecu, log = threads["kantrel-ecu"][0], threads["kantrel-log"][0]

        # Every write of every thread for some ten passes, each with its
        # thread id and the file its descriptor stands for (-y).
        trace_path = os.path.join(self.tmp.path, "trace")
        tracer = subprocess.Popen(["strace", "-f", "-y", "-qq", "-e", "trace=write,writev", "-o", trace_path,
                                   "-p", str(program.proc.pid)], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        self.addCleanup(lambda: tracer.poll() is None and tracer.kill())
        # Attached once writes show in the trace (the serial line's, at least).
        support.wait_while_running(program, lambda: os.path.exists(trace_path) and os.path.getsize(trace_path) > 0,
                                   60, lambda: "strace saw nothing")
        lines_before = program.stdout().count("\n")
        support.wait_while_running(program, lambda: program.stdout().count("\n") >= lines_before + 10, 60,
                                   lambda: "the log did not go on while traced")
        tracer.send_signal(signal.SIGINT)  # detaches; the program runs on
        _, tracer_err = tracer.communicate(timeout=20)
        self.stop(program)

        log_file = os.path.realpath(program.stdout_path)
        writes = {}  # thread id: the files it wrote to
        with open(trace_path, errors="replace") as f:
            for line in f:
                found = re.match(r"(\d+)\s+writev?\(\d+<([^>]*)>", line)
                if found:
                    writes.setdefault(int(found.group(1)), []).append(found.group(2))
        self.assertTrue(writes, "strace saw no writes: %s" % tracer_err.decode(errors="replace"))
        self.assertEqual([f for f in writes.get(ecu, []) if f == log_file], [],
                         "the ECU thread wrote to the log")
        self.assertTrue(any(f.startswith("/dev/pts/") for f in writes.get(ecu, [])),
                        "the ECU thread's writes to the serial line were not seen: %s" % writes)
        log_writes = {tid: [f for f in files if f == log_file] for tid, files in writes.items()}
        # A line a write; the threads may be attached one after the other.
        self.assertGreaterEqual(len(log_writes.get(log, [])), 5, writes)
        self.assertEqual([tid for tid, files in log_writes.items() if files and tid != log], [],
                         "only the log's thread writes to the log")

    def test_a_stalled_reader_holds_up_neither_the_ecu_nor_a_line(self):
        program = Piped(self.args, self.env, PIPE_BYTES)
        self.addCleanup(program.kill)
        # The pipe fills within some 30 lines, about 6 s: nobody reads it.
        support.wait_while_running(program, lambda: program.waiting_bytes() > PIPE_BYTES - 512, 60,
                                   lambda: "the pipe did not fill: %d bytes" % program.waiting_bytes())
        reads_at_stall = block_reads(self.sim)
        time.sleep(STALL_S)
        reads_in_stall = block_reads(self.sim) - reads_at_stall
        self.assertIsNone(program.proc.poll(), program.stderr())
        self.assertGreaterEqual(reads_in_stall, LEAST_READS_IN_STALL, "the ECU waited for the log")

        # The reader reads again, to the end.
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(program.read_end, 65536), b"")))
        reader.start()
        # A few more passes after the stall, then the orderly end.
        reads_after = block_reads(self.sim)
        support.wait_while_running(program, lambda: block_reads(self.sim) >= reads_after + 3, 30,
                                   lambda: "no block reads after the stall")
        program.proc.send_signal(signal.SIGINT)
        self.assertEqual(program.proc.wait(timeout=30), 0, program.stderr())
        reader.join(timeout=30)
        self.assertFalse(reader.is_alive(), "the log's output was not closed at the end")
        text = b"".join(chunks).decode("ascii")

        rows = list(csv.reader(io.StringIO(text)))
        self.assertEqual(rows[0], support.CSV_HEADER)
        dates = [datetime.datetime.strptime(row[0], DATE_FORMAT) for row in rows[1:]]
        # One line per block read: none dropped, none held back at the end.
        self.assertLessEqual(abs(len(dates) - block_reads(self.sim)), 1,
                             "%d lines for %d block reads" % (len(dates), block_reads(self.sim)))
        self.assertEqual(dates, sorted(dates), "the lines are out of order")
        widest = max(b - a for a, b in zip(dates, dates[1:]))
        self.assertLess(widest, datetime.timedelta(seconds=STALL_S / 2), "a gap in the lines")
        self.assertNotIn("Log dropped", program.stderr())
        self.assertNotIn("Log stopped", program.stderr())

    def stop(self, program):
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr())


# The short course played four times faster than driven: the passes of the
# line some 4 s apart, the first two inside the stall.
COURSE = ["--rate", "10", "--laps", "2", "--course", "150,30,60"]
COURSE_SPEEDUP = 4
# From a fix written to the receiver to its pass of the line in the lap
# timer (gpsd, the GPS thread): a line dated within this of a crossing's fix
# may show either lap.
CROSSING_SEEN_S = 1.0


class LapsOfAStalledLog(unittest.TestCase):
    """The reader stalls for 10 s across two passes of the line: the lines
    sampled meanwhile are written after both, and each must still show the
    lap of its own date."""

    def setUp(self):
        self.tmp, self.sim = with_simulator(self)
        course_folder = support.TempDir()
        self.addCleanup(course_folder.cleanup)
        nmea, self.truth, line = support.synthetic_drive(course_folder.path, *COURSE)
        self.receiver = support.FakeReceiver(nmea, COURSE_SPEEDUP)
        self.addCleanup(self.receiver.stop)
        env = self.sim.env(support.headless_env())
        env["KANTREL_GPSD"] = self.receiver.address
        settings = dict(line, ECU_USE="1", ECU_LOG="1", GPS_USE="1")
        self.program = Piped([support.KANTREL, self.tmp.config(settings)], env, PIPE_BYTES)
        self.addCleanup(self.program.kill)

    def crossing_times(self):
        """Each pass of the line as (the wall clock time before which the
        program cannot know it: the last fix before it was written; the time
        by which it surely knows it: the first fix after it written, and
        CROSSING_SEEN_S; the lap it begins; the time of the lap it ends)."""
        period = self.receiver.fix_period
        passes = [(self.truth[0]["start"], 1, None)]
        passes += [(lap["end"], lap["lap"] + 1, lap["seconds"]) for lap in self.truth]
        found = []
        for course_s, lap, last_s in passes:
            fix = int(course_s / period)
            self.assertLess(fix + 1, len(self.receiver.played_at), "the course ended before its pass")
            found.append((self.receiver.played_at[fix], self.receiver.played_at[fix + 1] + CROSSING_SEEN_S, lap,
                          last_s))
        return found

    def test_each_line_shows_the_laps_of_its_own_date(self):
        program = self.program
        support.wait_while_running(program, lambda: program.waiting_bytes() > PIPE_BYTES - 512, 60,
                                   lambda: "the pipe did not fill: %d bytes" % program.waiting_bytes())
        # Nobody reads from here for STALL_S while the course plays.
        stall_begins = time.time()
        self.receiver.play()
        time.sleep(STALL_S)
        stall_ends = time.time()
        self.assertIsNone(program.proc.poll(), program.stderr())
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(program.read_end, 65536), b"")))
        reader.start()
        self.receiver.wait(timeout=120)
        time.sleep(1)  # the last lines
        program.proc.send_signal(signal.SIGINT)
        self.assertEqual(program.proc.wait(timeout=30), 0, program.stderr())
        reader.join(timeout=30)
        self.assertFalse(reader.is_alive(), "the log's output was not closed at the end")
        rows = support.log_rows(b"".join(chunks).decode("ascii"))
        self.assertNotIn("Log dropped", program.stderr())

        crossings = self.crossing_times()
        inside = [c for c in crossings if stall_begins < c[0] and c[1] < stall_ends]
        self.assertGreaterEqual(len(inside), 2, "two passes of the line inside the stall")
        header = rows[0]
        lap_at, last_at = header.index("Lap"), header.index("Last Lap(s)")

        def local(at):
            return datetime.datetime.fromtimestamp(at)

        checked = in_stall = 0
        previous = 0
        for row in rows[1:]:
            date = datetime.datetime.strptime(row[0], DATE_FORMAT)
            lap = int(row[lap_at])
            self.assertGreaterEqual(lap, previous, "the lap went down at %s" % row[0])
            previous = lap
            in_stall += local(stall_begins) < date < local(stall_ends)
            # The truth at the line's date: the laps whose pass was seen by
            # then; near a pass either side's.
            maybe = [c for c in crossings if local(c[0]) <= date]
            surely = [c for c in crossings if local(c[1]) < date]
            if len(maybe) != len(surely):
                continue
            checked += 1
            true_lap = surely[-1][2] if surely else 0
            true_last = surely[-1][3] if surely else None
            self.assertEqual(lap, true_lap, "the lap at %s" % row[0])
            if true_last is None:
                self.assertEqual(row[last_at], "", "the last lap at %s" % row[0])
            else:
                self.assertLess(abs(float(row[last_at]) - true_last), 0.05, "the last lap at %s" % row[0])
        self.assertGreater(in_stall, 30, "lines sampled while the reader stalled")
        self.assertGreater(checked, len(rows) // 2, "lines checked against the truth")
        self.assertEqual(previous, len(crossings), "the last lap")


if __name__ == "__main__":
    unittest.main(verbosity=2)
