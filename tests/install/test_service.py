"""The service as the unit runs it, without systemd: the installed program
started with the unit's command line, as the unit's user (made by the
package's sysusers file) with the unit's groups, environment and working
folder, its state, cache and runtime folders the user's own, headless and
with no terminal. Two drives in a row with the ECU simulator and a test
camera leave two complete video and log pairs; SIGTERM finishes each
within the unit's stop time-out with a video that plays.

The user and the folders are made in a mount namespace of the test's own
(root only): the machine's /etc/passwd and /var/lib are not changed."""
import csv
import os
import re
import shlex
import signal
import subprocess
import time
import unittest

import support

UNIT = "lib/systemd/system/kantrel.service"
CAMERA = ("videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=30/1"
          " ! videoconvert ! appsink")
SYSTEMD_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def one(fields, key):
    values = fields.get(key, [])
    assert len(values) == 1, "%s: %s" % (key, values)
    return values[0]


def group_ids(etc, user, names):
    """The gids of the user's own groups and of the named ones, from a
    group file."""
    ids = []
    with open(os.path.join(etc, "group"), encoding="utf-8") as f:
        for line in f:
            name, _, gid, members = line.rstrip("\n").split(":")
            if name in names or user in members.split(","):
                ids.append(gid)
    return sorted(set(ids), key=int)


def user_entry(etc, user):
    with open(os.path.join(etc, "passwd"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(":")
            if fields[0] == user:
                return fields
    raise AssertionError("no user %s" % user)


class ServiceCommand(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("running as the service's user needs root")
        for tool in ("unshare", "setpriv", "systemd-sysusers"):
            if subprocess.run(["which", tool], capture_output=True).returncode != 0:
                self.skipTest("no %s" % tool)
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        os.chmod(self.tmp.path, 0o755)  # the service's user reaches the ECU's terminal in it
        self.dest = os.path.join(self.tmp.path, "install")
        subprocess.run(["cmake", "--install", support.BUILD_DIR, "--prefix", "/usr"],
                       env=dict(os.environ, DESTDIR=self.dest), check=True, capture_output=True, timeout=120)
        self.unit = support.unit_settings(os.path.join(self.dest, UNIT))
        self.user = one(self.unit, "User")

        # The user, made by the package's own sysusers file in copies of the
        # machine's user files.
        self.root = os.path.join(self.tmp.path, "root")
        etc = os.path.join(self.root, "etc")
        os.makedirs(os.path.join(etc, "default"))
        for name in ("passwd", "group", "shadow", "gshadow"):
            if os.path.exists("/etc/" + name):
                subprocess.run(["cp", "-p", "/etc/" + name, etc], check=True)
        subprocess.run(["systemd-sysusers", "--root=" + self.root,
                        os.path.join(self.dest, "usr/lib/sysusers.d/kantrel.conf")], check=True, capture_output=True)
        entry = user_entry(etc, self.user)
        self.uid, self.gid = int(entry[2]), int(entry[3])
        self.groups = group_ids(etc, self.user, one(self.unit, "SupplementaryGroups").split())

        # What StateDirectory=, CacheDirectory= and RuntimeDirectory= make.
        self.folders = {}
        for key, base in (("StateDirectory", "/var/lib"), ("CacheDirectory", "/var/cache"),
                          ("RuntimeDirectory", "/run")):
            path = os.path.join(base, one(self.unit, key))
            self.folders[path] = os.path.join(self.root, path.lstrip("/"))
            os.makedirs(self.folders[path])
            os.chown(self.folders[path], self.uid, self.gid)
        self.folders["/etc/kantrel"] = os.path.join(self.dest, "etc/kantrel")
        self.folders["/etc/default"] = os.path.join(etc, "default")
        # Mount points for them where the machine has none, removed afterwards.
        for path in self.folders:
            if not os.path.isdir(path):
                os.makedirs(path)
                self.addCleanup(os.removedirs, path)

        self.ecu = support.EcuSimulator(self.tmp.path)
        self.addCleanup(self.ecu.stop)
        # The ECU's terminal as a USB serial adapter's: root:dialout, 0660.
        tty = os.path.realpath(self.ecu.link)
        os.chown(tty, 0, int(group_ids(etc, None, ["dialout"])[0]))
        os.chmod(tty, 0o660)
        # The car's devices, where the unit reads them.
        environment_file = one(self.unit, "EnvironmentFile").lstrip("-")
        self.assertEqual(environment_file, "/etc/default/kantrel")
        with open(os.path.join(etc, "default", "kantrel"), "w", encoding="ascii") as f:
            f.write("KANTREL_SERIAL_DEVICE=%s\nKANTREL_CAMERA_0='%s'\n" % (self.ecu.link, CAMERA))

    def environment(self):
        """The environment systemd gives the service: its own variables, the
        user's, the unit's Environment= and the environment file."""
        env = {"PATH": SYSTEMD_PATH, "USER": self.user, "LOGNAME": self.user,
               "HOME": user_entry(os.path.join(self.root, "etc"), self.user)[5],
               "SHELL": user_entry(os.path.join(self.root, "etc"), self.user)[6]}
        for key, variable in (("StateDirectory", "STATE_DIRECTORY"), ("CacheDirectory", "CACHE_DIRECTORY"),
                              ("RuntimeDirectory", "RUNTIME_DIRECTORY")):
            base = {"StateDirectory": "/var/lib", "CacheDirectory": "/var/cache", "RuntimeDirectory": "/run"}[key]
            env[variable] = os.path.join(base, one(self.unit, key))
        for assignments in self.unit.get("Environment", []):
            for assignment in shlex.split(assignments):
                name, value = assignment.split("=", 1)
                env[name] = value
        with open(os.path.join(self.folders["/etc/default"], "kantrel"), encoding="ascii") as f:
            for line in f:
                if "=" in line and not line.startswith("#"):
                    name, value = line.rstrip("\n").split("=", 1)
                    env[name] = shlex.split(value)[0]
        return env

    def start_drive(self):
        """The unit's command as the unit runs it; the program's pid is the
        one returned (every step execs the next)."""
        command = shlex.split(one(self.unit, "ExecStart"))
        self.assertEqual(command[0], "/usr/bin/kantrel")
        command[0] = os.path.join(self.dest, "usr/bin/kantrel")  # the installed program
        mounts = ["mount --bind %s %s" % (shlex.quote(os.path.join(self.root, "etc", name)), "/etc/" + name)
                  for name in ("passwd", "group")]
        mounts += ["mount --bind %s %s" % (shlex.quote(source), shlex.quote(target))
                   for target, source in self.folders.items()]
        env = ["%s=%s" % item for item in sorted(self.environment().items())]
        script = " && ".join(mounts + [
            "cd %s" % shlex.quote(one(self.unit, "WorkingDirectory")),
            "exec setpriv --reuid=%d --regid=%d --groups=%s --no-new-privs -- env -i %s %s" % (
                self.uid, self.gid, ",".join(self.groups), " ".join(shlex.quote(e) for e in env),
                " ".join(shlex.quote(c) for c in command))])
        program = support.Program(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                  env={"PATH": SYSTEMD_PATH})
        self.addCleanup(program.kill)
        return program

    def drives(self):
        folder = os.path.join(self.folders["/var/lib/kantrel"], "drives")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_two_drives_in_a_row_leave_two_complete_pairs(self):
        stop_timeout_s = float(one(self.unit, "TimeoutStopSec"))
        self.assertEqual(one(self.unit, "KillSignal"), "SIGTERM")
        folder = os.path.join(self.folders["/var/lib/kantrel"], "drives")
        for drive in (1, 2):
            program = self.start_drive()
            deadline = time.monotonic() + 60

            def log_lines():
                logs = [n for n in self.drives() if n.endswith(".csv")]
                if len(logs) < drive:
                    return 0
                with open(os.path.join(folder, logs[-1]), encoding="ascii") as f:
                    return f.read().count("\n")

            while log_lines() < 15:  # about three seconds of the ECU
                self.assertIsNone(program.proc.poll(), program.stderr()[-3000:])
                self.assertLess(time.monotonic(), deadline, "drive %d did not get going: %s" % (
                    drive, program.stderr()[-3000:]))
                time.sleep(0.1)
            asked = time.monotonic()
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=stop_timeout_s + 30), 0, program.stderr()[-3000:])
            self.assertLess(time.monotonic() - asked, stop_timeout_s, "ended within the unit's stop time-out")
            self.assertEqual(program.stdout(), "", "nothing on standard output (the journal)")

        names = self.drives()
        self.assertIn("index.html", names, "the folder's index")
        names.remove("index.html")
        stems = sorted({name.rsplit(".", 1)[0] for name in names})
        self.assertEqual(len(stems), 2, names)
        self.assertEqual(names, sorted(stem + ext for stem in stems for ext in (".csv", ".html", ".mkv")))
        # Named by their start and numbered in the order they were recorded.
        self.assertEqual([stem[-7:] for stem in sorted(stems, key=lambda stem: stem[-6:])], ["_000001", "_000002"])
        for stem in stems:
            self.assertRegex(stem, r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{6}$")
            for ext in (".csv", ".html", ".mkv"):
                self.assertEqual(os.stat(os.path.join(folder, stem + ext)).st_uid, self.uid,
                                 "written as the service's user")
            with open(os.path.join(folder, stem + ".csv"), newline="", encoding="ascii") as f:
                rows = list(csv.reader(f))
            self.assertEqual(rows[0], support.CSV_HEADER)
            self.assertGreaterEqual(len(rows), 15)
            video = os.path.join(folder, stem + ".mkv")
            info = support.stream_info(video)
            self.assertEqual([s["codec_type"] for s in info["streams"]], ["video"])
            self.assertGreater(float(info["format"]["duration"]), 2.0)
            decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"],
                                     capture_output=True, text=True, timeout=120)
            self.assertEqual((decoded.returncode, decoded.stderr), (0, ""), "the whole video plays")
            frames = support.frame_brightness(video)
            self.assertGreater(len(frames), 50)
            self.assertGreater(frames[-1][1], 30, "the test camera's picture at the end, not black")


if __name__ == "__main__":
    unittest.main(verbosity=2)
