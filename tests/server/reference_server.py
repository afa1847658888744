#!/usr/bin/env python3
"""The loopback reference server of the tests: the backup servers' side of
the HTTP API (http_api.py) and of the data server's line protocol
(data_protocol.py) on one TLS listener on 127.0.0.1, which requires a
client certificate of the test authority. A connection whose first bytes
are an HTTP method is an API connection; any other is a data connection.

  reference_server.py --state FOLDER --cert PEM --key KEY --ca PEM --sha0 LIBRARY

FOLDER holds the accounts, machines and configuration of one test
(server_state.py). While data.json holds "silent_handshake": true, every
new connection is taken and never sent a byte (a server whose TLS
handshake stalls): "SILENT CONNECTION" is logged, and it is read until
the client hangs up. Prints "PORT <n>" once it listens, "REQUEST <n> <c>
<head>" for each HTTP request and "LINE <n> <c> <line>" for each data
command; reads commands on its standard input (commands.py). LIBRARY is
the build's libserver_sha0.so (sha0.c).
"""
import argparse
import os
import select
import signal
import socket
import ssl
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check_pool  # noqa: E402
import commands  # noqa: E402
import data_protocol  # noqa: E402
import http_api  # noqa: E402
import machine_store  # noqa: E402
import server_state  # noqa: E402
import shares  # noqa: E402
import wire  # noqa: E402

HTTP_METHODS = (b"GET ", b"HEAD ", b"POST ", b"PUT ", b"CONNECT ")


def serve(state, connection, connection_number):
    reader = wire.Reader(connection)
    try:
        while len(reader.pending) < 8 and b"\n" not in reader.pending:
            if not reader.more():
                return
        if reader.pending.startswith(HTTP_METHODS):
            http_api.serve(state, connection, connection_number, reader)
        else:
            data_protocol.serve(state, connection, connection_number, reader)
    except (OSError, ValueError, AttributeError, TypeError, zlib.error, ssl.SSLError) as error:
        # A client that broke off or sent something malformed.
        wire.log("server:", error)
    finally:
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        connection.close()


def read_until_hangup(raw):
    try:
        while raw.recv(65536):
            pass
    except OSError:
        pass
    raw.close()


def stop(signal_number, _):
    """Ends the check pool's workers with the server."""
    check_pool.stop()
    os._exit(128 + signal_number)


# Each page of fresh memory costs a fault, and a big file's check and
# restore take several buffers of its size: glibc's huge pages take one
# fault every 2 MiB instead of every 4 KiB. Its tunables are read when a
# program starts, hence one new start with them.
HUGE_PAGES = "glibc.malloc.hugetlb=1"


def use_huge_pages():
    tunables = os.environ.get("GLIBC_TUNABLES", "")
    if HUGE_PAGES in tunables.split(":"):
        return
    os.environ["GLIBC_TUNABLES"] = tunables + ":" + HUGE_PAGES if tunables else HUGE_PAGES
    os.execv(sys.executable, [sys.executable] + sys.argv)


def main():
    use_huge_pages()
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--sha0", required=True)
    arguments = parser.parse_args()
    shares.use_sha0_library(arguments.sha0)
    # Before the first thread.
    check_pool.start_forker()

    state = server_state.ServerState(arguments.state)
    machine_store.convert_share_files(arguments.state)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    context.load_verify_locations(arguments.ca)
    context.verify_mode = ssl.CERT_REQUIRED

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    # SIGTERM may land on any thread, but Python runs the handler on this
    # one alone, and only once it runs again: it also waits on the wakeup
    # pipe, so that a stop never waits for the next connection.
    wakeup_read, wakeup_write = os.pipe()
    os.set_blocking(wakeup_write, False)
    signal.set_wakeup_fd(wakeup_write)
    signal.signal(signal.SIGTERM, stop)
    threading.Thread(target=commands.read_commands, daemon=True).start()
    wire.log("PORT", listener.getsockname()[1])
    while True:
        if wakeup_read in select.select([listener, wakeup_read], [], [])[0]:
            os.read(wakeup_read, 64)
            continue
        raw, _ = listener.accept()
        if state.read("data.json", {}).get("silent_handshake"):
            wire.log("SILENT CONNECTION")
            threading.Thread(target=read_until_hangup, args=(raw,), daemon=True).start()
            continue
        # Replies are small writes one after another ("ack" per file): each
        # held back for the client's delayed acknowledgement of the last
        # would slow every session's end.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            connection = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError) as error:
            wire.log("server:", error)
            raw.close()
            continue
        threading.Thread(target=serve, args=(state, connection, wire.count("connection")), daemon=True).start()


if __name__ == "__main__":
    main()
