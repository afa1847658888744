"""The data server's restore session.

  client: "restore\\n<credential>:<machine id>\\n<n>\\n" and n bytes of
          "<time>\\n<path>" pairs joined by "\\n"
  server: "keepalive\\n" lines, then per file it holds "<path>|<mtime>\\n",
          "<size>\\n" and the stored bytes, then "DONE\\n"

The version sent is the newest at or before the requested time, as the
machine's record stood when the request came; files the machine does not
hold are left out.

data.json hooks:
  "restore_keepalives": n      keepalive lines before the first file (2)
  "dropped_shares": [i, ...]   shares the servers lost: versions are
                               rebuilt from the others
  "lies": {path: kind}         that file is sent wrong: "empty" (no bytes),
                               "short" (its last 8 bytes missing) or
                               "altered" (its first byte changed)
  "omitted": [path, ...]       those files are left out as if not held
  "stall_in": path             that file's header and half its bytes are
                               sent, "RESTORE STALLED" logged, and nothing
                               more comes until the client hangs up
"""
import data_account
import machine_store
import wire


def lie(data, kind):
    """The stored bytes as a lying server sends them."""
    if kind == "empty":
        return b""
    if kind == "short":
        return data[:-8]
    if kind == "altered" and data:
        return bytes([data[0] ^ 0xFF]) + data[1:]
    return data


# Files go out together up to this many bytes: a write per small file
# would cost the server and the client a record and a system call each.
SEND_BYTES = 256 << 10


def restore(state, connection, reader, session):
    account = data_account.Account(state, reader.line())
    listing = reader.read(int(reader.line())).decode("utf-8")
    if data_account.refused(state, connection, "restore", account):
        return False
    hooks = state.read("data.json", {})
    store = machine_store.MachineStore(state.folder, account.user_hash, account.machine_id,
                                       hooks.get("dropped_shares", []))
    wire.send(connection, b"keepalive\n" * hooks.get("restore_keepalives", 2))
    lines = listing.split("\n")
    wire.log("RESTORE", len(lines) // 2)
    record = store.load()
    unsent = []
    unsent_bytes = 0
    for time_text, path in zip(lines[0::2], lines[1::2]):
        try:
            found = store.content(path, int(time_text), record)
        except Exception:
            # The files before one that cannot be rebuilt still reach the
            # client.
            wire.send(connection, b"".join(unsent))
            raise
        if found is None or path in hooks.get("omitted", []):
            continue
        mtime, data = found
        data = lie(data, hooks.get("lies", {}).get(path))
        unsent.append(("%s|%d\n%d\n" % (path, mtime, len(data))).encode("utf-8"))
        if path == hooks.get("stall_in"):
            unsent.append(data[:len(data) // 2])
            wire.send(connection, b"".join(unsent))
            wire.log("RESTORE STALLED")
            while reader.more():
                pass
            return False
        unsent.append(data)
        unsent_bytes += len(unsent[-2]) + len(data)
        if unsent_bytes >= SEND_BYTES:
            wire.send(connection, b"".join(unsent))
            unsent.clear()
            unsent_bytes = 0
    unsent.append(b"DONE\n")
    wire.send(connection, b"".join(unsent))
    return True
