"""The manifest requests of the data server: the manifest hash, the
manifest text in chunk framing ("manifest2") or behind a length line
("manifest"), and the space used.

data.json hook: "chunk_size": bytes per chunk of manifest2 (default 1000).
"""
import data_account
import machine_store
import wire


def _request(state, connection, reader, command):
    """The machine store of the request, or None after a refusal."""
    account = data_account.Account(state, reader.line())
    if data_account.refused(state, connection, command, account):
        return None
    return machine_store.MachineStore(state.folder, account.user_hash, account.machine_id), account


def manifest_hash2(state, connection, reader, session):
    request = _request(state, connection, reader, "manifest_hash2")
    if request is None:
        return False
    wire.send(connection, (request[0].manifest_hash() + "\n").encode("utf-8"))
    return True


def manifest2(state, connection, reader, session):
    request = _request(state, connection, reader, "manifest2")
    if request is None:
        return False
    text = request[0].manifest()
    size = state.read("data.json", {}).get("chunk_size", 1000)
    body = b"".join(b"%d\n" % len(text[at:at + size]) + text[at:at + size] for at in range(0, len(text), size))
    wire.send(connection, body + b"0\n")
    return True


def manifest(state, connection, reader, session):
    request = _request(state, connection, reader, "manifest")
    if request is None:
        return False
    text = request[0].manifest()
    wire.send(connection, b"%d\n" % len(text) + text)
    return True


def user_spaceused(state, connection, reader, session):
    request = _request(state, connection, reader, "user_spaceused")
    if request is None:
        return False
    # In KiB, as the quota: the client stores both times 1024.
    wire.send(connection, b"%d\n" % request[1].account.get("used", 0))
    return True
