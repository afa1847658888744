"""The server configuration of a machine: a SQLite database with the six
tables of the client's configuration store, built from config.json:

  {"encoding": "UTF-8" (default) or "UTF-16le",
   "sets": [{"rowid", "guid", "name", "user", "selected", "excluded",
             "force_rules", "force_selection"}],
   "fsitems": [{"set_id", "include", "folder"}],
   "rules": [{"set_id", "include", "type", ...}],
   "exclusions": [text], "filesystem": [{"state", "folder"}],
   "params": [[name, value, forced]],
   "raw_body": text sent instead of a database (a damaged download),
   "last_modified", "params_checksum", "site", "root_admin_id",
   "latest_client_version", "update_required", "update_url",
   "update_command", "update_hash", "rebase_before": reply headers}
"""
import sqlite3

SCHEMA = [
    "CREATE TABLE sets (\nguid TEXT NOT NULL,\nname TEXT NOT NULL,\nuser INTEGER DEFAULT 0,\n"
    "selected INTEGER DEFAULT 0,\nexcluded INTEGER DEFAULT 0,\nforce_rules INTEGER DEFAULT 0,\n"
    "force_selection INTEGER DEFAULT 0\n)",
    "CREATE TABLE fsitems (\nset_id INTEGER NOT NULL,\ninclude INTEGER NOT NULL,\nfolder TEXT NOT NULL\n)",
    "CREATE INDEX fsitems_set_idx ON fsitems(set_id)",
    "CREATE TABLE rules (id INTEGER PRIMARY KEY,\nset_id INTEGER NOT NULL,\ninclude INTEGER NOT NULL,\n"
    "type INTEGER NOT NULL,\noperator INTEGER DEFAULT 0,\nextensions TEXT DEFAULT '',\nsize INTEGER DEFAULT 0,\n"
    "start_date INTEGER DEFAULT 0,\nend_date INTEGER DEFAULT 0,\nand_op_group INTEGER NOT NULL DEFAULT 0\n)",
    "CREATE INDEX rules_set_idx ON rules(set_id)",
    "CREATE TABLE exclusions (\nfile TEXT NOT NULL\n)",
    "CREATE TABLE filesystem (\nstate INTEGER NOT NULL,\nfolder TEXT NOT NULL\n)",
    "CREATE TABLE params (\nname  TEXT     NOT NULL PRIMARY KEY,\nvalue          NOT NULL,\nforced INTEGER NOT NULL\n)",
]

SET_COLUMNS = ["guid", "name", "user", "selected", "excluded", "force_rules", "force_selection"]
RULE_COLUMNS = ["set_id", "include", "type", "operator", "extensions", "size", "start_date", "end_date",
                "and_op_group"]


def _insert(database, table, columns, row):
    present = [column for column in columns if column in row]
    database.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(present), ", ".join("?" * len(present))),
                     [row[column] for column in present])


def build(config):
    """The configuration database's bytes. Built in memory: made on disk,
    its statements' own transactions cost each run's request 15 to 20 ms."""
    database = sqlite3.connect(":memory:")
    database.execute("PRAGMA encoding='%s'" % {"UTF-8": "UTF-8", "UTF-16le": "UTF-16le"}[
        config.get("encoding", "UTF-8")])
    for statement in SCHEMA:
        database.execute(statement)
    for row in config.get("sets", []):
        _insert(database, "sets", ["rowid"] + SET_COLUMNS, row)
    for row in config.get("fsitems", []):
        _insert(database, "fsitems", ["set_id", "include", "folder"], row)
    for row in config.get("rules", []):
        _insert(database, "rules", RULE_COLUMNS, row)
    for text in config.get("exclusions", []):
        database.execute("INSERT INTO exclusions (file) VALUES (?)", [text])
    for row in config.get("filesystem", []):
        database.execute("INSERT INTO filesystem (state, folder) VALUES (?, ?)", [row["state"], row["folder"]])
    for name, value, forced in config.get("params", []):
        database.execute("INSERT INTO params (name, value, forced) VALUES (?, ?, ?)", [name, value, forced])
    database.commit()
    try:
        return database.serialize()
    finally:
        database.close()
