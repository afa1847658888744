// The history panel over a state.dat made with sqlite3, in a window of its
// own as the status application shows it and on the main window's page:
// the status line, the runs and their order, a failed run's link and its
// tooltip, the files of a run and their order, reloads and clearing.
#include "client/text/duration_formatting.h"
#include "client/text/status_texts.h"
#include "client/text/support_texts.h"
#include "conf/history/history_details_list.h"
#include "conf/history/history_panel.h"
#include "stores/state/state_database.h"
#include "tests/conf/pages_fixture.h"
#include "tests/stores/sqlite_cli.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

namespace {

using namespace std::chrono_literals;

// Three runs a day apart, the newest cancelled, the middle one failed with
// four files.
const char* const ThreeRuns =
    "INSERT INTO history VALUES (1, 1700000000, 1700000060, 0, 10, 1000, 1);\n"
    "INSERT INTO history VALUES (2, 1700086400, 1700090000, -5, 4, 800, 2);\n"
    "INSERT INTO history VALUES (3, 1700172800, 1700172830, -9, 0, 0, 3);\n"
    "INSERT INTO history_files VALUES (1, 'C:\\zz\\apple2.txt'), (2, 'C:\\aa\\apple10.txt'),\n"
    " (3, 'C:\\mm\\banana.txt'), (4, 'C:\\bb\\Apple1.txt');\n"
    "INSERT INTO history_details (backup_id, file_id, flags, patch_size, file_size, prepare_time, send_time, mtime)\n"
    " VALUES (2, 1, 3, 100, 900, 1500, 2000, 1), (2, 2, 2064, 100, 100, 0, 0, 1),\n"
    " (2, 3, 2, 300, 300, 0, 0, 1), (2, 4, 1, 300, 300, 250, 0, 1);\n";

class HistoryPanelTest : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
        TrackingTooltip::SetDelays(100ms, 800ms);
    }
    void TearDown() override
    {
        TrackingTooltip::SetDelays(500ms, 5000ms);
        PagesTest::TearDown();
    }

    std::string State(const std::string& sql) { return SqliteOutput(root.Posix("var/lib/vantor/state.dat"), sql); }

    HistoryPanel* Open()
    {
        window = new wxFrame(nullptr, wxID_ANY, "history", wxPoint(0, 0), wxSize(1000, 600));
        panel = new HistoryPanel(
            window, LoadHistoryEntries,
            [this](const wxString& address) {
                opened.push_back(address.utf8_string());
                return true;
            },
            [this] { return historyClosed; });
        window->Show();
        runs = panel->GetHistoryList();
        files = panel->GetDetailsList();
        Capture(runs);
        return panel;
    }

    std::vector<std::string> Column(wxListCtrl* list, int column)
    {
        std::vector<std::string> texts;
        for (long row = 0; row < list->GetItemCount(); ++row)
            texts.push_back(list->GetItemText(row, column).utf8_string());
        return texts;
    }
    // The screen point in the middle of a cell of the runs.
    wxPoint Cell(long row, int column)
    {
        wxRect cell;
        EXPECT_TRUE(runs->GetSubItemRect(row, column, cell));
        return runs->ClientToScreen(cell.GetPosition() + wxSize(cell.GetWidth() / 3, cell.GetHeight() / 2));
    }
    // A click on a column's header; the next one lands beside it, so that
    // two in a row make no double click.
    void ClickHeader(wxListCtrl* list, int column)
    {
        headerClicks = (headerClicks + 1) % 3;
        int left = 0;
        for (int before = 0; before < column; ++before)
            left += list->GetColumnWidth(before);
        const int headerHeight = list->GetTargetWindow()->GetPosition().y;
        wxUIActionSimulator mouse;
        mouse.MouseMove(list->ClientToScreen(wxPoint(left + 6 + 12 * headerClicks, headerHeight / 2)));
        PumpFor(50ms);
        mouse.MouseClick();
        PumpFor(100ms);
    }
    std::string Order()
    {
        return runs->GetSortIndicator() == -1 ? "none"
                                              : std::to_string(runs->GetSortIndicator()) +
                                                    (runs->IsAscendingSortIndicator() ? " up" : " down");
    }

    wxFrame* window = nullptr;
    HistoryPanel* panel = nullptr;
    HistoryList* runs = nullptr;
    HistoryDetailsList* files = nullptr;
    std::vector<std::string> opened;
    int headerClicks = 0;
    bool historyClosed = false;
};

TEST_F(HistoryPanelTest, AnEmptyHistorySaysSoAndAClosedOneSaysWhoMaySeeIt)
{
    Open();
    EXPECT_EQ(panel->GetStatusLine()->GetLabel(), "t1078");
    EXPECT_EQ(runs->GetItemCount(), 0);
    EXPECT_EQ(files->GetItemCount(), 0);
    // A user who may not read the history is not told that nothing ran.
    historyClosed = true;
    panel->Reload();
    EXPECT_EQ(panel->GetStatusLine()->GetLabel(), "t1866");
}

TEST_F(HistoryPanelTest, TheStatusLineTellsOfTheNewestRun)
{
    const struct {
        long result;
        const char* text;
    } cases[] = {{-9, "t1069["}, {0, "t1068["}, {-5, "t1068["}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.result);
        State("DELETE FROM history; INSERT INTO history VALUES (1, 1700000000, 1700000060, " +
              std::to_string(row.result) + ", 1, 1, 1);\n"
              "INSERT INTO history VALUES (2, 1600000000, 1600000060, -9, 1, 1, 1);\n");
        Open();
        EXPECT_EQ(panel->GetStatusLine()->GetLabel(),
                  row.text + FormatTimeSince(wxDateTime(time_t(1700000060))) + "]");
        DestroyTopLevelWindows();
    }
}

TEST_F(HistoryPanelTest, RunsComeNewestFirstAndAHeaderClickSortsUpThenDown)
{
    State(ThreeRuns);
    Open();
    EXPECT_EQ(Column(runs, 0), (std::vector<std::string>{"11/16/23 22:13", "11/15/23 22:13", "11/14/23 22:13"}));
    EXPECT_EQ(Column(runs, 3), (std::vector<std::string>{"t1539[t1556]", "t1547[t1556]", "t1150"}));
    EXPECT_EQ(Column(runs, 1), (std::vector<std::string>{"t1148", "t1147", "t1146"}));
    EXPECT_EQ(Column(runs, 4), (std::vector<std::string>{"0", "4", "10"}));
    EXPECT_EQ(Order(), "0 down");
    ClickHeader(runs, 0);
    ASSERT_TRUE(Pump([&] { return Order() == "0 up"; }));
    EXPECT_EQ(Column(runs, 4), (std::vector<std::string>{"10", "4", "0"}));
    ClickHeader(runs, 0);
    ASSERT_TRUE(Pump([&] { return Order() == "0 down"; }));
    EXPECT_EQ(Column(runs, 4), (std::vector<std::string>{"0", "4", "10"}));
    // The duration: the shortest first.
    ClickHeader(runs, 2);
    ASSERT_TRUE(Pump([&] { return Order() == "2 up"; }));
    EXPECT_EQ(Column(runs, 4), (std::vector<std::string>{"0", "10", "4"}));
    // The prepared and uploaded totals of the failed run.
    EXPECT_EQ(runs->GetItemText(2, 6), "2");
    EXPECT_EQ(runs->GetItemText(2, 8), "2");
}

TEST_F(HistoryPanelTest, AFailedRunsResultIsABlueUnderlinedLinkToItsReport)
{
    State(ThreeRuns);
    Open();
    // Rows: the cancelled run, the failed one, the successful one.
    const wxImage image = Capture(runs);
    // The longest row of blue pixels in a cell, and whether one is pure
    // blue: text in (0, 0, 255) over a line as wide as the text.
    const auto blueRun = [&](long row, bool& pure) {
        wxRect cell;
        runs->GetSubItemRect(row, HistoryList::ResultColumn, cell);
        int longest = 0;
        pure = false;
        for (int y = cell.y; y < cell.GetBottom() && y < image.GetHeight(); ++y) {
            int length = 0;
            for (int x = cell.x; x < cell.GetRight() && x < image.GetWidth(); ++x) {
                const int red = image.GetRed(x, y), green = image.GetGreen(x, y), blue = image.GetBlue(x, y);
                pure = pure || PixelText(image, x, y) == "0,0,255";
                length = blue == 255 && red == green && red < 255 ? length + 1 : 0;
                longest = std::max(longest, length);
            }
        }
        return longest;
    };
    bool pure = false;
    EXPECT_GE(blueRun(1, pure), 20);
    EXPECT_TRUE(pure);
    EXPECT_EQ(blueRun(2, pure), 0);
    EXPECT_FALSE(pure);

    wxUIActionSimulator mouse;
    mouse.MouseMove(Cell(1, HistoryList::ResultColumn));
    PumpFor(50ms);
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{FormatErrorReport(-5).utf8_string()}));
    // The successful run's result is no link.
    mouse.MouseMove(Cell(2, HistoryList::ResultColumn));
    PumpFor(50ms);
    mouse.MouseClick();
    PumpFor(200ms);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(HistoryPanelTest, RestingOnAFailedResultShowsItsDescriptionUntilTheTooltipTimesOut)
{
    State(ThreeRuns);
    Open();
    wxUIActionSimulator mouse;
    mouse.MouseMove(Cell(1, HistoryList::ResultColumn));
    ASSERT_TRUE(Pump([&] { return runs->GetTooltip().IsShown(); }, 10s));
    EXPECT_EQ(runs->GetTooltip().GetText(), GetStatusDescription(-5));
    EXPECT_EQ(runs->GetTooltip().GetText(), "t1546[t1002]");
    EXPECT_TRUE(Pump([&] { return !runs->GetTooltip().IsShown(); }, 10s));
    // Moving onto a cell that is no link hides nothing and shows nothing.
    mouse.MouseMove(Cell(2, HistoryList::ResultColumn));
    PumpFor(500ms);
    EXPECT_FALSE(runs->GetTooltip().IsShown());
}

TEST_F(HistoryPanelTest, FilesSortByTheLastClickedColumnFirstAndBySizeAgainInReverse)
{
    State(ThreeRuns);
    Open();
    runs->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_EQ(files->GetBackupId(), 2);
    ASSERT_EQ(files->GetItemCount(), 4);
    Capture(files);
    // Names by the whole name after the last backslash, not by the folder.
    ClickHeader(files, 0);
    ASSERT_TRUE(Pump([&] { return files->GetSortKeys().size() == 1; }));
    EXPECT_EQ(Column(files, 0),
              (std::vector<std::string>{"Apple1.txt", "apple10.txt", "apple2.txt", "banana.txt"}));
    ClickHeader(files, 2);
    ASSERT_TRUE(Pump([&] { return files->GetSortKeys().size() == 2; }));
    EXPECT_EQ(Column(files, 0),
              (std::vector<std::string>{"apple10.txt", "apple2.txt", "Apple1.txt", "banana.txt"}));
    ClickHeader(files, 2);
    ASSERT_TRUE(Pump([&] { return !files->GetSortKeys().front().ascending; }));
    EXPECT_EQ(Column(files, 0),
              (std::vector<std::string>{"Apple1.txt", "banana.txt", "apple10.txt", "apple2.txt"}));

    // Folders in the Linux form, as the user knows them.
    EXPECT_EQ(Column(files, 1), (std::vector<std::string>{root.Path() + "/bb", root.Path() + "/mm",
                                                          root.Path() + "/aa", root.Path() + "/zz"}));
    // 0x10 with 0x800 says only the second; prepared and sent files show their times.
    EXPECT_EQ(Column(files, 6), (std::vector<std::string>{"", "", "t1128", ""}));
    EXPECT_EQ(Column(files, 3), (std::vector<std::string>{"t1135", "", "", "t1135"}));
    // Sent in 0 ms: no rate; sent in 2 s: a rate.
    EXPECT_EQ(files->GetItemText(1, 5), "");
    EXPECT_NE(files->GetItemText(3, 5), "");
}

TEST_F(HistoryPanelTest, AReloadAfterANewRunKeepsTheFilesOfTheRunShown)
{
    State(ThreeRuns);
    Open();
    runs->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_EQ(files->GetBackupId(), 2);
    const std::vector<std::string> shown = Column(files, 0);
    State("INSERT INTO history VALUES (4, 1700259200, 1700259260, 0, 1, 1, 1);\n"
          "INSERT INTO history_details (backup_id, file_id, flags, patch_size, file_size, prepare_time, send_time,"
          " mtime) VALUES (4, 1, 1, 5, 5, 0, 0, 1);\n");
    panel->Reload();
    EXPECT_EQ(runs->GetItemCount(), 4);
    EXPECT_EQ(files->GetBackupId(), 2);
    EXPECT_EQ(Column(files, 0), shown);
    // The run stays the selected row, one further down.
    EXPECT_EQ(runs->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 2);

    State("DELETE FROM history WHERE backup_id = 2;\n");
    panel->Reload();
    EXPECT_EQ(files->GetBackupId(), -1);
    EXPECT_EQ(files->GetItemCount(), 0);
    EXPECT_EQ(runs->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), -1);
}

TEST_F(HistoryPanelTest, ClearEmptiesTheHistoryWithoutAsking)
{
    State(ThreeRuns);
    Open();
    auto* clear = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel("t1749", panel));
    ASSERT_NE(clear, nullptr);
    wxUIActionSimulator mouse;
    mouse.MouseMove(clear->GetScreenRect().GetPosition() + wxSize(10, 10));
    PumpFor(50ms);
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return runs->GetItemCount() == 0; }));
    EXPECT_EQ(panel->GetStatusLine()->GetLabel(), "t1078");
    EXPECT_TRUE(prompter.Prompts().empty());
    EXPECT_EQ(State("SELECT (SELECT count(*) FROM history), (SELECT count(*) FROM history_details),"
                    " (SELECT count(*) FROM history_files);\n"),
              "0|0|0\n");
}

TEST_F(HistoryPanelTest, TheMainWindowsHistoryPageReadsTheRuns)
{
    State(ThreeRuns);
    auto* page = OpenPage<HistoryPanel>(4);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetHistoryList()->GetItemCount(), 3);
    EXPECT_EQ(page->GetStatusLine()->GetLabel().rfind("t1069[", 0), 0u);
}

TEST_F(HistoryPanelTest, TheMainWindowsPageFramesItsListsApartFromTheButtonBelow)
{
    State(ThreeRuns);
    auto* page = OpenPage<HistoryPanel>(4);
    ASSERT_NE(page, nullptr);
    // The runs' columns scroll sideways rather than widen the window.
    EXPECT_LE(frame->GetSize().x, 1024);
    HistoryDetailsList* details = page->GetDetailsList();
    wxWindow* clear = wxWindow::FindWindowByLabel("t1749", page);
    ASSERT_NE(clear, nullptr);
    const wxRect list(page->ScreenToClient(details->GetScreenPosition()), details->GetSize());
    EXPECT_GT(clear->GetRect().GetTop(), list.GetBottom());
    // The list's edge is drawn: its white would otherwise run on into the
    // page's around the button.
    const wxImage image = Capture(page);
    const int x = list.GetLeft() + list.GetWidth() / 3;
    const std::string pageBackground = PixelText(image, x, list.GetBottom() + 3);
    bool edge = false;
    for (int y = list.GetBottom() - 2; y <= list.GetBottom(); ++y)
        edge = edge || PixelText(image, x, y) != pageBackground;
    EXPECT_TRUE(edge);
}

} // namespace
