"""Backup sessions of many files against the reference server over TLS on
loopback: the replies come in the order the files came while the files
are checked side by side in the check pool, a file refused ends the
session after the replies of all files before it, and the pool's workers
end with the server. Restore sessions: the files come in the order asked
while the pool rebuilds them, up to one that cannot be rebuilt.

usage: backup_session_test.py <libserver_sha0.so>
"""

import base64
import ctypes
import errno
import hashlib
import json
import os
import random
import socket
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import backup_checks  # noqa: E402
import check_pool  # noqa: E402
import data_backup  # noqa: E402
import data_restore  # noqa: E402
import machine_store  # noqa: E402
import shares  # noqa: E402
import wire  # noqa: E402

USER = "0 ann"
CREDENTIAL = base64.b64encode((hashlib.sha1(USER.encode()).hexdigest() + ":secret").encode())


def share_files(stream):
    """The twelve share files of a stream: the nine data shares as the
    servers rebuild them, the parity ones (never read while all are held)
    zeros."""
    files = [bytearray() for _ in range(shares.ALL_SHARES)]
    for start in range(0, len(stream), shares.BLOCK_SIZE):
        block = stream[start:start + shares.BLOCK_SIZE]
        length = -(-len(block) // shares.DATA_SHARES)
        block += bytes(length * shares.DATA_SHARES - len(block))
        for index in range(shares.ALL_SHARES):
            files[index] += block[index * length:(index + 1) * length] if index < shares.DATA_SHARES else bytes(length)
    return [bytes(data) for data in files]


def spoil_nothing(path, _index, data, digest):
    """The share as a sound client sends it, but "C:\\bad digest"'s digests."""
    return data, "0" * 40 if path == "C:\\bad digest" else digest


class Server:
    def __init__(self, test):
        folder = tempfile.TemporaryDirectory(prefix="backup-session-")
        test.addCleanup(folder.cleanup)
        self.state = os.path.join(folder.name, "state")
        os.makedirs(self.state)
        with open(os.path.join(self.state, "accounts.json"), "w") as accounts:
            json.dump({"accounts": [{"user": USER, "password": "secret", "quota": -1}]}, accounts)
        pem = lambda name: os.path.join(folder.name, name)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", pem("key.pem"), "-out", pem("cert.pem"), "-subj", "/CN=localhost", "-days", "2",
                        "-addext", "subjectAltName=DNS:localhost"], check=True, capture_output=True)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "reference_server.py"), "--state", self.state, "--cert",
             pem("cert.pem"), "--key", pem("key.pem"), "--ca", pem("cert.pem"), "--sha0",
             os.environ[shares.SHA0_LIBRARY]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.stop)
        self.port = int(self.process.stdout.readline().split()[1])
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        self.context.load_verify_locations(pem("cert.pem"))
        self.context.load_cert_chain(pem("cert.pem"), pem("key.pem"))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()

    def workers(self):
        """The process ids of the server's forker, its one child, and of
        the check workers, the forker's children."""
        parents = {}
        for name in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % name) as stat:
                    parents[int(name)] = int(stat.read().rpartition(")")[2].split()[1])
            except (OSError, ValueError, IndexError):
                continue
        forkers = [pid for pid, parent in parents.items() if parent == self.process.pid]
        return forkers + [pid for pid, parent in parents.items() if parent in forkers]

    def backup(self, files, hooks=None, spoil=spoil_nothing):
        """Replies of a session of files {path: content}: "wanted <n>",
        each file's reply, then the reply to "DONE" or None where the
        server closed the connection. spoil(path, share index, share,
        digest): the share and digest sent."""
        with open(os.path.join(self.state, "data.json"), "w") as data:
            json.dump(hooks or {}, data)
        by_hash = {content_hash: (path, files[path]) for path, content_hash in hashes(files).items()}
        lines = "".join("%s|0:1000:1000:%d:-1:%s:%d:40:0\n" % (path, len(content), content_hash, len(content))
                        for content_hash, (path, content) in by_hash.items())
        patch_list = zlib.compress(("USER\n\nFILES\n" + lines).encode())
        with self._connection() as connection:
            replies = connection.makefile("rb")
            self._agree(connection, replies)
            connection.sendall(b"backup\n1.0.0.0:%s:m1\n%d\n" % (CREDENTIAL, len(patch_list)) + patch_list)
            replies.readline()
            wanted = replies.read(int(replies.readline())).decode().split()
            sender = threading.Thread(target=self._send, args=(connection, wanted, by_hash, spoil))
            sender.start()
            got = ["wanted %d" % len(wanted)]
            ended = False
            for _ in wanted:
                got.append(replies.readline().decode().strip() or None)
                ended = got[-1] != "ack" and not (got[-1] or "").startswith("error:14")
                if ended:
                    break
            sender.join()
            if not ended:
                connection.sendall(b"DONE\n")
                got.append(replies.readline().decode().strip())
            return got

    def restore(self, paths):
        """[(path, bytes)] of a restore session of the newest versions of
        paths, in the order they came, and whether "DONE" ended it."""
        listing = "\n".join("4000000000\n%s" % path for path in paths).encode()
        with self._connection() as connection:
            replies = connection.makefile("rb")
            self._agree(connection, replies)
            connection.sendall(b"restore\n%s:m1\n%d\n" % (CREDENTIAL, len(listing)) + listing)
            got = []
            while True:
                line = replies.readline().decode()
                if line in ("keepalive\n", "DONE\n", ""):
                    if line != "keepalive\n":
                        return got, line == "DONE\n"
                    continue
                size = int(replies.readline())
                got.append((line.rpartition("|")[0], replies.read(size)))

    def _connection(self):
        return self.context.wrap_socket(socket.create_connection(("127.0.0.1", self.port)),
                                        server_hostname="localhost")

    @staticmethod
    def _agree(connection, replies):
        """The protocol version's exchange."""
        connection.sendall(b"protocol_version\n1\n")
        replies.readline(), replies.readline()

    @staticmethod
    def _send(connection, wanted, by_hash, spoil):
        for content_hash in wanted:
            path = by_hash[content_hash][0]
            for index, data in enumerate(share_files(by_hash[content_hash][1])):
                data, digest = spoil(path, index, data, hashlib.sha1(data).hexdigest())
                connection.sendall(b"%d.%s.%s\n%d\n" % (index, content_hash.encode(), digest.encode(), len(data)) + data)


def running(pid):
    """Whether the process is there and no zombie: one whose parent
    ended may wait for a reaper that never comes."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


def tree(count, seed):
    """count files of two sizes, each size filling check groups."""
    generator = random.Random(seed)
    return {"C:\\f%03d" % number: generator.randbytes(1000 if number % 2 else 20000) for number in range(count)}


def hashes(files):
    """path -> content hash."""
    return {path: shares.sha0(data) for path, data in files.items()}


def in_hash_order(files):
    found = hashes(files)
    return sorted(files, key=found.get)


class BackupSessions(unittest.TestCase):
    def test_replies_keep_the_files_order_while_checks_run_side_by_side(self):
        server = Server(self)
        files = tree(160, 1)
        files["C:\\hooked"] = b"hooked"
        hooks = {"ack_errors": {"C:\\hooked": "error:14 cannot apply"}}
        expected = ["wanted %d" % len(files)] + ["error:14 cannot apply" if path == "C:\\hooked" else "ack"
                                                 for path in in_hash_order(files)] + ["OK"]
        self.assertEqual(server.backup(files, hooks), expected)
        self.assertTrue(server.workers())
        self.assertEqual(server.backup(files), ["wanted 0", "OK"])
        # The record is written as json.dump with indent 1 writes it.
        path = os.path.join(server.state, "machines", hashlib.sha1(USER.encode()).hexdigest(), "m1", "machine.json")
        with open(path, encoding="utf-8") as record:
            text = record.read()
        self.assertEqual(text, json.dumps(json.loads(text), indent=1))
        self.assertEqual(len(json.loads(text)["files"]), len(files))

    def test_a_refused_file_ends_the_session_after_the_replies_before_it(self):
        for title, name, hooks, reply in (
                ("hook", None, lambda path: {"ack_errors": {path: "error:10 quota"}}, "error:10 quota"),
                ("share digest", "C:\\bad digest", lambda path: {}, "error:7 C:\\bad digest")):
            with self.subTest(title):
                server = Server(self)
                files = tree(140, 2)
                if name:
                    # Last in hash order, so that the client has sent all.
                    highest = max(hashes(files).values())
                    files[name] = b"x"
                    while shares.sha0(files[name]) < highest:
                        files[name] += b"x"
                refused = in_hash_order(files)[-1]
                self.assertEqual(server.backup(files, hooks(refused)),
                                 ["wanted %d" % len(files)] + ["ack"] * (len(files) - 1) + [reply.replace(
                                     "C:\\bad digest", refused)])
                # Every file read was stored, the refused one too.
                self.assertEqual(server.backup(files)[0], "wanted 0")

    def test_large_files_are_checked_from_their_data_shares_in_the_files_order(self):
        server = Server(self)
        files = tree(20, 4)
        generator = random.Random(4)
        for name, size in (("a", backup_checks.GROUP_BYTES + 1), ("b", 3 << 20), ("spoilt", 3 << 20)):
            files["C:\\large " + name] = generator.randbytes(size)

        def spoil(path, index, data, _digest):
            """The spoilt file's fifth share differs from its content, with a
            digest of what is sent."""
            if path == "C:\\large spoilt" and index == 4:
                data = bytes([data[0] ^ 1]) + data[1:]
            return data, hashlib.sha1(data).hexdigest()

        expected = ["wanted %d" % len(files)] + ["error:14 C:\\large spoilt" if path == "C:\\large spoilt" else "ack"
                                                 for path in in_hash_order(files)] + ["OK"]
        self.assertEqual(server.backup(files, spoil=spoil), expected)
        got, done = server.restore(["C:\\large a", "C:\\large b"])
        self.assertTrue(done)
        self.assertEqual(got, [("C:\\large a", files["C:\\large a"]), ("C:\\large b", files["C:\\large b"])])

        # A parity share refused after the data shares came sound.
        late = {"C:\\large late": generator.randbytes(3 << 20)}
        self.assertEqual(server.backup(late, spoil=lambda path, index, data, digest: (
            data, "0" * 40 if index == shares.ALL_SHARES - 1 else digest)), ["wanted 1", "error:7 C:\\large late"])

    def test_the_check_workers_end_with_the_server(self):
        for title, end in (("stopped", Server.stop), ("killed", lambda server: server.process.kill())):
            with self.subTest(title):
                server = Server(self)
                self.assertEqual(server.backup(tree(130, 3))[-1], "OK")
                workers = server.workers()
                self.assertGreater(len(workers), 1)
                end(server)
                server.process.wait()
                deadline = time.monotonic() + 60
                while any(map(running, workers)) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual([worker for worker in workers if running(worker)], [])

    def test_a_stop_delivered_to_another_thread_ends_the_server(self):
        server = Server(self)
        pid = server.process.pid
        others = [int(task) for task in os.listdir("/proc/%d/task" % pid) if int(task) != pid]
        self.assertTrue(others)
        # The thread that reads the commands, which Python runs no handler on.
        self.assertEqual(ctypes.CDLL(None, use_errno=True).tgkill(pid, others[0], signal.SIGTERM), 0)
        self.assertEqual(server.process.wait(timeout=60), 128 + signal.SIGTERM)


class RestoreSessions(unittest.TestCase):
    def test_files_come_in_the_order_asked_up_to_one_that_cannot_be_rebuilt(self):
        server = Server(self)
        files = tree(150, 4)
        # Rebuilt by the session itself, between runs of the pool, joined
        # in mapped memory and hashed beside, and sent in a write of its own.
        files["C:\\large"] = random.Random(5).randbytes(machine_store.BESIDE_DIGEST_BYTES)
        self.assertEqual(server.backup(files)[-1], "OK")
        asked = sorted(files, reverse=True)
        asked.remove("C:\\large")
        asked.insert(70, "C:\\large")
        asked.insert(40, "C:\\never backed up")
        got, done = server.restore(asked)
        self.assertTrue(done)
        self.assertEqual([path for path, _ in got], [path for path in asked if path in files])
        self.assertEqual(got, [(path, files[path]) for path, _ in got])

        lost = asked[100]
        name = hashes(files)[lost]
        os.remove(os.path.join(server.state, "machines", hashlib.sha1(USER.encode()).hexdigest(), "m1", "shares",
                               name[:2], name))
        got, done = server.restore(asked)
        self.assertFalse(done)
        self.assertEqual(got, [(path, files[path]) for path in asked[:100] if path in files])

        # A large whole copy whose data shares no longer make its content
        # never reaches the client whole: its digest, taken while it goes,
        # holds its last piece back.
        name = hashes(files)["C:\\large"]
        with open(os.path.join(server.state, "machines", hashlib.sha1(USER.encode()).hexdigest(), "m1", "shares",
                               name[:2], name), "r+b") as content:
            content.seek(len(machine_store.content_file_head([0] * shares.ALL_SHARES)) + 100)
            byte = content.read(1)
            content.seek(-1, os.SEEK_CUR)
            content.write(bytes([byte[0] ^ 1]))
        before = [path for path in asked[:asked.index("C:\\large")] if path in files]
        got, done = server.restore(asked)
        self.assertFalse(done)
        self.assertEqual(got[:len(before)], [(path, files[path]) for path in before])
        self.assertEqual([path for path, _ in got[len(before):]], ["C:\\large"])
        self.assertLess(len(got[-1][1]), len(files["C:\\large"]))


class Pieces:
    """A connection that hands over its bytes in pieces of a given size;
    ahead: the next piece has come already when one is taken."""
    quiet = os.pipe()[0]

    def __init__(self, data, size, ahead=False):
        self.data = data
        self.size = size
        self.ahead = ahead

    def recv_into(self, buffer):
        piece = self.data[:min(self.size, len(buffer))]
        self.data = self.data[len(piece):]
        buffer[:len(piece)] = piece
        return len(piece)

    def pending(self):
        return self.ahead and len(self.data)

    def fileno(self):
        return self.quiet


def fragments(content_hash, file_shares, header):
    """The fragments of the shares as a client sends them, each headed by
    header(index, content hash, share digest)."""
    return b"".join(b"%s\n%d\n" % (header(index, content_hash, hashlib.sha1(share).hexdigest()).encode(), len(share))
                    + share for index, share in enumerate(file_shares))


class Fragments(unittest.TestCase):
    def test_fragments_are_read_alike_whole_or_in_pieces(self):
        stream = b"0.h.d\n3\nabc1.h.d\n0\n2.h\n5\nxy"
        for size in (len(stream), 1, 4, 9):
            with self.subTest(size):
                reader = wire.Reader(Pieces(stream, size))
                self.assertEqual([reader.sized() for _ in range(3)],
                                 [("0.h.d", 3, b"abc"), ("1.h.d", 0, b""), ("2.h", 5, None)])
        reader = wire.Reader(Pieces(b"0.h.d\n-3\nabc", 64))
        self.assertTrue(reader.more())
        self.assertFalse(reader.holds(-3))
        with self.assertRaises(ValueError):
            reader.sized()

    def test_what_came_before_the_connection_broke_is_read_first(self):
        class Reset(Pieces):
            def recv_into(self, buffer):
                if not self.data:
                    raise ConnectionResetError("reset by the client")
                return super().recv_into(buffer)

            def pending(self):
                return True

        reader = wire.Reader(Reset(b"DONE\n", 64))
        self.assertEqual(reader.line(), "DONE")
        with self.assertRaises(ConnectionResetError):
            reader.line()

    def test_a_share_that_is_not_as_announced_refuses_its_file(self):
        record = data_backup.Record("C:\\f|0:1:1:300:-1:%s:300:40:0" % ("ab" * 20), False)
        whole = share_files(b"x" * 300)
        sound = lambda index, content_hash, digest: "%d.%s.%s" % (index, content_hash, digest)
        older = lambda index, content_hash, _: "%d.%s" % (index, content_hash)
        for title, header, cut, newer, problem in (
                ("sound", sound, 0, True, None),
                ("older headers", older, 0, False, None),
                ("no digest", older, 0, True, "bad fragment header '0."),
                ("other index", lambda index, *rest: sound(6 if index == 5 else index, *rest), 0, True,
                 "bad fragment header '6."),
                ("other digest", lambda index, content_hash, digest: sound(
                    index, content_hash, "0" * 40 if index == 3 else digest), 0, True,
                 "share 3 does not match its digest"),
                ("short share", sound, 1, True, "share 0 has 33 bytes, expected 34")):
            for ahead in (False, True):
                with self.subTest(title, ahead=ahead):
                    file_shares = [whole[0][:len(whole[0]) - cut]] + whole[1:]
                    stream = fragments(record.hash, file_shares, header) + b"next"
                    reader = wire.Reader(Pieces(stream, 100, ahead))
                    if ahead:
                        self.assertTrue(reader.more())
                        self.assertEqual(reader.pending, stream)
                    stored, digests, found = data_backup.receive_file(reader, None, record, newer)
                    self.assertEqual(stored, machine_store.content_file(file_shares))
                    # A sound layout leaves its digests to the checks.
                    found = found or (digests and backup_checks.digest_problem(stored, digests))
                    self.assertTrue(found.startswith(problem) if problem else found is None, found)
                    self.assertEqual(reader.read(4), b"next")

    def test_a_large_file_streams_into_its_content_file(self):
        size = backup_checks.GROUP_BYTES + 1
        content = random.Random(6).randbytes(size)
        record = data_backup.Record("C:\\large|0:1:1:%d:-1:%s:%d:40:0" % (size, "cd" * 20, size), True)
        whole = share_files(content)
        sound = lambda index, content_hash, digest: "%d.%s.%s" % (index, content_hash, digest)

        write_as_it_is = machine_store.ShareWriter.write
        written = [0]

        def failing_write(writer, piece):
            written[0] += len(piece)
            if written[0] > 1 << 20:
                raise OSError(errno.ENOSPC, "No space left on device")
            write_as_it_is(writer, piece)

        for title, digest_of, write, problem, checked in (
                ("sound", None, None, None, True),
                ("a parity share's digest differs", 10, None, "share 10 does not match its digest", True),
                ("a data share's digest differs", 3, None, "share 3 does not match its digest", False),
                ("the disk fills", None, failing_write, OSError, False)):
            with self.subTest(title), tempfile.TemporaryDirectory() as state:
                header = lambda index, content_hash, digest: sound(
                    index, content_hash, "0" * 40 if index == digest_of else digest)
                reader = wire.Reader(Pieces(fragments(record.hash, whole, header) + b"next", 1 << 16))
                store = machine_store.MachineStore(state, "user", "machine")
                data_shares = []
                with unittest.mock.patch.object(machine_store.ShareWriter, "write", write or write_as_it_is):
                    if problem is OSError:
                        with self.assertRaises(OSError):
                            data_backup.receive_file(reader, store, record, True, data_shares.append)
                    else:
                        self.assertEqual(data_backup.receive_file(reader, store, record, True, data_shares.append),
                                         (None, None, problem))
                        self.assertEqual(reader.read(4), b"next")
                # A file refused is kept all the same; one not written whole is not.
                self.assertEqual(store.has_content(record.hash), problem is not OSError)
                if problem is None:
                    self.assertEqual(store.held_shares(record.hash), dict(enumerate(whole)))
                self.assertEqual([{index: bytes(share) for index, share in found.items()} for found in data_shares],
                                 [dict(enumerate(whole[:shares.DATA_SHARES]))] if checked else [])
                self.assertEqual([name for _, _, names in os.walk(store.shares_folder) for name in names
                                  if name.startswith(".new-")], [])


class CheckPoolArena(unittest.TestCase):
    def test_regions_follow_each_other_wrap_and_wait_for_the_oldest(self):
        arena = check_pool._Arena(100)
        buffers = lambda *sizes: [memoryview(bytes([size]) * size) for size in sizes]
        take = lambda *sizes: arena.take(buffers(*sizes))
        first, spans = take(10, 15)
        self.assertEqual(spans, [(0, 10), (10, 25)])
        self.assertEqual(bytes(arena.memory[:25]), b"\x0a" * 10 + b"\x0f" * 15)
        self.assertFalse(arena.fits(buffers(26)))  # beyond a quarter: through the pipe
        second, _ = take(25)
        take(25)
        _, spans = take(25)
        self.assertEqual(spans, [(75, 100)])
        # The ring is full to 100: a newer region back frees nothing while
        # the oldest is held.
        arena.give_back(second)
        self.assertEqual(take(20), (None, None))
        arena.give_back(first)
        self.assertEqual(take(20)[1], [(0, 20)])
        self.assertEqual(bytes(arena.memory[:20]), b"\x14" * 20)


class CheckPoolWorkers(unittest.TestCase):
    def test_a_worker_that_dies_fails_its_call_and_the_next_calls_run(self):
        check_pool.start_forker()
        try:
            dying = check_pool.submit(os._exit, 3)
            with self.assertRaisesRegex(OSError, "check worker [0-9]+ ended"):
                dying.result(60)
            calls = [check_pool.submit(pow, 2, power) for power in range(3 * check_pool.WORKERS)]
            self.assertEqual([call.result(60) for call in calls], [2 ** power for power in range(len(calls))])
        finally:
            check_pool.stop()


class MachineRecord(unittest.TestCase):
    def test_each_commit_writes_the_record_as_json_dump_would(self):
        with tempfile.TemporaryDirectory() as state:
            store = machine_store.MachineStore(state, "user", "machine")
            path = os.path.join(store.folder, "machine.json")

            def commit(backup_time, names):
                store.commit(backup_time, {"time": str(backup_time)},
                             [(name, [0, backup_time, 1, 10, -1, "%040x" % backup_time, 10, 32], True)
                              for name in names])
                with open(path, encoding="utf-8") as file:
                    text = file.read()
                self.assertEqual(text, json.dumps(store.load(), indent=1))

            # New paths added, a test's own record, paths changed.
            commit(1, [])
            commit(2, ["C:\\a", "C:\\\u00e9"])
            # Paths only added are written in place, after the text kept.
            inode = os.stat(path).st_ino
            commit(3, ["C:\\c"])
            commit(4, ["C:\\b"])
            self.assertEqual(os.stat(path).st_ino, inode)
            record = store.load()
            with open(path, "w", encoding="utf-8") as file:
                json.dump(dict(record, files=dict(record["files"], **{"C:\\written": []})), file, indent=1)
            commit(5, ["C:\\d"])
            commit(6, ["C:\\b", "C:\\e"])
            self.assertEqual(list(store.load()["files"]), ["C:\\a", "C:\\\u00e9", "C:\\c", "C:\\b", "C:\\written",
                                                           "C:\\d", "C:\\e"])
            self.assertEqual(len(store.load()["files"]["C:\\b"]), 2)


    def test_a_member_is_written_as_json_dump_would_whatever_its_value(self):
        for key, value in (("C:\\\"q\"", [[1, -2, "\u00e9\x01\\", 0]]), ("k", []), ("k", [[], [3]]),
                           ("k", [[True, None, 1.5]]), ("k", {"a": [1]}), ("k", [[[1]]]), ("k", "text")):
            for indent in (1, 2):
                with self.subTest(key=key, value=value, indent=indent):
                    lines = json.dumps({key: value}, indent=1).split("\n")[1:-1]
                    self.assertEqual(machine_store._member_text(key, value, indent),
                                     "\n".join(" " * (indent - 1) + line for line in lines))


class KeptStore(unittest.TestCase):
    def test_stores_of_older_layouts_are_converted_once(self):
        with tempfile.TemporaryDirectory() as state:
            folder = os.path.join(state, "machines", "user", "machine", "shares")
            # One file per share: flat, spread over folders, and a content
            # whose upload broke off.
            for name, place, count in (("abc123", "", 12), ("def456", "de", 12), ("0a0b", "0a", 5)):
                os.makedirs(os.path.join(folder, place), exist_ok=True)
                for index in range(count):
                    with open(os.path.join(folder, place, "%s.%d" % (name, index)), "wb") as file:
                        file.write(b"%s share %d" % (name.encode(), index))
            machine_store.convert_share_files(state)
            machine_store.convert_share_files(state)
            store = machine_store.MachineStore(state, "user", "machine", dropped_shares=(0, 7))
            for name in ("abc123", "def456"):
                self.assertTrue(store.has_content(name))
                self.assertEqual(store.held_shares(name), {index: b"%s share %d" % (name.encode(), index)
                                                           for index in range(12) if index not in (0, 7)})
            self.assertFalse(store.has_content("0a0b"))
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "0a"))), [])

    def test_an_upload_cut_off_part_way_leaves_nothing_held(self):
        with tempfile.TemporaryDirectory() as state:
            store = machine_store.MachineStore(state, "user", "machine")
            with self.assertRaises(ValueError):
                with store.share_writer("abc123") as writer:
                    writer.add(b"share 0")
                    raise ValueError("the connection ended in a share")
            with store.share_writer("abc123") as writer:
                writer.add(b"share 0")
            self.assertFalse(store.has_content("abc123"))
            self.assertEqual(os.listdir(os.path.join(state, "machines", "user", "machine", "shares", "ab")), [])


if __name__ == "__main__":
    shares.use_sha0_library(sys.argv.pop(1))
    unittest.main()
