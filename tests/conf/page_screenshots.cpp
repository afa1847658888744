/*
 * Prepares settings and history runs, then steers the real main window into one state after
 * another and hands each to a save callback with a file path. SetUpPageScreenshots has to run
 * before the window is built. SavePageScreenshots then works on that one window, so it undoes a
 * change where a later picture would show it, while SaveOrdinaryUserScreenshots builds and
 * destroys a window of its own. A failed save does not stop the pictures after it but makes the
 * final result false. A tree path that cannot be opened or a tooltip that does not appear ends the
 * run at once.
 */
#include "tests/conf/page_screenshots.h"

#include "client/settings/option_accessors.h"
#include "client/settings/schedule_accessors.h"
#include "conf/app/main_frame.h"
#include "conf/app/proxy_dialog.h"
#include "conf/app/tavro_configuration.h"
#include "conf/history/history_panel.h"
#include "conf/model/selected_files.h"
#include "conf/selection/file_list.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/sets_panel.h"
#include "runtime/settings/process_section.h"
#include "stores/config/configuration_store.h"
#include "stores/state/history_entry.h"
#include "stores/state/state_database.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/dialog_screenshots.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/support/as_nobody.h"

#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// These are the tabs' positions in the notebook and must follow the order in which the main window
// adds its pages.
constexpr int SetsPage = 0;
constexpr int FilesystemPage = 1;
constexpr int SchedulePage = 2;
constexpr int OptionsPage = 3;
constexpr int HistoryPage = 4;

// The page in a window grown by what the page would scroll, then the
// window as it was once the page is laid out again.
bool SaveWholePage(MainFrame* frame, int index, const wxString& path, const ScreenshotSaver& save)
{
    frame->GetNotebook()->SetSelection(size_t(index));
    auto* page = dynamic_cast<wxScrolledWindow*>(frame->GetNotebook()->GetPage(size_t(index)));
    const wxSize usual = frame->GetSize();
    const wxSize shown = page->GetClientSize();
    // Compares what the content needs with what is visible. Content 700 pixels high in a visible
    // 500 makes the window 200 higher, and a negative difference counts as 0, so the window never
    // shrinks.
    const wxSize missing = page->GetSizer()->CalcMin() - shown;
    frame->SetSize(usual + wxSize(std::max(missing.x, 0), std::max(missing.y, 0)));
    const bool saved = save(frame, path);
    frame->SetSize(usual);
    // The resize takes effect only as events are handled. Without the wait, the next picture could
    // start from a layout still in motion. The result is not used, as this picture is already
    // taken.
    Pump([&] { return page->GetClientSize() == shown; }, 5s);
    return saved;
}

} // namespace

bool SaveHistoryRun(const wxDateTime& start, int minutes, std::int32_t result, std::int32_t type,
                    const std::vector<std::pair<const char*, HistoryFileDetail>>& files)
{
    HistoryEntry run;
    run.SetStart(start);
    run.SetEnd(start + wxTimeSpan::Minutes(minutes));
    run.SetResult(result);
    run.SetType(type);
    run.SetFiles(std::int64_t(files.size()));
    for (const auto& [name, detail] : files) {
        run.GetFileDetails().Set(wxString::FromUTF8(name), detail);
        // The run's size is the sum over its files, and its file count comes from the same list,
        // so the totals always agree with the details.
        run.SetSize(run.GetSize() + detail.fileSize);
    }
    return run.Save();
}

HistoryFileDetail HistoryFile(std::int32_t flags, std::int64_t size, std::int64_t sendTime)
{
    // The second field is derived from the size, so 4096 gives 3072. The fixed numbers are the
    // same for every file and keep the pictures alike from run to run.
    return HistoryFileDetail{flags, size * 3 / 4, size, 120, sendTime, 1700000000};
}

bool SetUpPageScreenshots()
{
    // The limit runs from 79200 / 3600 = 22:00 to 21600 / 3600 = 06:00, stored as two limited
    // parts around an unlimited day.
    SetThrottle("0:21600:131072\n21600:79200:-1\n79200:86400:131072");
    SetAutomatic(false);
    SetScheduledInterval(14);
    SetScheduledDay(3);
    SetScheduledTime(wxDateTime(18, 30, 0));
    // One moment serves all three runs, so they lie exactly 50, 26 and 2 hours back.
    // SavePageScreenshots picks rows by that order.
    const wxDateTime now = wxDateTime::Now();
    // The state database must be ready before a run can be saved, and the chain stops at the first
    // failure.
    return PrepareStateDb() &&
           SaveHistoryRun(now - wxTimeSpan::Hours(50), 12, 0, 3,
                          {{"C:\\home\\ann\\letters\\june.txt", HistoryFile(3, 4096, 40)}}) &&
           SaveHistoryRun(now - wxTimeSpan::Hours(26), 47, -254, 2,
                          {{"C:\\home\\ann\\letters\\july.txt", HistoryFile(3, 8192, 60)},
                           {"C:\\home\\ann\\pictures\\harbour.jpg", HistoryFile(3 | 0x10, 3145728, 2900)},
                           {"C:\\home\\ann\\mail\\inbox.db", HistoryFile(0x100, 524288, 0)},
                           {"C:\\home\\ann\\letters\\old.txt", HistoryFile(1 | 0x80, 2048, 0)}}) &&
           SaveHistoryRun(now - wxTimeSpan::Hours(2), 3, -9, 1,
                          {{"C:\\home\\ann\\letters\\june.txt", HistoryFile(1, 4096, 0)}});
}

bool SavePageScreenshots(MainFrame* frame, const wxString& folder, const ScreenshotSaver& save)
{
    wxNotebook* pages = frame->GetNotebook();
    pages->SetSelection(SetsPage);
    FileList* files = frame->GetSetsPanel()->GetFileList();
    files->SetPathSet({L"C:\\home\\ann\\letters\\june.txt", L"C:\\home\\ann\\letters\\july.txt",
                       L"C:\\home\\ann\\letters\\harbour.jpg", L"C:\\home\\ann\\letters\\readme"});
    bool saved = save(frame, folder + "/sets-files.png");
    // Empties the list again, so the example paths do not linger on the Sets page.
    files->SetPaths(wxArrayString());

    // A folder ticked and chosen: its files beside the tree. Unticked
    // again afterwards, so that later pictures show the stored selection.
    pages->SetSelection(FilesystemPage);
    ShellTree* tree = frame->GetFilesystemPanel()->GetTree();
    const wxTreeItemId letters = ExpandToPath(*tree, L"C:\\home\\ann\\letters");
    if (!letters.IsOk())
        return false;
    tree->ToggleItem(letters);
    tree->SelectItem(letters);
    // The save stands before && saved, so it is carried out even when an earlier picture failed.
    saved = save(frame, folder + "/file-system-ticked.png") && saved;
    tree->ToggleItem(letters);

    saved = SaveWholePage(frame, SchedulePage, folder + "/schedule-weekly.png", save) && saved;
    saved = SaveWholePage(frame, OptionsPage, folder + "/options-throttle.png", save) && saved;

    pages->SetSelection(HistoryPage);
    auto* history = dynamic_cast<HistoryPanel*>(pages->GetPage(HistoryPage));
    HistoryList* runs = history->GetHistoryList();
    // Newest first: the cancelled run, then the failed one.
    runs->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    saved = save(frame, folder + "/history-failed-run.png") && saved;

    wxRect cell;
    // Row 0 is the newest run, the one with result -9. The cell's rectangle is relative to the
    // list, hence the conversion to screen coordinates for the mouse.
    runs->GetSubItemRect(0, HistoryList::ResultColumn, cell);
    wxUIActionSimulator mouse;
    mouse.MouseMove(runs->ClientToScreen(cell.GetPosition() + wxSize(10, cell.GetHeight() / 2)));
    // The tooltip comes up in answer to the real mouse position, after a delay, so events are
    // handled for up to ten seconds.
    if (!Pump([&] { return runs->GetTooltip().IsShown(); }, 10s))
        return false;
    saved = save(frame, folder + "/history-tooltip.png") && saved;
    // Takes the mouse off the cell, so the tooltip does not stay over whatever is pictured next.
    mouse.MouseMove(wxPoint(0, 0));
    return saved;
}

bool SaveOrdinaryUserScreenshots(const wxString& folder, const ScreenshotSaver& save)
{
    // Whether a key may be written is tested once per section: fresh ones
    // for this user, and again for those who come after.
    DeleteSettingsSections();
    auto* store = new ConfigurationStore();
    MainFrame* frame = nullptr;
    ProxyDialog* proxy = nullptr;
    {
        // The main window and the proxy dialog are both built as the ordinary user. The pictures
        // are taken after the block, when the thread has its own identity back.
        ThreadAsNobody ordinaryUser;
        frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
        proxy = new ProxyDialog(frame, SenderTo(GetConfigurationApp()));
    }
    frame->Show();
    bool saved = SaveWholePage(frame, SchedulePage, folder + "/schedule-ordinary-user.png", save);
    saved = SaveWholePage(frame, OptionsPage, folder + "/options-ordinary-user.png", save) && saved;
    saved = SaveShown(proxy, folder + "/dialog-proxy-not-root.png", save) && saved;
    frame->Destroy();
    // wxWidgets deletes a top-level window later, from the event loop. The sections are dropped
    // only once the window is gone, so it cannot fill them again with the ordinary user's answers.
    Pump([] { return FindTopLevel<MainFrame>() == nullptr; });
    DeleteSettingsSections();
    return saved;
}
