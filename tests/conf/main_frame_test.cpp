// The main window over a real configuration store: its status bar and
// quota gauge, the questions of Save, the restore command of a second
// start, the pages' keys, and its geometry.
#include "client/settings/option_accessors.h"
#include "conf/app/main_frame.h"
#include "conf/app/state_gauge.h"
#include "conf/app/tavro_configuration.h"
#include "conf/model/selected_files.h"
#include "stores/config/configuration_store.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/window_manager.h"
#include "tests/stores/config_fixture.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

namespace {

using namespace std::chrono_literals;

// Tests write the cache, settings or store first and then call Open, because the window takes its
// state from them as it starts. Windows are top-level and deleted by the toolkit, so the frame
// pointer must not be used once its window has been destroyed. Tests that open several windows
// destroy or close one before opening the next.
class MainFrameTest : public ConfTest {
protected:
    // The model and the frame share one store, so it is made first, then the model over it, then
    // the frame over both. The wait for text in the first status field keeps callers from reading
    // a bar that is still blank.
    MainFrame* Open()
    {
        auto* store = new ConfigurationStore();
        model = new SelectedFiles(store, GetConfigurationApp().GetStatCache());
        frame = new MainFrame(GetConfigurationApp(), store, model);
        frame->Show();
        Pump([&] { return !frame->GetStatusBar()->GetStatusText(0).empty(); });
        return frame;
    }
    std::vector<std::string> Fields()
    {
        std::vector<std::string> fields;
        wxStatusBar* bar = frame->GetStatusBar();
        // Six characters keep the text's id and its opening bracket and drop the amounts:
        // "t1270[0]" becomes "t1270[". Tests can so compare which texts are shown without knowing
        // the sizes.
        for (int i = 0; i < bar->GetFieldsCount(); ++i)
            fields.push_back(bar->GetStatusText(i).utf8_string().substr(0, 6));
        return fields;
    }

    MainFrame* frame = nullptr;
    SelectedFiles* model = nullptr;
};

// A quota of -1 means that there is none: the bar has two fields instead of four, and the file
// count comes second instead of last.
TEST_F(MainFrameTest, WithoutQuotaTwoFieldsAndNoGauge)
{
    SetCache(L"quota", L"-1");
    Open();
    EXPECT_EQ(Fields(), (std::vector<std::string>{"t1266[", "t1270["}));
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), "t1270[0]");
    EXPECT_EQ(frame->GetQuotaGauge(), nullptr);
    // No upgrade button (the history page has a window of its id).
    EXPECT_EQ(wxWindow::FindWindowByLabel("t1618", frame), nullptr);
}

TEST_F(MainFrameTest, TheFileCountReachesWhatFindCountsInTheStoredSelection)
{
    SetCache(L"quota", L"-1");
    // The remainder spreads 300 files over seven folders: d0 to d5 get 43 each and d6 gets 42. The
    // count has to descend into folders to find them.
    for (int file = 0; file < 300; ++file)
        root.WriteFile("data/d" + std::to_string(file % 7) + "/f" + std::to_string(file), "x");
    // A dotted file counts like the others, which makes 301.
    root.WriteFile("data/.hidden", "x");
    SqliteOutput(root.Posix("etc/vantor/conf.dat"),
                 std::string(kConfSchema) + "INSERT INTO filesystem VALUES(7,'C:\\data');\n");
    FILE* find = popen(("find '" + root.Posix("data") + "' -type f | wc -l").c_str(), "r");
    ASSERT_NE(find, nullptr);
    int count = 0;
    ASSERT_EQ(std::fscanf(find, "%d", &count), 1);
    pclose(find);
    // Guards the setup: were files missing on disk, the window and find could agree on a wrong
    // number.
    ASSERT_EQ(count, 301);
    Open();
    const wxString expected = wxString::Format("t1270[%d]", count);
    // The count may still be rising when Open returns, so the exact final text is awaited.
    EXPECT_TRUE(Pump([&] { return frame->GetStatusBar()->GetStatusText(1) == expected; }, 60s))
        << frame->GetStatusBar()->GetStatusText(1);
}

TEST_F(MainFrameTest, QuotaGaugeAndTextFollowTheUse)
{
    const struct {
        const wchar_t* quota;
        const wchar_t* used;
        int value;
        GaugeState state;
        const char* text;
        bool red;
    } table[] = {
        {L"0", L"0", 100, GaugeState::Error, "t1271", true},
        {L"1000", L"1000", 1000, GaugeState::Paused, "t1272[100.0]", false},
        {L"1000", L"1001", 1000, GaugeState::Error, "t1273[100.1]", true},
        {L"1000", L"250", 250, GaugeState::Paused, "t1272[25.0]", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        SetCache(L"quota", row.quota);
        SetCache(L"quotaused", row.used);
        Open();
        ASSERT_EQ(frame->GetStatusBar()->GetFieldsCount(), 4);
        ASSERT_NE(frame->GetQuotaGauge(), nullptr);
        // The label is awaited first; the gauge's value, state and colour are then read without
        // waiting.
        EXPECT_TRUE(Pump([&] { return frame->GetQuotaText()->GetLabel() == row.text; }, 5s))
            << frame->GetQuotaText()->GetLabel();
        EXPECT_EQ(frame->GetQuotaGauge()->GetValue(), row.value);
        EXPECT_EQ(frame->GetQuotaGauge()->GetState(), row.state);
        EXPECT_EQ(frame->GetQuotaText()->GetForegroundColour() == *wxRED, row.red);
        // The next row needs a window started from its own quota.
        DestroyTopLevelWindows();
    }
}

TEST_F(MainFrameTest, StatusFieldsWithQuotaUsed)
{
    SetCache(L"quota", L"1000");
    SetCache(L"quotaused", L"400");
    Open();
    EXPECT_EQ(Fields(), (std::vector<std::string>{"t1265[", "t1268[", "t1269[", "t1270["}));
}

// Answers are used up in the order the prompts come, so they must be queued before the event is
// sent. ProcessEvent returns after the handler has finished, and the prompts can be counted at
// once.
TEST_F(MainFrameTest, SaveOverQuotaWarnsAndCancelKeepsTheWindow)
{
    SetCache(L"quota", L"1000");
    SetCache(L"quotaused", L"1001");
    Open();
    // The estimate's wait, then nothing selected (OK), then over quota (Cancel).
    prompter.Answer({wxID_OK, wxID_OK, wxID_CANCEL});
    wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
    frame->GetEventHandler()->ProcessEvent(save);
    ASSERT_EQ(prompter.Prompts().size(), 3u);
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix.
    EXPECT_EQ(prompter.Prompts()[0].rfind("dialog ChurnWait|", 0), 0u);
    EXPECT_EQ(prompter.Prompts()[1], "message t1620|t1619[t1002]");
    EXPECT_EQ(prompter.Prompts()[2], "message t1622|t1621");
    // The toolkit lists a destroyed top-level window here until it is idle, so membership tells
    // whether the window agreed to close.
    EXPECT_FALSE(wxPendingDelete.Member(frame));
    EXPECT_EQ(save.GetInt(), 0);
}

// With 1000 of 1000 used, the third question of the over-quota case must not come: the warning
// needs a use above the quota, not equal to it.
TEST_F(MainFrameTest, SaveAtAnExactFitSavesWithoutWarningAndCloses)
{
    SetCache(L"quota", L"1000");
    SetCache(L"quotaused", L"1000");
    Open();
    // The model's start rescanned the sets and cleared the request.
    const long setScan = GetState(L"set_scan");
    prompter.Answer({wxID_OK, wxID_OK});
    wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
    frame->GetEventHandler()->ProcessEvent(save);
    EXPECT_EQ(prompter.Prompts().size(), 2u);
    EXPECT_TRUE(wxPendingDelete.Member(frame));
    // Nothing was edited on the selection pages: the scan flag stays.
    EXPECT_EQ(GetState(L"set_scan"), setScan);
}

// Without a quota no estimate is waited for, so the question about the empty selection is the
// first and sole prompt.
TEST_F(MainFrameTest, NothingSelectedCancelKeepsTheWindow)
{
    SetCache(L"quota", L"-1");
    Open();
    prompter.Answer({wxID_CANCEL});
    wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
    frame->GetEventHandler()->ProcessEvent(save);
    EXPECT_EQ(prompter.Prompts(), (std::vector<std::string>{"message t1620|t1619[t1002]"}));
    EXPECT_FALSE(wxPendingDelete.Member(frame));
}

// Yes to the close question starts a save, which can stop in two ways: by Cancel at the next
// question, or silently because the model is busy. In both cases the close is called off, the box
// keeps its edit and the stored setting stays as it was.
TEST_F(MainFrameTest, ASaveThatStopsFromTheCloseQuestionKeepsTheWindowAndTheChange)
{
    const struct {
        const char* name;
        bool busy;
        std::vector<int> answers;
        std::vector<std::string> prompts;
    } table[] = {
        {"nothing selected, Cancel", false, {wxID_YES, wxID_CANCEL},
         {"message t1628|t1627", "message t1620|t1619[t1002]"}},
        {"the model busy", true, {wxID_YES}, {"message t1628|t1627"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        SetCache(L"quota", L"-1");
        Open();
        auto* progress = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByLabel("t1339", frame));
        ASSERT_NE(progress, nullptr);
        const bool stored = GetProgress();
        // Flipping the stored value makes a real change whatever the default is; without a change
        // the close would not ask.
        progress->SetValue(!stored);
        if (row.busy)
            model->StartStateSync(nullptr);
        // The prompter keeps its list across rows, so each row compares what came after this
        // point. The first row leaves three prompts: its two and the one of the second close.
        const size_t before = prompter.Prompts().size();
        prompter.Answer(row.answers);
        frame->Close();
        EXPECT_EQ(std::vector<std::string>(prompter.Prompts().begin() + before, prompter.Prompts().end()),
                  row.prompts);
        EXPECT_FALSE(wxPendingDelete.Member(frame));
        EXPECT_EQ(progress->GetValue(), !stored);
        EXPECT_EQ(GetProgress(), stored);
        // The second close is to be tried on an idle model, so the sync has to end first.
        ASSERT_TRUE(Pump([&] { return !model->IsBusy(); }));

        // The next close asks again.
        prompter.Answer({wxID_NO});
        frame->Close();
        EXPECT_EQ(prompter.Prompts().size(), before + row.prompts.size() + 1);
        EXPECT_TRUE(wxPendingDelete.Member(frame));
        DestroyTopLevelWindows();
    }
}

// While a dialog is shown the command is still taken, returning true, but the page stays at 2.
// Once the dialog is gone the same command selects the last page, index 4 of five. An unknown
// number such as 7 returns false.
TEST_F(MainFrameTest, RestoreCommandSelectsTheLastPageUnlessADialogIsShown)
{
    Open();
    frame->GetNotebook()->SetSelection(2);
    auto* dialog = new wxDialog(frame, wxID_ANY, "open");
    dialog->Show();
    EXPECT_TRUE(frame->MSWCommand(ShowRestorePageCommand, 0));
    EXPECT_EQ(frame->GetNotebook()->GetSelection(), 2);
    dialog->Destroy();
    // A dialog is destroyed when the loop next idles; until then it is shown.
    ASSERT_TRUE(Pump([&] { return !frame->GetChildren().Find(dialog); }));
    EXPECT_FALSE(frame->MSWCommand(7, 0));
    EXPECT_TRUE(frame->MSWCommand(ShowRestorePageCommand, 0));
    // No restore page here (no browsing folder): the history page is the last.
    EXPECT_EQ(frame->GetNotebook()->GetPageCount(), 5u);
    EXPECT_EQ(frame->GetNotebook()->GetSelection(), 4);
}

TEST_F(MainFrameTest, AltAndAPageLetterSelectThePage)
{
    Open();
    wxNotebook* notebook = frame->GetNotebook();
    ASSERT_EQ(notebook->GetSelection(), 0);
    const struct {
        char key;
        int page;
    } rows[] = {{'h', 4}, {'b', 0}, {'o', 3}, {'f', 1}, {'d', 2}};
    for (const auto& row : rows) {
        // Changing the page can move the focus into it, so the notebook takes it back before the
        // next key.
        notebook->SetFocus();
        ASSERT_TRUE(PressKey(notebook, row.key, wxMOD_ALT)) << row.key;
        EXPECT_TRUE(Pump([&] { return notebook->GetSelection() == row.page; }, 10s)) << row.key;
    }
}

// Size, place and page are restored independently: the negative x rules out the place, while 700
// by 500 and page 3 still apply. Cancel with nothing edited asks no question and stores the new
// place and page.
TEST_F(MainFrameTest, GeometryIsStoredOnCloseAndANegativePlaceNotRestored)
{
    SetConfigWindowSize(wxSize(700, 500));
    SetConfigWindowLocation(wxPoint(-20, 30));
    SetConfigWindowTab(3);
    Open();
    EXPECT_EQ(frame->GetSize(), wxSize(700, 500));
    EXPECT_GE(frame->GetPosition().x, 0);
    EXPECT_EQ(frame->GetNotebook()->GetSelection(), 3);
    frame->Move(40, 50);
    frame->GetNotebook()->SetSelection(1);
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    frame->GetEventHandler()->ProcessEvent(cancel);
    EXPECT_TRUE(prompter.Prompts().empty());
    EXPECT_EQ(GetConfigWindowTab(), 1);
    EXPECT_EQ(GetConfigWindowSize(), wxSize(700, 500));
    EXPECT_EQ(GetConfigWindowLocation(), wxPoint(40, 50));
}

// The limit is the display's client area, which leaves out panels and the like, not its full
// geometry.
TEST_F(MainFrameTest, ASizeStoredOnALargerScreenIsCutToThisOne)
{
    SetConfigWindowSize(wxSize(4000, 3000));
    Open();
    const wxSize room = wxDisplay(wxDisplay::GetFromWindow(frame)).GetClientArea().GetSize();
    EXPECT_LE(frame->GetSize().x, room.x);
    EXPECT_LE(frame->GetSize().y, room.y);
}

TEST_F(MainFrameTest, FirstStartCentresTheWindow)
{
    Open();
    const wxRect screen = wxDisplay(wxDisplay::GetFromWindow(frame)).GetGeometry();
    const wxRect window = frame->GetScreenRect();
    // An odd remainder cannot be split evenly, hence the tolerance: a window 1001 wide on a screen
    // of 1280 leaves 139 and 140.
    EXPECT_NEAR(window.GetLeft() - screen.GetLeft(), screen.GetRight() - window.GetRight(), 2);
    EXPECT_NEAR(window.GetTop() - screen.GetTop(), screen.GetBottom() - window.GetBottom(), 2);
}

TEST_F(MainFrameTest, StatusTextsFitTheirFieldsAtTheFirstSize)
{
    // Both layouts are measured, two fields and four. The second has 3 GiB used of 10 GiB, so the
    // texts carry realistic amounts.
    for (const wchar_t* quota : {L"-1", L"10737418240"}) {
        SCOPED_TRACE(quota);
        SetCache(L"quota", quota);
        SetCache(L"quotaused", L"3221225472");
        Open();
        wxStatusBar* bar = frame->GetStatusBar();
        for (int field = 0; field < bar->GetFieldsCount(); ++field) {
            wxRect area;
            ASSERT_TRUE(bar->GetFieldRect(field, area));
            // Strictly greater, so that a text just as wide as its field fails.
            EXPECT_GT(area.GetWidth(), bar->GetTextExtent(bar->GetStatusText(field)).x)
                << bar->GetStatusText(field);
        }
        DestroyTopLevelWindows();
    }
}

TEST_F(MainFrameTest, TheFirstSizeShowsEveryPageWholeAndFitsAScreen1024Wide)
{
    Open();
    EXPECT_LE(frame->GetSize().x, 1024);
    EXPECT_LE(frame->GetSize().y, 768);
    wxNotebook* pages = frame->GetNotebook();
    for (size_t index = 0; index < pages->GetPageCount(); ++index) {
        // A page is measured while it is the selected one, with the size it has when shown.
        pages->SetSelection(index);
        wxWindow* page = pages->GetPage(index);
        wxSizer* content = page->GetSizer();
        // A page without a sizer has no minimum to compare and is passed over.
        if (!content)
            continue;
        // Wrapped texts settle in a layout or two.
        const auto fits = [&] {
            // Computed anew on each turn of the loop, because wrapping a text changes the height
            // the page needs.
            const wxSize needed = content->CalcMin();
            return needed.x <= page->GetClientSize().x && needed.y <= page->GetClientSize().y;
        };
        EXPECT_TRUE(Pump(fits, 2s)) << pages->GetPageText(index) << " needs " << content->CalcMin().x << "x"
                                    << content->CalcMin().y << " in " << page->GetClientSize().x << "x"
                                    << page->GetClientSize().y;
    }
}

TEST_F(MainFrameTest, TheSmallestWindowKeepsThePagesUsable)
{
    Open();
    // Asks for far less than the minimum; the window has to settle at its minimum size before the
    // notebook is measured.
    frame->SetSize(100, 100);
    Pump([&] { return frame->GetSize().x >= frame->GetMinSize().x; });
    EXPECT_GE(frame->GetNotebook()->GetSize().x, 300);
    EXPECT_GE(frame->GetNotebook()->GetSize().y, 200);
}

// Each start restores what the one before stored; the size is set once, before the loop. Were the
// manager's frame counted on saving but not on restoring, the error would add up: with a title bar
// of 20 pixels, 387 would become 407, then 427.
TEST_F(MainFrameTest, UnderAWindowManagerTheSizeComesBackAsItWasOverThreeStarts)
{
    const WindowManager manager;
    ASSERT_TRUE(manager.IsRunning()) << "openbox did not take the screen";
    SetConfigWindowSize(wxSize(648, 387));
    SetConfigWindowLocation(wxPoint(40, 50));
    std::vector<wxSize> sizes;
    for (int start = 0; start < 3; ++start) {
        Open();
        // The manager frames the window and tells the toolkit its extents.
        PumpFor(std::chrono::milliseconds(500));
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        frame->GetEventHandler()->ProcessEvent(cancel);
        // The closed window has to be gone before the next start opens its own.
        Pump([] { return FindTopLevel<MainFrame>() == nullptr; });
        sizes.push_back(GetConfigWindowSize());
    }
    EXPECT_EQ(sizes, std::vector<wxSize>(3, wxSize(648, 387)));
}

} // namespace
