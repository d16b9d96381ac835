"""Installing Kantrel: `cmake --install` into a scratch folder (DESTDIR)
puts every file in its place; the service unit passes systemd-analyze
verify without a word; the Debian package that scripts/package.sh builds
holds the same files, takes its dependencies from the libraries the
programs link, and lintian finds no error in it."""
import filecmp
import os
import re
import shutil
import subprocess
import unittest

import support

PROGRAMS = ["kantrel", "kantrel-program", "kantrel-report", "kantrel-export", "kantrel-ecu-sim", "kantrel-render-frame"]
# Files the system looks for in fixed places, whatever the prefix.
SYSTEM_FILES = ["etc/kantrel/kantrel.cfg", "etc/default/kantrel", "lib/systemd/system/kantrel.service",
                "lib/udev/rules.d/60-kantrel.rules", "usr/lib/sysusers.d/kantrel.conf"]
DOCS = ["README.md", "copyright", "changelog.gz", "docs/driving.md", "docs/configuration.md", "docs/overlay.png"]


def install(destdir, prefix):
    subprocess.run(["cmake", "--install", support.BUILD_DIR, "--prefix", prefix], env=dict(os.environ, DESTDIR=destdir),
                   check=True, capture_output=True, timeout=120)


class Install(unittest.TestCase):
    def setUp(self):
        self.tmp = support.TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.root = os.path.join(self.tmp.path, "root")

    def test_every_file_in_its_place(self):
        install(self.root, "/usr/local")
        for program in PROGRAMS:
            path = os.path.join(self.root, "usr/local/bin", program)
            self.assertTrue(os.access(path, os.X_OK), path)
        for name in SYSTEM_FILES:
            self.assertTrue(os.path.isfile(os.path.join(self.root, name)), name)
        for name in DOCS:
            self.assertTrue(os.path.isfile(os.path.join(self.root, "usr/local/share/doc/kantrel", name)), name)
        self.assertTrue(filecmp.cmp(os.path.join(self.root, "etc/kantrel/kantrel.cfg"),
                                    os.path.join(support.SOURCE_DIR, "config/kantrel.cfg"), shallow=False))
        unit = support.unit_settings(os.path.join(self.root, "lib/systemd/system/kantrel.service"))
        self.assertEqual(unit["ExecStart"],
                         ["/usr/local/bin/kantrel --drives=/var/lib/kantrel/drives /etc/kantrel/kantrel.cfg"])
        # The installed program runs: without arguments it prints its usage.
        got = subprocess.run([os.path.join(self.root, "usr/local/bin/kantrel")], capture_output=True, text=True,
                             timeout=30, env=support.headless_env())
        self.assertEqual(got.returncode, 255)
        self.assertIn("usage : ", got.stdout)

    def test_the_unit_passes_systemd_analyze_verify(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("no systemd-analyze")
        install(self.root, "/usr")
        # verify also checks that the program exists: the unit is tried with
        # the program's path in the scratch folder, and nothing else changed.
        with open(os.path.join(self.root, "lib/systemd/system/kantrel.service"), encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text.count("ExecStart=/usr/bin/kantrel "), 1)
        unit = self.tmp.file("kantrel.service", text.replace("ExecStart=/usr/bin/kantrel ",
                                                              "ExecStart=%s/usr/bin/kantrel " % self.root))
        got = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, text=True, timeout=60)
        self.assertEqual((got.returncode, got.stdout, got.stderr), (0, "", ""))
        fields = support.unit_settings(unit)
        for key, value in [("User", ["kantrel"]), ("SupplementaryGroups", ["dialout video audio"]),
                           ("Restart", ["on-failure"]), ("KillSignal", ["SIGTERM"]),
                           ("WantedBy", ["multi-user.target"])]:
            self.assertEqual(fields.get(key), value, key)
        self.assertIn("StartLimitBurst", fields, "restarts have a limit")
        self.assertNotIn("DISPLAY", "".join(fields.get("Environment", [])), "headless")


class Package(unittest.TestCase):
    def test_the_package_its_files_dependencies_and_lintian(self):
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian"):
            if shutil.which(tool) is None:
                self.skipTest("no %s" % tool)
        built = subprocess.run([os.path.join(support.SOURCE_DIR, "scripts/package.sh"), support.BUILD_DIR],
                               capture_output=True, text=True, timeout=900)
        self.assertEqual(built.returncode, 0, built.stderr[-3000:])
        deb = built.stdout.strip().splitlines()[-1]
        self.assertRegex(os.path.basename(deb), r"^kantrel_1\.3\.0_[a-z0-9]+\.deb$")

        contents = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True, text=True, check=True).stdout
        paths = {line.split()[-1].lstrip(".") for line in contents.splitlines()}
        for program in PROGRAMS:
            self.assertIn("/usr/bin/" + program, paths)
        for name in SYSTEM_FILES:
            self.assertIn("/" + name, paths)
        for name in DOCS:
            self.assertIn("/usr/share/doc/kantrel/" + name, paths)

        depends = subprocess.run(["dpkg-deb", "--field", deb, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        packages = [part.strip().split()[0] for part in depends.replace("|", ",").split(",")]
        for library in ("libc6", "libstdc++6", "libopencv-core406", "libopencv-videoio406", "libavformat59",
                        "libavcodec59", "libgstreamer1.0-0"):
            self.assertIn(library, packages, "from the libraries the programs link: %s" % depends)
        conffiles = subprocess.run(["dpkg-deb", "--info", deb, "conffiles"], capture_output=True, text=True,
                                   check=True).stdout.split()
        self.assertEqual(sorted(conffiles), ["/etc/default/kantrel", "/etc/kantrel/kantrel.cfg"])

        linted = subprocess.run(["lintian", deb], capture_output=True, text=True, timeout=600)
        errors = [line for line in linted.stdout.splitlines() if re.match(r"^E: ", line)]
        self.assertEqual(errors, [], linted.stdout)
        self.assertEqual(linted.returncode, 0, linted.stdout + linted.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
