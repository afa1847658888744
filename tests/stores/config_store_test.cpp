/*
 * Checks how ConfigurationStore loads, upgrades, validates and saves the configuration database,
 * and what ConcreteStatMachine gives for a file that is not there. The store tests put rows in
 * with plain SQL, through Conf or MakeConf, let a store load them, and compare the result with the
 * text Describe makes or with rows Conf reads back. ExpectRoundTrip ties these together: it loads,
 * saves and loads again, so a value lost or changed in either direction shows as a difference.
 * Folder states depend on what lies on disk under C:, so the folders a test names are written
 * before a store loads.
 */
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "tests/stores/config_fixture.h"

#include <wx/tokenzr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// A set layout that has neither guids nor rule groups, and one that lacks
// only the groups.
const char kLayoutWithoutGuid[] =
    "CREATE TABLE sets (id INTEGER PRIMARY KEY, name TEXT NOT NULL, user INTEGER DEFAULT 0, selected INTEGER DEFAULT 0);\n"
    "INSERT INTO sets (id, name, user, selected) VALUES (4, 'Documents', 1, 1), (9, 'Music', 0, 1);\n";
// This table has no id column, so the rows give their rowid outright. The numbers 4 and 9 are
// those of the layout above, which lets the folder items and rules below point at the same sets in
// both layouts.
const char kLayoutWithoutGroups[] =
    "CREATE TABLE sets (guid TEXT NOT NULL, name TEXT NOT NULL, user INTEGER DEFAULT 0, selected INTEGER DEFAULT 0,\n"
    " excluded INTEGER DEFAULT 0, force_rules INTEGER DEFAULT 0, force_selection INTEGER DEFAULT 0);\n"
    "INSERT INTO sets (rowid, guid, name, user, selected) VALUES\n"
    " (4, '11111111-2222-3333-4444-555555555555', 'Documents', 1, 1),\n"
    " (9, '66666666-7777-8888-9999-000000000000', 'Music', 0, 1);\n";
// What both old layouts share.
const char kOldTablesAndRows[] =
    "CREATE TABLE fsitems (set_id INTEGER NOT NULL, include INTEGER NOT NULL, folder TEXT NOT NULL);\n"
    "CREATE TABLE rules (id INTEGER PRIMARY KEY, set_id INTEGER NOT NULL, include INTEGER NOT NULL,\n"
    " type INTEGER NOT NULL, operator INTEGER DEFAULT 0, extensions TEXT DEFAULT '', size INTEGER DEFAULT 0,\n"
    " start_date INTEGER DEFAULT 0, end_date INTEGER DEFAULT 0);\n"
    "CREATE TABLE exclusions (file TEXT NOT NULL);\n"
    "CREATE TABLE filesystem (state INTEGER NOT NULL, folder TEXT NOT NULL);\n"
    "CREATE TABLE params (name TEXT NOT NULL PRIMARY KEY, value NOT NULL, forced INTEGER NOT NULL);\n"
    "INSERT INTO fsitems VALUES (4, 1, 'C:\\docs'), (4, 0, 'C:\\docs\\tmp'), (9, 1, 'C:\\music'),\n"
    " (9, 1, 'VSS\\Registry Writer');\n"
    "INSERT INTO rules (set_id, include, type, operator, extensions) VALUES (4, 1, 0, 0, 'doc txt'),\n"
    " (9, 0, 4, 0, '\"my song\" other');\n"
    "INSERT INTO exclusions VALUES ('C:\\docs\\x.tmp');\n"
    "INSERT INTO filesystem VALUES (7, 'C:\\docs');\n";

// The brackets keep lists apart that would otherwise read alike: no items give an empty text, one
// empty item gives "[]", and [my song][other] cannot be taken for three names.
std::string Join(const wxArrayString& items)
{
    std::string text;
    for (const wxString& item : items)
        text += "[" + item.utf8_string() + "]";
    return text;
}

// A missing date must differ from a date of 0 milliseconds, so it gets a word and not a number.
std::string Date(const std::optional<std::int64_t>& date)
{
    return date ? std::to_string(*date) : "none";
}

// Each entry brings its own leading blank, so an empty list leaves only the label before it, as in
// "  vss".
std::string Entries(const PathEntryList& entries)
{
    std::string text;
    for (const PathEntry& entry : entries)
        text += " " + entry.path.utf8_string() + "=" + std::to_string(entry.state);
    return text;
}

// Everything the store holds but the set ids, one line each.
std::string Describe(ConfigurationStore& store)
{
    std::ostringstream text;
    // Sets and their rules are written in the order the store holds them, so a changed order fails
    // the comparison too.
    for (const BackupSet& set : store.GetSets().sets) {
        text << set.name << " " << set.guid << " u" << set.user << " s" << set.selected << " x" << set.excluded << " r"
             << set.forceRules << " f" << set.forceSelection << "\n";
        for (const BackupSetRule& rule : set.rules)
            text << "  rule " << rule.include << " " << static_cast<int>(rule.type) << " " << rule.op << " "
                 << Join(rule.extensions) << " " << rule.size << " " << Date(rule.startDate) << " "
                 << Date(rule.endDate) << " g" << rule.andOpGroup << "\n";
        // The expected texts list folders by path, so the entries are sorted first and the order
        // GetEntries gives them in does not matter.
        PathEntryList folders = set.folders.GetEntries(nullptr, PathEntriesMode::Changes);
        std::sort(folders.begin(), folders.end(), [](const PathEntry& a, const PathEntry& b) { return a.path < b.path; });
        text << "  folders" << Entries(folders) << "\n";
        text << "  vss" << Entries(set.vssItems.GetEntries(nullptr, PathEntriesMode::Leaves)) << "\n";
    }
    std::vector<std::string> exclusions;
    for (const wxString& file : store.GetSets().exclusions)
        exclusions.push_back(file.utf8_string());
    // Sorted for the same reason: only which files are excluded counts, not their order.
    std::sort(exclusions.begin(), exclusions.end());
    for (const std::string& file : exclusions)
        text << "exclusion " << file << "\n";
    PathEntryList selection = store.GetFilesystem().GetEntries(nullptr, PathEntriesMode::Changes);
    std::sort(selection.begin(), selection.end(), [](const PathEntry& a, const PathEntry& b) { return a.path < b.path; });
    text << "filesystem" << Entries(selection) << "\n";
    return text.str();
}

// Kept apart from Describe because a save writes new rows: the text before and after it can be
// compared in full, while ids are compared only between two stores that should agree.
std::vector<std::int64_t> SetIds(ConfigurationStore& store)
{
    std::vector<std::int64_t> ids;
    for (const BackupSet& set : store.GetSets().sets)
        ids.push_back(set.setId);
    return ids;
}

class ConfigStoreTest : public ConfigTest {
protected:
    // The .keep files exist to create their folders. A parent's state depends on its children on
    // disk: with C:\docs selected and its child tmp not, the tests expect 1 for C:\docs, but 7 for
    // C:\music, where nothing is taken out.
    void SetUp() override
    {
        ConfigTest::SetUp();
        for (const char* folder : {"docs/tmp/.keep", "music/sub/.keep", "data/skip/.keep", "data/file.txt"})
            root.WriteFile(folder, "");
    }

    // Loads, saves, loads again: the second load must see what the first saw.
    void ExpectRoundTrip(const std::string& expected)
    {
        // An ASSERT that fails here leaves only this helper, so the caller goes on with its own
        // checks. Both stores are compared with the same text, which tells a load error (the first
        // differs) from a save error (only the second does).
        ConfigurationStore first;
        ASSERT_TRUE(first.IsLoaded()) << log.text;
        EXPECT_EQ(Describe(first), expected);
        ASSERT_TRUE(first.Save()) << log.text;
        ConfigurationStore second;
        ASSERT_TRUE(second.IsLoaded()) << log.text;
        EXPECT_EQ(Describe(second), expected);
        // The saved records carry the ids of their new rows.
        EXPECT_EQ(SetIds(first), SetIds(second));
        ExpectIntegrity(ConfFile());
    }
};

TEST_F(ConfigStoreTest, OldLayoutsUpgradeKeepingSetIdsAndRoundTrip)
{
    // The old files differ in whether a guid was there to keep. Where it was, the upgrade must
    // carry it over; where it was not, the test can only ask for a well-formed one.
    const struct {
        const char* name;
        const char* sets;
        bool guidsKept;
    } layouts[] = {
        {"without guid", kLayoutWithoutGuid, false},
        {"without and_op_group", kLayoutWithoutGroups, true},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // The second round needs a fresh file, since its CREATE TABLE statements would fail on the
        // tables left by the first.
        std::remove(ConfFile().c_str());
        Conf(std::string(layout.sets) + kOldTablesAndRows);

        // Loading alone must do the upgrade. Nothing is saved before the queries below, so they
        // see what the upgrade wrote and not what Save would write.
        ConfigurationStore store;
        ASSERT_TRUE(store.IsLoaded()) << log.text;
        // The upgrade alone keeps the old ids as row ids; folder items and
        // rules still point at their sets.
        EXPECT_EQ(Conf("SELECT rowid, name, user, selected, excluded, length(guid), guid = lower(guid) FROM sets "
                       "ORDER BY rowid;\n"
                       "SELECT set_id, include, folder FROM fsitems ORDER BY rowid;\n"
                       "SELECT set_id, and_op_group FROM rules ORDER BY id;\n"),
                  "4|Documents|1|1|0|36|1\n9|Music|0|1|0|36|1\n"
                  "4|1|C:\\docs\n4|0|C:\\docs\\tmp\n9|1|C:\\music\n9|1|VSS\\Registry Writer\n"
                  "4|0\n9|0\n");
        // Two sets must not share a guid, which the length and lower-case checks above would not
        // notice.
        EXPECT_EQ(Conf("SELECT count(DISTINCT guid) FROM sets;\n"), "2\n");
        if (layout.guidsKept) {
            EXPECT_EQ(Conf("SELECT guid FROM sets WHERE rowid = 4;\n"), "11111111-2222-3333-4444-555555555555\n");
        }
        EXPECT_EQ(SetIds(store), (std::vector<std::int64_t>{4, 9}));
        // The column must be in the table's definition itself, so the stored CREATE statement is
        // searched for its name.
        EXPECT_NE(Conf("SELECT sql FROM sqlite_master WHERE name = 'rules';\n").find("and_op_group"), std::string::npos);

        // The output holds one guid a line: 36 characters, then a line break at position 36, so
        // the second guid starts at 37.
        const std::string guids = Conf("SELECT guid FROM sets ORDER BY rowid;\n");
        const std::string documentsGuid = guids.substr(0, 36);
        const std::string musicGuid = guids.substr(37, 36);
        // The guids come from the database because the ones made by the upgrade are not known
        // beforehand. A new store must load exactly these, so a guid made afresh at each load
        // would fail here. The VSS row of fsitems must turn up among the VSS items and not among
        // the folders.
        ExpectRoundTrip("Documents " + documentsGuid + " u1 s1 x0 r0 f0\n"
                        "  rule 1 0 0 [doc][txt] 0 none none g0\n"
                        "  folders C:=0 C:\\docs=1 C:\\docs\\tmp=0\n"
                        "  vss\n"
                        "Music " + musicGuid + " u0 s1 x0 r0 f0\n"
                        "  rule 0 4 0 [my song][other] 0 none none g0\n"
                        "  folders C:=2 C:\\music=7\n"
                        "  vss VSS\\Registry Writer=7\n"
                        "exclusion C:\\docs\\x.tmp\n"
                        "filesystem C:=2 C:\\docs=7 Z:=0\n");
        // The name holding a blank is quoted again.
        EXPECT_EQ(Conf("SELECT extensions FROM rules ORDER BY set_id;\n"), "doc txt\n\"my song\" other\n");
    }
}

// Nine rules go in and seven come out. The names in a rule may be parted by blanks, tabs or line
// breaks, quotes hold a name with a blank together, and an empty quoted name is dropped. Operator
// 5 is refused for the date rule of type 2 but kept for type 4, so the limit depends on the type.
// The operator 2147483648 is one more than a signed 32-bit number can hold, and the size
// 4294967296000 needs more than 32 bits.
TEST_F(ConfigStoreTest, RulesOfEveryShapeRoundTrip)
{
    // Dates are local time; 2021-03-04 05:06:07 is read back as written.
    MakeConf("INSERT INTO sets (rowid, guid, name) VALUES (1, 'a0000000-0000-0000-0000-000000000000', 'Rules');\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\data');\n"
             "INSERT INTO rules (set_id, include, type, operator, extensions, size, start_date, end_date, and_op_group)"
             " VALUES\n"
             " (1, 1, 0, 0, 'doc\t txt\r\nxls', 0, NULL, NULL, 0),\n"
             " (1, 0, 1, 2, '', 4294967296000, NULL, NULL, 0),\n"
             " (1, 1, 2, 1, '', 0, '2021-03-04 05:06:07', NULL, 1),\n"
             " (1, 1, 3, 3, '', 0, '2020-01-01 00:00:00', '2020-12-31 23:59:59', 1),\n"
             " (1, 1, 2, 5, '', 0, '2021-03-04 05:06:07', NULL, 1),\n"
             " (1, 1, 3, 1, '', 0, 'not a date', NULL, 1),\n"
             " (1, 1, 4, 5, 'plain \"with blank\" \"\" last', 0, NULL, NULL, 2),\n"
             " (1, 0, 5, 2147483648, 'temp', 0, NULL, NULL, 2),\n"
             " (1, 1, 9, 0, 'unknown type', 0, NULL, NULL, 2);\n");
    // The expected milliseconds are worked out from local time when the test runs, so it passes in
    // any time zone.
    const auto millis = [](int year, int month, int day, int hour, int minute, int second) {
        return std::to_string(LocalTime(year, month, day, hour, minute, second).GetValue().GetValue());
    };
    // The date rule with operator 5 and the rule of type 9 are skipped; the
    // unreadable date loads as none.
    ExpectRoundTrip("Rules a0000000-0000-0000-0000-000000000000 u0 s0 x0 r0 f0\n"
                    "  rule 1 0 0 [doc][txt][xls] 0 none none g0\n"
                    "  rule 0 1 2  4294967296000 none none g0\n"
                    "  rule 1 2 1  0 " + millis(2021, 3, 4, 5, 6, 7) + " none g1\n"
                    "  rule 1 3 3  0 " + millis(2020, 1, 1, 0, 0, 0) + " " + millis(2020, 12, 31, 23, 59, 59) + " g1\n"
                    "  rule 1 3 1  0 none none g1\n"
                    "  rule 1 4 5 [plain][with blank][last] 0 none none g2\n"
                    "  rule 0 5 2147483648 [temp] 0 none none g2\n"
                    "  folders C:=2 C:\\data=7\n"
                    "  vss\n"
                    "filesystem C:=0 Z:=0\n");
    // These are the rows as saved. Separators have become single blanks, and quotes remain only
    // around the name that needs them. The unreadable date is now NULL, so its old text is gone,
    // and the two skipped rules have no row any more. quote() makes NULL visible, which would
    // otherwise print like an empty text.
    EXPECT_EQ(Conf("SELECT type, extensions, quote(start_date), quote(end_date) FROM rules ORDER BY id;\n"),
              "0|doc txt xls|NULL|NULL\n"
              "1||NULL|NULL\n"
              "2||'2021-03-04 05:06:07'|NULL\n"
              "3||'2020-01-01 00:00:00'|'2020-12-31 23:59:59'\n"
              "3||NULL|NULL\n"
              "4|plain \"with blank\" last|NULL|NULL\n"
              "5|temp|NULL|NULL\n");
}

// The rows are inserted as Zeta, Alpha, Beta, Aardvark. Excluded sets go last even when their name
// sorts first, as Aardvark does, and the names are in order within both groups.
TEST_F(ConfigStoreTest, SetsLoadNormalSetsFirstByNameAndFolderItemsByInclude)
{
    MakeConf("INSERT INTO sets (rowid, guid, name, excluded) VALUES (1, 'g1', 'Zeta', 0), (2, 'g2', 'Alpha', 1),\n"
             " (3, 'g3', 'Beta', 0), (4, 'g4', 'Aardvark', 1);\n"
             "INSERT INTO fsitems VALUES (3, 1, 'C:\\data'), (3, 0, 'C:\\data\\skip'), (3, 5, 'C:\\music');\n");
    ConfigurationStore store;
    ASSERT_TRUE(store.IsLoaded()) << log.text;
    std::vector<std::string> names;
    for (const BackupSet& set : store.GetSets().sets)
        names.push_back(set.name.utf8_string());
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Zeta", "Aardvark", "Alpha"}));
    const BackupSet& beta = store.GetSets().sets[0];
    // Neither path ending in "file" is on disk, so their states come from the nearest listed
    // folder: 7 below the included C:\data, 8 below C:\data\skip, which was taken out. The include
    // value 5 of C:\music selects it just as 1 does.
    EXPECT_EQ(beta.folders.GetPathState(wxS("C:\\data\\file")), 7);
    EXPECT_EQ(beta.folders.GetPathState(wxS("C:\\data\\skip\\file")), 8);
    EXPECT_EQ(beta.folders.GetPathState(wxS("C:\\music")), 7);

    // A folder whose one listed child is excluded (state 1) stays included.
    store.GetSets().sets[0].folders.SetPathState(wxS("C:\\music\\sub"), 0);
    EXPECT_EQ(beta.folders.GetPathState(wxS("C:\\music")), 1);
    ASSERT_TRUE(store.Save());
    // A save may give the set another row id, so it is found by its guid. The states 7 of C:\data
    // and 1 of C:\music are both stored as include 1, and the folder taken out gets a row with 0
    // of its own.
    EXPECT_EQ(Conf("SELECT include, folder FROM fsitems WHERE set_id = (SELECT rowid FROM sets WHERE guid='g3') "
                   "ORDER BY folder;\n"),
              "0|C:\n1|C:\\data\n0|C:\\data\\skip\n1|C:\\music\n0|C:\\music\\sub\n");
}

TEST_F(ConfigStoreTest, AFolderThatIsItsParentsOnlyEntryKeepsItsSelection)
{
    // C:\solo holds nothing but the selected folder, so it reads 6 (every
    // child marked) above a 7: the save must not drop the 7 as a repetition.
    root.WriteFile("solo/only/file.txt", "x");
    MakeConf("INSERT INTO sets (rowid, guid, name, selected) VALUES (1, 'g1', 'Solo', 1);\n"
             "INSERT INTO fsitems VALUES (1, 1, 'C:\\solo\\only');\n");
    {
        // The block ends the first store before the second one loads, so the second can only know
        // what was written to the file.
        ConfigurationStore first;
        ASSERT_TRUE(first.IsLoaded()) << log.text;
        // The test means something only if the parent really reads 6, so another value ends it
        // here.
        ASSERT_EQ(first.GetSets().sets[0].folders.GetPathState(wxS("C:\\solo")), 6);
        ASSERT_TRUE(first.Save()) << log.text;
    }
    ConfigurationStore second;
    ASSERT_TRUE(second.IsLoaded()) << log.text;
    // The file has no row of its own. It reads 7 only if the row of C:\solo\only was saved.
    EXPECT_EQ(second.GetSets().sets[0].folders.GetPathState(wxS("C:\\solo\\only\\file.txt")), 7);
}

// Three files are tried: an old layout, which is upgraded in place and accepted, a file that is no
// database, and a database that lacks a table.
TEST_F(ConfigStoreTest, ValidateUpgradesAnOldFileAndRefusesOthers)
{
    Conf(std::string(kLayoutWithoutGroups) + kOldTablesAndRows);
    EXPECT_TRUE(ConfigurationStore::Validate(WindowsConfFile()));
    EXPECT_EQ(Conf("SELECT count(*) FROM pragma_table_info('rules') WHERE name = 'and_op_group';\n"), "1\n");

    root.WriteFile("etc/vantor/server.dat", std::string(4096, 'x'));
    EXPECT_FALSE(ConfigurationStore::Validate(wxS("C:\\etc\\vantor\\server.dat")));
    EXPECT_NE(log.text.find("Invalid config database: "), std::string::npos) << log.text;

    // The file was valid a moment ago, so the missing table is the only reason left to refuse it.
    Conf("DROP TABLE params;\n");
    EXPECT_FALSE(ConfigurationStore::Validate(WindowsConfFile()));
    // Validation never re-creates: the sets are still there.
    EXPECT_EQ(Conf("SELECT count(*) FROM sets;\n"), "2\n");
}

// The same object is asked for a present file first, so the zeros for the missing one cannot be
// there merely because nothing was read before, and values left from the first file would be
// noticed.
TEST(ConcreteStatMachineTest, MissingFileGivesAnAllZeroRecord)
{
    TestRoot root;
    root.WriteFile("present.txt", "12345");
    ConcreteStatMachine attributes;
    // The result is a reference, so its values are checked before the next call is made.
    const WIN32_FILE_ATTRIBUTE_DATA& present = attributes.GetAttributes(wxS("C:\\present.txt"));
    EXPECT_NE(present.dwFileAttributes, 0u);
    EXPECT_EQ(present.nFileSizeLow, 5u);
    const WIN32_FILE_ATTRIBUTE_DATA& missing = attributes.GetAttributes(wxS("C:\\missing.txt"));
    const WIN32_FILE_ATTRIBUTE_DATA zero{};
    // The record is made of 32-bit fields only and has no padding, so comparing its bytes compares
    // exactly its fields.
    EXPECT_EQ(std::memcmp(&missing, &zero, sizeof zero), 0);
}

} // namespace
