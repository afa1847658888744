"""The data server's restore session.

  client: "restore\\n<credential>:<machine id>\\n<n>\\n" and n bytes of
          "<time>\\n<path>" pairs joined by "\\n"
  server: "keepalive\\n" lines, then per file it holds "<path>|<mtime>\\n",
          "<size>\\n" and the stored bytes, then "DONE\\n"

The version sent is the newest at or before the requested time, as the
machine's record stood when the request came; files the machine does not
hold are left out.

data.json hooks:
  "restore_keepalives": n      keepalive lines before the first file (2)
  "dropped_shares": [i, ...]   shares the servers lost: versions are
                               rebuilt from the others
  "lies": {path: kind}         that file is sent wrong: "empty" (no bytes),
                               "short" (its last 8 bytes missing) or
                               "altered" (its first byte changed)
  "omitted": [path, ...]       those files are left out as if not held
  "stall_in": path             that file's header and half its bytes are
                               sent, "RESTORE STALLED" logged, and nothing
                               more comes until the client hangs up
"""
import collections
import concurrent.futures

import check_pool
import data_account
import machine_store
import shares
import wire


def lie(data, kind):
    """The stored bytes as a lying server sends them."""
    if kind == "empty":
        return b""
    if kind == "short":
        return data[:-8]
    if kind == "altered" and data:
        return bytes([data[0] ^ 0xFF]) + data[1:]
    return data


# Files go out together up to this many bytes: a write per small file
# would cost the server and the client a record and a system call each.
SEND_BYTES = 256 << 10
# The files are rebuilt in the check processes, in runs of up to
# REBUILD_FILES files or REBUILD_BYTES of streams, as many runs ahead of
# the one being sent as the processes can work on and up to AHEAD_BYTES:
# in the session's thread, rebuilding took four fifths of a restore of
# small files. A file of REBUILD_BYTES or more is rebuilt in the session's
# thread, as the pipe from a process would copy it again. The first run is
# of FIRST_RUN_FILES files, so that the client starts on them while the
# next are rebuilt.
REBUILD_FILES = 32
FIRST_RUN_FILES = 4
REBUILD_BYTES = 4 << 20
AHEAD_BYTES = 64 << 20


def _runs(requested):
    """The requested (path, versions) in runs, each rebuilt in one call:
    (paths, their versions, its bytes, whether a check process rebuilds
    it)."""
    paths, versions_list, size = [], [], 0
    first = True
    for path, versions in requested:
        weight = sum(patch_size for _, patch_size in machine_store.needed_streams(versions))
        if weight >= REBUILD_BYTES:
            if paths:
                yield paths, versions_list, size, True
                paths, versions_list, size = [], [], 0
            yield [path], [versions], weight, False
            continue
        paths.append(path)
        versions_list.append(versions)
        size += weight
        if len(paths) == (FIRST_RUN_FILES if first else REBUILD_FILES) or size >= REBUILD_BYTES:
            first = False
            yield paths, versions_list, size, True
            paths, versions_list, size = [], [], 0
    if paths:
        yield paths, versions_list, size, True


def _rebuilt(store, requested):
    """(path, machine_store.contents' outcome) of each requested (path,
    versions), in order."""
    runs = _runs(requested)
    ahead = collections.deque()  # (paths, versions, bytes, future or None)
    ahead_bytes = 0
    while True:
        while len(ahead) < 2 * check_pool.WORKERS and ahead_bytes < AHEAD_BYTES:
            run = next(runs, None)
            if run is None:
                break
            paths, versions_list, size, pooled = run
            future = check_pool.submit(machine_store.contents, store.location, versions_list) if pooled else None
            ahead.append((paths, versions_list, size, future))
            ahead_bytes += size
        if not ahead:
            return
        paths, versions_list, size, future = ahead.popleft()
        ahead_bytes -= size
        if future:
            found = future.result()
        else:
            found = [_whole_copy(store, versions_list[0]) or machine_store.contents(store.location, versions_list)[0]]
        yield from zip(paths, found)


# Digests of large whole copies, taken while they go: a native call that
# leaves the interpreter's lock.
_digests = concurrent.futures.ThreadPoolExecutor(2, "restore-digest")


class _CheckedPieces(shares.Pieces):
    """A whole copy's pieces, its digest taken from its shares while they
    go: the last piece waits until the digest matches, so that a client
    never has the whole of a content the shares do not make. Checked
    before the first byte, the deep tree's file of a gibibyte held the
    client up for 1.6 seconds."""

    def __init__(self, files, stream_length, content_hash):
        super().__init__(files, stream_length)
        # From the data files the pieces join: shares a test's lost servers
        # dropped are recovered once.
        self._digest = _digests.submit(self.sha0)
        self._content_hash = content_hash

    def __iter__(self):
        given = 0
        for piece in super().__iter__():
            given += len(piece)
            if given == len(self):
                self._check()
            yield piece
        if not given:
            self._check()

    def _check(self):
        if self._digest.result() != self._content_hash:
            raise ValueError("content %s does not match its shares" % self._content_hash)


def _whole_copy(store, versions):
    """(mtime, _CheckedPieces) of a file whose newest version is a whole
    copy; None for any other."""
    if not versions:
        return None
    _, mtime, _, filesize, compressedsize, content_hash, patch_size, _ = versions[-1]
    if filesize == -1 or compressedsize != -1:
        return None
    try:
        return mtime, _CheckedPieces(store.held_shares(content_hash), patch_size, content_hash)
    except ValueError as error:
        return error


def restore(state, connection, reader, session):
    account = data_account.Account(state, reader.line())
    listing = reader.read(int(reader.line())).decode("utf-8")
    if data_account.refused(state, connection, "restore", account):
        return False
    hooks = state.read("data.json", {})
    store = machine_store.MachineStore(state.folder, account.user_hash, account.machine_id,
                                       hooks.get("dropped_shares", []))
    wire.send(connection, b"keepalive\n" * hooks.get("restore_keepalives", 2))
    lines = listing.split("\n")
    wire.log("RESTORE", len(lines) // 2)
    record = store.load()
    requested = [(path, store.versions(path, int(time_text), record))
                 for time_text, path in zip(lines[0::2], lines[1::2])]
    unsent = []
    unsent_bytes = 0
    for path, found in _rebuilt(store, requested):
        if isinstance(found, Exception):
            # The files before one that cannot be rebuilt still reach the
            # client.
            wire.send(connection, b"".join(unsent))
            raise found
        if found is None or path in hooks.get("omitted", []):
            continue
        mtime, data = found
        if isinstance(data, shares.Pieces) and (path in hooks.get("lies", {}) or path == hooks.get("stall_in")):
            data = b"".join(bytes(piece) for piece in data)
        data = lie(data, hooks.get("lies", {}).get(path))
        unsent.append(("%s|%d\n%d\n" % (path, mtime, len(data))).encode("utf-8"))
        if path == hooks.get("stall_in"):
            unsent.append(data[:len(data) // 2])
            wire.send(connection, b"".join(unsent))
            wire.log("RESTORE STALLED")
            while reader.more():
                pass
            return False
        if len(data) >= SEND_BYTES or isinstance(data, shares.Pieces):
            # Joined with the rest, a large file was copied once more: a
            # third of the session's thread in a restore of large files.
            wire.send(connection, b"".join(unsent))
            for piece in data if isinstance(data, shares.Pieces) else [data]:
                wire.send(connection, piece)
            unsent.clear()
            unsent_bytes = 0
            continue
        unsent.append(data)
        unsent_bytes += len(unsent[-2]) + len(data)
        if unsent_bytes >= SEND_BYTES:
            wire.send(connection, b"".join(unsent))
            unsent.clear()
            unsent_bytes = 0
    unsent.append(b"DONE\n")
    wire.send(connection, b"".join(unsent))
    return True
