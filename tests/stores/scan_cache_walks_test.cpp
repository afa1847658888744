/*
 * Runs the scans over real folders on disk and checks what they leave in the cache file. A
 * configuration written as SQL names the sets and folders, ConfigurationStore loads it, and the
 * walk reads the disk through a StatMachine before it writes its paths. Subclasses of that machine
 * let a test look in during a walk, hold it to one thread or halt it at its first listing. Besides
 * the paths, the tests follow the scan request in the state: a walk that ran to its end clears it,
 * one that was stopped or covered a single set leaves it.
 */
#include "runtime/settings/state_keys.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_walks.h"
#include "tests/stores/config_fixture.h"
#include "tests/support/stoppable_worker.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the disk like the service and notes, whenever the walk lists the
// first file (f0.txt) of a folder directly below watchedFolder, how many
// rows fs_contents holds.
class RecordingStatMachine : public ConcreteStatMachine {
public:
    // The added backslash keeps a sibling such as C:\\tree2 from passing as something below
    // C:\\tree.
    RecordingStatMachine(const wxString& watchedFolder, std::string cacheFile)
        : watchedFolder(watchedFolder + L'\\'), cacheFile(std::move(cacheFile))
    {
    }

    const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& record) override
    {
        if (path.StartsWith(watchedFolder) && path.EndsWith(L"\\f0.txt") &&
            path.Mid(watchedFolder.length()).Freq(L'\\') == 1)
            rowCounts.push_back(SqliteOutput(cacheFile, ".timeout 10000\nSELECT count(*) FROM fs_contents;\n"));
        return ConcreteStatMachine::PutAttributes(path, record);
    }
    // Counts up and down without the real lock, so a nonzero value at the end means a Lock without
    // its Unlock. A plain int is enough because the walk stays on one thread.
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    // Every listing is seen here, on the walk's one thread.
    std::unique_ptr<StatMachine> ForAnotherThread() override { return nullptr; }

    std::vector<std::string> rowCounts;
    int locks = 0;

private:
    const wxString watchedFolder;
    const std::string cacheFile;
};

class ScanWalksTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        // Clears the requests, so that a flag found set or cleared later is the doing of the test
        // or the walk.
        for (const wchar_t* scan : {L"set_scan", L"fs_scan", L"vss_scan"})
            Write(MachineKey(L"state"), scan, 0L);
    }

    std::string CacheFile() const { return DataFile("cache.dat"); }
    std::string DataFile(const std::string& name) const { return root.Posix("var/lib/vantor/" + name); }
    std::string Cache(const std::string& sql) const { return SqliteOutput(CacheFile(), sql); }
};

TEST_F(ScanWalksTest, FilesystemWalkWritesItsFileListInBatches)
{
    // 30 folders of 1000 files: the list goes out once it passes 25000 paths,
    // the rest at the end, each part whole while the walk goes on.
    ASSERT_EQ(mkdir(root.Posix("tree").c_str(), 0755), 0);
    for (int folder = 0; folder < 30; ++folder) {
        const std::string path = root.Posix("tree/d" + std::to_string(folder));
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        for (int file = 0; file < 1000; ++file)
            std::ofstream(path + "/f" + std::to_string(file) + ".txt") << "x";
    }
    // A link is never followed: known from the listing, not stated again.
    root.WriteFile("outside/x.txt", "x");
    ASSERT_EQ(symlink(root.Posix("outside").c_str(), root.Posix("tree/link").c_str()), 0);
    MakeConf("INSERT INTO filesystem VALUES (7, 'C:\\tree');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    // The request is set by hand to show that the finished walk clears it.
    Write(MachineKey(L"state"), L"fs_scan", 1L);

    RecordingStatMachine attributes(wxS("C:\\tree"), CacheFile());
    ScanFilesystem(store, attributes, nullptr);

    // One count for each of the 30 folders; fewer would mean that a folder was not listed.
    ASSERT_EQ(attributes.rowCounts.size(), 30u);
    // When the 26th folder's first file is listed, 25 × 1000 = 25000 paths have been found, which
    // doesn't yet pass the limit. The table must therefore still be empty for the first 26 counts.
    EXPECT_EQ(std::count(attributes.rowCounts.begin(), attributes.rowCounts.begin() + 26, "0\n"), 26);
    // From the 27th folder on the first part may or may not have been written. It is 25001 paths,
    // the first number past the limit; any count in between would be a part only half written.
    for (const std::string& rows : attributes.rowCounts)
        EXPECT_TRUE(rows == "0\n" || rows == "25001\n") << rows;
    EXPECT_EQ(attributes.locks, 0);
    // The first part and the 4999 paths after it make 30000. The file behind the link would have
    // made it one more.
    EXPECT_EQ(Cache("SELECT count(*), count(DISTINCT path) FROM fs_contents;\n"), "30000|30000\n");
    EXPECT_EQ(Cache("SELECT count(*) FROM fs_contents WHERE path = 'C:\\tree\\d7\\f999.txt';\n"), "1\n");
    EXPECT_FALSE(GetFsScan());
    EXPECT_TRUE(GetLastScan().IsLaterThan(wxDateTime::Now() - wxTimeSpan::Hour()));
    EXPECT_EQ(log.text.find("Failed"), std::string::npos) << log.text;
}

TEST_F(ScanWalksTest, SetWalkTakesWhatSetsIncludeButNeverAlwaysExcludedFiles)
{
    for (const char* file : {"etc/hosts.txt", "etc/sub/deep/x.doc", "etc/skip/no.txt", "etc/vantor/other.txt",
                             "music/song.mp3", "music/notes.txt"})
        root.WriteFile(file, "x");
    // etc\vantor is the Config folder: always excluded. The exclusion set's
    // folder is listed, but only the normal sets decide what is taken.
    MakeConf("INSERT INTO sets (rowid, guid, name, selected, excluded) VALUES (1, 'g1', 'Etc', 1, 0),\n"
             " (2, 'g2', 'Music', 0, 0), (3, 'g3', 'Never', 1, 1);\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\etc'), (1, 0, 'C:\\etc\\skip'), (2, 1, 'C:\\music'),\n"
             " (3, 1, 'C:\\etc\\sub');\n"
             "INSERT INTO rules (set_id, include, type, extensions) VALUES (2, 1, 0, 'mp3');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    // The cache starts with a path that no longer exists on disk, so the result also shows that a
    // full walk replaces the old contents.
    Cache("CREATE TABLE set_contents (path TEXT NOT NULL);\n"
          "CREATE UNIQUE INDEX set_contents_path_idx ON set_contents(path);\n"
          "CREATE TABLE fs_contents (path TEXT NOT NULL);\n"
          "CREATE UNIQUE INDEX fs_contents_path_idx ON fs_contents(path);\n"
          "INSERT INTO set_contents VALUES ('C:\\gone.txt');\n");
    Write(MachineKey(L"state"), L"set_scan", 1L);

    ConcreteStatMachine attributes;
    ScanBackupSets(nullptr, store, attributes);

    // hosts.txt and x.doc come from the first set, x.doc although the exclusion set names its
    // folder. C:\\etc\\skip is taken out by its own entry, and of the music files only the one
    // that fits the mp3 rule is in.
    EXPECT_EQ(Cache("SELECT path FROM set_contents ORDER BY path;\n"),
              "C:\\etc\\hosts.txt\nC:\\etc\\sub\\deep\\x.doc\nC:\\music\\song.mp3\n");
    EXPECT_FALSE(GetSetScan());
}

TEST_F(ScanWalksTest, SetWalkReachesAFolderBelowAFullyMarkedParent)
{
    // C:\solo holds only the set's folder and so reads 6, the folder 7.
    root.WriteFile("solo/only/file.txt", "x");
    MakeConf("INSERT INTO sets (rowid, guid, name, selected) VALUES (1, 'g1', 'Solo', 1);\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\solo\\only');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    // Makes sure of the starting point: were the parent to read 7 as well, the walk below would
    // prove nothing about folders that read 6.
    ASSERT_EQ(store.GetSets().sets[0].folders.GetPathState(wxS("C:\\solo")), 6);

    ConcreteStatMachine attributes;
    ScanBackupSets(nullptr, store, attributes);
    EXPECT_EQ(Cache("SELECT path FROM set_contents;\n"), "C:\\solo\\only\\file.txt\n");
}

TEST_F(ScanWalksTest, UtilityWalkOfOneSetAddsItsFilesAndOfAllReplacesThem)
{
    for (const char* file : {"etc/hosts.txt", "etc/sub/x.doc", "music/song.mp3", "music/deep/b.mp3"})
        root.WriteFile(file, "x");
    MakeConf("INSERT INTO sets (rowid, guid, name, selected, excluded) VALUES (1, 'g1', 'Etc', 1, 0),\n"
             " (2, 'g2', 'Music', 1, 0), (3, 'g3', 'Out', 1, 1);\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\etc'), (2, 1, 'C:\\music'), (3, 1, 'C:\\music\\deep');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    const std::vector<BackupSet>& sets = store.GetSets().sets;
    Cache("CREATE TABLE set_contents (path TEXT NOT NULL);\n"
          "CREATE UNIQUE INDEX set_contents_path_idx ON set_contents(path);\n"
          "CREATE TABLE fs_contents (path TEXT NOT NULL);\n"
          "INSERT INTO set_contents VALUES ('C:\\gone.txt');\n");
    Write(MachineKey(L"state"), L"set_scan", 1L);
    // Gives a pointer into the store's own list, valid as long as the store is. It follows the
    // search result without a check, so the name must be one of those configured above.
    const auto named = [&sets](const wchar_t* name) {
        return &*std::find_if(sets.begin(), sets.end(), [name](const BackupSet& set) { return set.name == name; });
    };

    ConcreteStatMachine attributes;
    // Starts at -1, a number no walk can find, so that a count of 0 is known to have been written.
    std::atomic<std::int64_t> found{-1};
    // Walking one set adds to the table: C:\\gone.txt stays. Both music files are taken, the one
    // in the folder named by the exclusion set too.
    RebuildSetContents(named(L"Music"), sets, attributes, &found);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(Cache("SELECT path FROM set_contents ORDER BY path;\n"),
              "C:\\gone.txt\nC:\\music\\deep\\b.mp3\nC:\\music\\song.mp3\n");
    // One set's files are not the whole, so the request for a full walk must still stand.
    EXPECT_TRUE(GetSetScan());
    // An exclusion set takes no file, even walked alone.
    RebuildSetContents(named(L"Out"), sets, attributes, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Cache("SELECT count(*) FROM set_contents;\n"), "3\n");

    // No set given means all of them. This time the table is replaced, C:\\gone.txt disappears,
    // and the two files of each normal set make 4.
    RebuildSetContents(nullptr, sets, attributes, &found);
    EXPECT_EQ(found, 4);
    EXPECT_EQ(Cache("SELECT path FROM set_contents ORDER BY path;\n"),
              "C:\\etc\\hosts.txt\nC:\\etc\\sub\\x.doc\nC:\\music\\deep\\b.mp3\nC:\\music\\song.mp3\n");
    // Now that every set has been walked the request is met.
    EXPECT_FALSE(GetSetScan());
}

// Reads the disk like the service, but keeps a walk to the one thread.
class OneThreadStatMachine : public ConcreteStatMachine {
public:
    std::unique_ptr<StatMachine> ForAnotherThread() override { return nullptr; }
};

TEST_F(ScanWalksTest, WalksOnSeveralThreadsFindWhatAndInTheOrderOneThreadDoes)
{
    // Three levels of folders, each with files the set's size rule takes
    // (ten bytes) or leaves (one byte): the rule reads each thread's own
    // attributes.
    for (const char* top : {"a", "b", "c", "d"}) {
        // The loops make 4 × 3 × 2 = 24 files in the middle folders, 24 in the low folders and 24
        // small ones; with the 4 top files that is 76. The set's rule leaves the 24 small ones,
        // hence the 52 expected of the set walk.
        for (const char* middle : {"m1", "m2", "m3"}) {
            for (const char* name : {"x.txt", "y.txt"}) {
                const std::string folder = std::string("tree/") + top + "/" + middle;
                root.WriteFile(folder + "/" + name, "0123456789");
                root.WriteFile(folder + "/low/" + name, "0123456789");
                root.WriteFile(folder + "/small-" + name, "x");
            }
        }
        root.WriteFile(std::string("tree/") + top + "/top.txt", "0123456789");
    }
    MakeConf("INSERT INTO sets (rowid, guid, name, selected) VALUES (1, 'g1', 'Tree', 1);\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\tree');\n"
             "INSERT INTO rules (set_id, include, type, operator, size) VALUES (1, 1, 1, 2, 5);\n"
             "INSERT INTO filesystem VALUES (7, 'C:\\tree');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    Cache("CREATE TABLE set_contents (path TEXT NOT NULL);\nCREATE TABLE fs_contents (path TEXT NOT NULL);\n");

    struct Walk {
        const char* name;
        std::function<void(StatMachine&, std::atomic<std::int64_t>&)> run;
        std::string table;
        int files;
    };
    const std::vector<Walk> walks{
        {"set walk",
         [&](StatMachine& machine, std::atomic<std::int64_t>& found) {
             RebuildSetContents(nullptr, store.GetSets().sets, machine, &found);
         },
         "set_contents", 52},
        {"file-system walk",
         [&](StatMachine& machine, std::atomic<std::int64_t>&) {
             // Paths left from the one-thread run would otherwise stand in for those of the second
             // run and hide a difference.
             Cache("DELETE FROM fs_contents;\n");
             ScanFilesystem(store, machine, nullptr);
         },
         "fs_contents", 76},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        // Ordering by rowid gives the order in which the paths were written, which is what the two
        // runs are compared by.
        const std::string inOrder = "SELECT path FROM " + walk.table + " ORDER BY rowid;\n";
        OneThreadStatMachine oneThread;
        std::atomic<std::int64_t> foundOnOne{0};
        walk.run(oneThread, foundOnOne);
        const std::string walkedOnOne = Cache(inOrder);
        ConcreteStatMachine attributes;
        std::atomic<std::int64_t> found{0};
        walk.run(attributes, found);

        EXPECT_EQ(Cache(inOrder), walkedOnOne);
        // Says something for the set walk only; the file-system walk doesn't fill the number, and
        // both stay 0.
        EXPECT_EQ(found, foundOnOne);
        EXPECT_EQ(Cache("SELECT count(*) FROM " + walk.table + ";\n"), std::to_string(walk.files) + "\n");
        // Breadth first: a level's files before the next level's.
        EXPECT_EQ(Cache("SELECT path FROM " + walk.table + " ORDER BY rowid LIMIT 4;\n"),
                  "C:\\tree\\a\\top.txt\nC:\\tree\\b\\top.txt\nC:\\tree\\c\\top.txt\nC:\\tree\\d\\top.txt\n");
    }
}

// Reads the disk like the service, so that the walk has helpers; its first
// listing on the walking thread waits there until the test has asked that
// thread to stop.
class StoppingStatMachine : public ConcreteStatMachine {
public:
    const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& record) override
    {
        // The thread is compared first, so a helper neither waits nor uses up the one chance. The
        // exchange lets the walking thread in here once; a second set_value on the promise would
        // throw.
        if (std::this_thread::get_id() == walker && !reached.exchange(true)) {
            listing.set_value();
            // Holds the walk in the middle of a listing while its helpers are free to go on and
            // find files.
            stopAsked.wait();
        }
        return ConcreteStatMachine::PutAttributes(path, record);
    }

    std::thread::id walker;
    std::atomic<bool> reached = false;
    std::promise<void> listing;
    std::shared_future<void> stopAsked;
};

TEST_F(ScanWalksTest, AWalkAskedToStopEndsWithoutWritingWhatItsHelpersFound)
{
    for (int folder = 0; folder < 30; ++folder) {
        for (int file = 0; file < 10; ++file)
            root.WriteFile("tree/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt", "x");
    }
    MakeConf("INSERT INTO filesystem VALUES (7, 'C:\\tree');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded());
    Cache("CREATE TABLE set_contents (path TEXT NOT NULL);\nCREATE TABLE fs_contents (path TEXT NOT NULL);\n");
    Write(MachineKey(L"state"), L"fs_scan", 1L);

    StoppingStatMachine attributes;
    std::promise<void> stop;
    // Has to be in place before the worker starts, as the walk may reach its first listing at
    // once.
    attributes.stopAsked = stop.get_future().share();
    Worker thread([&] {
        // Set on the worker's own thread before the walk begins, and so before any listing
        // compares against it.
        attributes.walker = std::this_thread::get_id();
        ScanFilesystem(store, attributes, nullptr);
    });
    // The outcome is only kept here and asserted after the wait. Leaving the test at this point
    // would abandon a worker that may still be held in its listing.
    const bool listed = attributes.listing.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The order matters: the stop is asked for first and the listing released second, so the walk
    // goes on only when the request to stop is already there to be seen.
    thread.AskToStop();
    stop.set_value();
    thread.Wait();

    ASSERT_TRUE(listed);
    EXPECT_EQ(Cache("SELECT count(*) FROM fs_contents;\n"), "0\n");
    // The request is kept, so the walk that was cut short is still due.
    EXPECT_TRUE(GetFsScan());
}

TEST_F(ScanWalksTest, FullSetWalkWithoutFilesKeepsTheOldContents)
{
    ASSERT_EQ(mkdir(root.Posix("empty").c_str(), 0755), 0);
    MakeConf("INSERT INTO sets (rowid, guid, name, selected) VALUES (1, 'g1', 'Empty', 1);\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\empty');\n");
    ConfigurationStore store;
    Cache("CREATE TABLE set_contents (path TEXT NOT NULL);\nCREATE TABLE fs_contents (path TEXT NOT NULL);\n"
          "INSERT INTO set_contents VALUES ('C:\\old.txt');\n");
    // Asked for in advance, to show below that the request is cleared even though nothing was
    // written.
    Write(MachineKey(L"state"), L"set_scan", 1L);

    ConcreteStatMachine attributes;
    ScanBackupSets(nullptr, store, attributes);
    // A full walk normally replaces the table, but one that finds no file at all leaves the old
    // paths alone. It still counts as done, so the request does not come back for the same empty
    // folder.
    EXPECT_EQ(Cache("SELECT path FROM set_contents;\n"), "C:\\old.txt\n");
    EXPECT_FALSE(GetSetScan());
}

} // namespace
