/*
 * Checks how ConfigDb opens conf.dat and reads its params table, and how it deletes rows of the
 * filesystem table. Before each test the fixture writes a fresh conf.dat through the sqlite3
 * program; the test then opens a ConfigDb on it and compares its answers. Opening is not passive:
 * a params table that is absent or lacks the forced column is created anew. An object that could
 * not open its file has an empty path, and its calls fail with a log entry.
 */
#include "stores/config/config_db.h"
#include "tests/stores/config_fixture.h"

namespace {

// The value column has no declared type, so SQLite keeps each literal's own kind: '1' stays text
// and 5 an integer. Two numbers sit just outside 32 bits: 4294967296 is one above the largest
// unsigned value, and -2147483649 one below the smallest signed value.
const char kParams[] =
    "INSERT INTO params VALUES ('options.count', 5, 1), ('options.forcefs', '1', 1), ('options.big', 4294967296, 0),\n"
    " ('options.negative', -1, 0), ('options.dword', 4294967295, 0), ('options.small', -2147483649, 0),\n"
    " ('userinfo.key', X'0102FF', 1), ('options.ratio', 1.5, 0), ('options.off', 0, 0);\n";

class ConfigDbTest : public ConfigTest {
protected:
    void SetUp() override
    {
        // The base class prepares the machine's folders, so it must run before conf.dat is
        // written.
        ConfigTest::SetUp();
        MakeConf(kParams);
    }
};

TEST_F(ConfigDbTest, GetParamFillsTheOutputsItsTypeAsksFor)
{
    ConfigDb conf;
    ASSERT_EQ(conf.GetPath(), WindowsConfFile());
    // A typeIn of 0 asks for the value in its stored type. If the output for that type was not
    // given, the call reports not found but still tells type and forced flag, as in the second
    // row. Outputs that were given but do not fit the type are cleared.
    const struct {
        const char* name;
        bool giveInteger, giveBytes, giveText;
        int typeIn;
        bool found;
        int typeOut;
        std::int64_t integer;
        const char* text;
        size_t byteCount;
        bool forced;
    } cases[] = {
        {"options.count", true, true, true, 0, true, kConfigParamInteger, 5, "", 0, true},
        {"options.count", false, true, true, 0, false, kConfigParamInteger, 0, "", 0, true},
        // Asked as text, any value answers with its text.
        {"options.count", true, false, true, kConfigParamText, true, kConfigParamInteger, 0, "5", 0, true},
        {"options.forcefs", true, true, true, 0, true, kConfigParamText, 0, "1", 0, true},
        {"options.forcefs", true, true, false, 0, false, kConfigParamText, 0, "", 0, true},
        {"userinfo.key", true, true, true, 0, true, kConfigParamBlob, 0, "", 3, true},
        {"options.ratio", true, true, true, 0, false, kConfigParamFloat, 0, "", 0, false},
        {"options.ratio", false, false, true, kConfigParamText, true, kConfigParamFloat, 0, "1.5", 0, false},
        {"options.absent", true, true, true, 0, false, 0, 0, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.typeIn));
        // The outputs start with values no row expects, and forced starts inverted, so an output
        // the call failed to set shows up.
        std::int64_t integer = 77;
        wxMemoryBuffer bytes;
        bytes.AppendByte('z');
        wxString text = wxS("stale");
        bool forced = !c.forced;
        int type = c.typeIn;
        EXPECT_EQ(conf.GetParam(c.name, c.giveInteger ? &integer : nullptr, c.giveBytes ? &bytes : nullptr,
                                c.giveText ? &text : nullptr, forced, type),
                  c.found);
        // A typeOut of 0 marks the absent parameter, for which the type must stay as passed in.
        EXPECT_EQ(type, c.typeOut == 0 ? c.typeIn : c.typeOut);
        EXPECT_EQ(forced, c.forced);
        EXPECT_EQ(integer, c.giveInteger ? c.integer : 77);
        EXPECT_EQ(text.utf8_string(), c.giveText ? c.text : "stale");
        EXPECT_EQ(bytes.GetDataLen(), c.giveBytes ? c.byteCount : 1u);
    }
}

TEST_F(ConfigDbTest, BoolAndIntReadOnlyIntegersThatFit)
{
    ConfigDb conf;
    // Any integer other than zero reads as true, however wide. An int takes what fits 32 bits,
    // signed or unsigned: 4294967295 has all 32 bits set and reads as -1, while 4294967296 is
    // refused.
    const struct {
        const char* name;
        bool boolFound;
        bool boolValue;
        bool intFound;
        int intValue;
    } cases[] = {
        {"options.count", true, true, true, 5},
        {"options.off", true, false, true, 0},
        {"options.forcefs", false, false, false, 0}, // the digit one stored as text
        {"options.negative", true, true, true, -1},
        {"options.dword", true, true, true, -1},
        {"options.big", true, true, false, 0},
        {"options.small", true, true, false, 0},
        {"options.ratio", false, false, false, 0},
        {"options.absent", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool flag = false;
        EXPECT_EQ(conf.GetParamBool(c.name, flag), c.boolFound);
        // The value is compared only on success; what a failed call leaves in it is not fixed
        // here.
        if (c.boolFound) {
            EXPECT_EQ(flag, c.boolValue);
        }
        int value = 0;
        EXPECT_EQ(conf.GetParamInt(c.name, value), c.intFound);
        if (c.intFound) {
            EXPECT_EQ(value, c.intValue);
        }
    }
}

TEST_F(ConfigDbTest, ListParamsSortsNames)
{
    ConfigDb conf;
    wxArrayString names;
    ASSERT_TRUE(conf.ListParams(names, true));
    EXPECT_EQ(wxJoin(names, ','), "options.count,options.forcefs,userinfo.key");
    // The same array is used again: the second listing must replace the three forced names, not
    // add to them.
    ASSERT_TRUE(conf.ListParams(names, false));
    EXPECT_EQ(wxJoin(names, ','), "options.big,options.count,options.dword,options.forcefs,options.negative,"
                                  "options.off,options.ratio,options.small,userinfo.key");
}

TEST_F(ConfigDbTest, ParamsTableIsAddedOrReplacedWhenItLacksTheForcedColumn)
{
    Conf("DROP TABLE params;\n");
    {
        // Opening alone adds the table. The scope closes the database before the sqlite3 program
        // reads the schema.
        ConfigDb conf;
        ASSERT_FALSE(conf.GetPath().empty());
    }
    // The spacing differs from that in kConfSchema, so a match proves that ConfigDb made this
    // table, not the fixture.
    const std::string created =
        "CREATE TABLE params (\n  name   TEXT    NOT NULL PRIMARY KEY,\n  value          NOT NULL,\n"
        "  forced INTEGER NOT NULL\n);\n";
    EXPECT_EQ(Conf(".schema params\n"), created);

    // A table without the forced column is replaced, not extended, so its row options.old is lost.
    Conf("DROP TABLE params; CREATE TABLE params (name TEXT NOT NULL PRIMARY KEY, value NOT NULL);\n"
         "INSERT INTO params VALUES ('options.old', 1);\n");
    {
        ConfigDb conf;
        wxArrayString names;
        ASSERT_TRUE(conf.ListParams(names, false));
        EXPECT_TRUE(names.empty());
    }
    EXPECT_EQ(Conf(".schema params\n"), created);
}

TEST_F(ConfigDbTest, UnopenableFilesLeaveTheObjectWithoutPath)
{
    // SQLite can create a missing file but not a missing folder, so this open fails.
    ConfigDb missing(wxS("C:\\missing\\folder\\conf.dat"));
    EXPECT_TRUE(missing.GetPath().empty());
    EXPECT_NE(log.text.find("Unable to open config store C:\\missing\\folder\\conf.dat: "), std::string::npos)
        << log.text;
    wxArrayString names;
    EXPECT_FALSE(missing.ListParams(names, false));
    EXPECT_NE(log.text.find("Error listing config params: "), std::string::npos) << log.text;

    // SQLite's name for a database in memory opens no file, and so leaves no path either.
    ConfigDb memory(wxS(":memory:"));
    EXPECT_TRUE(memory.GetPath().empty());
}

TEST_F(ConfigDbTest, RemoveFilesystemFoldersDeletesTheirRows)
{
    Conf("INSERT INTO filesystem VALUES (7, 'C:\\a'), (0, 'C:\\a\\b'), (7, 'D:\\c');\n");
    ConfigDb conf;
    wxArrayString folders;
    folders.Add(wxS("C:\\a\\b"));
    folders.Add(wxS("D:\\c"));
    // A folder without a row does not make the call fail.
    folders.Add(wxS("E:\\never"));
    ASSERT_TRUE(conf.RemoveFilesystemFolders(folders));
    // Only exact folders go: C:\\a stays although C:\\a\\b below it was removed.
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem;\n"), "7|C:\\a\n");
}

} // namespace
