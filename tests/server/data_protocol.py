"""The data server's line protocol: every line UTF-8 ended by "\\n". A
connection may open with "protocol_version\\n1\\n", answered with the
server's dotted version and "OK" (or the reply data.json names); each
request then starts with a command line, answered by the handler of that
command in COMMANDS. A connection whose server version is above 1.0.4.0
speaks the newer line formats (record sums in the patch list, share
digests in fragment headers); without the exchange it speaks the older."""
import check_pool
import data_backup
import data_manifest
import data_restore
import wire


def _version_number(text):
    try:
        parts = [int(part) for part in text.split(".")]
    except ValueError:
        return None
    return parts if len(parts) == 4 else None


def protocol_version(state, connection, reader, session):
    reader.line()  # the client's protocol number
    data = state.read("data.json", {})
    reply = data.get("protocol_version_reply", data.get("version", "1.0.4.2") + "\nOK\n")
    wire.send(connection, reply.encode("utf-8"))
    version = _version_number(reply.partition("\n")[0])
    session["newer"] = version is not None and version > [1, 0, 4, 0]
    return not reply.startswith("ERROR")


# Command line -> handler(state, connection, reader, session) -> keep the
# connection.
COMMANDS = {
    "protocol_version": protocol_version,
    "user_spaceused": data_manifest.user_spaceused,
    "manifest_hash2": data_manifest.manifest_hash2,
    "manifest2": data_manifest.manifest2,
    "manifest": data_manifest.manifest,
    "backup": data_backup.backup,
    "restore": data_restore.restore,
}


def serve(state, connection, connection_number, reader):
    # A run's first data connection comes before its first backup session.
    check_pool.start_workers()
    session = {"newer": False}
    while True:
        command = reader.line()
        if command is None:
            return
        wire.log_request("LINE", connection_number, command)
        handler = COMMANDS.get(command)
        if handler is None:
            wire.send(connection, b"error:-252 unknown command\n")
            return
        if not handler(state, connection, reader, session):
            return
