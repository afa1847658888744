/*
 * Checks that ConfigurationStore never loses settings when conf.dat is missing, damaged, locked by
 * another process or written by a newer program. The tests prepare the file through the sqlite3
 * program, open a store on it, and then look at three things: what was loaded, what the log says,
 * and what the file and any copies beside it hold. An unusable file is set aside under a new name
 * and replaced, a locked one is left alone, and one of a newer layout is only read. A save must
 * arrive as a whole or not at all.
 */
#include "stores/config/configuration_store.h"
#include "stores/config/config_db.h"
#include "stores/config/server_configuration_merge.h"
#include "tests/stores/config_fixture.h"

namespace {

// The set has row id 3 rather than 1, so a load or upgrade that numbers sets afresh would break
// the link to its fsitems and rules and be noticed.
const char kOneSet[] =
    "INSERT INTO sets (rowid, guid, name, selected) VALUES (3, 'c0000000-0000-0000-0000-000000000000', 'Docs', 1);\n"
    "INSERT INTO fsitems VALUES (3, 1, 'C:\\docs');\n"
    "INSERT INTO rules (set_id, include, type, extensions) VALUES (3, 1, 0, 'doc');\n"
    "INSERT INTO filesystem VALUES (7, 'C:\\docs');\n";

// What the sqlite3 program reads of kOneSet.
const char kReadOneSet[] = "SELECT rowid, name FROM sets; SELECT set_id, folder FROM fsitems;"
                           " SELECT set_id, extensions FROM rules; SELECT state, folder FROM filesystem;\n";
// The sqlite3 program prints one row a line with columns parted by a bar, here for the four
// queries of kReadOneSet in turn.
const char kOneSetRead[] = "3|Docs\n3|C:\\docs\n3|doc\n7|C:\\docs\n";

// A short wait, so that a held lock fails the store's statements quickly.
constexpr int kShortBusyTimeout = 200;

class ConfigStoreRecoveryTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        // Makes the folder C:\\docs, which kOneSet includes, exist on the test machine.
        root.WriteFile("docs/.keep", "");
    }
};

TEST_F(ConfigStoreRecoveryTest, NewFileGetsEveryTableWithoutErrors)
{
    // Constructing the store is enough to create the file; no save is needed.
    ConfigurationStore store;
    EXPECT_TRUE(store.IsLoaded());
    EXPECT_TRUE(store.GetSets().sets.empty());
    // The store is still open, so the sqlite3 program sees the tables only if their creation was
    // committed. SQLite keeps the text of each CREATE statement, so even line breaks must match.
    EXPECT_EQ(Conf(".schema\n"), kConfSchema);
    EXPECT_EQ(Conf("PRAGMA encoding;\n"), "UTF-8\n");
    EXPECT_EQ(log.text.find("Failed"), std::string::npos) << log.text;
    EXPECT_TRUE(ConfigFilesStartingWith("conf.dat.unusable").empty());
}

TEST_F(ConfigStoreRecoveryTest, UnusableFileIsKeptBesideItsNewSuccessor)
{
    // A sound file whose first page is then damaged.
    MakeConf(kOneSet);
    std::string damaged = root.ReadFile("etc/vantor/conf.dat");
    // SQLite's file header takes the first 100 bytes, so the file still looks like a database.
    // Bytes 100 to 199 belong to the first page's own structure, which makes the schema
    // unreadable.
    damaged.replace(100, 100, std::string(100, '\xff'));

    // Empty contents mean that the file is built below by the sqlite3 program, as a sound database
    // without the params table.
    const struct {
        const char* name;
        std::string contents;
    } files[] = {
        {"not a database", std::string(3000, 'x')},
        {"damaged page", damaged},
        {"a table missing", ""},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // What the previous row left behind is removed, or the count of kept files below would not
        // be 1.
        std::remove(ConfFile().c_str());
        for (const std::string& name : ConfigFilesStartingWith("conf.dat.unusable"))
            std::remove(root.Posix("etc/vantor/" + name).c_str());
        if (file.contents.empty())
            MakeConf(std::string(kOneSet) + "DROP TABLE params;\n");
        else
            root.WriteFile("etc/vantor/conf.dat", file.contents);
        // The bytes are taken before the store opens, to be compared with the copy it keeps.
        const std::string original = root.ReadFile("etc/vantor/conf.dat");
        log.text.clear();

        ConfigurationStore store;
        // Loaded but empty: the store works on the new file and takes nothing from the old one.
        EXPECT_TRUE(store.IsLoaded());
        EXPECT_TRUE(store.GetSets().sets.empty());
        EXPECT_EQ(Conf(".schema\n"), kConfSchema);
        const std::vector<std::string> kept = ConfigFilesStartingWith("conf.dat.unusable-");
        ASSERT_EQ(kept.size(), 1u) << log.text;
        EXPECT_EQ(root.ReadFile("etc/vantor/" + kept[0]), original);
        EXPECT_NE(log.text.find("Failed to open ConfigurationStore\n"), std::string::npos) << log.text;
        // The log must name the very file that was found in the folder.
        EXPECT_NE(log.text.find("Kept the unusable database as C:\\etc\\vantor\\" + kept[0]), std::string::npos)
            << log.text;
    }
}

TEST_F(ConfigStoreRecoveryTest, ExclusiveLockOfAnotherProcessLosesNothing)
{
    // The second layout has an id column in place of guid and lacks the newer columns, so loading
    // it means writing to the file.
    const struct {
        const char* name;
        std::string layout;
        std::string read;
        std::string expected;
    } files[] = {
        {"current layout", std::string(kConfSchema) + kOneSet, kReadOneSet, kOneSetRead},
        // An upgrade needing the lock must not drop the old sets.
        {"layout without guid",
         "CREATE TABLE sets (id INTEGER PRIMARY KEY, name TEXT NOT NULL, user INTEGER DEFAULT 0,"
         " selected INTEGER DEFAULT 0);\n"
         "CREATE TABLE fsitems (set_id INTEGER NOT NULL, include INTEGER NOT NULL, folder TEXT NOT NULL);\n"
         "CREATE TABLE rules (id INTEGER PRIMARY KEY, set_id INTEGER NOT NULL, include INTEGER NOT NULL,"
         " type INTEGER NOT NULL, operator INTEGER DEFAULT 0, extensions TEXT DEFAULT '', size INTEGER DEFAULT 0,"
         " start_date INTEGER DEFAULT 0, end_date INTEGER DEFAULT 0);\n"
         "CREATE TABLE exclusions (file TEXT NOT NULL);\n"
         "CREATE TABLE filesystem (state INTEGER NOT NULL, folder TEXT NOT NULL);\n"
         "CREATE TABLE params (name TEXT NOT NULL PRIMARY KEY, value NOT NULL, forced INTEGER NOT NULL);\n"
         "INSERT INTO sets VALUES (3, 'Docs', 0, 1);\nINSERT INTO fsitems VALUES (3, 1, 'C:\\docs');\n",
         "SELECT id, name FROM sets; SELECT set_id, folder FROM fsitems;\n", "3|Docs\n3|C:\\docs\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::remove(ConfFile().c_str());
        Conf(file.layout);
        {
            // An exclusive lock in SQLite's rollback journal mode keeps readers out as well as
            // writers, so the store cannot even load.
            SqliteLockHolder holder(ConfFile(), "BEGIN EXCLUSIVE;");
            ASSERT_TRUE(holder.IsLocked());
            log.text.clear();
            ConfigurationStore store(kShortBusyTimeout);
            EXPECT_FALSE(store.IsLoaded());
            EXPECT_NE(log.text.find("Failed to open ConfigurationStore; conf.dat is left as it is"), std::string::npos)
                << log.text;
            // Validation has to fail on the lock too, since it could not read the file.
            EXPECT_FALSE(ConfigurationStore::Validate(WindowsConfFile(), kShortBusyTimeout));
            // The empty store never goes over the file, not even once the lock is gone.
            holder.Release();
            EXPECT_FALSE(store.Save());
        }
        // A lock is not damage: the rows are as before, and the file was not set aside as
        // unusable.
        EXPECT_EQ(Conf(file.read), file.expected);
        EXPECT_TRUE(ConfigFilesStartingWith("conf.dat.unusable").empty());

        // Once the lock is gone the file loads, upgraded where needed.
        ConfigurationStore store;
        ASSERT_TRUE(store.IsLoaded()) << log.text;
        ASSERT_EQ(store.GetSets().sets.size(), 1u);
        // The number must survive both ways, from the row id in the current layout and from the id
        // column in the old one, because the folders refer to it.
        EXPECT_EQ(store.GetSets().sets[0].setId, 3);
    }
}

TEST_F(ConfigStoreRecoveryTest, WriteLockOfAnotherProcessFailsTheSaveWhole)
{
    MakeConf(kOneSet);
    // The store loads before the lock is taken, so only its save meets the lock.
    ConfigurationStore store(kShortBusyTimeout);
    ASSERT_TRUE(store.IsLoaded());
    // One change to the sets and one to the selection, so that a save of either part alone would
    // show in the tables.
    store.GetSets().sets[0].name = wxS("Renamed");
    store.GetFilesystem().SetPathState(wxS("C:\\docs"), 0);
    {
        // A writer's pending transaction: reading goes on, writing waits.
        SqliteLockHolder holder(ConfFile(), "BEGIN IMMEDIATE; INSERT INTO exclusions VALUES ('C:\\pending');");
        ASSERT_TRUE(holder.IsLocked());
        // BEGIN IMMEDIATE takes SQLite's reserved lock, which still lets a second store load.
        ConfigurationStore reader(kShortBusyTimeout);
        EXPECT_TRUE(reader.IsLoaded());
        EXPECT_FALSE(store.Save());
        EXPECT_NE(log.text.find("Failed to save the configuration: "), std::string::npos) << log.text;
    }
    // Neither the new name nor the new state may have reached the file.
    EXPECT_EQ(Conf(kReadOneSet), kOneSetRead);
    // With the lock gone the same store saves.
    ASSERT_TRUE(store.Save()) << log.text;
    // The edits stayed in memory through the failed save, so the caller can simply try again.
    EXPECT_EQ(Conf("SELECT name FROM sets;\n"), "Renamed\n");
}

TEST_F(ConfigStoreRecoveryTest, AFileOfANewerLayoutIsReadButNeverWritten)
{
    // Two signs of a newer program: a column the store does not know, and a raised user_version, a
    // number SQLite keeps in the file for the application's use. The read query fetches what a
    // rewrite in the current layout would lose.
    const struct {
        const char* name;
        const char* change;
        const char* read; // what a later program keeps there
    } files[] = {
        {"an unknown column", "ALTER TABLE sets ADD COLUMN colour TEXT; UPDATE sets SET colour = 'red';\n",
         "SELECT colour FROM sets;\n"},
        {"a schema version", "PRAGMA user_version = 2;\n", "PRAGMA user_version;\n"},
    };
    Conf(kConfSchema);
    // The server file is a copy of an empty database in the current layout, so the merge below has
    // a usable source and can fail only because of its target.
    const std::string server = root.ReadFile("etc/vantor/conf.dat");
    root.WriteFile("etc/vantor/server.dat", server);
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::remove(ConfFile().c_str());
        MakeConf(std::string(kOneSet) + file.change);
        const std::string original = root.ReadFile("etc/vantor/conf.dat");
        const std::string kept = Conf(file.read);
        log.text.clear();

        ConfigurationStore store;
        ASSERT_TRUE(store.IsLoaded()) << log.text;
        EXPECT_TRUE(store.IsReadOnly());
        ASSERT_EQ(store.GetSets().sets.size(), 1u);
        EXPECT_EQ(store.GetSets().sets[0].name, wxS("Docs"));
        EXPECT_FALSE(store.Save());
        // A second store on the same file is refused as well, so the refusal does not depend on
        // the first one.
        EXPECT_FALSE(ConfigurationStore().Save());
        {
            // ConfigDb opens the same file by itself and must hold to the same rule. The folder
            // passed below has a row, so only the refusal can make the call fail.
            ConfigDb database;
            EXPECT_TRUE(database.IsReadOnly());
            wxArrayString folders;
            folders.Add(wxS("C:\\docs"));
            EXPECT_FALSE(database.RemoveFilesystemFolders(folders));
        }
        EXPECT_EQ(ApplyServerConfiguration(wxS("C:\\etc\\vantor\\server.dat"), wxString(), true, nullptr),
                  MergeResult::TargetUnusable);

        EXPECT_NE(log.text.find("newer layout"), std::string::npos) << log.text;
        // Equal bytes show that none of the four attempts to write, nor any opening, touched the
        // file.
        EXPECT_EQ(root.ReadFile("etc/vantor/conf.dat"), original);
        EXPECT_EQ(Conf(file.read), kept);
        EXPECT_TRUE(ConfigFilesStartingWith("conf.dat.unusable").empty());
    }
}

TEST_F(ConfigStoreRecoveryTest, ADamagedTableLoadsWhatReadsAndTheNextSaveKeepsTheFile)
{
    // The filesystem table fills pages of its own, the first of which is then damaged.
    MakeConf(std::string(kOneSet) + "INSERT INTO params VALUES ('options.kept', 5, 1);\n"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)\n"
             "INSERT INTO filesystem SELECT 6, 'C:\\other\\' || i FROM n;\n");
    // The root page is where SQLite starts reading a table.
    const int page = std::stoi(Conf("SELECT rootpage FROM sqlite_master WHERE name = 'filesystem';\n"));
    const int pageSize = std::stoi(Conf("PRAGMA page_size;\n"));
    std::string damaged = root.ReadFile("etc/vantor/conf.dat");
    // Pages are counted from 1, so page 8 with 4096-byte pages would start at byte 7 * 4096 =
    // 28672. The first byte of such a page tells its kind, and 0x77 is no valid kind, so reading
    // the table fails while the other tables stay whole.
    damaged[static_cast<size_t>(page - 1) * pageSize] = '\x77';
    root.WriteFile("etc/vantor/conf.dat", damaged);

    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded()) << log.text;
    // The set and its rule come from other pages and must load in spite of the damage.
    ASSERT_EQ(store.GetSets().sets.size(), 1u);
    EXPECT_EQ(store.GetSets().sets[0].rules.size(), 1u);
    EXPECT_NE(log.text.find("Failed to load filesystem settings: "), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("is damaged; what still reads is loaded"), std::string::npos) << log.text;
    // Loading alone does not move the file; that waits for the save, which has something to put in
    // its place.
    EXPECT_TRUE(ConfigFilesStartingWith("conf.dat.unusable").empty());

    ASSERT_TRUE(store.Save()) << log.text;
    const std::vector<std::string> kept = ConfigFilesStartingWith("conf.dat.unusable-");
    ASSERT_EQ(kept.size(), 1u);
    // The kept copy equals the damaged bytes, so nothing was written into the old file before it
    // was set aside.
    EXPECT_EQ(root.ReadFile("etc/vantor/" + kept[0]), damaged);
    ExpectIntegrity(ConfFile());
    // The new file also holds the params row with its forced flag, not only the sets, folders and
    // rules.
    EXPECT_EQ(Conf("SELECT name FROM sets; SELECT folder FROM fsitems WHERE include = 1; SELECT extensions FROM rules;"
                   " SELECT name, value, forced FROM params;\n"),
              "Docs\nC:\\docs\ndoc\noptions.kept|5|1\n");
}

TEST_F(ConfigStoreRecoveryTest, TheSelectionAndTheSetsAreSavedInOneTransaction)
{
    // A write failing on the sets, after the selection was written.
    MakeConf(std::string(kOneSet) +
             "CREATE TRIGGER refuse BEFORE INSERT ON sets BEGIN SELECT RAISE(ABORT, 'refused'); END;\n");
    // The trigger does not stop the store from loading; it only refuses inserts into sets.
    // RAISE(ABORT) undoes the failed statement alone and leaves the transaction open, so earlier
    // writes vanish only if the store rolls back.
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    // This changes the selection, so a commit of it apart from the sets would alter the row
    // 7|C:\\docs checked below.
    store.GetFilesystem().SetPathState(wxS("C:\\docs"), 0);
    store.GetSets().sets[0].name = wxS("Renamed");

    EXPECT_FALSE(store.Save());
    EXPECT_NE(log.text.find("Failed to save the configuration: "), std::string::npos) << log.text;
    // All four tables must read as before, the selection included.
    EXPECT_EQ(Conf(kReadOneSet), kOneSetRead);
}

} // namespace
