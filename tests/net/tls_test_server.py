#!/usr/bin/env python3
"""One-connection TLS server on loopback for the socket client tests.

Prints "PORT <n>" when it listens, requires a client certificate of the test
authority, then by mode: "bytewise" sends the text one byte per TLS record,
"close" sends it whole, "silent" sends nothing, "digest" reads until the
text and then sends "<bytes read> <largest record> <SHA-256 of the bytes>\n",
"cut" reads one byte, closes the connection and prints "CUT". Unless silent
or cut, it then ends its sending side without a TLS close notification. Last it waits for the
client to close, so that no unread byte can turn its close into a reset
that would cut off what the client has yet to read.
"""
import argparse
import hashlib
import os
import socket
import ssl
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("mode", choices=["bytewise", "close", "silent", "digest", "cut"])
parser.add_argument("--text", default="")
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--ca", required=True)
arguments = parser.parse_args()

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(arguments.cert, arguments.key)
context.load_verify_locations(arguments.ca)
context.verify_mode = ssl.CERT_REQUIRED

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("PORT", listener.getsockname()[1], flush=True)

raw, _ = listener.accept()
# Kept so that the connection can be cut below the TLS layer.
plain = socket.socket(fileno=os.dup(raw.fileno()))
try:
    connection = context.wrap_socket(raw, server_side=True)
    data = arguments.text.encode("utf-8")
    if arguments.mode == "bytewise":
        for byte in data:
            connection.sendall(bytes([byte]))
            time.sleep(0.001)
    elif arguments.mode == "close":
        connection.sendall(data)
    elif arguments.mode == "digest":
        # A read returns at most one record's bytes.
        received = bytearray()
        largest = 0
        while not received.endswith(data):
            piece = connection.recv(65536)
            if not piece:
                break
            largest = max(largest, len(piece))
            received += piece
        reply = "%d %d %s\n" % (len(received), largest, hashlib.sha256(received).hexdigest())
        connection.sendall(reply.encode("ascii"))
    elif arguments.mode == "cut":
        connection.recv(1)
        connection.close()
        plain.close()
        print("CUT", flush=True)
        while True:
            time.sleep(1)
except (ssl.SSLError, OSError) as error:
    print("server:", error, file=sys.stderr, flush=True)
try:
    if arguments.mode != "silent":
        plain.shutdown(socket.SHUT_WR)
    plain.settimeout(60)
    while plain.recv(4096):
        pass
except OSError:
    pass
os._exit(0)
