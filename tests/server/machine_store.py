"""What the reference server keeps of one machine of one account: the
shares of every content hash it took, the versions of every path, the user
record, the last backup time and the manifest hash chain.

Folder layout below the state folder:

  machines/<user hash>/<machine id>/machine.json
      {"files": {path: [[backuptime, mtime, ctime, filesize,
                         compressedsize, hash, patchsize, attribs], ...]},
       "user": {key: value}, "hash": manifest hash, "last_backup": time}
  machines/<user hash>/<machine id>/shares/<first two characters of the
      content hash>/<content hash>
      the twelve shares of the content: their sizes (twelve 64-bit
      little-endian numbers), then the shares in order

A content's file is written whole and then renamed into place, so that an
upload cut off part-way leaves nothing taken as held. The files are spread
over folders: the check processes create them side by side, and in one
folder they would all wait for its lock.

The manifest hash advances as the client's does after an accepted batch:
SHA-1 of the current hash text, then each record's path and content hash.
Restores rebuild a version from the shares (any nine of the twelve), check
its SHA-0, and apply a patch to the previous version's stored bytes; the
stored bytes are what the client sent, still enciphered when it was.
"""
import concurrent.futures
import ctypes
import hashlib
import itertools
import json
import mmap
import os
import re
import struct
import tempfile
import threading

import manifest_text
import shares

_lock = threading.Lock()
# The machine records read, by machine folder: (what os.stat said of
# machine.json then, the record). A test may write machine.json itself.
_records = {}
_records_lock = threading.Lock()
# The text of the files in machine.json as last written, by machine folder:
# (the files written, the text of each path's versions in their order,
# path -> its place there, (what os.stat said of the file, the length of
# its text up to the last path's versions) or None), so that a commit
# encodes only what it changed, and one that only adds paths writes them
# and the members after the files in place: copying the text before them
# made each session's commit grow with the files stored (37 to 224 ms a
# session on a million files).
_files_texts = {}
_SIZES = struct.Struct("<%dQ" % shares.ALL_SHARES)
# A content's file of this size or more is mapped rather than read.
_MAPPED_BYTES = 1 << 20
# A stream from this size on has its digest taken beside its joining.
BESIDE_DIGEST_BYTES = 16 << 20


def _safe(name):
    if name.isascii() and name.isalnum():
        return name  # a content hash, thousands a session
    return re.sub(r"[^0-9A-Za-z_.-]", "_", name)


def _signature(path):
    try:
        facts = os.stat(path)
    except FileNotFoundError:
        return None
    return facts.st_ino, facts.st_size, facts.st_mtime_ns


class MachineStore:
    def __init__(self, state_folder, user_hash, machine_id, dropped_shares=()):
        # What makes the same store in another process.
        self.location = (state_folder, user_hash, machine_id, tuple(dropped_shares))
        self.dropped_shares = set(dropped_shares)
        self.folder = os.path.join(state_folder, "machines", _safe(user_hash), _safe(machine_id))
        self.shares_folder = os.path.join(self.folder, "shares", "")
        os.makedirs(self.shares_folder, exist_ok=True)

    # --- the machine record -------------------------------------------

    def load(self):
        """The machine record, read again only when machine.json changed
        since; callers keep it as it is."""
        path = os.path.join(self.folder, "machine.json")
        signature = _signature(path)
        if signature is None:
            return {"files": {}, "user": {}, "hash": manifest_text.DEFAULT_MANIFEST_HASH, "last_backup": 0}
        with _records_lock:
            known = _records.get(self.folder)
        if known and known[0] == signature:
            return known[1]
        with open(path, encoding="utf-8") as file:
            record = json.load(file)
        with _records_lock:
            _records[self.folder] = (signature, record)
        return record

    def save(self, record, changed):
        """Writes the record as json.dump(record, file, indent=1) would.
        Its files are those last written but the paths changed: when they
        are the same object, only their text is made anew (callers hold
        _lock)."""
        path = os.path.join(self.folder, "machine.json")
        with _records_lock:
            _records.pop(self.folder, None)
        files = record["files"]
        known = _files_texts.pop(self.folder, None)
        if known is None or known[0] is not files:
            known = (None, [], {}, None)
            changed = files
        _, texts, places, written = known
        before = len(texts)
        for name in changed:
            text = _member_text(name, files[name], 2).encode("utf-8")
            if name in places:
                texts[places[name]] = text
                written = None
            else:
                places[name] = len(texts)
                texts.append(text)
        files_first = bool(files) and next(iter(record)) == "files"
        added = b",\n" + b",\n".join(texts[before:]) if len(texts) > before else b""
        if files_first and before and written and _write_tail(path, written, _record_pieces(record, added)[2:]):
            head = written[1] + len(added)
        else:
            with open(path + ".new", "wb") as file:
                files_text = b",\n".join(texts)
                file.writelines(_record_pieces(record, files_text))
                head = len(b'{\n "files": {\n') + len(files_text)
            _replace(path + ".new", path)
        signature = _signature(path)
        _files_texts[self.folder] = (files, texts, places, (signature, head) if files_first else None)
        with _records_lock:
            _records[self.folder] = (signature, record)

    def manifest_hash(self):
        return self.load()["hash"]

    def next_backup_time(self, now):
        """A backup time strictly above the machine's last one."""
        return max(int(now), self.load()["last_backup"] + 1)

    def versions(self, path, backup_time, record=None):
        """The versions of path at or before backup_time, oldest first, in
        record (by default the one load() gives)."""
        files = (self.load() if record is None else record)["files"]
        return list(itertools.takewhile(lambda version: version[0] <= backup_time, files.get(path, [])))

    def commit(self, backup_time, user, entries):
        """Stores an accepted batch. entries: (path, version fields,
        accepted) in batch order; the hash chain runs over every entry, as
        the client's does, while only accepted versions are kept. The
        record is changed in place, a path's versions by a new list, so
        that a commit costs what it changes; a reader that walks the files
        holds _lock."""
        with _lock:
            record = self.load()
            files = record["files"]
            changed = {}  # in order: new paths go last, as in files
            digest = hashlib.sha1(record["hash"][:40].encode("utf-8"))
            for path, fields, accepted in entries:
                digest.update(path.encode("utf-8"))
                digest.update(fields[5].encode("utf-8"))
                if accepted:
                    files[path] = files.get(path, []) + [[backup_time] + list(fields[1:])]
                    changed[path] = None
            record.update(user=dict(user), hash=digest.hexdigest(),
                          last_backup=max(record["last_backup"], backup_time))
            self.save(record, changed)

    # --- shares ---------------------------------------------------------

    def has_content(self, content_hash):
        """Whether the shares of the content are held (asked without an
        exception for each content a first backup sends)."""
        return os.access(self._content_path(content_hash), os.F_OK)

    def _content_path(self, content_hash):
        name = _safe(content_hash)
        return self.shares_folder + name[:2] + os.sep + name

    def share_writer(self, content_hash):
        """A ShareWriter of the content's file."""
        return ShareWriter(self._content_path(content_hash))

    def store_file(self, content_hash, data):
        """Stores a content's file made whole (content_file()), renamed
        into place once written: with one write and no more than the
        calls it needs, as a check process stores thousands a session."""
        path = self._content_path(content_hash)
        folder = os.path.dirname(path)
        # One at a time in a thread: the name is the writer's own.
        temporary = "%s%s.new-%d-%d" % (folder, os.sep, os.getpid(), threading.get_ident())
        flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
        try:
            descriptor = os.open(temporary, flags, 0o600)
        except FileNotFoundError:
            os.makedirs(folder, exist_ok=True)
            descriptor = os.open(temporary, flags, 0o600)
        try:
            with memoryview(data) as view:
                written = 0
                while written < len(view):
                    written += os.write(descriptor, view[written:])
        except BaseException:
            os.close(descriptor)
            os.unlink(temporary)
            raise
        os.close(descriptor)
        os.replace(temporary, path)

    def held_shares(self, content_hash):
        """Share index -> the bytes of the shares held but those dropped (a
        test's lost servers), as views of the content's file, writable so
        that its shares reach the native decoder without a copy. A large
        file is mapped rather than read: a gibibyte read into fresh memory
        took seconds. The map is private; content files are only ever
        replaced, never cut, while mapped."""
        try:
            with open(self._content_path(content_hash), "rb", buffering=0) as file:
                size = os.fstat(file.fileno()).st_size
                if size >= _MAPPED_BYTES:
                    data = mmap.mmap(file.fileno(), size, access=mmap.ACCESS_COPY)
                else:
                    data = bytearray(size)
                    del data[file.readinto(data):]
        except FileNotFoundError:
            return {}
        return shares_in(data, self.dropped_shares)

    def streams(self, contents, held=None, checked_only=frozenset()):
        """{(content hash, patch size): the stream the client split, or the
        ValueError that keeps it} for contents, an iterable of (content
        hash, patch size). held: share files already in memory, by content
        hash; checked_only: those of contents whose stream is only checked
        against its hash, never made (None in its place)."""
        found = {}
        for key in contents:
            if key not in found:
                files = held[key[0]] if held and key[0] in held else self.held_shares(key[0])
                found[key] = checked_stream(files, *key, made=key not in checked_only)
        return found

    # --- versions -------------------------------------------------------

    def manifest(self):
        """The servers' manifest text of this machine; "_hash" in the user
        section is the server's own chain."""
        with _lock:
            record = self.load()
            files = [(path, [manifest_text.Version(*version) for version in versions])
                     for path, versions in record["files"].items()]
            user = dict(record["user"])
            user["_hash"] = record["hash"]
        return manifest_text.manifest_text(files, sorted(user.items()))


def _member_text(key, value, indent):
    """The lines of key and value in json.dumps(..., indent=1) of an
    object at depth indent."""
    if type(key) is str and type(value) is list:
        try:
            return _versions_text(key, value, " " * indent)
        except KeyError:  # not a path's versions as commits write them
            pass
    lines = json.dumps({key: value}, indent=1).split("\n")[1:-1]
    return "\n".join(" " * (indent - 1) + line for line in lines)


def _versions_text(key, versions, pad):
    """_member_text of a path's versions (a list of lists of whole numbers
    and texts), made without json.dumps, whose indented form runs in
    Python: a commit writes thousands. KeyError for any other value."""
    if not versions:
        return pad + _json_text(key) + ": []"
    lines = []
    for version in versions:
        if type(version) is not list:
            raise KeyError(type(version))
        if version:
            fields = (",\n" + pad + "  ").join([_FIELD_TEXT[type(field)](field) for field in version])
            lines.append(pad + " [\n" + pad + "  " + fields + "\n" + pad + " ]")
        else:
            lines.append(pad + " []")
    return pad + _json_text(key) + ": [\n" + ",\n".join(lines) + "\n" + pad + "]"


_json_text = json.encoder.encode_basestring_ascii
# A field's text by its exact type: True is no whole number to json.
_FIELD_TEXT = {str: _json_text, int: int.__repr__}


def _replace(new, path):
    """os.replace(new, path), but swapped with the file it replaces, which
    then goes: a rename over a file has ext4 start writing the new one out
    (1.6 ms a commit of a 5 MB record, 0.3 ms swapped)."""
    if _libc.renameat2(_AT_FDCWD, os.fsencode(new), _AT_FDCWD, os.fsencode(path), _RENAME_EXCHANGE) == 0:
        os.unlink(new)
    else:
        os.replace(new, path)


_libc = ctypes.CDLL(None, use_errno=True)
_AT_FDCWD = -100
_RENAME_EXCHANGE = 2


def _write_tail(path, written, pieces):
    """Writes pieces over path from byte written[1] on and cuts it there
    when path is still as written[0] says; False when it changed."""
    with open(path, "r+b") as file:
        facts = os.fstat(file.fileno())
        if (facts.st_ino, facts.st_size, facts.st_mtime_ns) != written[0]:
            return False
        file.seek(written[1])
        file.writelines(pieces)
        file.truncate()
    return True


def _record_pieces(record, files_text):
    """json.dumps(record, indent=1) in UTF-8, in pieces, so that the text
    of a large store is not copied again and again; files_text: the text
    of its files' members."""
    if not record:
        return [b"{}"]
    pieces = []
    for key, value in record.items():
        pieces.append(b",\n" if pieces else b"{\n")
        if key != "files" or not value:
            pieces.append(_member_text(key, value, 1).encode("utf-8"))
        else:
            pieces += [b' "files": {\n', files_text, b"\n }"]
    return pieces + [b"\n}"]


def content_file_head(sizes):
    """The head of a content's file: the sizes of its twelve shares."""
    return _SIZES.pack(*sizes)


def content_file(file_shares):
    """A content's file as the store keeps it, of its twelve shares."""
    return b"".join([content_file_head([len(share) for share in file_shares]), *file_shares])


def shares_in(data, dropped_shares=()):
    """Share index -> a view of that share in a content's file, but the
    dropped ones."""
    data = memoryview(data)
    held = {}
    end = _SIZES.size
    for index, size in enumerate(_SIZES.unpack_from(data)):
        if index not in dropped_shares:
            held[index] = data[end:end + size]
        end += size
    return held


class ShareWriter:
    """Writes a content's file share by share, renamed into place when all
    twelve were added and the writing ends without an exception; else
    nothing is left."""

    def __init__(self, path):
        self.path = path
        self.sizes = []
        folder = os.path.dirname(path)
        os.makedirs(folder, exist_ok=True)
        descriptor, self.temporary = tempfile.mkstemp(dir=folder, prefix=".new-")
        self.file = os.fdopen(descriptor, "wb")
        self.file.write(bytes(_SIZES.size))

    def add(self, data):
        self.write(data)
        self.end_share(len(data))

    def write(self, piece):
        """Writes the next piece of the share being added."""
        self.file.write(piece)

    def end_share(self, size):
        """Ends the share being added, of size bytes written."""
        self.sizes.append(size)

    def added(self):
        """The shares added so far, by index: views of the file as written,
        mapped privately and writable, as held_shares() gives them."""
        self.file.flush()
        data = memoryview(mmap.mmap(self.file.fileno(), self.file.tell(), access=mmap.ACCESS_COPY))
        found = {}
        end = _SIZES.size
        for index, size in enumerate(self.sizes):
            found[index] = data[end:end + size]
            end += size
        return found

    def __enter__(self):
        return self

    def __exit__(self, kind, _value, _traceback):
        try:
            if kind is None and len(self.sizes) == shares.ALL_SHARES:
                self.file.seek(0)
                self.file.write(_SIZES.pack(*self.sizes))
                self.file.close()
                os.replace(self.temporary, self.path)
                return
        finally:
            self.file.close()
        os.unlink(self.temporary)


def convert_share_files(state_folder):
    """Turns the share files of a store written before a content's shares
    were kept in one file (one file per share, in the shares folder itself
    or spread over folders) into content files, so that a kept store still
    restores. A content without all twelve was never taken as held: its
    pieces go, as do the unfinished files of a server that was killed."""
    for machines in _subfolders(os.path.join(state_folder, "machines")):
        for machine in _subfolders(machines):
            folder = os.path.join(machine, "shares")
            pieces = {}
            for place in [folder] + _subfolders(folder):
                for entry in os.scandir(place):
                    name, dot, index = entry.name.rpartition(".")
                    if entry.name.startswith(".new-"):
                        os.unlink(entry.path)
                    elif dot and index.isdigit() and entry.is_file(follow_symlinks=False):
                        pieces.setdefault(name, {})[int(index)] = entry.path
            for name, paths in pieces.items():
                if sorted(paths) == list(range(shares.ALL_SHARES)):
                    with ShareWriter(os.path.join(folder, name[:2], name)) as writer:
                        for index in range(shares.ALL_SHARES):
                            with open(paths[index], "rb") as file:
                                writer.add(file.read())
                for path in paths.values():
                    os.unlink(path)


def _subfolders(folder):
    if not os.path.isdir(folder):
        return []
    return [entry.path for entry in os.scandir(folder) if entry.is_dir(follow_symlinks=False)]


def checked_stream(files, content_hash, patch_size, made=True):
    """The stream of a content from its share files (shares.decode_shares()),
    checked against its hash: None when not made, only checked; the
    ValueError that keeps it when it does not match."""
    try:
        if made and patch_size >= BESIDE_DIGEST_BYTES:
            # The native calls let go of the interpreter: the digest is
            # taken from the shares while they are joined, which halves the
            # wait for a large file.
            with concurrent.futures.ThreadPoolExecutor(1) as helper:
                taken = helper.submit(shares.sha0_of_shares, files, patch_size)
                stream = shares.decode_shares(files, patch_size)
                digest = taken.result()
        elif made:
            stream = shares.decode_shares(files, patch_size)
            digest = shares.sha0(stream)
        else:
            stream, digest = None, shares.sha0_of_shares(files, patch_size)
    except ValueError as error:
        return error
    return stream if digest == content_hash else ValueError("content %s does not match its shares" % content_hash)


def needed_streams(versions):
    """The (content hash, patch size) that rebuilding versions reads."""
    return [(version[5], version[6]) for version in versions if version[3] != -1]


def stream_of(streams, content_hash, patch_size):
    """The stream of streams (MachineStore.streams), raising what keeps it."""
    stream = streams[content_hash, patch_size]
    if isinstance(stream, ValueError):
        raise ValueError(*stream.args)
    return stream


def rebuild(versions, streams):
    """(mtime, stored bytes) of the last of versions (oldest first) that is
    not a deletion, or None; streams: MachineStore.streams of them."""
    stored = None
    found = None
    for _, mtime, _, filesize, compressedsize, content_hash, patchsize, _ in versions:
        if filesize == -1:
            stored, found = None, None
            continue
        stream = stream_of(streams, content_hash, patchsize)
        stored = stream if compressedsize == -1 else shares.apply_patch(stored or b"", stream)
        found = mtime
    return None if found is None else (found, stored)


def contents(location, files_versions):
    """For the versions of each file (as MachineStore.versions lists them),
    (mtime, stored bytes) of the newest that is not a deletion, None, or
    the exception that keeps it; location: MachineStore.location. A check
    process rebuilds a run of a restore's files in one call."""
    store = MachineStore(*location)
    found = []
    for versions in files_versions:
        try:
            found.append(rebuild(versions, store.streams(needed_streams(versions))))
        except Exception as error:  # noqa: BLE001 - the restore sends what came before
            found.append(error)
    return found
