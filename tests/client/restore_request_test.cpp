// Restore requests built from a manifest imported from the servers' text:
// the files and versions they list, where each file goes, the names that
// are refused, and who may store a request.
#include "client/restore/restore_request.h"
#include "client/restore/restore_target.h"
#include "client/restore/vss_restore_client.h"
#include "stores/restores/restores_db.h"
#include "stores/state/state_database.h"
#include "tests/stores/manifest_fixture.h"
#include "tests/support/as_nobody.h"
#include "tests/support/hostile_names.h"
#include "tests/support/string_list.h"

#include <filesystem>
#include <fstream>

namespace manifest_test {
namespace {

// Imports a small manifest, builds restore requests from it and reads the stored rows back from
// state.dat with SQL. The fixture's SetUp fills the manifest from the virtual Records, so a
// derived fixture changes the contents by overriding it. Table-driven cases vary selection, time,
// source prefix, target and overwriting; the other tests cover requests refused as a whole, where
// nothing may be stored, and single names left out while the rest is stored. Files on disk
// influence which target names are chosen, but building a request does not write them.
constexpr std::int64_t kFirst = 1200000000;
// 200 seconds after kFirst: gone.txt exists from kFirst on and no longer at kDeleted + 1.
constexpr std::int64_t kDeleted = 1200000200;

// Of the three times only the first becomes a request's timestamp: for kFirst that is 1200000000,
// not 1199999900 or 1199999800.
Version VersionAt(std::int64_t time, long long size = 3)
{
    return {time, time - 100, time - 200, size, -1, kHash, size, 32};
}

class RestoreRequestTest : public ManifestTest {
protected:
    void SetUp() override
    {
        ManifestTest::SetUp();
        // The state database has to exist before a request can be stored in it.
        ASSERT_TRUE(PrepareStateDb());
        manifest = OpenCurrent();
        ASSERT_TRUE(Import(*manifest, ServerText(Records())));
    }

    // Called from SetUp and not from a constructor, so the override of a derived fixture is the
    // one that runs.
    virtual std::vector<Record> Records()
    {
        return {
            {"C:\\data\\a.txt", {VersionAt(kFirst)}},
            {"C:\\data\\docs\\a.txt", {VersionAt(kFirst)}},
            {"C:\\data\\README", {VersionAt(kFirst)}},
            {"C:\\data\\gone.txt", {VersionAt(kFirst, 7), {kDeleted, 0, 0, -1, 0, kHash, 0, 0}}},
        };
    }

    // manifest path|target path|timestamp|overwrite of every requested file,
    // by manifest path.
    std::string Files() const
    {
        // Rows of all requests are returned, so this suits tests that store just one. The order is
        // by byte value: README comes before a.txt because capitals sort first.
        return SqliteOutput(DataFile("state.dat"), "SELECT manifest_path, target_path, timestamp, overwrite "
                                                   "FROM restore_files ORDER BY manifest_path;\n");
    }
    std::string Requests() const
    {
        return SqliteOutput(DataFile("state.dat"), "SELECT count(*) FROM restores;\n");
    }

    // Returns the new request's id, above 0, or -1 when the request is refused.
    std::int64_t Build(const wxArrayString& paths, std::int64_t time, const wxString& prefix, const wxString& target,
                       bool overwrite)
    {
        return BuildRestoreRequest({.paths = paths, .backupTime = time, .sourcePrefix = prefix, .targetFolder = target,
                                    .overwrite = overwrite, .manifest = manifest.get()});
    }

    ManifestPtr manifest;
};

// One request and the rows it must leave in restore_files. With prefix "C:\data\" and target
// "C:\out\" the file C:\data\docs\a.txt loses the prefix and goes to C:\out\docs\a.txt. Without a
// prefix the whole path is kept below the target, the drive as a folder: D:\out\C\data\a.txt. An
// empty target means the file's own place.
struct TargetCase {
    const char* name;
    std::vector<std::string> existing; // files present below C:
    std::vector<const char*> selected;
    // -1 takes the latest version even when a deletion follows it; a positive time takes what
    // existed at that moment.
    std::int64_t time;
    const char* prefix;
    const char* target;
    bool overwrite;
    std::string files; // manifest path|target path|timestamp|overwrite lines
};

// Lists and logs show the case's name, not its bytes.
void PrintTo(const TargetCase& target, std::ostream* out)
{
    *out << target.name;
}

class RestoreTargets : public RestoreRequestTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(RestoreTargets, EachFileGoesWhereTheRequestSays)
{
    // The files must be there before the request is built, since that is when free names are
    // looked for.
    for (const std::string& file : GetParam().existing)
        root.WriteFile(file, "present");
    wxArrayString selected;
    for (const char* path : GetParam().selected)
        selected.Add(path);
    const std::int64_t restoreId =
        Build(selected, GetParam().time, GetParam().prefix, GetParam().target, GetParam().overwrite);
    // The id is above 0 even in the case where no version matches: an empty request is stored, and
    // Files then gives an empty text.
    ASSERT_GT(restoreId, 0) << log.text;
    EXPECT_EQ(Files(), GetParam().files);
    for (const std::string& file : GetParam().existing)
        EXPECT_EQ(root.ReadFile(file), "present") << "building a request writes no file";
}

const std::string kFirstText = std::to_string(kFirst);

// The number goes to the outermost name that is chosen. With out/docs and out/docs (1) present,
// the selected folder docs becomes "docs (2)" and the file in it keeps its name; a single file
// b.txt becomes "b (1).txt". With overwriting the taken name stays. It also stays, with overwrite
// 0, when prefix and target are both empty and the file goes back in place.
INSTANTIATE_TEST_SUITE_P(
    Restore, RestoreTargets,
    testing::Values(
        TargetCase{"wholePathBelowTheTarget", {}, {"C:\\data\\a.txt"}, 0, "", "D:\\out\\", false,
                   "C:\\data\\a.txt|D:\\out\\C\\data\\a.txt|" + kFirstText + "|0\n"},
        TargetCase{"takenFolderGetsANumber",
                   {"out/docs/a.txt", "out/docs (1)/a.txt"},
                   {"C:\\data\\docs"}, 0, "C:\\data\\", "C:\\out\\", false,
                   "C:\\data\\docs\\a.txt|C:\\out\\docs (2)\\a.txt|" + kFirstText + "|0\n"},
        TargetCase{"overwriteKeepsTheTakenName", {"out/docs/a.txt"}, {"C:\\data\\docs\\a.txt"}, 0, "C:\\data\\",
                   "C:\\out\\", true, "C:\\data\\docs\\a.txt|C:\\out\\docs\\a.txt|" + kFirstText + "|1\n"},
        TargetCase{"takenFileInPlaceGetsANumberBeforeItsExtension",
                   {"data/a.txt", "data/README"},
                   {"C:\\data\\a.txt", "C:\\data\\README", "C:\\data\\docs\\a.txt"}, 0, "C:\\data\\", "", false,
                   // Without an extension the number comes first, then a dot.
                   "C:\\data\\README|C:\\data\\ (1).README|" + kFirstText + "|0\n" +
                   "C:\\data\\a.txt|C:\\data\\a (1).txt|" + kFirstText + "|0\n" +
                   "C:\\data\\docs\\a.txt|C:\\data\\docs\\a.txt|" + kFirstText + "|0\n"},
        TargetCase{"backInPlace", {"data/a.txt"}, {"C:\\data\\a.txt"}, 0, "", "", false,
                   "C:\\data\\a.txt|C:\\data\\a.txt|" + kFirstText + "|0\n"},
        TargetCase{"latestBeforeATrailingDeletion", {}, {"C:\\data\\gone.txt"}, -1, "", "C:\\out\\", false,
                   "C:\\data\\gone.txt|C:\\out\\C\\data\\gone.txt|" + kFirstText + "|0\n"},
        TargetCase{"aFolderAtATimeTakesWhatExistedThen", {}, {"C:\\data"}, kDeleted + 1, "C:\\", "C:\\out\\", true,
                   "C:\\data\\README|C:\\out\\data\\README|" + kFirstText + "|1\n" +
                   "C:\\data\\a.txt|C:\\out\\data\\a.txt|" + kFirstText + "|1\n" +
                   "C:\\data\\docs\\a.txt|C:\\out\\data\\docs\\a.txt|" + kFirstText + "|1\n"},
        TargetCase{"oneFileToAFileOfAnotherName", {"out/b.txt"}, {"C:\\data\\a.txt"}, 0, "C:\\data\\a.txt",
                   "C:\\out\\b.txt", true, "C:\\data\\a.txt|C:\\out\\b.txt|" + kFirstText + "|1\n"},
        TargetCase{"oneFileToATakenFileKeptGetsANumber", {"out/b.txt"}, {"C:\\data\\a.txt"}, 0, "C:\\data\\a.txt",
                   "C:\\out\\b.txt", false, "C:\\data\\a.txt|C:\\out\\b (1).txt|" + kFirstText + "|0\n"},
        TargetCase{"noVersionAtTheTimeAddsNothing", {}, {"C:\\data\\a.txt", "C:\\nowhere"}, kFirst - 1, "",
                   "C:\\out\\", false, ""}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(RestoreRequestTest, RequestNamesItsRequesterAndThisMachine)
{
    // Neither an open manifest nor a time is given here, unlike in Build, so the request is made
    // from the defaults.
    const std::int64_t restoreId = BuildRestoreRequest({.paths = StringList({"C:\\data\\a.txt"}),
                                                        .targetFolder = wxS("C:\\out\\"), .internal = true});
    ASSERT_GT(restoreId, 0);
    // A null end_time marks the request as unfinished.
    EXPECT_EQ(SqliteOutput(DataFile("state.dat"), "SELECT requester, internal, end_time IS NULL, machine_id != '' "
                                                  "FROM restores;\n"),
              "0|1|1|1\n");
    std::int32_t result = 0;
    RestoresDb restores;
    EXPECT_FALSE(restores.GetRestoreStatus(restoreId, result)) << "not finished";
    EXPECT_FALSE(restores.GetRestoreStatus(restoreId + 1, result));
    // Both lookups return false; the id that does not exist is known by its result of -3.
    EXPECT_EQ(result, -3);
}

TEST_F(RestoreRequestTest, MissingManifestStoresNothing)
{
    EXPECT_EQ(BuildRestoreRequest({.paths = StringList({"C:\\data"}), .manifestName = wxS("manifest.dat.7")}),
              -1);
    EXPECT_NE(log.text.find("Unable to build restore request because of missing manifest."), std::string::npos);
    // The refusal leaves no empty request behind.
    EXPECT_EQ(Requests(), "0\n");
}

// A manifest imported before names were checked may hold any name: the
// rows are written as such an import wrote them.
class HostileNames : public RestoreRequestTest {
protected:
    void SetUp() override
    {
        RestoreRequestTest::SetUp();
        // The manifest is closed before its tables are written directly and opened again
        // afterwards, so the object under test starts from the finished rows.
        manifest.reset();
        std::string rows;
        // Each name gets a file row and one version at kFirst, tied together by the row id looked
        // up by name. The name is put between quotes as it is, so the list can hold no name with a
        // single quote.
        for (const std::string& name : kHostileNames)
            rows += "INSERT INTO files VALUES ('" + name + "', 0); INSERT INTO patches SELECT rowid, " + kFirstText +
                    ", 1, 1, 3, -1, x'" + kHash + "', 3, 32 FROM files WHERE filename = '" + name + "';";
        Sql(rows);
        manifest = OpenCurrent();
    }

    // One ordinary file, to show that the names around it do not spoil the request.
    std::vector<Record> Records() override { return {{"C:\\src\\ok.txt", {VersionAt(kFirst)}}}; }
};

TEST_F(HostileNames, ANameThatLeavesTheTargetIsLeftOutAndTheRestIsRequested)
{
    // One more than the list, for ok.txt; this makes sure the rows went in before their absence
    // from a request is taken as a result.
    ASSERT_EQ(Sql("SELECT count(*) FROM files;"), std::to_string(kHostileNames.size() + 1) + "\n");
    // All four combinations of with and without a prefix and a target, as each forms the target
    // path differently.
    const struct {
        const char* prefix;
        const char* target;
        const char* okTarget;
    } choices[] = {
        {"C:\\src\\", "C:\\out\\", "C:\\out\\ok.txt"},
        {"", "C:\\out\\", "C:\\out\\C\\src\\ok.txt"},
        {"", "", "C:\\src\\ok.txt"},
        {"C:\\src\\", "", "C:\\src\\ok.txt"},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(std::string(choice.prefix) + " " + choice.target);
        // Otherwise the messages of the previous choice would satisfy the checks of this one.
        log.text.clear();
        // Names with "/" are no children of C:\src: each is chosen itself.
        wxArrayString selected = StringList({"C:\\src"});
        for (const std::string& name : kHostileNames)
            selected.Add(wxString::FromUTF8(name));
        const std::int64_t id = Build(selected, 0, choice.prefix, choice.target, true);
        ASSERT_GT(id, 0) << log.text;
        // Requests of earlier choices stay in the database, so the rows are picked by id.
        EXPECT_EQ(SqliteOutput(DataFile("state.dat"), "SELECT manifest_path, target_path FROM restore_files "
                                                      "WHERE restore_id = " + std::to_string(id) + ";\n"),
                  std::string("C:\\src\\ok.txt|") + choice.okTarget + "\n");
        // Being left out is not enough: each name must also be reported in the log.
        for (const std::string& name : kHostileNames)
            EXPECT_NE(log.text.find("Left out of the restore request: " + name + " "), std::string::npos) << name;
    }
    // Outside the source prefix nothing is requested.
    log.text.clear();
    // The only file lies outside the prefix, yet the request itself succeeds; the log tells what
    // was left out.
    ASSERT_GT(Build(StringList({"C:\\src\\ok.txt"}), 0, wxS("C:\\other\\"), wxS("C:\\out\\"), false), 0);
    EXPECT_NE(log.text.find("cannot be restored below C:\\out\\"), std::string::npos) << log.text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path()))
        EXPECT_NE(entry.path().filename(), "evil") << entry.path();
}

TEST_F(RestoreRequestTest, EveryNumberTakenFailsInsteadOfOverwriting)
{
    root.WriteFile("out/a.txt", "");
    // Together with a.txt itself this takes every name the search may try, from "a (1).txt" up to
    // and including the limit.
    for (int number = 1; number <= kMaxNumberedTarget; ++number)
        std::ofstream(root.Posix("out/a (" + std::to_string(number) + ").txt"));
    EXPECT_EQ(Build(StringList({"C:\\data\\a.txt"}), 0, wxS("C:\\data\\"), wxS("C:\\out\\"), false), -1);
    EXPECT_NE(log.text.find("no free name to restore C:\\data\\a.txt"), std::string::npos) << log.text;
    EXPECT_EQ(Requests(), "0\n");

    // With the last number free again the request succeeds, so the limit of 10000 is itself a
    // usable number.
    std::filesystem::remove(root.Posix("out/a (10000).txt"));
    ASSERT_GT(Build(StringList({"C:\\data\\a.txt"}), 0, wxS("C:\\data\\"), wxS("C:\\out\\"), false), 0);
    EXPECT_EQ(Files(), "C:\\data\\a.txt|C:\\out\\a (10000).txt|" + kFirstText + "|0\n");
}

TEST_F(RestoreRequestTest, AUserWhoIsNoAdministratorStoresNoRequest)
{
    // Writing a file into it creates the stage folder.
    root.WriteFile("stage/.keep", "");
    VssRestoreClient vss;
    // Staging is set up with the test's own rights, so that only the request itself is made as
    // nobody.
    ASSERT_TRUE(vss.UseStagingDirectory(wxS("C:\\stage"), kFirst));
    // Both ids start at 0, so the -1 below can only come from the two calls.
    std::int64_t restoreId = 0;
    std::int64_t vssRestoreId = 0;
    AsNobody({}, [&] {
        restoreId = Build(StringList({"C:\\data\\a.txt"}), 0, wxString(), wxS("C:\\out\\"), false);
        vssRestoreId = vss.RequestVssRestore({1}, false);
    });
    EXPECT_EQ(restoreId, -1);
    EXPECT_EQ(vssRestoreId, -1);
    EXPECT_NE(log.text.find("Error requesting restore: only an administrator may request a restore"),
              std::string::npos)
        << log.text;
    EXPECT_NE(log.text.find("Failed to build VSS restore request (5: only an administrator"), std::string::npos)
        << log.text;
    // Counts are never negative, so a sum of 0 means all three tables are empty: no file rows
    // without a request either.
    EXPECT_EQ(SqliteOutput(DataFile("state.dat"), "SELECT (SELECT count(*) FROM restores) + "
                                                  "(SELECT count(*) FROM restore_files) + "
                                                  "(SELECT count(*) FROM vss_restores);\n"),
              "0\n");
}

} // namespace
} // namespace manifest_test
