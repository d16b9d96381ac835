"""A log that cannot be written: standard output full (/dev/full), closed,
a pipe whose reader goes away, or a file on a disk that fills up during the
drive. Each time the log says once why it stopped, and the recording goes on
to a complete, playable file; the file that filled up ends with a whole
line."""
import csv
import os
import signal
import subprocess
import time
import unittest

import support

RUN_S = 4.0
# What a disk that fills up leaves the log: a page of tmpfs, some 25 lines,
# whose end falls inside a line.
FREE_BYTES = 4096


class LogFailures(unittest.TestCase):
    def run_with_stdout(self, how):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        folder = support.TempDir()
        self.addCleanup(folder.cleanup)
        sim = support.EcuSimulator(folder.path)
        self.addCleanup(sim.stop)
        env = sim.env(support.headless_env())
        video = os.path.join(tmp.path, "drive.mkv")
        args = [support.KANTREL, tmp.config({"ECU_USE": "1", "ECU_LOG": "1", "RECORD_USE": "1",
                                             "RECORD_CODEC": "", "DEBUG": "1"}), video]
        stderr_path = os.path.join(tmp.path, "stderr")
        reader = None
        with open(stderr_path, "wb") as err:
            if how == "full":
                with open("/dev/full", "wb") as out:
                    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            elif how == "disk fills":
                disk = support.SmallDisk(os.path.join(tmp.path, "small"), 1)
                self.addCleanup(disk.unmount)
                with open(os.path.join(disk.path, "filler"), "wb") as filler:
                    filler.write(b"\0" * (disk.free() - FREE_BYTES))
                self.log_path = os.path.join(disk.path, "log.csv")
                with open(self.log_path, "wb") as out:
                    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            elif how == "closed":
                proc = subprocess.Popen(["sh", "-c", 'exec "$0" "$@" >&-'] + args, env=env,
                                        stdin=subprocess.DEVNULL, stderr=err)
            else:
                # A reader that takes the header and two lines, then goes away.
                reader = subprocess.Popen(["head", "-3"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
                proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=reader.stdin, stderr=err)
                reader.stdin.close()
            self.addCleanup(proc.kill)
            # From the recording's first pass on (a busy machine starts slowly).
            deadline = time.monotonic() + 30
            while "THREAD_record() : " not in open(stderr_path, errors="replace").read():
                self.assertLess(time.monotonic(), deadline, "the recording did not start")
                self.assertIsNone(proc.poll(), "the program ended while its log failed")
                time.sleep(0.05)
            time.sleep(RUN_S)
            while "Log stopped" not in open(stderr_path, errors="replace").read():
                self.assertLess(time.monotonic(), deadline + 60, "the log did not fill the disk")
                time.sleep(0.1)
            self.assertIsNone(proc.poll(), "the program ended while its log failed")
            proc.send_signal(signal.SIGINT)
            status = proc.wait(timeout=30)
        if reader:
            reader.wait(timeout=10)
        with open(stderr_path, errors="replace") as f:
            stderr = f.read()
        return status, stderr, video

    def test_the_log_stops_with_one_message_and_the_recording_goes_on(self):
        cases = [
            ("full", "Log stopped: No space left on device\n"),
            ("closed", "Log stopped: Bad file descriptor\n"),
            ("reader gone", "Log stopped: Broken pipe\n"),
            ("disk fills", "Log stopped: No space left on device\n"),
        ]
        for how, message in cases:
            with self.subTest(how):
                status, stderr, video = self.run_with_stdout(how)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(stderr.count("Log stopped: "), 1, stderr)
                self.assertIn(message, stderr)
                info = support.stream_info(video)
                self.assertGreater(float(info["format"]["duration"]), RUN_S - 1.0, "the file was not finished")
                self.assertGreater(len(support.frame_brightness(video)), 30)
                if how == "disk fills":
                    with open(self.log_path, "rb") as f:
                        text = f.read()
                    self.assertTrue(text.endswith(b"\n"), "the last line was cut: %r" % text[-80:])
                    rows = list(csv.reader(text.decode("ascii").splitlines()))
                    self.assertEqual(rows[0], support.CSV_HEADER)
                    self.assertGreater(len(rows), 5)
                    self.assertEqual({len(row) for row in rows}, {len(support.CSV_HEADER)})


if __name__ == "__main__":
    unittest.main()
