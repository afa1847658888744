#!/usr/bin/env python3
"""A server and a proxy on loopback that misbehave as an attacker would, one
mode per fault the client must survive.

Prints "PORT <n>" when it listens, then "SEEN <what>" lines for what the
client did, among them "SEEN REQUEST <n>" once request n was read and
before it is answered. With --cert and --key it speaks TLS. Every
connection is served on a thread of its own; the process ends by itself
after two minutes, and no loop sends more than 256 MiB.

  endless-body --framing chunked|length|close
      answers every request with 200 and a body that does not end: chunks
      without a last one, a Content-Length of 1 GiB, or data until the
      client goes. Logs "SEEN SENT <bytes>" when the client went.
  challenge --status 401|407 --scheme Basic|NTLM
      answers every request with that challenge. Any Authorization or
      Proxy-Authorization a request carries is logged ("SEEN CREDENTIALS
      <header>"), in every mode.
  refuse-connect
      a proxy that answers CONNECT with 403 and a short body, then logs
      "SEEN AFTER <bytes>" for anything that arrives behind it (a TLS
      handshake sent into the refused tunnel).
  cut-tls --body TEXT, close-tls --body TEXT
      (with TLS) a reply head without a length, then TEXT, then the connection cut
      without the close notification, or ended with it.
  weak-cipher
      (with TLS) TLS 1.2 with a CBC cipher only.
  refuse-version
      answers the client's hello with a fatal protocol_version alert.
  interim --body TEXT
      two interim 1xx replies, then 200 with TEXT.
"""
import argparse
import os
import socket
import ssl
import struct
import threading

LIFETIME = 120
MAX_SENT = 256 * 1024 * 1024

parser = argparse.ArgumentParser()
parser.add_argument("mode", choices=["endless-body", "challenge", "refuse-connect", "cut-tls", "close-tls",
                                     "weak-cipher", "refuse-version", "interim"])
parser.add_argument("--framing", default="chunked", choices=["chunked", "length", "close"])
parser.add_argument("--status", default="401")
parser.add_argument("--scheme", default="Basic")
parser.add_argument("--body", default="")
parser.add_argument("--cert")
parser.add_argument("--key")
arguments = parser.parse_args()

print_lock = threading.Lock()


def log(*parts):
    with print_lock:
        print(*parts, flush=True)


requests = [0]
request_lock = threading.Lock()


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            return None
        data += piece
    head = data.partition(b"\r\n\r\n")[0].decode("latin-1")
    for line in head.split("\r\n")[1:]:
        if line.partition(":")[0].strip().lower() in ("authorization", "proxy-authorization"):
            log("SEEN CREDENTIALS", line)
    with request_lock:
        requests[0] += 1
        log("SEEN REQUEST", requests[0])
    return head


def endless_body(connection):
    if read_head(connection) is None:
        return
    framing = {"chunked": "Transfer-Encoding: chunked\r\n", "length": "Content-Length: 1073741824\r\n",
               "close": ""}[arguments.framing]
    connection.sendall(("HTTP/1.1 200 OK\r\n%s\r\n" % framing).encode())
    block = b"x" * 65536
    if arguments.framing == "chunked":
        block = b"10000\r\n" + block + b"\r\n"
    sent = 0
    try:
        while sent < MAX_SENT:
            connection.sendall(block)
            sent += len(block)
    except OSError:
        pass
    log("SEEN SENT", sent)


def challenge(connection):
    header = "WWW-Authenticate" if arguments.status == "401" else "Proxy-Authenticate"
    while True:
        if read_head(connection) is None:
            return
        connection.sendall(("HTTP/1.1 %s Authenticate\r\n%s: %s\r\nContent-Length: 0\r\n\r\n" %
                            (arguments.status, header, arguments.scheme)).encode())


def refuse_connect(connection):
    head = read_head(connection)
    if head is None:
        return
    log("SEEN", head.split("\r\n")[0])
    connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\nforbidden")
    connection.settimeout(2)
    after = 0
    try:
        while True:
            piece = connection.recv(65536)
            if not piece:
                break
            after += len(piece)
    except OSError:
        pass
    log("SEEN AFTER", after)


def tls_reply(connection, clean):
    if read_head(connection) is None:
        return
    connection.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + arguments.body.encode())
    if clean:
        connection.unwrap().close()
    else:
        # Below the TLS layer: no close notification goes out.
        raw = socket.socket(fileno=os.dup(connection.fileno()))
        raw.shutdown(socket.SHUT_RDWR)
        raw.close()


def interim(connection):
    if read_head(connection) is None:
        return
    connection.sendall(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n")
    connection.sendall(("HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" %
                        (len(arguments.body), arguments.body)).encode())


def refuse_version(connection):
    connection.recv(65536)
    # Alert record: fatal (2), protocol_version (70).
    connection.sendall(struct.pack("!BHHBB", 21, 0x0303, 2, 2, 70))


def handle(connection):
    mode = arguments.mode
    if mode == "endless-body":
        endless_body(connection)
    elif mode == "challenge":
        challenge(connection)
    elif mode == "refuse-connect":
        refuse_connect(connection)
    elif mode in ("cut-tls", "close-tls"):
        tls_reply(connection, mode == "close-tls")
    elif mode == "interim":
        interim(connection)
    elif mode == "refuse-version":
        refuse_version(connection)
    elif mode == "weak-cipher":
        connection.recv(1)


def serve(raw, context):
    try:
        connection = context.wrap_socket(raw, server_side=True) if context else raw
        handle(connection)
    except (OSError, ssl.SSLError) as error:
        log("SEEN ERROR", error)
    finally:
        try:
            raw.close()
        except OSError:
            pass


context = None
if arguments.cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    if arguments.mode == "weak-cipher":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers("ECDHE-ECDSA-AES128-SHA")

threading.Timer(LIFETIME, lambda: os._exit(0)).start()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
log("PORT", listener.getsockname()[1])
while True:
    accepted, _ = listener.accept()
    threading.Thread(target=serve, args=(accepted, context), daemon=True).start()
