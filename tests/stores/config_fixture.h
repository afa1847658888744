// A test machine for the configuration store: folders installed, the log
// captured, settings written and read as other programs do, and conf.dat
// reached through the sqlite3 program.
#pragma once

#include "tests/runtime/settings_fixture.h"
#include "tests/stores/stores_fixture.h"

#include <dirent.h>

#include <string>
#include <vector>

// The tables as the store creates them, in the sqlite3 program's words.
inline const char kConfSchema[] =
    "CREATE TABLE sets (\nguid TEXT NOT NULL,\nname TEXT NOT NULL,\nuser INTEGER DEFAULT 0,\n"
    "selected INTEGER DEFAULT 0,\nexcluded INTEGER DEFAULT 0,\nforce_rules INTEGER DEFAULT 0,\n"
    "force_selection INTEGER DEFAULT 0\n);\n"
    "CREATE TABLE fsitems (\nset_id INTEGER NOT NULL,\ninclude INTEGER NOT NULL,\nfolder TEXT NOT NULL\n);\n"
    "CREATE INDEX fsitems_set_idx ON fsitems(set_id);\n"
    "CREATE TABLE rules (id INTEGER PRIMARY KEY,\nset_id INTEGER NOT NULL,\ninclude INTEGER NOT NULL,\n"
    "type INTEGER NOT NULL,\noperator INTEGER DEFAULT 0,\nextensions TEXT DEFAULT '',\nsize INTEGER DEFAULT 0,\n"
    "start_date INTEGER DEFAULT 0,\nend_date INTEGER DEFAULT 0,\nand_op_group INTEGER NOT NULL DEFAULT 0\n);\n"
    "CREATE INDEX rules_set_idx ON rules(set_id);\n"
    "CREATE TABLE exclusions (\nfile TEXT NOT NULL\n);\n"
    "CREATE TABLE filesystem (\nstate INTEGER NOT NULL,\nfolder TEXT NOT NULL\n);\n"
    "CREATE TABLE params (\nname  TEXT     NOT NULL PRIMARY KEY,\nvalue          NOT NULL,\nforced INTEGER NOT NULL\n);\n";

class ConfigTest : public SettingsTest {
protected:
    std::string ConfFile() const { return root.Posix("etc/vantor/conf.dat"); }
    static wxString WindowsConfFile() { return wxS("C:\\etc\\vantor\\conf.dat"); }
    // Output of SQL run on conf.dat by the sqlite3 program.
    std::string Conf(const std::string& sql) const { return SqliteOutput(ConfFile(), sql); }
    // A conf.dat of the current layout holding rows.
    void MakeConf(const std::string& rows) const { Conf(std::string(kConfSchema) + rows); }

    void ExpectIntegrity(const std::string& file) const
    {
        EXPECT_EQ(SqliteOutput(file, "PRAGMA integrity_check;\n"), "ok\n") << file;
    }

    // Names of the files in the Config folder that start with prefix.
    std::vector<std::string> ConfigFilesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> names;
        if (DIR* folder = opendir(root.Posix("etc/vantor").c_str())) {
            while (const dirent* entry = readdir(folder)) {
                if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                    names.push_back(entry->d_name);
            }
            closedir(folder);
        }
        return names;
    }

    CapturedLog log;
};
