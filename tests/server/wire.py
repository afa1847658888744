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


def _readable(connection):
    poller = select.poll()
    poller.register(connection, select.POLLIN)
    return bool(poller.poll(0))


def _receive_now(connection):
    """What has come, without waiting: None when it is no whole TLS record
    yet, whose rest would otherwise hold the thread."""
    timeout = connection.gettimeout()
    connection.setblocking(False)
    try:
        return connection.recv(65536)
    except (BlockingIOError, ssl.SSLWantReadError):
        return None
    finally:
        connection.settimeout(timeout)


class Reader:
    """Buffered reading of lines and bodies from one connection. What was
    received stays in one buffer behind an offset, so that taking a piece
    copies neither the rest nor a long body again and again."""

    def __init__(self, connection, pending=b""):
        self.connection = connection
        self.buffer = bytearray(pending)
        self.start = 0

    @property
    def pending(self):
        """The bytes received and not taken yet."""
        return bytes(self.buffer[self.start:])

    def more(self):
        """Receives at least one piece, waiting for it: False at the end.
        What else has come already is taken too, up to a bound, so that a
        reader behind its peer takes many small pieces from one buffer."""
        data = self.connection.recv(65536)
        if not data:
            return False
        if self.start:
            del self.buffer[:self.start]
            self.start = 0
        self.buffer += data
        try:
            while len(self.buffer) < AHEAD:
                if self.connection.pending():
                    data = self.connection.recv(65536)
                elif _readable(self.connection):
                    data = _receive_now(self.connection)
                else:
                    break
                if not data:
                    break
                self.buffer += data
        except OSError:
            pass  # what came before is taken first; the next wait meets it
        return True

    def until(self, marker):
        """The bytes before marker (consumed with it), or None at the end."""
        end = self.buffer.find(marker, self.start)
        while end < 0:
            searched = max(0, len(self.buffer) - self.start - len(marker) + 1)
            if not self.more():
                return None
            end = self.buffer.find(marker, self.start + searched)
        before = bytes(self.buffer[self.start:end])
        self.start = end + len(marker)
        return before

    def read(self, size):
        """Exactly size bytes, or None at the end."""
        while len(self.buffer) - self.start < size:
            if not self.more():
                return None
        data = bytes(self.buffer[self.start:self.start + size])
        self.start += size
        return data

    def line(self):
        data = self.until(b"\n")
        return None if data is None else data.decode("utf-8", "replace")

    def received(self, size):
        """The next size bytes, not taken, when they were received already;
        else None, without waiting."""
        if not 0 <= size <= len(self.buffer) - self.start:
            return None
        return bytes(self.buffer[self.start:self.start + size])

    def skip(self, size):
        """Takes size bytes the buffer holds."""
        self.start += size

    def sized(self):
        """A line, a line with a size and that many bytes: (the first line,
        the size, the bytes, or None at the end). Taken from the buffer in
        one step when it holds them: a session reads thousands."""
        buffer, start = self.buffer, self.start
        first = buffer.find(b"\n", start)
        second = buffer.find(b"\n", first + 1) if first >= 0 else -1
        if second < 0:
            line = self.line()
            size = _size(self.line())
            return line, size, self.read(size)
        size = _size(buffer[first + 1:second].decode("utf-8", "replace"))
        line = buffer[start:first].decode("utf-8", "replace")
        end = second + 1 + size
        if end > len(buffer):
            self.start = second + 1
            return line, size, self.read(size)
        self.start = end
        return line, size, bytes(buffer[second + 1:end])


def _size(text):
    size = int(text)
    if size < 0:
        raise ValueError("negative size %d" % size)
    return size
