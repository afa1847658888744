"""Processes beside the reference server for the work that holds a core
(checking what backups send): one per core, started at the first data
connection.
Each takes pickled calls (module, function, arguments) on its standard
input and answers each with its pickled outcome on its standard output. A
worker ends as soon as its input has no writer left, so that none outlives
the server, even in the middle of a call.

The workers are forked by a process the server forks at its start, while
it has no other thread (start_forker()): a worker is ready at once, with
the server's modules loaded, where a new interpreter took half a second
before its first check. The forker ends when the server does.

One thread hands the calls to the workers and their outcomes back: a
thread for each worker had them all contend with the sessions' threads
for the interpreter's lock, which a session then waited for in a third
of its time.

The large bytes of a call (what its arguments pickle out of band) cross
through shared memory rather than the pipe, whose copies cost the server
more than reading them from the client did: the arena is a ring that
every worker maps, a call's bytes take one region of it, in the order the
calls go out, and the region comes back when the call's outcome does. A
call waits for room while the ring is full, so what the server holds for
its workers stays bounded; bytes too large for a quarter of the ring go
through the pipe.
"""
import collections
import concurrent.futures
import ctypes
import gc
import importlib
import mmap
import os
import pickle
import select
import signal
import socket
import sys
import threading

WORKERS = os.cpu_count() or 1
ARENA_BYTES = 64 << 20
# The arena is written through once a piece at a time (_Arena._populate()).
_POPULATE_PIECE = 1 << 20

# The calls not handed to a worker yet, in order, and the event that
# wakes the dispatching thread when one comes.
_calls = collections.deque()
_wake = None
_workers = []
_lock = threading.Lock()
_arena = None
# The server's end of its connection to the forker, and the lock of one
# request and its answer.
_forker = None
_forker_lock = threading.Lock()


def start_forker():
    """Forks the process that forks the workers. REQUIRES: the calling
    process has no other thread."""
    global _forker
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    if os.fork():
        theirs.close()
        _forker = ours
        return
    ours.close()
    _fork_workers(theirs)


def start_workers():
    """Starts the workers unless they run: a client's first backup session
    then finds them ready. Forking them takes about 0.1 s."""
    global _arena, _wake
    with _lock:
        if not _workers:
            _arena = _Arena(ARENA_BYTES)
            _wake = os.eventfd(0, os.EFD_CLOEXEC)
            _workers.extend([None] * WORKERS)
            threading.Thread(target=_dispatch, daemon=True).start()


def submit(function, *arguments):
    """A future of function(*arguments) run by a worker; function is a
    module-level function of the server's folder."""
    start_workers()
    future = concurrent.futures.Future()
    _calls.append((future, function.__module__, function.__name__, arguments))
    os.eventfd_write(_wake, 1)
    return future


def stop():
    """Ends the workers and waits for them."""
    with _lock:
        processes = [process for process in _workers if process is not None]
    for process in processes:
        process.kill()
    for process in processes:
        process.wait()


class _Arena:
    """The shared memory of the calls' large bytes, and which regions of
    it calls hold (in the order taken: [start, end, ended]). Used by the
    dispatching thread alone, beside a thread of its own that writes it
    through once."""

    def __init__(self, size):
        self.size = size
        self.descriptor = os.memfd_create("check-pool")
        os.ftruncate(self.descriptor, size)
        self.memory = mmap.mmap(self.descriptor, size)
        self.regions = collections.deque()
        # How much of the ring, from its start, was written through.
        self.populated = 0
        self._populated_changed = threading.Condition()
        threading.Thread(target=self._populate, daemon=True).start()

    def _populate(self):
        """Writes each page once, without the interpreter's lock: the first
        write to a page of shared memory costs the kernel microseconds,
        which the dispatching thread paid holding the lock, while the
        session waited for it (120 ms for the 27 MB of a first backup's
        first session)."""
        view = ctypes.c_char.from_buffer(self.memory)
        address = ctypes.addressof(view)
        for start in range(0, self.size, _POPULATE_PIECE):
            length = min(_POPULATE_PIECE, self.size - start)
            ctypes.memset(address + start, 0, length)
            with self._populated_changed:
                self.populated = start + length
                self._populated_changed.notify_all()
        del view

    def fits(self, buffers):
        """Whether the buffers may take a region: at most a quarter of the
        ring."""
        return sum(buffer.nbytes for buffer in buffers) <= self.size // 4

    def take(self, buffers):
        """A region holding the buffers one after the other and the (start,
        end) of each; (None, None) while the ring has no room for them.
        REQUIRES: fits(buffers)."""
        length = sum(buffer.nbytes for buffer in buffers)
        start = self._room(length)
        if start is None:
            return None, None
        if self.populated < start + length:
            with self._populated_changed:
                self._populated_changed.wait_for(lambda: self.populated >= start + length)
        region = [start, start + length, False]
        self.regions.append(region)
        spans = []
        for buffer in buffers:
            self.memory[start:start + buffer.nbytes] = buffer
            spans.append((start, start + buffer.nbytes))
            start += buffer.nbytes
        return region, spans

    def _room(self, length):
        """Where a region of length fits after the newest one, or None."""
        if not self.regions:
            return 0
        oldest, newest = self.regions[0], self.regions[-1]
        if newest[0] < oldest[0]:  # the ring has wrapped
            return newest[1] if newest[1] + length <= oldest[0] else None
        if newest[1] + length <= self.size:
            return newest[1]
        return 0 if length <= oldest[0] else None

    def give_back(self, region):
        region[2] = True
        while self.regions and self.regions[0][2]:
            self.regions.popleft()


def _fork_workers(requests):
    """The forker: for each request (a worker's input and output and the
    arena, with the arena's size) a worker, whose process id it answers;
    ends when the server's end of requests closes."""
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # the kernel reaps the workers
    # Neither the server's commands nor its output: the test reading them
    # sees them end with the server.
    null = os.open(os.devnull, os.O_RDWR)
    os.dup2(null, 0)
    os.dup2(null, 1)
    os.close(null)
    # The objects the server made so far stay untouched by each worker's
    # collector, so the pages they share are not copied.
    gc.freeze()
    while True:
        try:
            size, descriptors, _, _ = socket.recv_fds(requests, 32, 3)
        except OSError:
            os._exit(1)
        if len(descriptors) != 3:
            os._exit(0)
        pid = os.fork()
        if pid == 0:
            requests.close()
            signal.signal(signal.SIGCHLD, signal.SIG_DFL)
            os.dup2(descriptors[0], 0)
            os.dup2(descriptors[1], 1)
            os.close(descriptors[0])
            os.close(descriptors[1])
            try:
                _serve(descriptors[2], int(size))
            finally:
                os._exit(0)
        for descriptor in descriptors:
            os.close(descriptor)
        requests.send(b"%d" % pid)


class _Worker:
    """A worker the forker made: its input and output, and its process."""

    def __init__(self, arena):
        calls, self._ours_in = os.pipe()
        self._ours_out, outcomes = os.pipe()
        try:
            with _forker_lock:
                socket.send_fds(_forker, [b"%d" % arena.size], [calls, outcomes, arena.descriptor])
                answer = _forker.recv(32)
        finally:
            os.close(calls)
            os.close(outcomes)
        self.stdin = os.fdopen(self._ours_in, "wb")
        self.stdout = os.fdopen(self._ours_out, "rb")
        if not answer:
            raise OSError("the check workers' forker ended")
        self.pid = int(answer)
        try:
            self._ended = os.pidfd_open(self.pid)
        except ProcessLookupError:
            self._ended = None

    def kill(self):
        if self._ended is not None:
            try:
                signal.pidfd_send_signal(self._ended, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def wait(self):
        if self._ended is not None:
            select.select([self._ended], [], [])
            os.close(self._ended)
            self._ended = None
        for pipe in (self.stdin, self.stdout):
            try:
                pipe.close()
            except OSError:  # a call the worker never read
                pass


def _start(slot):
    process = _Worker(_arena)
    with _lock:
        _workers[slot] = process
    return process


def _dispatch():
    """Hands the calls to idle workers in the order they came, and each
    outcome to its call's future; a worker that died fails its call and is
    replaced."""
    for slot in range(WORKERS):
        _start(slot)
    poller = select.poll()
    poller.register(_wake, select.POLLIN)
    idle = list(range(WORKERS))
    running = {}  # a busy worker's output -> (its slot, the call's future, its region)
    next_call = None  # pickled, while the ring has no room for its bytes
    while True:
        while idle and (next_call or _calls):
            next_call = next_call or _pickled(*_calls.popleft())
            if next_call is None:
                continue
            future, call, buffers = next_call
            region, spans = _arena.take(buffers) if buffers else (None, [])
            if buffers and region is None:
                break  # an outcome to come frees room
            next_call = None
            slot = idle.pop()
            process = _workers[slot]
            try:
                pickle.dump((call, spans), process.stdin)
                process.stdin.flush()
            except OSError as error:
                _fail(slot, future, region, error)
                idle.append(slot)
                continue
            running[process.stdout.fileno()] = slot, future, region
            poller.register(process.stdout, select.POLLIN)
        for descriptor, _ in poller.poll():
            if descriptor == _wake:
                os.eventfd_read(_wake)
                continue
            poller.unregister(descriptor)
            slot, future, region = running.pop(descriptor)
            try:
                succeeded, value = pickle.load(_workers[slot].stdout)
            except (OSError, EOFError, pickle.UnpicklingError) as error:
                _fail(slot, future, region, error)
            else:
                if region is not None:
                    _arena.give_back(region)
                if succeeded:
                    future.set_result(value)
                else:
                    future.set_exception(value)
            idle.append(slot)


def _pickled(future, module, name, arguments):
    """(future, the call pickled, the buffers it pickled out of band, to
    cross through the arena), or None when the call failed to pickle."""
    buffers = []
    try:
        call = pickle.dumps((module, name, arguments), protocol=5, buffer_callback=buffers.append)
        buffers = [buffer.raw() for buffer in buffers]
        if not _arena.fits(buffers):
            call, buffers = pickle.dumps((module, name, arguments), protocol=5), []
    except Exception as error:  # noqa: BLE001 - the caller's future raises it
        future.set_exception(error)
        return None
    return future, call, buffers


def _fail(slot, future, region, error):
    """Fails the call of the worker of slot, which ended, and replaces the
    worker."""
    process = _workers[slot]
    # A worker that ended reads the region no more.
    if region is not None:
        _arena.give_back(region)
    future.set_exception(OSError("check worker %d ended: %s" % (process.pid, error)))
    process.kill()
    process.wait()
    _start(slot)


def _end_with_server():
    """Returns when the standard input has no writer left."""
    poller = select.poll()
    poller.register(sys.stdin.fileno(), 0)
    while not any(events & (select.POLLHUP | select.POLLERR) for _, events in poller.poll()):
        pass


def _serve(arena_descriptor, arena_size):
    def watch():
        _end_with_server()
        os._exit(1)

    threading.Thread(target=watch, daemon=True).start()
    # What a call prints goes to the standard error, beside the server's.
    outcomes = os.fdopen(os.dup(sys.stdout.fileno()), "wb")
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    arena = memoryview(mmap.mmap(arena_descriptor, arena_size))
    while True:
        try:
            call, spans = pickle.load(sys.stdin.buffer)
        except EOFError:
            return
        module, name, arguments = pickle.loads(call, buffers=[arena[start:end] for start, end in spans])
        try:
            outcome = (True, getattr(importlib.import_module(module), name)(*arguments))
        except Exception as error:  # noqa: BLE001 - the caller's future raises it
            outcome = (False, error)
        pickle.dump(outcome, outcomes)
        outcomes.flush()
