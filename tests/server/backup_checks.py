"""The checks of the files a backup session takes, run while the session
reads on: each file's shares are stored, its stream rebuilt and checked
against its content hash (SHA-0) and, for a patch, applied to the previous
version. Files of like sizes are checked in groups. A session that fills
a group hands its groups to the check pool's processes; a smaller one
checks them in its own thread. Every GROUP_FILES files, the groups still
open go too: sizes spread thin over the classes would otherwise leave
most checks to the session's end, for the client to wait for. The groups
still open when the session has read its files go in pieces, one for
each process, as the session waits for them alone. A whole copy too big
to keep in memory is checked from its nine data shares as soon as they
came, while the parity shares come (start_check()). The outcomes come
back in the order the files came.
"""
import collections
import concurrent.futures
import hashlib
import pickle

import check_pool
import machine_store
import shares

# A call to a check process costs the server about 0.2 ms of switching
# between its threads and the process: small files go many to a call.
GROUP_FILES = 64
GROUP_BYTES = 2 << 20


class Item:
    """One file of the session. stored: the content's file still to store
    (machine_store.content_file()), or None when stored already; reply:
    the reply decided without a check (None: checked); previous: the
    versions a patch applies to (None: a whole copy); note: what the
    server logs before the reply; digests: the SHA-1 digests (hex) that
    the stored shares must match, or None when they were matched."""

    def __init__(self, content_hash, path, patch_size, stored, reply=None, previous=None, note=None, digests=None):
        self.content_hash = content_hash
        self.path = path
        self.patch_size = patch_size
        self.stored = stored
        self.reply = reply
        self.previous = previous
        self.note = note
        self.digests = digests

    def __reduce__(self):
        # The content's file goes to a check process out of band, through
        # the pool's shared memory.
        return Item, (self.content_hash, self.path, self.patch_size, self.stored and pickle.PickleBuffer(self.stored),
                      self.reply, self.previous, self.note, self.digests)

    def size(self):
        """The bytes its check reads."""
        return self.patch_size + sum(size for _, size in machine_store.needed_streams(self.previous or []))


def check_files(location, items):
    """(note, reply) of each item; location: MachineStore.location."""
    store = machine_store.MachineStore(*location)
    for item in items:
        if item.stored:
            store.store_file(item.content_hash, item.stored)
        problem = item.digests and digest_problem(item.stored, item.digests)
        if problem:
            item.note, item.reply = ("server:", problem), "error:7 %s" % item.path
    checked = [item for item in items if item.reply is None]
    contents = [(item.content_hash, item.patch_size) for item in checked]
    patched = [content for item in checked if item.previous is not None
               for content in [(item.content_hash, item.patch_size)] + machine_store.needed_streams(item.previous)]
    # A whole copy's stream is only checked, unless a patch reads it.
    checked_only = {(item.content_hash, item.patch_size) for item in checked if item.previous is None}
    streams = store.streams(contents + patched, {item.content_hash: machine_store.shares_in(item.stored)
                                                 for item in checked if item.stored},
                            checked_only.difference(patched))
    return [_outcome(item, streams) for item in items]


def digest_problem(stored, digests):
    """Why the shares of a content's file (machine_store.content_file()) do
    not match their digests (hex, one a share), or None."""
    for index, share in machine_store.shares_in(stored).items():
        if hashlib.sha1(share).hexdigest().encode() != digests[index]:
            return "share %d does not match its digest" % index
    return None


# Checks that start as their file comes (start_check()): native work that
# leaves the interpreter's lock, so threads of the server's own do it.
_started = concurrent.futures.ThreadPoolExecutor(check_pool.WORKERS, "started-check")


def start_check(item, data_shares):
    """A future of the check of item, a whole copy, from its nine data
    shares (views the check may hold on to): [(note, reply)], as
    check_files() gives a group of one."""
    def check():
        key = (item.content_hash, item.patch_size)
        return [_outcome(item, {key: machine_store.checked_stream(data_shares, *key, made=False)})]

    return _started.submit(check)


def _outcome(item, streams):
    if item.reply is not None:
        return item.note, item.reply
    try:
        stream = machine_store.stream_of(streams, item.content_hash, item.patch_size)
        if item.previous is not None:
            previous = machine_store.rebuild(item.previous, streams)
            shares.apply_patch(previous[1] if previous else b"", stream)
    except (ValueError, IndexError) as error:
        return ("server: bad content of", item.path, str(error)), "error:14 %s" % item.path
    return None, "ack"


class _Group:
    """Files of one size class not handed to a check yet."""

    def __init__(self):
        self.members = []  # (item, its place)
        self.size = 0  # the bytes their checks read


class Checks:
    """The files of one session on their way through the checks."""

    def __init__(self, location):
        self.location = location
        self.groups = {}  # size class -> _Group
        self.pooled = False
        self.added = 0  # files
        # Per file, in order: [group's future, place in the group, item],
        # both None while the group is open.
        self.places = collections.deque()

    def add(self, item):
        size_class = max(1, item.patch_size // 64).bit_length()
        group = self.groups.get(size_class)
        if group is None:
            group = self.groups[size_class] = _Group()
        place = [None, None, item]
        group.members.append((item, place))
        group.size += item.size()
        self.places.append(place)
        self.added += 1
        if self.added % GROUP_FILES == 0:
            self.pooled = True
            for group in self.groups.values():
                self._close(group.members)
            self.groups.clear()
        elif group.size >= GROUP_BYTES:  # fewer than GROUP_FILES files came since the groups went
            self.pooled = True
            self._close(self.groups.pop(size_class).members)

    def add_started(self, item, future):
        """Adds a file whose check started (start_check())."""
        self.places.append([future, 0, item])

    def ready(self):
        """(item, note, reply) of the first files whose checks ended, in
        order."""
        while self.places and self.places[0][0] is not None and self.places[0][0].done():
            yield self._take()

    def rest(self):
        """(item, note, reply) of the files not given yet, in order, waited
        for."""
        self._close_all()
        while self.places:
            yield self._take()

    def settle(self):
        """Lets every check end, for a session that broke off: the shares of
        the files read are stored all the same."""
        self._close_all()
        concurrent.futures.wait({future for future, _, _ in self.places})

    def _close_all(self):
        pieces = check_pool.WORKERS if self.pooled else 1
        for group in self.groups.values():
            size = -(-len(group.members) // pieces)
            for start in range(0, len(group.members), size):
                self._close(group.members[start:start + size])
        self.groups.clear()

    def _close(self, group):
        items = [item for item, _ in group]
        if self.pooled:
            future = check_pool.submit(check_files, self.location, items)
        else:
            future = concurrent.futures.Future()
            try:
                future.set_result(check_files(self.location, items))
            except Exception as error:  # noqa: BLE001 - raised in the files' order
                future.set_exception(error)
        for index, (_, place) in enumerate(group):
            place[0] = future
            place[1] = index

    def _take(self):
        future, index, item = self.places.popleft()
        return (item,) + tuple(future.result()[index])
