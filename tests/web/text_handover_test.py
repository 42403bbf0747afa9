#!/usr/bin/env python3
"""The run command's text handover against the table of cases it shares with the page's test."""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from dosbox import text_handover as th  # noqa: E402

with open(os.path.join(HERE, "text_handover_cases.json"), encoding="utf-8") as f:
    CASES = json.load(f)["cases"]


def text_of(pieces):
    return "".join(piece * times for piece, times in pieces).encode("latin-1")


class TextHandover(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case["name"]):
                text = text_of(case["text"])
                handed, converted = th.hand_over(text)
                self.assertEqual(handed, text_of(case["handed"]) if "handed" in case else text)
                self.assertEqual(converted, case["converted"])
                self.assertEqual(th.unshown(handed), (case["lines"], case["hiddenLines"],
                                                      case["cutCharacters"], case["cutLines"]))

    def test_notes(self):
        self.assertEqual(th.notes(0, (3, 0, 0, 0)), [])
        self.assertEqual(th.notes(130, th.unshown(b"l\r\n" * 130)), [
            "Its 130 line ends (LF only, as saved on Linux or macOS) were turned into CR LF, "
            "which ZAV needs.",
            "ZAV shows the first 123 lines of 80 characters: 7 lines after the 123rd will not "
            "be shown."])


if __name__ == "__main__":
    unittest.main()
