"""The account line that opens every data request, "<credential>:<machine
id>" (the credential: base64 of the SHA-1 hex of the user name, ":" and the
password), and the test hooks of data.json that refuse a command:

  "refuse": {command: the whole reply line, e.g. "error:10 quota"}
"""
import base64
import binascii

import refusals
import wire

INVALID_PASSWORD = ("error:4 " + refusals.refusal_body("INVALID PASSWORD") + "\n").encode()


class Account:
    """The account and machine a request names; account None when the
    credential does not match a stored account."""

    def __init__(self, state, line):
        credential, _, self.machine_id = (line or "").partition(":")
        self.account = None
        self.user_hash = ""
        try:
            self.user_hash, _, password = base64.b64decode(credential).decode("utf-8").partition(":")
        except (binascii.Error, UnicodeDecodeError):
            return
        account = state.find_account(self.user_hash)
        if account is not None and account.get("password") == password:
            self.account = account


def refused(state, connection, command, account):
    """Answers the request with its refusal and returns True when the
    account is unknown or data.json refuses the command."""
    if account.account is None:
        wire.send(connection, INVALID_PASSWORD)
        return True
    refusal = state.read("data.json", {}).get("refuse", {}).get(command)
    if refusal is None:
        return False
    wire.send(connection, (refusal + "\n").encode("utf-8"))
    return True
