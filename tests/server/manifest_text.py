#!/usr/bin/env python3
"""The servers' manifest text, written independently of the client.

The text is UTF-8, one item per line: a "FILES" section of file records
(the file name, its versions as patch lines beginning with the backup time,
the record sum as 8 hex digits, an empty line) closed by an empty line, and
a "USER" section of "key|value" lines closed by an empty line.

The record sum is a CRC-32C (Castagnoli, reflected polynomial 0x82F63B78,
register started at 0xFFFFFFFF, inverted at the end) over the UTF-8 name
and, for each version, its patch line without the backup time and its
colon.

Used by the client's tests and by the loopback reference server. As a
program it writes the text of a JSON description to a file:

    manifest_text.py --json DESCRIPTION --out FILE

DESCRIPTION: {"files": [{"name": TEXT, "versions": [[backuptime, mtime,
ctime, filesize, compressedsize, hash, patchsize, attribs], ...],
"sum": optional 8 hex digits to send instead, or false for no sum line}],
"user": [[key, value], ...]}
"""

import argparse
import json

# The hash of a manifest that holds none; the client's manifest_hash.h
# holds the same value.
DEFAULT_MANIFEST_HASH = "0000000000000000000000000000000000000000"

_POLYNOMIAL = 0x82F63B78


def _make_table():
    table = []
    for index in range(256):
        value = index
        for _ in range(8):
            value = (value >> 1) ^ _POLYNOMIAL if value & 1 else value >> 1
        table.append(value)
    return table


_TABLE = _make_table()


def crc32c_update(register, data):
    """Runs the CRC over data from register, without any inversion."""
    for byte in data:
        register = (register >> 8) ^ _TABLE[(register ^ byte) & 0xFF]
    return register


class Version:
    """One version of a file, as the servers keep it."""

    def __init__(self, backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs):
        self.backuptime = backuptime
        self.mtime = mtime
        self.ctime = ctime
        self.filesize = filesize
        self.compressedsize = compressedsize
        self.hash = hash
        self.patchsize = patchsize
        self.attribs = attribs

    def client_line(self):
        """The patch line without the backup time (attributes in octal)."""
        return "%d:%d:%d:%d:%s:%d:%o" % (self.mtime, self.ctime, self.filesize, self.compressedsize, self.hash,
                                         self.patchsize, self.attribs)

    def server_line(self):
        """The 8-field line of the manifest text."""
        return "%d:%s" % (self.backuptime, self.client_line())


def record_sum(name, versions):
    """The inverted CRC-32C register of one file record."""
    register = crc32c_update(0xFFFFFFFF, name.encode("utf-8"))
    for version in versions:
        register = crc32c_update(register, version.client_line().encode("utf-8"))
    return register ^ 0xFFFFFFFF


def manifest_text(files, user):
    """The text of files, a list of (name, versions[, sum line]) where the
    sum line, when given, replaces the computed one (None: no sum line),
    and of user, a list of (key, value)."""
    lines = ["FILES"]
    for record in files:
        name, versions = record[0], record[1]
        lines.append(name)
        lines.extend(version.server_line() for version in versions)
        sum_line = record[2] if len(record) > 2 else "%08x" % record_sum(name, versions)
        if sum_line is not None:
            lines.append(sum_line)
        lines.append("")
    lines.append("")
    lines.append("USER")
    lines.extend("%s|%s" % (key, value) for key, value in user)
    lines.append("")
    return ("\n".join(lines) + "\n").encode("utf-8")


def _from_description(description):
    files = []
    for entry in description.get("files", []):
        record = [entry["name"], [Version(*fields) for fields in entry.get("versions", [])]]
        if "sum" in entry:
            record.append(entry["sum"] if entry["sum"] is not False else None)
        files.append(tuple(record))
    return files, [tuple(pair) for pair in description.get("user", [])]


def main():
    parser = argparse.ArgumentParser(description="Writes a servers' manifest text.")
    parser.add_argument("--json", required=True, help="the description of the manifest")
    parser.add_argument("--out", required=True, help="the file to write")
    arguments = parser.parse_args()
    files, user = _from_description(json.loads(arguments.json))
    with open(arguments.out, "wb") as output:
        output.write(manifest_text(files, user))


if __name__ == "__main__":
    main()
