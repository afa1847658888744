#!/usr/bin/env python3
"""HTTP server on loopback for the HTTP client tests.

Prints "PORT <n>" when it listens and "REQUEST <number> <connection>
<head as JSON>" for every request head it reads, both numbers counting from
1. Connections are served on threads of their own.

  script --replies JSON   answers the requests, in the order they arrive,
                          with the listed replies: {"pieces": [text, ...],
                          "close": bool}; each piece is sent on its own
                          after a short pause, and "close" ends the
                          connection after the reply. Once the list is used
                          up, connections are closed unanswered.
  auth --scheme basic|digest|ntlm|negotiate --user U --password P [--domain D]
                          asks for the credentials with 401 and answers
                          "welcome" once they are right. NTLM (raw or inside
                          SPNEGO) is checked as NTLMv2 with an MD4 of its own.
  --tls --cert --key      serves over TLS.
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import re
import socket
import ssl
import struct
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("mode", choices=["script", "auth"])
parser.add_argument("--replies", default="[]")
parser.add_argument("--scheme", default="basic")
parser.add_argument("--user", default="")
parser.add_argument("--password", default="")
parser.add_argument("--domain", default="")
parser.add_argument("--tls", action="store_true")
parser.add_argument("--cert")
parser.add_argument("--key")
arguments = parser.parse_args()

replies = json.loads(arguments.replies)
reply_lock = threading.Lock()
print_lock = threading.Lock()
counter_lock = threading.Lock()
counters = {"request": 0, "connection": 0}


def count(name):
    with counter_lock:
        counters[name] += 1
        return counters[name]


def log(*parts):
    with print_lock:
        print(*parts, flush=True)


def read_head(connection, pending):
    while b"\r\n\r\n" not in pending:
        data = connection.recv(65536)
        if not data:
            return None, pending
        pending += data
    head, _, rest = pending.partition(b"\r\n\r\n")
    return head.decode("utf-8", "replace"), rest


def header(head, name):
    for line in head.split("\r\n")[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def md4(data):
    def rotate(value, shift):
        value &= 0xFFFFFFFF
        return ((value << shift) | (value >> (32 - shift))) & 0xFFFFFFFF

    message = bytearray(data) + b"\x80"
    while len(message) % 64 != 56:
        message.append(0)
    message += struct.pack("<Q", len(data) * 8)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    rounds = [
        (lambda x, y, z: (x & y) | (~x & z), 0, [3, 7, 11, 19], lambda i: i),
        (lambda x, y, z: (x & y) | (x & z) | (y & z), 0x5A827999, [3, 5, 9, 13], lambda i: (i % 4) * 4 + i // 4),
        (lambda x, y, z: x ^ y ^ z, 0x6ED9EBA1, [3, 9, 11, 15], lambda i: [0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15][i]),
    ]
    for offset in range(0, len(message), 64):
        words = struct.unpack("<16I", message[offset:offset + 64])
        state = [a, b, c, d]
        for function, constant, shifts, index in rounds:
            for i in range(16):
                w, x, y, z = [(0, 1, 2, 3), (3, 0, 1, 2), (2, 3, 0, 1), (1, 2, 3, 0)][i % 4]
                state[w] = rotate(state[w] + function(state[x], state[y], state[z]) + words[index(i)] + constant,
                                  shifts[i % 4])
        a, b, c, d = [(s + o) & 0xFFFFFFFF for s, o in zip(state, (a, b, c, d))]
    return struct.pack("<4I", a, b, c, d)


SPNEGO_NTLM_OID = bytes.fromhex("2b06010401823702020a")


def der(tag, content):
    length = len(content)
    if length < 0x80:
        encoded = bytes([length])
    else:
        octets = length.to_bytes((length.bit_length() + 7) // 8, "big")
        encoded = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + encoded + content


def der_elements(data):
    position = 0
    while position < len(data):
        tag = data[position]
        length = data[position + 1]
        position += 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[position:position + count], "big")
            position += count
        yield tag, data[position:position + length]
        position += length


def spnego_inner_token(token):
    """The NTLM token inside a NegTokenInit or NegTokenResp."""
    tag, content = next(der_elements(token))
    if tag == 0x60:  # initial token: OID, then NegTokenInit
        elements = list(der_elements(content))
        content = elements[1][1]
    _, sequence = next(der_elements(content))
    for field_tag, field in der_elements(sequence):
        if field_tag == 0xA2:
            return next(der_elements(field))[1]
    raise ValueError("no mechanism token")


def spnego_response(ntlm_token):
    fields = der(0xA0, der(0x0A, b"\x01")) + der(0xA1, der(0x06, SPNEGO_NTLM_OID)) + der(0xA2, der(0x04, ntlm_token))
    return der(0xA1, der(0x30, fields))


def ntlm_challenge(server_challenge):
    target = "Server".encode("utf-16le")
    info = (struct.pack("<HH", 2, 12) + "Domain".encode("utf-16le") + struct.pack("<HH", 1, 12) +
            "Server".encode("utf-16le") + struct.pack("<HH", 0, 0))
    flags = 0xE28A8235
    header_size = 56
    return (b"NTLMSSP\x00" + struct.pack("<I", 2) + struct.pack("<HHI", len(target), len(target), header_size) +
            struct.pack("<I", flags) + server_challenge + b"\x00" * 8 +
            struct.pack("<HHI", len(info), len(info), header_size + len(target)) + b"\x06\x00\x70\x17\x00\x00\x00\x0f" +
            target + info)


def ntlm_field(message, offset):
    length, _, position = struct.unpack("<HHI", message[offset:offset + 8])
    return message[position:position + length]


def ntlm_check(message, server_challenge):
    if message[:8] != b"NTLMSSP\x00" or struct.unpack("<I", message[8:12])[0] != 3:
        return "not an authenticate message"
    flags = struct.unpack("<I", message[60:64])[0]
    encoding = "utf-16le" if flags & 1 else "utf-8"
    domain = ntlm_field(message, 28).decode(encoding)
    user = ntlm_field(message, 36).decode(encoding)
    response = ntlm_field(message, 20)
    if user != arguments.user or domain != arguments.domain:
        return "wrong user %s\\%s" % (domain, user)
    key = hmac.new(md4(arguments.password.encode("utf-16le")), (user.upper() + domain).encode("utf-16le"),
                   "md5").digest()
    proof = hmac.new(key, server_challenge + response[16:], "md5").digest()
    return None if proof == response[:16] else "wrong NTLMv2 proof"


def parse_parameters(text):
    return {key: quoted if quoted else plain
            for key, quoted, plain in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', text)}


class AuthState:
    def __init__(self):
        self.challenge = None
        self.nonce = os.urandom(8).hex()


def send(connection, text):
    connection.sendall(text.encode("utf-8"))


def reply_auth(connection, head, state):
    """Answers one request in auth mode."""
    method, uri = head.split(" ")[:2]
    scheme = arguments.scheme
    authorization = header(head, "Authorization")
    welcome = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nwelcome"
    challenge_word = {"basic": "Basic", "digest": "Digest", "ntlm": "NTLM", "negotiate": "Negotiate"}[scheme]

    def refuse(value, note):
        log("REFUSED", note)
        send(connection, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: %s\r\nContent-Length: 6\r\n\r\ndenied" % value)

    if authorization is None or not authorization.startswith(challenge_word):
        if scheme == "basic":
            return refuse('Basic realm="vantor"', "no credentials")
        if scheme == "digest":
            return refuse('Digest realm="vantor", nonce="%s", qop="auth", opaque="0pq"' % state.nonce,
                          "no credentials")
        return refuse(challenge_word, "no credentials")
    token = authorization[len(challenge_word) + 1:]
    if scheme == "basic":
        if base64.b64decode(token).decode("utf-8") == "%s:%s" % (arguments.user, arguments.password):
            return send(connection, welcome)
        return refuse('Basic realm="vantor"', "wrong basic credentials")
    if scheme == "digest":
        p = parse_parameters(token)
        md5 = lambda text: hashlib.md5(text.encode("utf-8")).hexdigest()
        ha1 = md5("%s:%s:%s" % (arguments.user, p.get("realm"), arguments.password))
        ha2 = md5("%s:%s" % (method, uri))
        expected = md5(":".join([ha1, state.nonce, p.get("nc", ""), p.get("cnonce", ""), "auth", ha2]))
        if (p.get("username") == arguments.user and p.get("uri") == uri and p.get("response") == expected and
                p.get("opaque") == "0pq"):
            return send(connection, welcome)
        return refuse('Digest realm="vantor", nonce="%s", qop="auth", opaque="0pq"' % state.nonce,
                      "wrong digest response")
    message = base64.b64decode(token)
    wrapped = scheme == "negotiate"
    inner = spnego_inner_token(message) if wrapped else message
    kind = struct.unpack("<I", inner[8:12])[0]
    if kind == 1:
        state.challenge = os.urandom(8)
        answer = ntlm_challenge(state.challenge)
        answer = spnego_response(answer) if wrapped else answer
        return refuse("%s %s" % (challenge_word, base64.b64encode(answer).decode()), "challenge sent")
    problem = ntlm_check(inner, state.challenge) if state.challenge else "no challenge on this connection"
    if problem is None:
        return send(connection, welcome)
    return refuse(challenge_word, problem)


def serve(connection, connection_number):
    pending = b""
    state = AuthState()
    try:
        while True:
            head, pending = read_head(connection, pending)
            if head is None:
                return
            log("REQUEST", count("request"), connection_number, json.dumps(head))
            if arguments.mode == "auth":
                reply_auth(connection, head, state)
                continue
            with reply_lock:
                reply = replies.pop(0) if replies else None
            if reply is None:
                return
            for index, piece in enumerate(reply["pieces"]):
                if index:
                    time.sleep(0.05)
                connection.sendall(piece.encode("latin-1"))
            if reply.get("close"):
                return
    except (OSError, ValueError, ssl.SSLError) as error:
        log("server:", error)
    finally:
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        connection.close()


context = None
if arguments.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
log("PORT", listener.getsockname()[1])
while True:
    raw, _ = listener.accept()
    try:
        connection = context.wrap_socket(raw, server_side=True) if context else raw
    except (OSError, ssl.SSLError) as error:
        log("server:", error)
        raw.close()
        continue
    threading.Thread(target=serve, args=(connection, count("connection")), daemon=True).start()
