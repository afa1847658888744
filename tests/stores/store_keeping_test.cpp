// What every store that may make itself anew keeps: a read that fails as a
// failing disk makes it fail (which SQLite reports as a damaged file) and a
// file of a newer program's schema version both fail the store's work and
// leave the file as it was, with no copy set aside.
#include "stores/changes/changes.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "stores/state/state_database.h"
#include "tests/stores/config_fixture.h"
#include "tests/stores/io_fault_vfs.h"
#include "tests/stores/stores_fixture.h"

#include <functional>
#include <vector>

namespace {

struct KeptStore {
    const char* name;
    std::string file;            // below the machine's root
    std::function<void()> fill;  // makes the file with rows
    std::function<bool()> write; // opens the store and writes to it; false when it refused
    std::string rowQuery;        // the rows that must stay, read by the sqlite3 program
    std::string rowsExpected;
};

class StoreKeepingTest : public StoresTest {
protected:
    std::vector<KeptStore> Stores()
    {
        return {
            {"configuration", "etc/vantor/conf.dat",
             [this] {
                 SqliteOutput(root.Posix("etc/vantor/conf.dat"),
                              std::string(kConfSchema) +
                                  "INSERT INTO sets (guid, name) VALUES ('c0000000-0000-0000-0000-000000000000', 'Docs');\n"
                                  "INSERT INTO filesystem VALUES (7, 'C:\\docs');\n");
             },
             [] {
                 ConfigurationStore store;
                 return store.Save();
             },
             "SELECT name FROM sets; SELECT folder FROM filesystem WHERE state = 7;\n", "Docs\nC:\\docs\n"},
            {"state", "var/lib/vantor/state.dat",
             [this] {
                 ASSERT_TRUE(PrepareStateDb());
                 SqliteOutput(DataFile("state.dat"),
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)\n"
                              "INSERT INTO history SELECT i, 1, 2, 0, 1, 10, 0 FROM n;\n"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)\n"
                              "INSERT INTO file_states (state, filename) SELECT 1, 'C:\\f' || i FROM n;\n");
             },
             [] { return PrepareStateDb(); },
             "SELECT count(*) FROM history; SELECT count(*) FROM file_states;\n", "2000\n2000\n"},
            {"scan cache", "var/lib/vantor/cache.dat",
             [] {
                 wxArrayString paths;
                 paths.Add(wxS("C:\\docs\\a.txt"));
                 ASSERT_TRUE(ScanCache().AddFsContents(paths));
             },
             [] {
                 wxArrayString paths;
                 paths.Add(wxS("C:\\docs\\b.txt"));
                 return ScanCache().AddFsContents(paths);
             },
             "SELECT count(*) FROM fs_contents WHERE path = 'C:\\docs\\a.txt';\n", "1\n"},
            {"change journal", "var/lib/vantor/changes.dat",
             [] {
                 FilterLogUpdater updater(1000);
                 ASSERT_TRUE(updater.AddEntry(updater.GetFileId(wxS("\\Device\\A"), wxS("\\a.txt")), 1, 0, 0, 1));
             },
             [this] {
                 try {
                     FilterLogUpdater updater(1000);
                     return updater.AddEntry(updater.GetFileId(wxS("\\Device\\A"), wxS("\\b.txt")), 2, 0, 0, 1);
                 } catch (const FilterLogUpdaterException& error) {
                     // The writer's owner logs it.
                     log.text += error.GetMessage().utf8_string() + "\n";
                     return false;
                 }
             },
             "SELECT count(*) FROM files, ops WHERE filename = '\\a.txt' AND filename_id = id;\n", "1\n"},
        };
    }

    // The store's file, written by fill and then changed by change, refuses
    // write and stays byte for byte; no copy is set aside.
    void ExpectKept(const KeptStore& store, const std::function<void()>& change, const std::function<void()>& during)
    {
        std::remove(root.Posix(store.file).c_str());
        store.fill();
        change();
        const std::string original = root.ReadFile(store.file);
        log.text.clear();
        during();
        EXPECT_EQ(root.ReadFile(store.file), original);
        EXPECT_EQ(log.text.find("Kept"), std::string::npos) << log.text;
        EXPECT_TRUE(KeptCopies(store.file).empty());
        EXPECT_EQ(SqliteOutput(root.Posix(store.file), store.rowQuery), store.rowsExpected);
    }
};

TEST_F(StoreKeepingTest, AFailedReadNeverWipesAStore)
{
    const struct {
        const char* name;
        int failedReads;
    } faults[] = {{"one read", 1}, {"every read", 1000000}};
    for (const KeptStore& store : Stores()) {
        SCOPED_TRACE(store.name);
        for (const auto& fault : faults) {
            SCOPED_TRACE(fault.name);
            ExpectKept(store, [] {}, [&] {
                IoFaultVfs vfs;
                vfs.FailPageReads(store.file.substr(store.file.rfind('/') + 1), fault.failedReads);
                EXPECT_FALSE(store.write()) << log.text;
                EXPECT_GT(vfs.FailedReads(), 0);
            });
            // The disk reads again: the store works with its rows.
            EXPECT_TRUE(store.write()) << log.text;
            EXPECT_EQ(SqliteOutput(root.Posix(store.file), store.rowQuery), store.rowsExpected);
        }
    }
}

TEST_F(StoreKeepingTest, AFileOfANewerSchemaVersionIsNeverWritten)
{
    for (const KeptStore& store : Stores()) {
        SCOPED_TRACE(store.name);
        ExpectKept(
            store, [&] { SqliteOutput(root.Posix(store.file), "PRAGMA user_version = 2;\n"); },
            [&] {
                EXPECT_FALSE(store.write());
                EXPECT_NE(log.text.find("newer"), std::string::npos) << log.text;
            });
    }
}

} // namespace
