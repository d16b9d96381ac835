"""docs/configuration.md is what kantrel-config-doc writes from the key
tables and its template: a key is described in one place, its table."""
import difflib
import os
import subprocess
import unittest

import support

TOOL = os.path.join(support.BUILD_DIR, "kantrel-config-doc")
TEMPLATE = os.path.join(support.SOURCE_DIR, "tools", "config_doc", "configuration.md.in")
PAGE = os.path.join(support.SOURCE_DIR, "docs", "configuration.md")
CONFIGS = [os.path.join(support.SOURCE_DIR, "config", name) for name in ("kantrel.cfg", "demo.cfg")]


def written():
    got = subprocess.run([TOOL, TEMPLATE], capture_output=True, text=True, timeout=30)
    if got.returncode != 0:
        raise AssertionError("kantrel-config-doc failed (%d): %s" % (got.returncode, got.stderr))
    return got.stdout


def keys_in_table(text):
    """The keys the page's tables describe, in order."""
    return [line.split("`")[1] for line in text.splitlines() if line.startswith("| `")]


class ConfigDoc(unittest.TestCase):
    def test_the_page_is_the_tables_words(self):
        with open(PAGE) as page:
            on_disk = page.read()
        expected = written()
        if on_disk != expected:
            diff = "".join(difflib.unified_diff(on_disk.splitlines(True), expected.splitlines(True),
                                                "docs/configuration.md", "kantrel-config-doc", n=1))
            self.fail("docs/configuration.md differs from the key tables; write it again with "
                      "scripts/config-doc.sh\n" + diff[:6000])

    def test_every_key_of_the_example_files_is_described_once(self):
        described = keys_in_table(written())
        self.assertEqual(len(described), len(set(described)))
        for path in CONFIGS:
            with open(path) as config:
                names = [line.split("=")[0].strip() for line in config
                         if "=" in line and ";" not in line and line[:1].isalpha()]
            with self.subTest(config=os.path.basename(path)):
                self.assertEqual([name for name in names if name not in described], [])

    def test_a_template_that_misses_keys_or_names_none_is_refused(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        template = os.path.join(tmp.path, "page.md.in")
        with open(TEMPLATE) as source, open(template, "w") as out:
            out.write(source.read().replace("@keys MAP_\n", "@keys NOTHING_\n"))
        got = subprocess.run([TOOL, template], capture_output=True, text=True, timeout=30)
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stdout, "")
        for name in ("MAP_USE", "MAP_X", "MAP_Y", "MAP_SIZE"):
            self.assertIn("no @keys line takes %s\n" % name, got.stderr)
        self.assertIn("takes no key: @keys NOTHING_\n", got.stderr)


if __name__ == "__main__":
    unittest.main()
