"""Files encoded by the client (through share_dump) decoded and restored by
the independent decoder of shares.py: full copies of many sizes, enciphered
and not, from various nine of the twelve shares, patches applied to the
previous version for the edge cases of the patch format, and a stream
large enough to be joined in mapped memory, whole and in pieces.

usage: shares_test.py <share_dump program> <libserver_sha0.so>
"""

import hashlib
import itertools
import os
import random
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shares  # noqa: E402

DUMP = None
KEY = b"user key 0123456789"
# Each run drops other shares, parity and data alike.
DROPPED = [(9, 10, 11), (0, 1, 2), (0, 5, 11), (3, 7, 8), (2, 4, 10), ()]


class Machine:
    """A machine root for share_dump, with a folder for the files."""

    def __init__(self, test):
        self.folder = tempfile.TemporaryDirectory(prefix="shares-")
        test.addCleanup(self.folder.cleanup)
        self.root = self.folder.name
        os.makedirs(os.path.join(self.root, "files"))
        os.makedirs(os.path.join(self.root, "tmp"))
        self.runs = itertools.count()

    def write(self, name, data):
        with open(os.path.join(self.root, "files", name), "wb") as out:
            out.write(data)

    def encode(self, name, key, *patch):
        """What the servers receive of one encoding: (stream, record lines)."""
        out = os.path.join(self.root, "out%d" % next(self.runs))
        os.makedirs(out)
        environment = dict(os.environ, VANTOR_ROOT=self.root, TEMP="C:\\tmp")
        command = [DUMP, "patch" if patch else "full", "C:\\files\\" + name,
                   key.decode() if key else "-", out] + [str(p) for p in patch]
        subprocess.run(command, env=environment, check=True)
        with open(os.path.join(out, "record")) as record_file:
            record = record_file.read().split("\n")
        share_files = {}
        for i in range(shares.ALL_SHARES):
            with open(os.path.join(out, "share.%d" % i), "rb") as share:
                share_files[i] = share.read()
            self_check = hashlib.sha1(share_files[i]).hexdigest()
            if self_check != record[4 + i]:
                raise AssertionError("share %d digest %s, record %s" % (i, self_check, record[4 + i]))
        dropped = DROPPED[next(self.runs) % len(DROPPED)]
        kept = {i: data for i, data in share_files.items() if i not in dropped}
        stream = shares.decode_shares(kept, int(record[0]))
        if len(stream) <= 1 << 17 and shares.sha0(stream) != record[1]:
            raise AssertionError("content hash of %s differs" % name)
        if shares.sha0_of_shares(kept, int(record[0])) != record[1]:
            raise AssertionError("content hash of %s's shares differs" % name)
        if b"".join(bytes(piece) for piece in SmallPieces(kept, int(record[0]))) != stream:
            raise AssertionError("%s joined in pieces differs" % name)
        return stream, record


class SmallPieces(shares.Pieces):
    """Pieces of three blocks: the sizes below cross many of them."""
    PIECE_BYTES = shares.BLOCK_SIZE * 3


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


class FullCopies(unittest.TestCase):
    def test_files_of_many_sizes_come_back_from_any_nine_shares(self):
        machine = Machine(self)
        for size in (0, 1, 4095, 4096, 4097, 4608, 10000, 3 * 1024 * 1024 + 5):
            for key in (None, KEY):
                with self.subTest(size=size, keyed=bool(key)):
                    data = random_bytes(size, size)
                    machine.write("a.bin", data)
                    stream, record = machine.encode("a.bin", key)
                    self.assertEqual(int(record[3]), -1)
                    self.assertEqual(int(record[2]), size + 8 - size % 8 if key else size)
                    self.assertEqual(shares.restore(stream, key), data)


class ContentHashes(unittest.TestCase):
    # Digests of the pure-Python SHA-0 the server used before sha0.c, at
    # the padding's edges (55, 56, 64 bytes) and over many blocks.
    DIGESTS = [
        (b"", "f96cea198ad1dd5617ac084a3d92c6107708c0ef"),
        (b"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"),
        (b"a" * 55, "0ff59f7cb9afc10d7abcdc9ab8c00e0e7b02034f"),
        (b"b" * 56, "c357c318dbd8ef3126b75bce64f06385f56956d6"),
        (b"d" * 64, "d0200900e95d39141d5d3b8ace184c9bc34b5f38"),
        (b"e" * 65, "d09fbee796e2f14d240b83be074fa829fa6c89e7"),
        (b"h" * 128, "3bc6619552c17f02b9ebe7f5c5098d5bf02c0fe0"),
        (bytes(range(256)) * 40, "0f5298e03e45b3c7c830063498718e1e9e66638a"),
    ]

    def test_known_messages(self):
        for message, digest in self.DIGESTS:
            with self.subTest(length=len(message)):
                self.assertEqual(shares.sha0(message), digest)

    def test_the_processors_sha_steps_match_the_portable_ones(self):
        # Where the processor has SHA instructions the library takes its
        # steps on them; a process of its own loads it with the portable ones.
        lengths = [0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 4608, 100001, 1 << 20]
        code = ("import hashlib, sys; sys.path.insert(0, %r); import shares; shares.use_sha0_library(%r); "
                "print(' '.join(shares.sha0(hashlib.shake_256(b'%%d' %% n).digest(n)) for n in %r))"
                % (os.path.dirname(os.path.abspath(__file__)), os.environ[shares.SHA0_LIBRARY], lengths))
        portable = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, SERVER_SHA0_PORTABLE="1"),
                                  capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual([shares.sha0(hashlib.shake_256(b"%d" % n).digest(n)) for n in lengths], portable)

    def test_streams_of_unlike_lengths_match_the_client(self):
        machine = Machine(self)
        for size in (0, 1, 55, 56, 64, 4608, 4609, 9216, 70000, 3, 200):
            with self.subTest(size=size):
                machine.write("h.bin", random_bytes(size, size + 11))
                stream, record = machine.encode("h.bin", None)
                self.assertEqual(shares.sha0(stream), record[1])


class LargeStreams(unittest.TestCase):
    def test_a_stream_joined_in_mapped_memory_matches_its_pieces_and_its_digest(self):
        length = shares._MAPPED_STREAM_BYTES + 5
        share_length = shares._share_length(length)
        files = {index: random_bytes(share_length, index) for index in range(shares.DATA_SHARES)}
        stream = shares.decode_shares(files, length)
        self.assertEqual(len(stream), length)
        self.assertEqual(bytes(stream), b"".join(bytes(piece) for piece in shares.Pieces(files, length)))
        self.assertEqual(shares.sha0(stream), shares.sha0_of_shares(files, length))


class Patches(unittest.TestCase):
    """Each case: old content, new content, blocks the journal saw written."""

    CASES = [
        ("same size, nothing written", 10000, lambda old: old, []),
        ("grown from 5000 to 20000", 5000, lambda old: old + random_bytes(15000, 1), []),
        ("shrunk, written in block 0", 20000, lambda old: b"X" * 10 + old[10:5000], [0]),
        ("shrunk to a block boundary", 20000, lambda old: old[:8192], []),
        ("one block rewritten", 30000, lambda old: old[:8192] + b"Y" * 4096 + old[12288:], [2]),
        ("4096 bytes, unchanged", 4096, lambda old: old, []),
    ]

    def test_a_patch_applied_to_the_previous_version_gives_the_new_file(self):
        machine = Machine(self)
        for title, old_size, change, written in self.CASES:
            for key in (None, KEY):
                with self.subTest(case=title, keyed=bool(key)):
                    old = random_bytes(old_size, old_size + 7)
                    machine.write("p.bin", old)
                    stored, record = machine.encode("p.bin", key)
                    new = change(old)
                    machine.write("p.bin", new)
                    blocks = ",".join(str(b) for b in written) or "-"
                    patch, patch_record = machine.encode("p.bin", key, int(record[2]), blocks)
                    self.assertEqual(int(patch_record[3]), int(patch_record[0]))
                    ranges, new_size, _ = shares.parse_patch(patch)
                    self.assertEqual(new_size, int(patch_record[2]))
                    self.assertTrue(all(offset + length <= new_size for offset, length in ranges))
                    self.assertEqual(shares.restore(shares.apply_patch(stored, patch), key), new)

    def test_an_unchanged_file_sends_only_its_last_block(self):
        machine = Machine(self)
        machine.write("u.bin", random_bytes(10000, 3))
        for key, size in ((None, 10000), (KEY, 10008)):
            patch, _ = machine.encode("u.bin", key, size, "-")
            self.assertTrue(patch.startswith(b"2\n8192:0:%d\n%d:2:0\n" % (size - 8192, size)), patch[:40])

    def test_a_4096_byte_file_becomes_4104_with_a_key(self):
        machine = Machine(self)
        machine.write("k.bin", random_bytes(4096, 4))
        patch, record = machine.encode("k.bin", KEY, 4104, "-")
        self.assertEqual(int(record[2]), 4104)
        self.assertTrue(patch.startswith(b"2\n4096:0:8\n4104:2:0\n"), patch[:40])


if __name__ == "__main__":
    DUMP = sys.argv.pop(1)
    shares.use_sha0_library(sys.argv.pop(1))
    unittest.main()
