#!/usr/bin/env python3
"""The run command's text handover against the table of cases it shares with the page's test."""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
from dosbox import text_handover as th  # noqa: E402

with open(os.path.join(HERE, "text_handover_cases.json"), encoding="utf-8") as f:
    CASES = json.load(f)["cases"]


def text_of(pieces):
    return b"".join((piece * times).encode("utf-8" if how == ["utf8"] else "latin-1")
                    for piece, times, *how in pieces)


class TextHandover(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case["name"]):
                text = text_of(case["text"])
                done = th.hand_over(text)
                self.assertEqual(done.bytes, text_of(case["handed"]) if "handed" in case else text)
                self.assertEqual(
                    (done.line_ends, done.utf8_characters, done.unknown_characters,
                     done.byte_order_mark, done.tabs, done.not_text),
                    (case["converted"], case.get("utf8", 0), case.get("unknown", 0),
                     case.get("bom", False), case.get("tabs", 0), case.get("notText")))
                counts = th.unshown(done.bytes)
                self.assertEqual(counts, (case["lines"], case["hiddenLines"],
                                          case["cutCharacters"], case["cutLines"]))
                if "notes" in case:
                    self.assertEqual(th.notes(done, counts), case["notes"])

    def test_the_sample_goes_over_byte_for_byte(self):
        with open(os.path.join(SOURCE_DIR, "examples", "zav.nfo"), "rb") as f:
            sample = f.read()
        done = th.hand_over(sample)
        self.assertEqual(done.bytes, sample)
        self.assertEqual(th.notes(done, th.unshown(done.bytes)), [
            "ZAV shows the first 123 lines of 80 characters: 1 line after the 123rd will not be "
            "shown."])


if __name__ == "__main__":
    unittest.main()
