#!/usr/bin/env python3
"""Checks manifest_text.py: its CRC-32C against the standard vectors, the
layout of the text, and that its default manifest hash is the client's.

    manifest_text_test.py PATH_OF_manifest_hash.h
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import manifest_text  # noqa: E402

HEADER = None

HASH = "da39a3ee5e6b4b0d3255bfef95601890afd80709"


class Crc32c(unittest.TestCase):
    def test_standard_vectors(self):
        # RFC 3720 B.4 and the usual check value.
        for data, expected in [(b"123456789", 0xE3069283), (bytes(32), 0x8A9136AA),
                               (b"\xff" * 32, 0x62A8AB43), (bytes(range(32)), 0x46DD794E)]:
            self.assertEqual(manifest_text.crc32c_update(0xFFFFFFFF, data) ^ 0xFFFFFFFF, expected)

    def test_continues_across_calls(self):
        whole = manifest_text.crc32c_update(0xFFFFFFFF, b"123456789")
        parts = manifest_text.crc32c_update(manifest_text.crc32c_update(0xFFFFFFFF, b"1234"), b"56789")
        self.assertEqual(whole, parts)


class Text(unittest.TestCase):
    def test_record_sum_covers_name_and_client_lines(self):
        version = manifest_text.Version(1200000000, 1199999000, 1199990000, 1024, 512, HASH, 512, 32)
        self.assertEqual(version.client_line(), "1199999000:1199990000:1024:512:%s:512:40" % HASH)
        self.assertEqual(version.server_line(), "1200000000:" + version.client_line())
        covered = ("C:\\a.txt" + version.client_line()).encode("utf-8")
        self.assertEqual(manifest_text.record_sum("C:\\a.txt", [version]),
                         manifest_text.crc32c_update(0xFFFFFFFF, covered) ^ 0xFFFFFFFF)

    def test_layout(self):
        version = manifest_text.Version(5, 4, 3, -1, 0, HASH, 0, 0)
        text = manifest_text.manifest_text([("x", [version]), ("y", [], None)], [("_hash", HASH), ("k", "a|b")])
        sum_line = "%08x" % manifest_text.record_sum("x", [version])
        self.assertEqual(text.decode("utf-8"), "FILES\nx\n5:4:3:-1:0:%s:0:0\n%s\n\ny\n\n\nUSER\n_hash|%s\nk|a|b\n\n"
                         % (HASH, sum_line, HASH))


class DefaultHash(unittest.TestCase):
    def test_equals_the_clients_constant(self):
        with open(HEADER, encoding="utf-8") as header:
            found = re.findall(r'kDefaultManifestHash\[\]\s*=\s*"([0-9a-f]{40})"', header.read())
        self.assertEqual(found, [manifest_text.DEFAULT_MANIFEST_HASH])


if __name__ == "__main__":
    HEADER = sys.argv[1]
    unittest.main(argv=sys.argv[:1])
