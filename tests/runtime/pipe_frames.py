#!/usr/bin/env python3
"""Encodes a fixed list of pipe messages with struct, independently of the
C++ code, and compares the frames with those that the dump program given as
the only argument prints (hex, one frame a line, same list and order)."""

import struct
import subprocess
import sys


def frame(wire_type, body):
    return struct.pack("<II", wire_type, len(body)) + body


def text(value):
    return value.encode("utf-8")


def plain(code, value=0, value64=0, value2=0, message=""):
    data = text(message)
    return frame(code, struct.pack("<iqiI", value, value64, value2, len(data)) + data)


def state(strings, values, flags):
    encoded = [text(s) for s in strings]
    body = struct.pack("<III", len(encoded), len(values), flags)
    body += b"".join(struct.pack("<q", v) for v in values)
    body += b"".join(struct.pack("<I", len(s)) for s in encoded)
    body += b"".join(encoded)
    return frame(76, body)


def update(version, required, message):
    data = text(message)
    low, high = version & 0xFFFFFFFF, version >> 32
    return frame(21, struct.pack("<IIiI", low, high, 1 if required else 0, len(data)) + data)


def login(user, password, fetch_configuration):
    name = text(user)
    body = struct.pack("<II", len(name), len(password)) + name + password
    return frame(22, body + bytes([1 if fetch_configuration else 0]))


def login_result(result, quota, quota_used, encryption_type):
    return frame(23, struct.pack("<iqqi", result, quota, quota_used, encryption_type))


def encryption(encryption_type, key):
    return frame(63, struct.pack("<iI", encryption_type, len(key)) + key)


def login_token_result(result, link):
    data = text(link)
    return frame(65, struct.pack("<iI", result, len(data)) + data)


def proxy_password(password):
    data = text(password)
    return frame(78, struct.pack("<I", len(data)) + data)


def share_password(share, password):
    share_bytes, password_bytes = text(share), text(password)
    return frame(81, struct.pack("<II", len(share_bytes), len(password_bytes)) + share_bytes + password_bytes)


EXPECTED = [
    plain(17, value64=-5),
    plain(0, value=-1),
    plain(51, 7, 2**63 - 1, -1, "C:\\Users\\ann\\\u20ac \U0001F600.txt"),
    plain(79, value64=1, value2=1),
    state(["C:\\a.txt", "", "\u00fc"], [0, 1, 2, 3, 4, 5, 6, -7, 8], 0x3FFFFF),
    update(0x0001000200030004, False, "new version"),
    login("ann@example.com", b"\x00\xffpw", True),
    login("", b"", False),
    login_result(-3, -1, 123456789012, 1),
    encryption(1, bytes(range(32))),
    login_token_result(0, "https://example.com/login?t=abc"),
    proxy_password("p\u00e4sswort"),
    share_password("\\\\server\\share", "secret"),
]


def main():
    output = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    actual = output.split()
    expected = [f.hex() for f in EXPECTED]
    failures = 0
    for index in range(max(len(actual), len(expected))):
        got = actual[index] if index < len(actual) else "(missing)"
        want = expected[index] if index < len(expected) else "(none)"
        if got != want:
            failures += 1
            print(f"frame {index}:\n  expected {want}\n  actual   {got}")
    print(f"{len(expected)} frames, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
