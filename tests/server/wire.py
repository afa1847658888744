"""What the reference server writes to a connection, and how: whole, or
split into pieces of a few bytes with short pauses between them (the
command "split <n>"), so that the client's reading of pieces is tested.
Also the numbered log lines the tests wait for."""
import json
import select
import ssl
import threading
import time

_print_lock = threading.Lock()
_counter_lock = threading.Lock()
_counters = {"request": 0, "connection": 0, "line": 0}
split_size = [0]


def count(name):
    with _counter_lock:
        _counters[name] += 1
        return _counters[name]


def log(*parts):
    with _print_lock:
        print(*parts, flush=True)


def log_request(kind, connection_number, text):
    """"REQUEST <n> <connection> <head as JSON>" or "LINE ..." likewise."""
    log(kind, count(kind.lower()), connection_number, json.dumps(text))


def send(connection, data):
    size = split_size[0]
    if size <= 0:
        connection.sendall(data)
        return
    for offset in range(0, len(data), size):
        if offset:
            time.sleep(0.01)
        connection.sendall(data[offset:offset + size])


# The most a reader receives ahead of what it takes.
AHEAD = 1 << 20
# The room a receive is given: a whole TLS record and more.
_PIECE = 1 << 16
# The most a read sets aside for bytes announced and not come yet.
_ROOM_AHEAD = 64 << 20


def _readable(connection):
    poller = select.poll()
    poller.register(connection, select.POLLIN)
    return bool(poller.poll(0))


class Reader:
    """Buffered reading of lines and bodies from one connection. What was
    received stays in one buffer behind an offset, so that taking a piece
    copies neither the rest nor a long body again and again; pieces are
    received into the buffer itself, in the room after what it holds."""

    def __init__(self, connection, pending=b""):
        self.connection = connection
        self.buffer = bytearray(pending)
        self.start = 0  # the first byte not taken
        self.end = len(pending)  # the end of what was received

    @property
    def pending(self):
        """The bytes received and not taken yet."""
        return bytes(self.buffer[self.start:self.end])

    def more(self):
        """Receives at least one piece, waiting for it: False at the end.
        What else has come already is taken too, up to a bound, so that a
        reader behind its peer takes many small pieces from one buffer."""
        if not self._receive():
            return False
        try:
            while self.end - self.start < AHEAD and self.connection.pending():
                self._receive()
            if self.end - self.start < AHEAD and _readable(self.connection):
                self._receive_now()
        except OSError:
            pass  # what came before is taken first; the next wait meets it
        return True

    def _receive(self):
        """Receives one piece into the buffer: False at the end."""
        if len(self.buffer) - self.end < _PIECE:
            self._make_room(_PIECE)
        with memoryview(self.buffer) as view:
            received = self.connection.recv_into(view[self.end:])
        self.end += received
        return received > 0

    def _receive_now(self):
        """What else has come, without waiting: the connection does not
        block while it is taken, as the rest of a TLS record only partly
        come would otherwise hold the thread."""
        timeout = self.connection.gettimeout()
        self.connection.setblocking(False)
        try:
            while self.end - self.start < AHEAD and self._receive():
                pass
        except (BlockingIOError, ssl.SSLWantReadError):
            pass
        finally:
            self.connection.settimeout(timeout)

    def _make_room(self, size):
        """Room for size more bytes after those received: what is not
        taken yet moves to the front, and the buffer grows when that is
        not enough, to twice its size at least. It starts no larger than
        the first piece: most connections carry a few short requests, and
        the page faults of a first buffer of a mebibyte cost each of them
        9 ms."""
        held = self.end - self.start
        if self.start:
            self.buffer[:held] = self.buffer[self.start:self.end]
            self.start, self.end = 0, held
        if len(self.buffer) < held + size:
            self.buffer += bytes(max(held + size, 2 * len(self.buffer)) - len(self.buffer))

    def until(self, marker):
        """The bytes before marker (consumed with it), or None at the end."""
        end = self.buffer.find(marker, self.start, self.end)
        while end < 0:
            searched = max(0, self.end - self.start - len(marker) + 1)
            if not self.more():
                return None
            end = self.buffer.find(marker, self.start + searched, self.end)
        before = bytes(self.buffer[self.start:end])
        self.start = end + len(marker)
        return before

    def read(self, size):
        """Exactly size bytes, or None at the end."""
        if self.end - self.start < size:
            # Room for the rest at once, up to a bound: the size is the
            # peer's word, and beyond it the buffer grows as bytes come.
            self._make_room(min(size - (self.end - self.start), _ROOM_AHEAD))
            while self.end - self.start < size:
                if not self.more():
                    return None
        return self.take(size)

    def line(self):
        data = self.until(b"\n")
        return None if data is None else data.decode("utf-8", "replace")

    def holds(self, size):
        """Whether the next size bytes were received already."""
        return 0 <= size <= self.end - self.start

    def take(self, size):
        """The next size bytes, which the buffer holds, taken."""
        with memoryview(self.buffer) as view:
            data = bytes(view[self.start:self.start + size])
        self.start += size
        return data

    def stream(self, size, take):
        """Hands the next size bytes to take, as views of the pieces they
        come in, so that a large body is never held whole: False at the
        end. A view is only valid during its call."""
        while size:
            if self.start == self.end and not self.more():
                return False
            length = min(size, self.end - self.start)
            with memoryview(self.buffer) as view, view[self.start:self.start + length] as piece:
                take(piece)
            self.start += length
            size -= length
        return True

    def sized(self):
        """A line, a line with a size and that many bytes: (the first line,
        the size, the bytes, or None at the end). Taken from the buffer in
        one step when it holds them: a session reads thousands."""
        buffer, start = self.buffer, self.start
        first = buffer.find(b"\n", start, self.end)
        second = buffer.find(b"\n", first + 1, self.end) if first >= 0 else -1
        if second < 0:
            line = self.line()
            size = size_of(self.line())
            return line, size, self.read(size)
        size = size_of(buffer[first + 1:second].decode("utf-8", "replace"))
        line = buffer[start:first].decode("utf-8", "replace")
        self.start = second + 1
        return line, size, self.read(size)


def size_of(text):
    size = int(text)
    if size < 0:
        raise ValueError("negative size %d" % size)
    return size
