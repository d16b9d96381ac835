"""Every relative link of README.md and docs/*.md leads to a file of the
tree, and every #anchor to a heading of its page, as GitHub makes anchors."""
import functools
import os
import pathlib
import re
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ.get("KANTREL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

# [text](target) and ![alt](target); a target ends at a blank or ")".
LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`+[^`]*`+")


def pages():
    return [SOURCE / "README.md"] + sorted((SOURCE / "docs").glob("*.md"))


def prose_lines(text):
    """The lines outside fenced code blocks, code spans taken out."""
    inside = False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield CODE_SPAN.sub("", line)


def anchor_of(heading):
    """GitHub's anchor of a heading: lower case, markup and punctuation
    dropped, each blank a hyphen."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


@functools.lru_cache(maxsize=None)
def anchors(path):
    found = set()
    seen = {}
    for line in prose_lines(path.read_text()):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        anchor = anchor_of(match.group(1))
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        found.add(anchor if count == 0 else "%s-%d" % (anchor, count))
    return found


def broken_links(path, root=SOURCE):
    broken = []
    # A link's text may run over a line break.
    for target in LINK.findall("\n".join(prose_lines(path.read_text()))):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # https:, mailto:, ...
            continue
        file_part, _, anchor = target.partition("#")
        linked = (path.parent / file_part).resolve() if file_part else path
        where = "%s: %s" % (path.relative_to(root), target)
        if not linked.exists():
            broken.append(where + " (no such file)")
        elif anchor and linked.suffix == ".md" and anchor not in anchors(linked):
            broken.append(where + " (no such heading)")
    return broken


class AnchorRules(unittest.TestCase):
    def test_headings_become_githubs_anchors(self):
        cases = [
            ("A file pair per drive", "a-file-pair-per-drive"),
            ("Where the drives go, and copying them off", "where-the-drives-go-and-copying-them-off"),
            ("A drive in other tools' formats", "a-drive-in-other-tools-formats"),
            ("Picture, viewer and camera", "picture-viewer-and-camera"),
            ("The `RECORD_CODEC` key", "the-record_codec-key"),
            ("Laps: 1 to 9", "laps-1-to-9"),
        ]
        for heading, anchor in cases:
            with self.subTest(heading=heading):
                self.assertEqual(anchor_of(heading), anchor)

    def probe(self, text):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        (root / "README.md").write_text("# Kantrel\n\n## The two commands\n")
        page = root / "page.md"
        page.write_text(text)
        return root, page

    def test_a_repeated_heading_is_numbered(self):
        _, page = self.probe("# Sound\n\n## Sound\n\n```\n# not a heading\n```\n")
        self.assertEqual(anchors(page), {"sound", "sound-1"})

    def test_a_broken_link_is_found(self):
        root, page = self.probe("# Here\n\n[a](README.md) [b](#here) [c\nover two lines](#there) [d](nowhere.md) "
                                "[e](README.md#the-two-commands) [f](README.md#none) `[g](nowhere.md)` "
                                "[h](https://x.org) ![i](missing.png)\n")
        self.assertEqual([entry.split(": ", 1)[1] for entry in broken_links(page, root)],
                         ["#there (no such heading)", "nowhere.md (no such file)", "README.md#none (no such heading)",
                          "missing.png (no such file)"])


class DocLinks(unittest.TestCase):
    def test_every_link_resolves(self):
        self.assertGreater(len(pages()), 5)
        broken = [entry for page in pages() for entry in broken_links(page)]
        self.assertEqual(broken, [])

    def test_every_page_is_linked_from_the_readme(self):
        readme = (SOURCE / "README.md").read_text()
        unlinked = [page.name for page in pages()[1:] if "(docs/%s" % page.name not in readme]
        self.assertEqual(unlinked, [])


if __name__ == "__main__":
    unittest.main()
