// The VSS restore agent end to end: a request for staged backup sets, run
// against writers installed on the test machine, from the service's own
// staging folder or from one the configuration utility made.
#include "tests/vss/restore_fixture.h"

#include "client/restore/vss_restore_client.h"
#include "net/reply_codes.h"
#include "platform/security/object_access.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "service/agents/vss_restore_thread.h"
#include "stores/restores/vss_restore_db.h"
#include "tests/support/as_nobody.h"

#include <wx/thread.h>

#include <grp.h>

namespace {

// Writer ids that differ only in the last digit, one for each writer a test installs.
const std::string kOne = "11111111-0000-0000-0000-000000000001";
const std::string kTwo = "11111111-0000-0000-0000-000000000002";
const std::string kThree = "11111111-0000-0000-0000-000000000003";

// Builds the metadata document of a writer with a single component. The file element goes inside
// the component and the restore element after it. Both are inserted as they are, so they must be
// well-formed XML. The writer is called "Writer " plus the component name, which is how log
// messages name it.
std::string Writer(const std::string& id, const std::string& component, const std::string& file,
                   const std::string& restore)
{
    return "<writer-metadata id=\"" + id + "\" name=\"Writer " + component + "\">"
           "<component name=\"" + component + "\" logical-path=\"\" selectable=\"1\">" + file + "</component>" +
           restore + "</writer-metadata>";
}

// Runs the restore thread to its end within a test and collects the messages it sent. The queue
// and the lock are members, so they outlive the thread that uses them.
class VssRestoreRunTest : public RestoreTest {
protected:
    void SetUp() override
    {
        RestoreTest::SetUp();
        // The semaphore holds one permit, and a run must start with it taken. The thread gives it
        // back at its end, and Run takes it again while checking that, so a test can call Run
        // several times.
        ASSERT_EQ(lock.TryWait(), wxSEMA_NO_ERROR); // agent control took it
    }

    // Runs the thread for the request; the events it sent.
    std::vector<std::pair<PipeMessageCode, std::int64_t>> Run(std::int64_t requestId,
                                                              const PipeClientCredentials& requester)
    {
        VssRestoreThread thread(requestId, &queue, lock, requester);
        EXPECT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        // Joins the thread before the queue is read, so the list is complete and the thread no
        // longer uses the queue or the lock.
        thread.Wait();
        std::vector<std::pair<PipeMessageCode, std::int64_t>> events;
        while (std::unique_ptr<PipeMessageBase> message = queue.Pop()) {
            // The cast is unchecked: the thread must send nothing but PipeMessage objects through
            // this queue.
            const auto& event = static_cast<const PipeMessage&>(*message);
            // The stop message carries its result in value, the others their request id or
            // percentage in value64.
            events.emplace_back(event.code, event.code == PipeMessageCode::VssRestoreStop ? event.value
                                                                                            : event.value64);
        }
        // The thread gave the lock back.
        EXPECT_EQ(lock.TryWait(), wxSEMA_NO_ERROR);
        return events;
    }

    static PipeClientCredentials Root() { return PipeClientCredentials{1, 0, 0, {}}; }

    SyncQueue<PipeMessageBase> queue;
    wxSemaphore lock{1, 1};
};

TEST_F(VssRestoreRunTest, RestoresTheChosenSetsWithProgressAndPerSetResults)
{
    // Set 1: replaced where it can be; set 2: to the alternate location,
    // where one folder is missing; set 3: not in the backup's components.
    InstallAndStageWriter(kOne, Writer(kOne, "one", "<file path=\"C:\\srv\\one\" pattern=\"*.conf\"/>",
                                       "<restore method=\"2\"/>"));
    InstallAndStageWriter(kTwo, Writer(kTwo, "two", "<file path=\"C:\\srv\\two\" pattern=\"*\" recursive=\"1\"/>",
                                       "<restore method=\"4\"><mapping path=\"C:\\srv\\two\" pattern=\"*\" "
                                       "alternate=\"C:\\alt\\two\"/></restore>"));
    InstallAndStageWriter(kThree, Writer(kThree, "three", "<file path=\"C:\\srv\\three\" pattern=\"*\"/>",
                                         "<restore method=\"2\"/>"));
    StageBackupComponents({{kOne, "one"}, {kTwo, "two"}});
    // Set 2 asks for the component "*" rather than by name, and the files of component two are
    // still restored. Set 3 is configured here but was left out of the backup components above.
    StageConfiguration({{1, {VssItem(kOne, "one")}}, {2, {VssItem(kTwo, "*")}}, {3, {VssItem(kThree, "three")}}});
    StageFile("C/srv/one/app.conf", "restored");
    StageFile("C/srv/two/a.dat", "a");
    StageFile("C/srv/two/sub/b.dat", "b");
    // Gives the restore an existing file to replace, so finding "restored" there later proves that
    // it was overwritten.
    root.WriteFile("srv/one/app.conf", "live");
    // Only the top folder of the alternate location is made; its sub folder for b.dat is not.
    MakeFolder("alt/two");
    const std::int64_t requestId = VssRestoreDb().RequestVssRestore(staging, {1, 2, 3}, false);

    const std::vector<std::pair<PipeMessageCode, std::int64_t>> expected = {
        {PipeMessageCode::VssRestoreStart, requestId}, {PipeMessageCode::VssRestoreProgress, 10},
        {PipeMessageCode::VssRestoreProgress, 50},     {PipeMessageCode::VssRestoreProgress, 90},
        {PipeMessageCode::VssRestoreProgress, 100},    {PipeMessageCode::VssRestoreStop, 0}};
    // The run as a whole stops with 0 although set 3 can't be restored; such a failure shows only
    // in the result of the set.
    EXPECT_EQ(Run(requestId, Root()), expected) << log.text;

    EXPECT_EQ(root.ReadFile("srv/one/app.conf"), "restored");
    EXPECT_EQ(root.ReadFile("alt/two/a.dat"), "a");
    // The files of set 2 went to the alternate location, so their original folder must not have
    // come into being.
    EXPECT_FALSE(std::filesystem::exists(root.Posix("srv/two")));
    std::int64_t start = 0, end = 0;
    std::int32_t result = -1;
    std::vector<VssSetResult> sets;
    ASSERT_TRUE(VssRestoreDb().GetSetRestoreStatus(requestId, start, end, result, sets));
    EXPECT_GT(end, 0);
    ASSERT_EQ(sets.size(), 3u);
    // Keyed by set id, so the comparison doesn't depend on the order in which the database returns
    // the sets.
    const std::map<std::int64_t, std::pair<std::int32_t, std::int32_t>> outcomes = {
        {sets[0].backupSetId, {sets[0].componentResult, sets[0].restoreFlags}},
        {sets[1].backupSetId, {sets[1].componentResult, sets[1].restoreFlags}},
        {sets[2].backupSetId, {sets[2].componentResult, sets[2].restoreFlags}}};
    // Each value is the component result and the restore flags. The three sets end in three
    // different results, and only set 3, which could not be selected, has a flag set.
    const std::map<std::int64_t, std::pair<std::int32_t, std::int32_t>> wanted = {
        {1, {2, 0}}, {2, {1, 0}}, {3, {0, 0x01}}};
    EXPECT_EQ(outcomes, wanted);
    EXPECT_NE(log.text.find("Failed to select Writer three.three for restore: 80042308"), std::string::npos);
}

TEST_F(VssRestoreRunTest, RunsThatEndEarlySayWhy)
{
    InstallAndStageWriter(kOne, Writer(kOne, "one", "<file path=\"C:\\srv\\one\" pattern=\"*\"/>",
                                       "<restore method=\"2\"/>"));
    StageConfiguration({{1, {VssItem(kOne, "one")}}});
    // No group list, so nothing makes this user an administrator. The test further down uses an
    // unprivileged user id too, but with the administrators group in its list.
    const PipeClientCredentials nobody{1, 65534, 65534, {}};
    // The columns begun and finished say whether the request gets a start and an end time. A
    // refused or unknown request gets neither, one without items only a start, and one whose
    // session fails both.
    const struct {
        const char* name;
        bool knownRequest;
        bool setHasItems;
        PipeClientCredentials requester;
        std::int32_t result;
        bool begun;
        bool finished;
    } cases[] = {
        // Not an administrator: the request is not even begun.
        {"non-administrator", true, true, nobody, ResultCode::PrivilegesMissing, false, false},
        {"unknown request", false, true, Root(), -3, false, false},
        {"set without items", true, false, Root(), ResultCode::InvalidConfiguration, true, false},
        // No backup-components document: the session cannot be set up.
        {"no components document", true, true, Root(), ResultCode::VssRestoreFailed, true, true},
    };
    for (const auto& test : cases) {
        // Each case files a request of its own, so the times start out unset. Set 7 is not in the
        // staged configuration, which makes it the set without items.
        const std::int64_t requestId = VssRestoreDb().RequestVssRestore(staging, {test.setHasItems ? 1 : 7}, false);
        // An id 100 higher than the newest request matches none in the database.
        const auto events = Run(test.knownRequest ? requestId : requestId + 100, test.requester);
        ASSERT_FALSE(events.empty()) << test.name;
        // Only the last message is compared, since a run that was begun may send others before it
        // stops.
        EXPECT_EQ(events.back(), std::make_pair(PipeMessageCode::VssRestoreStop, std::int64_t(test.result)))
            << test.name;
        std::int64_t start = 0, end = 0;
        std::int32_t result = 0;
        std::vector<VssSetResult> sets;
        // Reads the request that was really filed, also in the unknown case, where it must have
        // stayed untouched.
        ASSERT_TRUE(VssRestoreDb().GetSetRestoreStatus(requestId, start, end, result, sets));
        EXPECT_EQ(start != 0, test.begun) << test.name;
        EXPECT_EQ(end != 0, test.finished) << test.name;
    }
    EXPECT_NE(log.text.find("refused: user 65534 is no administrator"), std::string::npos) << log.text;
}

TEST_F(VssRestoreRunTest, AnAdministratorWhoIsNotRootHasTheUtilitysOwnFolderRestoredFrom)
{
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
    // Copied out at once, because getgrnam returns a pointer to storage that a later group lookup
    // may overwrite.
    const gid_t group = administrators->gr_gid;
    // As the service sets its Data folder up, so that administrators may
    // file requests in state.dat.
    ASSERT_TRUE(SetFolderAccess(GetDataFolder().ToStdWstring(), ObjectAccess::Administrators, group));
    // The client below files its request in this database while running as an ordinary user.
    ASSERT_TRUE(PrepareStateDb());
    MakeFolder("home");
    MakeFolder("home/admin");
    // The client creates its staging folder in here as this user, so the user must own the parent.
    // Giving a folder to another user takes root rights, so the test has to run as root.
    ASSERT_EQ(chown(root.Posix("home/admin").c_str(), Nobody, Nobody), 0);
    std::int64_t requestId = -1;
    // An ASSERT inside the lambda leaves only the lambda, not the test. The id starts at -1 so
    // that the check after the call notices a client that failed halfway.
    AsNobody({group}, [&] {
        VssRestoreClient client;
        ASSERT_TRUE(client.CreateStagingDirectory(wxS("C:\\home\\admin\\"), 12345)) << log.text;
        // From here on the fixture stages into the folder the client made.
        staging = client.GetStagingDirectory();
        requestId = client.RequestVssRestore({1}, false);
    });
    ASSERT_GT(requestId, 0) << log.text;
    // What the restore agent would have staged there, as the requester.
    InstallAndStageWriter(kOne, Writer(kOne, "one", "<file path=\"C:\\srv\\one\" pattern=\"*.conf\"/>",
                                       "<restore method=\"2\"/>"));
    StageBackupComponents({{kOne, "one"}});
    StageConfiguration({{1, {VssItem(kOne, "one")}}});
    StageFile("C/srv/one/app.conf", "restored");
    // The test staged these files under its own user, so they are handed to the requester. lchown
    // changes a symbolic link itself and not the file it points to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Staged("")))
        ASSERT_EQ(lchown(entry.path().c_str(), Nobody, Nobody), 0);
    root.WriteFile("srv/one/app.conf", "live");

    // User and primary group are both unprivileged; only the extra group makes this requester an
    // administrator.
    const auto events = Run(requestId, PipeClientCredentials{1, Nobody, Nobody, {group}});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(PipeMessageCode::VssRestoreStop, std::int64_t(0))) << log.text;
    EXPECT_EQ(root.ReadFile("srv/one/app.conf"), "restored");
    // The folder stays the utility's.
    EXPECT_TRUE(std::filesystem::exists(Staged("backuptime")));
}

} // namespace
