"""Core holds only what every subsystem uses: the loader, the reader and the
rule for optional keys. No file of core names a key of a subsystem; each
key's name is written once, in its subsystem's table."""
import os
import pathlib
import re
import unittest

SOURCE = pathlib.Path(os.environ["KANTREL_SOURCE_DIR"])
PREFIXES = ("METER_", "RECORD_", "MIC_", "GPS_", "ECU_", "CAMERA_", "VIEWER_", "SCREEN_", "MISSION_", "LAPTIME_")
KEY_LITERAL = re.compile(r'"(%s)' % "|".join(PREFIXES))


class CoreNamesNoKey(unittest.TestCase):
    def test_no_core_file_names_a_subsystems_key(self):
        named = []
        for path in sorted((SOURCE / "src" / "core").iterdir()):
            for number, line in enumerate(path.read_text().splitlines(), 1):
                if KEY_LITERAL.search(line):
                    named.append(f"{path.relative_to(SOURCE)}:{number}: {line.strip()}")
        self.assertEqual(named, [])


if __name__ == "__main__":
    unittest.main()
