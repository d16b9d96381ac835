"""The include rule of the tree: core includes nothing but core; each
subsystem (ecu, capture, overlay, record, drives, gps) includes core and itself; the
report and the export, programs that read drives afterwards, each include
core, drives (which reads and analyses a drive and its video), gps (the
keys of the start/finish line) and itself, never each other; app includes
everything. Every library is tried with one header of every folder
(the probes of tests/layout/CMakeLists.txt): a probe must compile exactly
when its include is allowed."""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import unittest

BUILD = os.environ["KANTREL_BUILD_DIR"]
SUBSYSTEMS = ["ecu", "capture", "overlay", "record", "drives", "gps"]
FOLDERS = ["core"] + SUBSYSTEMS + ["report", "export", "app"]
# What a program that reads a drive afterwards includes besides itself.
AFTERWARDS_INCLUDES = ("core", "drives", "gps")


def allowed(library, folder):
    if library == "app":
        return True
    if library in ("report", "export"):
        return folder in AFTERWARDS_INCLUDES + (library,)
    return folder in ("core", library)


def probe_commands():
    """Each probe's compile command as the build would run it, from the
    build's compile commands: the probes are only checked, never built, so
    the test needs no build tool and runs beside the other tests."""
    with open(os.path.join(BUILD, "compile_commands.json")) as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        name = os.path.splitext(os.path.basename(entry["file"]))[0]
        if not name.startswith("layout_probe_"):
            continue
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        checked = []
        skip = False
        for word in words:
            if skip:
                skip = False
            elif word == "-o":
                skip = True  # no object file: the syntax is what is tried
            else:
                checked.append(word)
        commands[name] = (entry["directory"], checked + ["-fsyntax-only"])
    return commands


def compiles(command):
    """True when the probe compiles, False when its header is not found,
    None when it fails for any other reason."""
    directory, words = command
    result = subprocess.run(words, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode == 0:
        return True, ""
    if "No such file or directory" in result.stdout:
        return False, result.stdout
    return None, result.stdout[-3000:]


class IncludeRule(unittest.TestCase):
    def test_each_library_sees_only_the_folders_it_may_include(self):
        commands = probe_commands()
        pairs = [(library, folder) for library in FOLDERS for folder in FOLDERS]
        missing = [f"layout_probe_{library}_{folder}" for library, folder in pairs
                   if f"layout_probe_{library}_{folder}" not in commands]
        self.assertEqual(missing, [], "probes without a compile command")
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(lambda pair: compiles(commands[f"layout_probe_{pair[0]}_{pair[1]}"]), pairs))
        wrong = []
        for (library, folder), (got, output) in zip(pairs, results):
            # A header not found must be the folder's own, not one it includes.
            if got is False and f"{folder}/" not in output:
                got = None
            expected = allowed(library, folder)
            outcome = {True: "compiles", False: "refused", None: "broken"}[got]
            print(f"{library:8} includes {folder:8}: {outcome:9}"
                  f"{'' if got == expected else '  <-- wrong'}")
            if got is None:
                sys.stdout.write(output)
            if got != expected:
                wrong.append((library, folder, got))
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
