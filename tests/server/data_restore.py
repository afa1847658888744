"""The data server's restore session.

  client: "restore\\n<credential>:<machine id>\\n<n>\\n" and n bytes of
          "<time>\\n<path>" pairs joined by "\\n"
  server: "keepalive\\n" lines, then per file it holds "<path>|<mtime>\\n",
          "<size>\\n" and the stored bytes, then "DONE\\n"

The version sent is the newest at or before the requested time; files the
machine does not hold are left out.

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
    for time_text, path in zip(lines[0::2], lines[1::2]):
        found = store.content(path, int(time_text))
        if found is None or path in hooks.get("omitted", []):
            continue
        mtime, data = found
        data = lie(data, hooks.get("lies", {}).get(path))
        head = ("%s|%d\n%d\n" % (path, mtime, len(data))).encode("utf-8")
        if path == hooks.get("stall_in"):
            wire.send(connection, head + data[:len(data) // 2])
            wire.log("RESTORE STALLED")
            while reader.more():
                pass
            return False
        wire.send(connection, head + data)
    wire.send(connection, b"DONE\n")
    return True
