"""The data server's backup session.

  client: "backup\\n<product version>:<credential>:<machine id>\\n"
  client: "<n>\\n" and n bytes of the zlib-compressed patch list
          "USER\\n<key|value lines>\\nFILES\\n<path|patch line[:sum]>..."
  server: "backuptime <t>\\n<n>\\n" and n bytes: the content hashes it
          still needs, ascending, one a line (all twelve fragments each)
  client: per fragment "<index>.<hash>.<share SHA-1>\\n" (older servers:
          "<index>.<hash>\\n"), "<size>\\n" and the share's bytes
  server: per requested hash, in order: "ack\\n" or an error reply
  client: "DONE\\n" (non-empty batches); server: "OK\\n"

The backup time is strictly above the machine's last one. Each file's
shares are checked (size, SHA-1), decoded, checked against the content
hash (SHA-0) and, for a patch, applied to the previous version; a patch
that does not apply is answered "error:14". The batch is stored when
"DONE" arrives.

data.json hooks:
  "bad_file_size": [path, ...]  the batch is refused with "error:5 <path>"
                                while it holds such a path
  "ack_errors": {path: reply}   that file is answered with reply
  "no_backuptime": true         the older reply without the backuptime line
  "no_reply": true              the batch is read and the connection closed
                                without a reply (a server that went away)
  "stall": true                 the batch is read, "STALLED" logged, and
                                no reply comes until the client hangs up
  "stall_acks": true            the requested files are read, "ACKS STALLED"
                                logged, and no acknowledgement comes until
                                the client hangs up
  "hold_commit": true           the batch is stored, "COMMIT HELD" logged,
                                and its "OK" waits until the hook is gone
                                from data.json (at most two minutes)
  "requested_list_bytes": n     the list announced is n bytes of one
                                hash line over and over, sent until the
                                client hangs up; "LIST SENT <bytes>" logged
  "reply_head": text            sent instead of the head ("backuptime <t>\\n
                                <n>\\n") and the list; then the client is
                                read until it hangs up, "HEAD SENT" logged
  "requested_lines": [line, ...] the list holds these lines, "{hash}" the
                                first content hash wanted; then the client
                                is read until it hangs up, "LINES SENT"
                                logged
  "ack_without_newline": n      the requested files are read and n bytes
                                with no "\\n" sent in place of the
                                acknowledgements, "ACK BYTES SENT" logged
  "partial_fragments": [i, ...] the list asks for only these fragments of
                                each content, "PARTIAL <hash> <headers>"
                                logged as they arrive; each is acknowledged,
                                and no version of such content is kept
  "now": t                      the server's clock reads t (seconds since
                                1970) when it chooses the backup time

Each session logs "BACKUP <number of records>".
"""
import concurrent.futures
import functools
import hashlib
import itertools
import threading
import time
import zlib

import backup_checks
import data_account
import machine_store
import shares
import wire


class Record:
    """One file line of the patch list."""

    def __init__(self, line, newer):
        self.path, _, patch = line.rpartition("|")
        fields = patch.split(":")
        if newer:
            self.checksum = fields.pop()
        backuptime, mtime, ctime, filesize, compressedsize = (int(value) for value in fields[:5])
        self.fields = [backuptime, mtime, ctime, filesize, compressedsize, fields[5], int(fields[6]),
                       int(fields[7], 8)]
        self.hash = fields[5]
        self.patch_size = int(fields[6])
        self.deletion = filesize == -1


def send_endless_list(connection, head, length):
    """A list far longer than any batch asks for, while the client reads."""
    line = b"%s 0 1 2 3 4 5 6 7 8 9 10 11\n" % (b"0" * 40)
    chunk = line * (65536 // len(line))
    sent = 0
    try:
        connection.sendall(head + b"%d\n" % length)
        while sent < length:
            piece = chunk[:length - sent]
            connection.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    wire.log("LIST SENT", sent)
    return False


def read_until_hangup(reader, note):
    wire.log(note)
    while reader.more():
        pass
    return False


def receive_partial(connection, reader, wanted, count):
    """Reads count fragments of each wanted content, logs their headers
    and acknowledges each content: the client's answer to a list that
    asks for part of a file. False when the client hung up."""
    for content_hash in wanted:
        headers = []
        for _ in range(count):
            header, _, data = reader.sized()
            if data is None:
                return False
            headers.append(header.split(".")[0])
        wire.log("PARTIAL", content_hash, " ".join(headers))
        wire.send(connection, b"ack\n")
    return True


def parse_patch_list(text, newer):
    """(user values, records) of the uncompressed patch list."""
    head, _, files = text.partition("\nFILES\n")
    if not head.startswith("USER\n"):
        raise ValueError("patch list without USER")
    user = {}
    for line in head[5:].split("\n"):
        if line:
            key, _, value = line.partition("|")
            user[key] = value
    return user, [Record(line, newer) for line in files.split("\n") if line]


def receive_file(reader, store, record, newer, data_shares_in=None):
    """Reads the twelve fragments of record: (the content's file of its
    shares (machine_store.content_file()), or None when they went to the
    store already as too big to keep; the digests its shares must still
    match (backup_checks.digest_problem()), or None; the problem that
    refuses them, or None). data_shares_in: called with the nine data
    shares of a content too big to keep (ShareWriter.added()) as soon as
    they came sound, so that its check starts while the other three come."""
    share_size = (record.patch_size + 8) // 9
    if record.patch_size > backup_checks.GROUP_BYTES:
        with store.share_writer(record.hash) as writer:
            return None, None, _stream_shares(reader, record, newer, share_size, writer, data_shares_in)
    sound = _sound_file(reader, record, newer, share_size)
    if sound is not None:
        return sound + (None,)
    kept = []
    problem = _receive_shares(reader, record, newer, share_size, kept.append)
    return machine_store.content_file(kept), None, problem


def _receive_shares(reader, record, newer, share_size, take):
    """Reads the twelve fragments of record one by one, each share given to
    take: the problem that refuses them, or None."""
    # A header as it should be; one that is not says why below.
    expected = "%s" + ("." + record.hash + "." if newer else "." + record.hash)
    plain = "." not in record.hash
    problem = None
    for index in range(shares.ALL_SHARES):
        header, size, data = reader.sized()
        if data is None:
            raise ValueError("the connection ended in a share")
        digest = hashlib.sha1(data).hexdigest() if newer else ""
        if not (problem or plain and header == expected % index + digest and size == share_size):
            problem = _share_problem(header, index, record, newer, digest, size, share_size)
        take(data)
    return problem


def _stream_shares(reader, record, newer, share_size, writer, data_shares_in):
    """Reads the twelve fragments of record into writer as they come: the
    problem that refuses them, or None. A thread of its own hashes and
    writes each share's pieces behind the reading: on the session's thread
    they took close to a third of a large file's time."""
    room = threading.BoundedSemaphore(_PIECES_BEHIND)
    # A write that failed fails the share it was of, on the session's thread.
    failures = []

    def hash_and_write(digest, data):
        try:
            if not failures:
                digest.update(data)
                writer.write(data)
        except Exception as error:
            failures.append(error)
        finally:
            room.release()

    def end_share(digest, header, index, size):
        if failures:
            raise failures[0]
        writer.end_share(size)
        return _share_problem(header, index, record, newer, digest.hexdigest() if newer else "", size, share_size)

    problems = []
    with concurrent.futures.ThreadPoolExecutor(1, "stream-share") as behind:
        for index in range(shares.ALL_SHARES):
            header, size = reader.line(), reader.line()
            if size is None:
                raise ValueError("the connection ended in a share")
            size = wire.size_of(size)
            digest = hashlib.sha1()

            def take(piece, digest=digest):
                data = bytes(piece)
                room.acquire()
                behind.submit(hash_and_write, digest, data)

            if not reader.stream(size, take):
                raise ValueError("the connection ended in a share")
            problems.append(behind.submit(end_share, digest, header, index, size))
            # The check reads the data shares as written: they are, once
            # their problems are known.
            if index == shares.DATA_SHARES - 1 and data_shares_in and not any(p.result() for p in problems):
                data_shares_in(writer.added())
    return next((p.result() for p in problems if p.result()), None)


# The pieces a large file's hashing and writing may fall behind by.
_PIECES_BEHIND = 64


def _sound_file(reader, record, newer, share_size):
    """(The content's file of record's twelve shares, the digests its
    headers give (None for older headers)) when their fragments are each
    laid out exactly as a sound client writes them, taken; else None and
    nothing taken. The fragments are waited for while every header come is
    as it should be, bar its digest: the headers promise the rest. Then
    they are checked with one comparison of their headers, their shares
    read where they were received. The shares' digests are left to the
    checks, which run side by side: they took a sixth of the session's
    thread."""
    if "." in record.hash:
        return None
    content_hash = record.hash.encode("utf-8")
    length, share_spans, header_spans, digest_starts, headers, file_head = _sound_layout(
        len(content_hash), share_size, newer)
    checked = 0
    while not reader.holds(length):
        while checked < shares.ALL_SHARES and reader.holds(header_spans[checked][1]):
            if not _sound_header(reader, header_spans[checked], checked, content_hash, newer, share_size):
                return None
            checked += 1
        if not reader.more():
            return None
    buffer, start = reader.buffer, reader.start
    with memoryview(buffer) as view:
        found = [view[start + share_start:start + share_end] for share_start, share_end in share_spans]
        if newer:
            digests = [buffer[start + digest_start:start + digest_start + 40] for digest_start in digest_starts]
            expected = headers % tuple(itertools.chain.from_iterable(zip(itertools.repeat(content_hash), digests)))
        else:
            digests = None
            expected = headers % ((content_hash,) * shares.ALL_SHARES)
        if b"".join([buffer[start + header_start:start + header_end]
                     for header_start, header_end in header_spans]) != expected:
            return None
        stored = b"".join([file_head, *found])
    reader.start += length
    return stored, digests


def _sound_header(reader, span, index, content_hash, newer, share_size):
    """Whether the header of share index that the reader holds at span is
    as a sound client writes it, whatever hex digits its digest has."""
    header = reader.buffer[reader.start + span[0]:reader.start + span[1]]
    if not newer:
        return header == b"%d.%s\n%d\n" % (index, content_hash, share_size)
    head = b"%d.%s." % (index, content_hash)
    digest = header[len(head):len(head) + 40]
    return header.startswith(head) and header.endswith(b"\n%d\n" % share_size) and not digest.strip(_HEX_DIGITS)


_HEX_DIGITS = b"0123456789abcdef"


@functools.lru_cache(maxsize=256)
def _sound_layout(hash_length, share_size, newer):
    """Where a sound client puts the twelve fragments of a content of
    share_size-byte shares: (the bytes they take; the start and end of
    each share and of each header; the start of each digest; the headers'
    bytes with "%s" in place of the content hash and of each share's
    digest; the head of the content's file). Sizes spread wide miss the
    cache: made with few calls."""
    size_text = b"%d" % share_size
    headers = [b"%d.%%s%s\n%s\n" % (index, b".%s" if newer else b"", size_text) for index in range(shares.ALL_SHARES)]
    share_spans, header_spans, digest_starts = [], [], []
    position = 0
    for index, header in enumerate(headers):
        index_length = 1 if index < 10 else 2
        digest_starts.append(position + index_length + 1 + hash_length + 1)
        header_length = index_length + 1 + hash_length + (41 if newer else 0) + len(size_text) + 2
        header_spans.append((position, position + header_length))
        position += header_length
        share_spans.append((position, position + share_size))
        position += share_size
    return (position, share_spans, header_spans, digest_starts, b"".join(headers),
            machine_store.content_file_head([share_size] * shares.ALL_SHARES))


def _share_problem(header, index, record, newer, digest, size, share_size):
    """Why share index of record, of size bytes under header, is refused,
    or None."""
    problem = _header_problem(header, index, record.hash, newer, digest)
    if problem is None and size != share_size:
        problem = "share %d has %d bytes, expected %d" % (index, size, share_size)
    return problem


def _header_problem(header, index, content_hash, newer, digest):
    parts = header.split(".")
    if parts[:2] != ["%d" % index, content_hash] or len(parts) != (3 if newer else 2):
        return "bad fragment header %r" % header
    if newer and digest != parts[2]:
        return "share %d does not match its digest" % index
    return None


def ends_session(reply):
    """Whether a reply to a file ends the session: all but an
    acknowledgement and a patch that does not apply."""
    return reply != "ack" and not reply.startswith("error:14")


def receive_files(connection, reader, store, records, wanted, hooks, newer):
    """Takes the requested files and answers each, in order: the content
    hashes accepted, or None when a reply ended the session. Later files
    are read while earlier ones are checked."""
    first_records = {}
    for record in records:
        first_records.setdefault(record.hash, record)
    if hooks.get("stall_acks"):
        for content_hash in wanted:
            receive_file(reader, store, first_records[content_hash], newer)
        wire.log("ACKS STALLED")
        while reader.more():
            pass
        return None
    checks = backup_checks.Checks(store.location)
    accepted = set()
    ack_errors = hooks.get("ack_errors", {})

    def answer(outcomes):
        """Sends the replies in one write; False after one that ends the
        session."""
        replies = []
        going = True
        for item, note, reply in outcomes:
            if note:
                wire.log(*note)
            replies.append(reply + "\n")
            if reply == "ack":
                accepted.add(item.content_hash)
            elif ends_session(reply):
                going = False
                break
        if replies:
            wire.send(connection, "".join(replies).encode("utf-8"))
        return going

    try:
        for content_hash in wanted:
            record = first_records[content_hash]
            reply = ack_errors.get(record.path)
            whole = record.fields[4] == -1
            item = backup_checks.Item(content_hash, record.path, record.patch_size, None, reply)
            started = []
            item.stored, item.digests, problem = receive_file(reader, store, record, newer, (
                lambda data_shares: started.append(backup_checks.start_check(item, data_shares)))
                if reply is None and whole else None)
            if problem:
                # A check started on this item may still read it: the refusal is an item of its own.
                checks.add(backup_checks.Item(content_hash, record.path, record.patch_size, item.stored,
                                              "error:7 %s" % record.path, note=("server:", problem)))
                break
            if started:
                checks.add_started(item, started[0])
            else:
                item.previous = store.versions(record.path, 0x7FFFFFFF) if reply is None and not whole else None
                checks.add(item)
            if reply is not None and ends_session(reply):
                break
            if not answer(checks.ready()):
                return None
        return accepted if answer(checks.rest()) else None
    finally:
        checks.settle()


def backup(state, connection, reader, session):
    _, _, account_text = reader.line().partition(":")
    account = data_account.Account(state, account_text)
    compressed = reader.read(int(reader.line()))
    user, records = parse_patch_list(zlib.decompress(compressed).decode("utf-8"), session["newer"])
    wire.log("BACKUP", len(records))
    if data_account.refused(state, connection, "backup", account):
        return False
    hooks = state.read("data.json", {})
    if hooks.get("no_reply"):
        return False
    if hooks.get("stall"):
        wire.log("STALLED")
        while reader.more():
            pass
        return False
    for record in records:
        if record.path in hooks.get("bad_file_size", []):
            wire.send(connection, ("error:5 %s\n" % record.path).encode("utf-8"))
            return True
    store = machine_store.MachineStore(state.folder, account.user_hash, account.machine_id)
    backup_time = store.next_backup_time(hooks.get("now", time.time()))
    wanted = sorted({record.hash for record in records if not record.deletion and not store.has_content(record.hash)})
    lines = [content_hash + "\n" for content_hash in wanted]
    partial = hooks.get("partial_fragments")
    if partial:
        lines = ["%s %s\n" % (content_hash, " ".join(str(index) for index in partial)) for content_hash in wanted]
    if "requested_lines" in hooks:
        lines = [line.replace("{hash}", wanted[0] if wanted else "") + "\n" for line in hooks["requested_lines"]]
    listing = "".join(lines).encode("utf-8")
    head = b"" if hooks.get("no_backuptime") else b"backuptime %d\n" % backup_time
    if hooks.get("requested_list_bytes"):
        return send_endless_list(connection, head, hooks["requested_list_bytes"])
    if "reply_head" in hooks:
        wire.send(connection, hooks["reply_head"].encode("utf-8"))
        return read_until_hangup(reader, "HEAD SENT")
    wire.send(connection, head + b"%d\n" % len(listing) + listing)

    if "requested_lines" in hooks:
        return read_until_hangup(reader, "LINES SENT")
    if partial:
        # Content of which part was asked for is not kept: the rest of it
        # was never sent.
        if not receive_partial(connection, reader, wanted, len(partial)):
            return False
        accepted = set()
    elif hooks.get("ack_without_newline"):
        for content_hash in wanted:
            receive_file(reader, store, next(r for r in records if r.hash == content_hash), session["newer"])
        wire.send(connection, b"a" * hooks["ack_without_newline"])
        return read_until_hangup(reader, "ACK BYTES SENT")
    else:
        accepted = receive_files(connection, reader, store, records, wanted, hooks, session["newer"])
    if accepted is None:
        return False
    if not records:
        return True
    if reader.line() != "DONE":
        return False
    wanted = set(wanted)
    store.commit(backup_time, user, [(record.path, record.fields, record.hash not in wanted or record.hash in accepted)
                                     for record in records])
    if hooks.get("hold_commit"):
        wire.log("COMMIT HELD")
        deadline = time.monotonic() + 120
        while state.read("data.json", {}).get("hold_commit") and time.monotonic() < deadline:
            time.sleep(0.05)
    wire.send(connection, b"OK\n")
    return True
