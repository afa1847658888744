"""The client server's HTTP API, as the reference server answers it:
machine information, the server configuration (HEAD and GET), setting the
encryption type, the web login link and client-update downloads. HTTP/1.1
with keep-alive: a connection serves requests until the client closes it
or asks for "Connection: close". A request body (the bandwidth test's
upload to /dev/null) is read and dropped; "BODY <c> <n>" tells its size."""
import base64
import json
import os
import urllib.parse

import config_database
import refusals
import wire

REASONS = {200: "OK", 400: "Bad Request", 401: "Unauthorized", 404: "Not Found", 503: "Service Unavailable"}


class Request:
    def __init__(self, head):
        lines = head.split("\r\n")
        self.method, self.target, _ = lines[0].split(" ", 2)
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers.setdefault(name.strip().lower(), value.strip())
        parsed = urllib.parse.urlsplit(self.target)
        self.path = parsed.path
        self.query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))

    def header(self, name):
        return self.headers.get(name.lower())


class Reply:
    def __init__(self, status=200, body=b"", headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = headers or {}


def credential(request):
    """(user hash, password) of "Authorization: Basic", or None."""
    value = request.header("Authorization") or ""
    if not value.startswith("Basic "):
        return None
    user_hash, _, password = base64.b64decode(value[6:]).decode("utf-8").partition(":")
    return user_hash, password


def authenticate(state, request, name):
    """(account, None) for a known account with its password, else
    (None, the refusal reply)."""
    given = credential(request)
    if given is None:
        return None, Reply(body=refusals.refusal_body("NO USER SENT"))
    account = state.find_account(given[0])
    if account is None:
        return None, Reply(body=refusals.refusal_body("COULD NOT FIND USER"))
    if account.get("password") != given[1]:
        return None, Reply(body=refusals.refusal_body("INVALID PASSWORD"))
    if name in account.get("status", {}):
        return None, Reply(status=account["status"][name], body="unavailable")
    if name in account.get("refuse", {}):
        return None, Reply(body=refusals.refusal_body(account["refuse"][name]))
    return account, None


def machine_get_info(state, request):
    account, refusal = authenticate(state, request, "machine_get_info")
    if refusal:
        return refusal
    machine_id = request.query.get("machineid", "")
    if not machine_id:
        return Reply(body=refusals.refusal_body("NO MACHINE SENT"))
    user_hash = credential(request)[0]

    def register(stored):
        machines = stored.setdefault("machines", {})
        machine = machines.setdefault(machine_id, {"encryption": stored.get("encryption", "NOT SET")})
        machine["alias"] = request.query.get("alias", "")
        machine["key_hash"] = request.query.get("key_hash", "")

    state.update_account(user_hash, register)
    machine = state.find_account(user_hash)["machines"][machine_id]
    line_end = account.get("line_end", "\n")
    return Reply(body="encryption:%s%squota:%d%s" % (machine["encryption"], line_end, account.get("quota", -1),
                                                     line_end))


def machine_set_encryption(state, request):
    _, refusal = authenticate(state, request, "machine_set_encryption")
    if refusal:
        return refusal
    machine_id = request.query.get("machineid", "")
    encryption = request.query.get("encryption", "")
    if encryption not in ("0", "1"):
        return Reply(body="unrecognized")

    def store(account):
        machine = account.setdefault("machines", {}).setdefault(machine_id, {})
        machine["encryption"] = encryption

    state.update_account(credential(request)[0], store)
    return Reply(body="OK")


def get_login_href(state, request):
    account, refusal = authenticate(state, request, "get_login_href")
    if refusal:
        return refusal
    return Reply(body=account.get("login_href", "https://localhost/login"))


CONFIG_HEADERS = [("last_modified", "Last-Modified"), ("latest_client_version", "Latest-Client-Version"),
                  ("update_required", "Update-Required"), ("update_url", "Update-URL"),
                  ("update_command", "Update-Command"), ("update_hash", "Update-Hash"), ("site", "Site"),
                  ("rebase_before", "X-Rebase-Files-Patched-Before")]
HEAD_ONLY_HEADERS = [("root_admin_id", "Root-Admin-ID"), ("params_checksum", "Params-Checksum")]


def get_config(state, request):
    config = state.read("config.json", {})
    if "status" in config:
        return Reply(status=config["status"], body="unavailable")
    fields = CONFIG_HEADERS + (HEAD_ONLY_HEADERS if request.method == "HEAD" else [])
    headers = {header: str(config[key]) for key, header in fields if key in config}
    if "raw_body" in config:
        body = config["raw_body"]
    else:
        body = config_database.build(config)
    return Reply(body=body, headers=headers)


def update_download(state, request):
    name = os.path.basename(request.path)
    path = state.path(os.path.join("updates", name))
    if not name or not os.path.isfile(path):
        return Reply(status=404, body="no such update")
    with open(path, "rb") as file:
        return Reply(body=file.read())


def bandwidth_sink(state, request):
    """The bandwidth test's upload: the body was read and dropped."""
    return Reply(body="OK")


ROUTES = {
    "/dev/null": bandwidth_sink,
    "/client/machine_get_info": machine_get_info,
    "/client/machine_set_encryption": machine_set_encryption,
    "/client/get_login_href": get_login_href,
    "/client/get_config": get_config,
}


def answer(state, request):
    handler = ROUTES.get(request.path, update_download)
    if request.method not in ("GET", "HEAD"):
        return Reply(status=400, body="method")
    return handler(state, request)


def send_reply(connection, request, reply):
    lines = ["HTTP/1.1 %d %s" % (reply.status, REASONS.get(reply.status, "Status")),
             "Content-Length: %d" % len(reply.body)]
    lines += ["%s: %s" % item for item in reply.headers.items()]
    head = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")
    wire.send(connection, head if request.method == "HEAD" else head + reply.body)


def serve(state, connection, connection_number, reader):
    """Answers requests until the client closes or asks to close."""
    while True:
        head = reader.until(b"\r\n\r\n")
        if head is None:
            return
        text = head.decode("utf-8", "replace")
        wire.log_request("REQUEST", connection_number, text)
        request = Request(text)
        length = int(request.header("Content-Length") or 0)
        if length:
            body = reader.read(length)
            if body is None:
                return
            wire.log("BODY", connection_number, len(body))
        send_reply(connection, request, answer(state, request))
        if (request.header("Connection") or "").lower() == "close":
            return
