"""What the reference server keeps of one machine of one account: the
shares of every content hash it took, the versions of every path, the user
record, the last backup time and the manifest hash chain.

Folder layout below the state folder:

  machines/<user hash>/<machine id>/machine.json
      {"files": {path: [[backuptime, mtime, ctime, filesize,
                         compressedsize, hash, patchsize, attribs], ...]},
       "user": {key: value}, "hash": manifest hash, "last_backup": time}
  machines/<user hash>/<machine id>/shares/<content hash>.<index>

The manifest hash advances as the client's does after an accepted batch:
SHA-1 of the current hash text, then each record's path and content hash.
Restores rebuild a version from the shares (any nine of the twelve), check
its SHA-0, and apply a patch to the previous version's stored bytes; the
stored bytes are what the client sent, still enciphered when it was.
"""
import hashlib
import json
import os
import re
import threading

import manifest_text
import shares

_lock = threading.Lock()


def _safe(name):
    return re.sub(r"[^0-9A-Za-z_.-]", "_", name)


class MachineStore:
    def __init__(self, state_folder, user_hash, machine_id, dropped_shares=()):
        self.dropped_shares = set(dropped_shares)
        self.folder = os.path.join(state_folder, "machines", _safe(user_hash), _safe(machine_id))
        os.makedirs(os.path.join(self.folder, "shares"), exist_ok=True)

    # --- the machine record -------------------------------------------

    def load(self):
        try:
            with open(os.path.join(self.folder, "machine.json"), encoding="utf-8") as file:
                return json.load(file)
        except FileNotFoundError:
            return {"files": {}, "user": {}, "hash": manifest_text.DEFAULT_MANIFEST_HASH, "last_backup": 0}

    def save(self, record):
        path = os.path.join(self.folder, "machine.json")
        with open(path + ".new", "w", encoding="utf-8") as file:
            json.dump(record, file, indent=1)
        os.replace(path + ".new", path)

    def manifest_hash(self):
        return self.load()["hash"]

    def next_backup_time(self, now):
        """A backup time strictly above the machine's last one."""
        return max(int(now), self.load()["last_backup"] + 1)

    def commit(self, backup_time, user, entries):
        """Stores an accepted batch. entries: (path, version fields,
        accepted) in batch order; the hash chain runs over every entry, as
        the client's does, while only accepted versions are kept."""
        with _lock:
            record = self.load()
            digest = hashlib.sha1(record["hash"][:40].encode("utf-8"))
            for path, fields, accepted in entries:
                digest.update(path.encode("utf-8"))
                digest.update(fields[5].encode("utf-8"))
                if accepted:
                    record["files"].setdefault(path, []).append([backup_time] + list(fields[1:]))
            record["hash"] = digest.hexdigest()
            record["user"] = dict(user)
            record["last_backup"] = max(record["last_backup"], backup_time)
            self.save(record)

    # --- shares ---------------------------------------------------------

    def has_content(self, content_hash):
        """Whether every share of the content is held: an upload that broke
        off part-way leaves only some, and the content is asked for again."""
        return all(os.path.exists(self._share_path(content_hash, i)) for i in range(shares.ALL_SHARES))

    def _share_path(self, content_hash, index):
        return os.path.join(self.folder, "shares", "%s.%d" % (_safe(content_hash), index))

    def store_share(self, content_hash, index, data):
        with open(self._share_path(content_hash, index), "wb") as file:
            file.write(data)

    def stream(self, content_hash, patch_size):
        """The stream the client split, from the shares held but those
        dropped (a test's lost servers)."""
        held = {}
        for index in sorted(set(range(shares.ALL_SHARES)) - self.dropped_shares):
            try:
                with open(self._share_path(content_hash, index), "rb") as file:
                    held[index] = file.read()
            except FileNotFoundError:
                pass
        data = shares.decode_shares(held, patch_size)
        if shares.sha0(data) != content_hash:
            raise ValueError("content %s does not match its shares" % content_hash)
        return data

    # --- versions -------------------------------------------------------

    def content(self, path, backup_time):
        """(mtime, stored bytes) of the newest version of path at or before
        backup_time that is not a deletion, or None."""
        versions = self.load()["files"].get(path, [])
        stored = None
        found = None
        for version in versions:
            if version[0] > backup_time:
                break
            _, mtime, _, filesize, compressedsize, content_hash, patchsize, _ = version
            if filesize == -1:
                stored, found = None, None
                continue
            stream = self.stream(content_hash, patchsize)
            stored = stream if compressedsize == -1 else shares.apply_patch(stored or b"", stream)
            found = mtime
        return None if found is None else (found, stored)

    def manifest(self):
        """The servers' manifest text of this machine; "_hash" in the user
        section is the server's own chain."""
        record = self.load()
        files = [(path, [manifest_text.Version(*version) for version in versions])
                 for path, versions in record["files"].items()]
        user = dict(record["user"])
        user["_hash"] = record["hash"]
        return manifest_text.manifest_text(files, sorted(user.items()))
