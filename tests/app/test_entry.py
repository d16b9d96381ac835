"""The program entry as a process: exit statuses with their exact output,
the command keys typed into the window on a real X server, the quit signals,
and the terminal keys when the program runs without a display."""
import os
import pty
import select
import signal
import subprocess
import termios
import time
import unittest

import support

BANNER = "Kantrel Version 1.3.0 Alpha build 2009/03/15\n"


OPTIONS_USAGE = ("[--drives[=FOLDER]] [--min-free=SIZE] [--min-free-percent=PERCENT] [Configuration File]"
                 " [Video File]")


class ExitStatuses(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)

    def run_kantrel(self, *args, argv0=support.KANTREL):
        return subprocess.run([argv0] + list(args), executable=support.KANTREL,
                              env=support.headless_env(), timeout=30,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def test_start_up_failures(self):
        no_version = support.config_text().replace("VERSION=1.3.0\n", "")
        cases = [
            # legend, arguments, status, standard output, standard error
            ("no configuration file", [], -1 & 0xFF,
             BANNER + "usage : kantrel-under-test [Configuration File]\n", ""),
            ("configuration file missing", ["/nonexistent.cfg"], -2 & 0xFF,
             "", "Can't open /nonexistent.cfg\nNo such file or directory\n"),
            ("--help", ["--help"], 0, BANNER + "usage : kantrel-under-test " + OPTIONS_USAGE + "\n", ""),
            ("-h, after a configuration file", ["x.cfg", "-h"], 0,
             BANNER + "usage : kantrel-under-test " + OPTIONS_USAGE + "\n", ""),
            ("a folder as the configuration file", [self.tmp.path], -2 & 0xFF,
             "", "Can't open %s\nIs a directory\n" % self.tmp.path),
            ("a key missing", [self.tmp.file("a.cfg", no_version)], -2 & 0xFF,
             "", "The value is not defined : VERSION\n"),
            ("wrong version", [self.tmp.config({"VERSION": "1.2.9"}, name="b.cfg")], -3 & 0xFF,
             "Value error of configuration file : VERSION\n", ""),
            ("recording without a video file", [self.tmp.config({"RECORD_USE": "1"}, name="c.cfg")],
             -4 & 0xFF,
             BANNER + "usage : kantrel-under-test [Configuration File] [Video File]\n", ""),
        ]
        for legend, args, status, out, err in cases:
            with self.subTest(legend):
                got = self.run_kantrel(*args, argv0="kantrel-under-test")
                self.assertEqual(got.returncode, status)
                self.assertEqual(got.stdout, out)
                self.assertEqual(got.stderr, err)


class WindowKeys(unittest.TestCase):
    """Real key presses on Xvfb through the X server's test extension."""

    def setUp(self):
        self.env = support.display_env()
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)

    def start(self, overrides=None):
        program = support.Program([support.KANTREL, self.tmp.config(overrides)], self.env)
        self.addCleanup(program.kill)
        window = support.find_window_of(self.env, program)
        return program, window

    def test_quit_keys_in_either_case(self):
        for key in ("q", "Q"):
            with self.subTest(key=key):
                program, window = self.start()
                time.sleep(0.3)
                pressed = time.monotonic()
                support.press(self.env, window, key)
                self.assertEqual(program.wait(timeout=20), 0, program.stderr())
                # Five run flags, each followed by a 100 ms pause.
                self.assertGreaterEqual(time.monotonic() - pressed, 0.5)
                self.assertEqual(program.stdout(), "")

    def test_keys_that_are_no_quit_keep_it_running(self):
        program, window = self.start()
        for key in ("v", "V", "s", "l", "L", "S", "r", "R", "x", "Escape"):
            support.press(self.env, window, key)
        time.sleep(0.5)
        self.assertIsNone(program.proc.poll(), "a key other than Q ended the program")
        support.press(self.env, window, "q")
        self.assertEqual(program.wait(timeout=20), 0)


def signal_mask(pid, field):
    """One of the signal sets /proc shows for a process (SigBlk, SigCgt...)."""
    return int(support.proc_status(pid).get(field, "0"), 16)


class QuitSignals(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)

    def test_sigint_and_sigterm_shut_down_in_order(self):
        for env_name, env in (("display", support.display_env()), ("headless", support.headless_env())):
            for number in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(env=env_name, signal=number.name):
                    program = support.Program([support.KANTREL, self.tmp.config()], env)
                    self.addCleanup(program.kill)
                    time.sleep(1.0)
                    sent = time.monotonic()
                    program.signal(number)
                    self.assertEqual(program.wait(timeout=20), 0, program.stderr())
                    self.assertGreaterEqual(time.monotonic() - sent, 0.5)

    def test_long_intervals_do_not_hold_up_the_shutdown(self):
        # A car computer cuts the power a few seconds after SIGTERM: the
        # shutdown ends in about a second however long a frame interval is,
        # and the recording is a finished file.
        cases = [("10000", "40"), ("33", "10000"), ("10000", "10000")]
        for viewer_fps, record_fps in cases:
            for number in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(viewer_fps=viewer_fps, record_fps=record_fps, signal=number.name):
                    video = os.path.join(self.tmp.path, "drive.mkv")
                    program = support.Program(
                        [support.KANTREL, self.tmp.config({"VIEWER_FPS": viewer_fps, "RECORD_USE": "1",
                                                           "RECORD_FPS": record_fps, "RECORD_CODEC": "",
                                                           "DEBUG": "1"}), video],
                        support.headless_env())
                    self.addCleanup(program.kill)
                    deadline = time.monotonic() + 20
                    while "THREAD_record() : " not in program.stderr() and "Running THREAD_record" not in \
                            program.stderr():
                        self.assertLess(time.monotonic(), deadline, program.stderr())
                        time.sleep(0.05)
                    time.sleep(1.0)
                    sent = time.monotonic()
                    program.signal(number)
                    self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])
                    self.assertLess(time.monotonic() - sent, 3.0, "the shutdown waited for a frame interval")
                    self.assertGreaterEqual(len(support.frame_brightness(video)), 1)

    def test_a_signal_while_the_program_loads_is_an_orderly_quit(self):
        # A quit signal sent while the libraries still load (before any
        # handler could be installed) waits, and is then an orderly quit.
        cases = [(signal.SIGTERM, 0.0), (signal.SIGINT, 0.0), (signal.SIGTERM, 0.05), (signal.SIGTERM, 0.2)]
        for number, delay_s in cases:
            with self.subTest(signal=number.name, delay_s=delay_s):
                program = support.Program([support.KANTREL, self.tmp.config()], support.headless_env())
                self.addCleanup(program.kill)
                bit = 1 << (number - 1)
                deadline = time.monotonic() + 10
                while not signal_mask(program.proc.pid, "SigBlk") & bit:
                    self.assertLess(time.monotonic(), deadline, "the quit signals were never held")
                time.sleep(delay_s)
                program.signal(number)
                if delay_s == 0.0:
                    self.assertTrue(signal_mask(program.proc.pid, "ShdPnd") & bit,
                                    "sent while the program loaded: held until its handlers are in place")
                self.assertEqual(program.wait(timeout=20), 0, program.stderr()[-2000:])

    def test_a_second_signal_during_shutdown_ends_at_once(self):
        program = support.Program([support.KANTREL, self.tmp.config()], support.headless_env())
        self.addCleanup(program.kill)
        # Until its handler is in place the program holds SIGINT, and two
        # held signals are one: wait until it catches them.
        def catches_sigint():
            bit = 1 << (signal.SIGINT - 1)
            pid = program.proc.pid
            return signal_mask(pid, "SigCgt") & bit and not signal_mask(pid, "SigBlk") & bit
        support.wait_while_running(program, catches_sigint, 20, lambda: "the program never caught SIGINT")
        program.signal(signal.SIGINT)
        time.sleep(0.15)
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(timeout=20), 128 + signal.SIGINT)


class TerminalKeys(unittest.TestCase):
    """Without a display the keys come from the terminal, which is left as found."""

    def test_q_typed_in_the_terminal_quits_and_restores_the_terminal(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        before = termios.tcgetattr(slave)
        proc = subprocess.Popen([support.KANTREL, tmp.config()], env=support.headless_env(),
                                stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                start_new_session=True,
                                preexec_fn=lambda: __import__("fcntl").ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # Wait until the program has switched the terminal to key mode.
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if not termios.tcgetattr(slave)[3] & termios.ICANON:
                break
            time.sleep(0.05)
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ICANON, "terminal not in key mode")
        os.write(master, b"s")
        os.write(master, b"q")
        self.assertEqual(proc.wait(timeout=20), 0)
        self.assertEqual(termios.tcgetattr(slave)[3], before[3], "terminal modes not restored")
        os.close(slave)
        # Nothing was echoed or printed on standard output.
        readable, _, _ = select.select([master], [], [], 0.2)
        try:
            output = os.read(master, 4096) if readable else b""
        except OSError:  # the other side is closed: nothing was written
            output = b""
        self.assertNotIn(b"s", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
