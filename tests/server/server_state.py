"""The per-test state folder of the reference server.

A test writes these files before or between requests; the server reads
them afresh for every request and writes back what clients change:

  accounts.json   {"accounts": [account, ...]} where an account is
                  {"user": the user name as the client qualifies it,
                   "password": text, "quota": units of 1024 bytes (-1: none),
                   "used": units of 1024 bytes used, "encryption": "0", "1"
                   or "NOT SET",
                   "login_href": text,
                   "refuse": {request name: refusal code text},
                   "status": {request name: HTTP status}}
                  and the server adds "machines": {machine id: {"alias",
                  "encryption"}} as machines report in.
  config.json     the server configuration (see config_database.py) and
                  the headers of its reply.
  data.json       the data server: {"version": "a.b.c.d", or
                  "protocol_version_reply": the whole reply text}.
  updates/<name>  client updates and their signed manifests
                  (<name>.manifest, <name>.manifest.sig), served at any
                  path ending in /<name>.
"""
import hashlib
import json
import os
import threading

_lock = threading.Lock()


def sha1_hex(text):
    return hashlib.sha1(text.encode("utf-8")).hexdigest()


class ServerState:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(os.path.join(folder, "updates"), exist_ok=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name, default):
        try:
            with open(self.path(name), encoding="utf-8") as file:
                return json.load(file)
        except FileNotFoundError:
            return default

    def write(self, name, value):
        temporary = self.path(name + ".new")
        with open(temporary, "w", encoding="utf-8") as file:
            json.dump(value, file, indent=1)
        os.replace(temporary, self.path(name))

    def find_account(self, user_hash):
        """The account whose user name hashes to user_hash, or None."""
        for account in self.read("accounts.json", {"accounts": []})["accounts"]:
            if sha1_hex(account["user"]) == user_hash:
                return account
        return None

    def update_account(self, user_hash, change):
        """Applies change(account) to the stored account and saves it."""
        with _lock:
            accounts = self.read("accounts.json", {"accounts": []})
            for account in accounts["accounts"]:
                if sha1_hex(account["user"]) == user_hash:
                    change(account)
            self.write("accounts.json", accounts)
