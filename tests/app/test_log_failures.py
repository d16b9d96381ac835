"""A log that cannot be written: standard output full (/dev/full), closed,
or a pipe whose reader goes away. Each time the log says once why it
stopped, and the recording goes on to a complete, playable file."""
import os
import signal
import subprocess
import time
import unittest

import support

RUN_S = 4.0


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


if __name__ == "__main__":
    unittest.main()
