// The two waits on the selection model in their real modal loops: ChurnWait
// before the main window saves, SetWait while a backup set is evaluated.
// The estimate's worker is held still by holding the StatCache lock, the
// set evaluation by a write lock on cache.dat.
#include "conf/app/main_frame.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/churn_wait.h"
#include "conf/selection/set_wait.h"
#include "tests/conf/model_fixture.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/stores/sqlite_cli.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <limits>

namespace {

using namespace std::chrono_literals;

// Shows dialog modally and runs script inside the loop once the dialog is
// on the screen; a dialog the script left open ends with wxID_ABORT. shown
// tells whether the dialog was shown at all.
int RunWhenShown(wxDialog& dialog, const std::function<void()>& script, bool& shown)
{
    // A dialog that returns without being shown never runs the script and leaves this false.
    shown = false;
    dialog.Bind(wxEVT_SHOW, [&dialog, &shown, script](wxShowEvent& event) {
        event.Skip();
        // The event also comes when the dialog is hidden, and the script must run only once.
        if (!event.IsShown() || shown)
            return;
        shown = true;
        // Deferred because the show event comes before the modal loop is running; the script needs
        // that loop for its clicks and waits.
        dialog.CallAfter([&dialog, script] {
            script();
            // A dialog still open here would block the test for good, so it ends with a code that
            // no test expects. If the script has already ended it, the loop now active is asked to
            // leave, and ShowModal returns the result given earlier.
            if (dialog.IsModal())
                dialog.EndModal(wxID_ABORT);
            else
                wxEventLoopBase::GetActive()->ScheduleExit();
        });
    });
    return dialog.ShowModal();
}

class EstimateWaitTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        for (int file = 0; file < 20; ++file)
            MakeFile("data/file" + std::to_string(file), 100);
        MakeConf("");
        Open();
    }

    // An estimate that has counted bytes and is still busy: its worker
    // waits for the StatCache lock with an operation still queued.
    std::unique_ptr<StatCacheHolder> HoldBusyEstimate(SelectedFiles& selection)
    {
        // The selection is counted to the end before the lock is taken, which fixes the total at
        // 20 files of 100 bytes, 2000 in all.
        selection.SelectPath(L"C:\\data");
        EXPECT_TRUE(Pump([&] { return selection.IsIdle(); }));
        EXPECT_EQ(selection.GetCalculator().GetTotals().bytes, 2000);
        // From here the worker can't get past the lock. Two operations are needed: one for it to
        // hang on and one that stays queued. Both paths lie outside C:\data. The caller keeps the
        // returned holder for as long as the estimate has to stay busy.
        auto holder = std::make_unique<StatCacheHolder>(cache);
        selection.DeselectPath(L"C:\\elsewhere\\one", false, true);
        selection.DeselectPath(L"C:\\elsewhere\\two", false, true);
        return holder;
    }
};

TEST_F(EstimateWaitTest, AnIdleEstimateShowsNoWindowAndGivesOK)
{
    ASSERT_TRUE(WaitIdle());
    ChurnWait wait(top, *model, 0);
    bool shown = false;
    EXPECT_EQ(RunWhenShown(wait, [] {}, shown), wxID_OK);
    EXPECT_FALSE(shown);
}

TEST_F(EstimateWaitTest, AThresholdOfZeroEndsTheWaitAtItsFirstTickOnceABytesIsCounted)
{
    const auto holder = HoldBusyEstimate(*model);
    ChurnWait wait(top, *model, 0);
    bool shown = false;
    // The script only waits. If the dialog doesn't end by itself within ten seconds, RunWhenShown
    // aborts it and the result no longer matches.
    EXPECT_EQ(RunWhenShown(wait, [&] { Pump([&] { return !wait.IsModal(); }, 10s); }, shown), wxID_OK);
    EXPECT_TRUE(shown);
    // Still busy, so it was the threshold that ended the wait and not the end of the estimate.
    EXPECT_FALSE(model->IsIdle());
}

TEST_F(EstimateWaitTest, TheButtonsAndTheCloseBoxEndTheWaitOfABusyEstimate)
{
    const auto holder = HoldBusyEstimate(*model);
    const struct {
        const char* name;
        std::function<void(ChurnWait&)> act;
        int result;
    } cases[] = {
        {"OK saves without waiting", [](ChurnWait& wait) { Click(wait.FindWindow(wxID_OK)); }, wxID_OK},
        {"Cancel", [](ChurnWait& wait) { Click(wait.FindWindow(wxID_CANCEL)); }, wxID_CANCEL},
        {"the close box", [](ChurnWait& wait) { wait.Close(); }, wxID_CANCEL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The 2000 bytes counted can't reach this threshold and the worker is held, so only the
        // user's action can end the wait.
        ChurnWait wait(top, *model, std::numeric_limits<std::int64_t>::max());
        bool shown = false;
        EXPECT_EQ(RunWhenShown(wait, [&] { test.act(wait); }, shown), test.result);
        EXPECT_TRUE(shown);
    }
}

// Runs each ChurnWait modally and cancels it there; records the rest.
class CancellingPrompter : public RecordingPrompter {
public:
    int ShowModal(wxDialog& dialog) override
    {
        if (!dynamic_cast<ChurnWait*>(&dialog))
            return RecordingPrompter::ShowModal(dialog);
        ++waits;
        bool shown = false;
        return RunWhenShown(dialog, [&dialog] { Click(dialog.FindWindow(wxID_CANCEL)); }, shown);
    }
    int waits = 0;
};

TEST_F(EstimateWaitTest, CancelInTheWaitAbandonsTheMainWindowsSaveAndLeavesConfDatAsItWas)
{
    SetCache(L"quota", L"1000000");
    SetCache(L"quotaused", L"0");
    // Taken before release() empties the pointer; the model itself lives on in the frame's hands.
    SelectedFiles& frameModel = *model;
    auto* frame = new MainFrame(GetConfigurationApp(), store.release(), model.release());
    frame->Show();
    frame->GetNotebook()->SetSelection(0);
    ASSERT_TRUE(Pump([&] { return !frame->GetStatusBar()->GetStatusText(0).empty(); }));
    const auto holder = HoldBusyEstimate(frameModel);
    const std::string before = root.ReadFile("etc/vantor/conf.dat");
    CancellingPrompter cancelling;
    SetPrompter(&cancelling);
    wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
    // Runs the whole save, including the modal wait and its cancelling, before it returns.
    frame->GetEventHandler()->ProcessEvent(save);
    EXPECT_EQ(cancelling.waits, 1);
    EXPECT_TRUE(cancelling.Prompts().empty());
    // A window that is closing would be listed here for deletion; an abandoned save leaves it
    // open.
    EXPECT_FALSE(wxPendingDelete.Member(frame));
    EXPECT_EQ(root.ReadFile("etc/vantor/conf.dat"), before);
}

class SetWaitTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        for (int file = 0; file < 25; ++file)
            MakeFile("more/file" + std::to_string(file), 10);
        MakeConf("INSERT INTO sets VALUES('g1','Documents',1,1,0,0,0);\n"
                 "INSERT INTO fsitems VALUES(1,1,'C:\\docs');\n");
        MakeFile("docs/letter.txt", 5);
        Open();
        ASSERT_TRUE(WaitIdle());
        added.guid = L"{new}";
        added.name = L"More";
        added.user = true;
        added.selected = true;
        // The new set covers the folder with the 25 files and exists only in memory; the database
        // knows just the set g1.
        added.folders.SetPathState(L"C:\\more", 7);
        confBefore = root.ReadFile("etc/vantor/conf.dat");
    }

    // Looked up by the start of its label, because the number in the brackets changes while files
    // are found.
    static wxStaticText* CountText(wxDialog& wait) { return FindLabelled<wxStaticText>(&wait, " t1631["); }

    BackupSet added;
    std::string confBefore;
};

TEST_F(SetWaitTest, AQuickEvaluationIsNeverShown)
{
    SetWait wait(top, *model, added, -1);
    bool shown = false;
    EXPECT_EQ(RunWhenShown(wait, [] {}, shown), wxID_OK);
    EXPECT_FALSE(shown);
    EXPECT_EQ(added.countedPaths.size(), 25u);
    // The state given to the folder now holds for a file inside it, so the set has reached the
    // model.
    EXPECT_EQ(model->GetFileState(L"C:\\more\\file3"), 7);
}

TEST_F(SetWaitTest, ASlowEvaluationShowsTheFilesFoundAndEndsByItself)
{
    // BEGIN IMMEDIATE takes SQLite's write lock at once: others can't write until it is released.
    auto lock = std::make_unique<SqliteLockHolder>(root.Posix("var/lib/vantor/cache.dat"), "BEGIN IMMEDIATE;");
    ASSERT_TRUE(lock->IsLocked());
    SetWait wait(top, *model, added, -1);
    ASSERT_NE(CountText(wait), nullptr);
    EXPECT_EQ(CountText(wait)->GetLabel(), " t1631[0]");
    bool shown = false;
    const int result = RunWhenShown(
        wait,
        [&] {
            // The walk is over; the evaluation waits to write what it found.
            EXPECT_TRUE(Pump([&] { return CountText(wait)->GetLabel() == " t1631[25]"; }, 10s))
                << CountText(wait)->GetLabel();
            lock.reset();
            EXPECT_TRUE(Pump([&] { return !wait.IsModal(); }, 30s));
        },
        shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(added.countedPaths.size(), 25u);
}

TEST_F(SetWaitTest, CancelStopsTheEvaluationAndJoinsItsWorker)
{
    // Long enough to walk that the stop meets it on the way.
    for (int file = 0; file < 10000; ++file)
        MakeFile("more/many/file" + std::to_string(file), 1);
    // Holds the worker back so that it can't finish before Cancel is clicked.
    auto holder = std::make_unique<StatCacheHolder>(cache);
    SetWait wait(top, *model, added, -1);
    bool shown = false;
    const int result = RunWhenShown(
        wait,
        [&] {
            wxWindow* cancel = wait.FindWindow(wxID_CANCEL);
            // Bound to the button itself, so it runs before the event travels up to the dialog.
            // The lock has to go first, since cancelling waits for the worker and the worker may
            // be waiting for the lock; Skip then passes the click on.
            cancel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
                holder->Release();
                event.Skip();
            });
            Click(cancel);
        },
        shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, wxID_CANCEL);
    // The thread is gone by the time ShowModal returns, so nothing still works on the set.
    EXPECT_EQ(wait.GetThread(), nullptr);
    // The walk stopped before it wrote what it found.
    EXPECT_EQ(SqliteOutput(root.Posix("var/lib/vantor/cache.dat"),
                           "SELECT COUNT(*) FROM set_contents WHERE path LIKE 'C:\\more%';"),
              "0\n");
    EXPECT_EQ(store->GetSets().sets.size(), 1u);
    EXPECT_EQ(root.ReadFile("etc/vantor/conf.dat"), confBefore);
}

// Keeps timer events from the dialog, so that only the user ends it.
struct TimerSwallower : wxEvtHandler {
    TimerSwallower()
    {
        // Without Skip the event ends here and doesn't reach the dialog.
        Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
    }
};

TEST_F(SetWaitTest, CancelAfterTheEvaluationCompletedStillGivesOK)
{
    auto holder = std::make_unique<StatCacheHolder>(cache);
    SetWait wait(top, *model, added, -1);
    TimerSwallower swallower;
    // A pushed handler sees events ahead of the dialog's own.
    wait.PushEventHandler(&swallower);
    bool shown = false;
    const int result = RunWhenShown(
        wait,
        [&] {
            holder->Release();
            // The worker has finished, but with its timer events swallowed the dialog stays open,
            // which leaves Cancel to meet an evaluation already complete.
            EXPECT_TRUE(Pump([&] { return !wait.GetThread()->IsAlive(); }, 30s));
            Click(wait.FindWindow(wxID_CANCEL));
        },
        shown);
    // Must happen before either object goes out of scope, as a window may not be destroyed with a
    // foreign handler still pushed. Called without an argument it doesn't delete the handler,
    // which lives on the stack.
    wait.PopEventHandler();
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(added.countedPaths.size(), 25u);
}

} // namespace
