"""Processes beside the reference server for the work that holds a core
(checking what backups send): one per core, started when first needed.
Each runs this file, takes pickled calls (module, function, arguments) on
its standard input and answers each with its pickled outcome on its
standard output. A worker ends as soon as its input has no writer left, so
that none outlives the server, even in the middle of a call.
"""
import concurrent.futures
import importlib
import os
import pickle
import queue
import select
import subprocess
import sys
import threading

WORKERS = os.cpu_count() or 1

_calls = queue.Queue()
_workers = []
_lock = threading.Lock()


def submit(function, *arguments):
    """A future of function(*arguments) run by a worker; function is a
    module-level function of the server's folder."""
    with _lock:
        if not _workers:
            for _ in range(WORKERS):
                _workers.append(None)
                threading.Thread(target=_dispatch, args=(len(_workers) - 1,), daemon=True).start()
    future = concurrent.futures.Future()
    _calls.put((future, function.__module__, function.__name__, arguments))
    return future


def stop():
    """Ends the workers and waits for them."""
    with _lock:
        processes = [process for process in _workers if process is not None]
    for process in processes:
        process.kill()
    for process in processes:
        process.wait()


def _start(slot):
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    with _lock:
        _workers[slot] = process
    return process


def _dispatch(slot):
    """Hands the calls to the worker of slot, one at a time; a worker that
    died fails its call and is replaced."""
    process = _start(slot)
    while True:
        future, module, name, arguments = _calls.get()
        try:
            pickle.dump((module, name, arguments), process.stdin)
            process.stdin.flush()
            succeeded, value = pickle.load(process.stdout)
        except (OSError, EOFError, pickle.UnpicklingError) as error:
            future.set_exception(OSError("check worker %d ended: %s" % (process.pid, error)))
            process.kill()
            process.wait()
            process = _start(slot)
            continue
        if succeeded:
            future.set_result(value)
        else:
            future.set_exception(value)


def _end_with_server():
    """Returns when the standard input has no writer left."""
    poller = select.poll()
    poller.register(sys.stdin.fileno(), 0)
    while not any(events & (select.POLLHUP | select.POLLERR) for _, events in poller.poll()):
        pass


def _serve():
    def watch():
        _end_with_server()
        os._exit(1)

    threading.Thread(target=watch, daemon=True).start()
    # What a call prints goes to the standard error, beside the server's.
    outcomes = os.fdopen(os.dup(sys.stdout.fileno()), "wb")
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    while True:
        try:
            module, name, arguments = pickle.load(sys.stdin.buffer)
        except EOFError:
            return
        try:
            outcome = (True, getattr(importlib.import_module(module), name)(*arguments))
        except Exception as error:  # noqa: BLE001 - the caller's future raises it
            outcome = (False, error)
        pickle.dump(outcome, outcomes)
        outcomes.flush()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    _serve()
