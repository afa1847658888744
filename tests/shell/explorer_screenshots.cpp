// explorer FOLDER: the file manager's windows on a machine of its own,
// written into FOLDER: explorer-computer.png (My Computer, as the window
// opens without a name) and explorer-folder.png (a folder of files, opened
// by its name typed into the address field and Enter, then a sub-folder
// opened by a double click and the way back), explorer-overlays.png (a
// backed-up file under its overlay) and explorer-menu.png (the
// context menu of a backed-up file, open over the window; its item then
// opens the file's versions in a new window), the backed-up files in
// details view: explorer-namespace.png (the latest backup's drives),
// explorer-namespace-folder.png (a backed-up folder) and
// explorer-namespace-versions.png (a file's versions, newest first),
// explorer-namespace-menu.png (a backed-up file's menu there) and
// explorer-question.png (restoring it over the file that exists asks),
// explorer-namespace-folder-menu.png and -at-time.png (a backed-up
// folder's menu, whose change time reopens it at a backup time and back),
// explorer-change-time-full.png and explorer-change-time.png (the
// backup-time calendar at a backup time, then switched to the latest
// backup by a click), and explorer-restore-progress.png (the restore
// progress dialog halfway through a file). Named "explorer" so that the
// extension beside it serves it in full, as it does the file manager.
// conf_screenshots starts it on its display. It fails when a window lays a
// control over another or does not show what it should.
#include "client/desktop/prompter.h"
#include "client/desktop/wx_window_backend.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "shell/core/change_time_dialog.h"
#include "shell/core/namespace_item.h"
#include "shell/core/restore_progress_dialog.h"
#include "shell/core/shell_module_references.h"
#include "shell/host/explorer_frame.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/assertion_failures.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/screen_capture.h"
#include "tests/conf/support/screenshot_file.h"
#include "tests/shell/namespace_fixture.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/programs.h"
#include "tests/support/test_root.h"

#include <wx/app.h>
#include <wx/calctrl.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/generic/calctrlg.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

// The restore progress dialog runs in this program, not in the module: the
// module's reference object and pipe thread are none here.
void AddShellModuleReference() {}
void ReleaseShellModuleReference() {}
BroadcastQueue* GetShellPipeQueue()
{
    return nullptr;
}

namespace {

class ScreenshotApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool Fail(const char* what)
{
    std::fprintf(stderr, "explorer: %s\n", what);
    return false;
}

bool Save(wxWindow* window, const wxString& path)
{
    return SaveScreenshot(Capture(window), window, path, "explorer");
}

bool SameImage(const wxImage& first, const wxImage& second)
{
    return first.IsOk() && second.IsOk() && first.GetSize() == second.GetSize() &&
           std::memcmp(first.GetData(), second.GetData(), std::size_t(first.GetWidth() * first.GetHeight() * 3)) == 0;
}

const std::wstring kNamespaceRoot =
    L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{06BB419F-1FB6-48FE-B1BC-57E9FFFD8B74}";

// The extension registered for the machine, with a manifest in which
// C:\Users\me\report.doc is backed up, and overlays on for the user.
bool RegisterExtension(const TestRoot& root)
{
    root.WriteFile("Users/me/report.doc", "r");
    root.WriteFile("Users/me/notes.txt", "n");
    std::filesystem::create_directories(root.Posix("data"));
    SqliteOutput(root.Posix("data/manifest.dat"), kManifestSql);
    return wxRegKey("HKLM\\Software\\vantor").Create() &&
           wxRegKey("HKLM\\Software\\vantor").SetValue("DataPath", "C:\\data") &&
           wxRegKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create() &&
           wxRegKey("HKCU\\Software\\vantor\\options").Create() &&
           wxRegKey("HKCU\\Software\\vantor\\options").SetValue("disableshelliconoverlays", 0L) &&
           RunProgram("vantorexplorer", {"register"}).exitCode == 0;
}

// The row's image, as the list has it.
int RowImage(wxListCtrl* list, long row)
{
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    return list->GetItem(item) ? item.GetImage() : -1;
}

// C:\Users\me with the backed-up report.doc under its overlay: the
// overlay's green shows at the left of its row.
bool SaveOverlays(ExplorerFrame* frame, const wxString& folder)
{
    if (!frame->Open(L"C:\\Users\\me"))
        return Fail("C:\\Users\\me did not open");
    wxListCtrl* list = frame->GetItemList();
    const long row = list->FindItem(-1, "report.doc");
    const long other = list->FindItem(-1, "notes.txt");
    if (row < 0 || other < 0)
        return Fail("report.doc or notes.txt is not listed");
    const int plain = RowImage(list, other);
    if (!Pump([&] { return RowImage(list, row) != plain; }))
        return Fail("the backed-up file got no overlay");
    if (!Pump([&] {
            wxRect rect;
            list->GetItemRect(row, rect);
            const wxImage shown = CaptureScreen(wxRect(list->ClientToScreen(rect.GetPosition()), wxSize(24, rect.height)));
            for (int y = 0; y < shown.GetHeight(); ++y) {
                for (int x = 0; x < shown.GetWidth(); ++x) {
                    if (shown.GetRed(x, y) < 0x40 && shown.GetGreen(x, y) > 0x90 && shown.GetBlue(x, y) < 0x60)
                        return true;
                }
            }
            return false;
        }))
        return Fail("the overlay is not drawn over the file's icon");
    return Save(frame, folder + "/explorer-overlays.png");
}

// Watches a part of the screen while something modal runs: once ready()
// holds and the part is painted (other than before, and the same twice
// running), shoots area into path (none for an empty path) and calls
// then(), which ends what it shows. Bounded: after 30 s, Escape, and no
// shot.
class ModalShot {
public:
    ModalShot(const wxRect& watched, const wxRect& area, const wxString& path, std::function<bool()> ready,
              std::function<void()> then)
        : watched(watched), area(area), path(path), ready(std::move(ready)), then(std::move(then))
    {
        MarkBefore();
        poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        poll.Start(50);
    }
    bool Saved() const { return saved; }
    // What the part shows before what is shot: at the start, or again later.
    void MarkBefore() { before = CaptureScreen(watched); }

private:
    void Tick()
    {
        if (++ticks > 600) {
            poll.Stop();
            wxUIActionSimulator().Char(WXK_ESCAPE);
            return;
        }
        if (!ready())
            return;
        const wxImage now = CaptureScreen(watched);
        if (SameImage(now, before) || !SameImage(now, previous)) {
            previous = now;
            return;
        }
        poll.Stop();
        saved = path.empty() || CaptureScreen(area).SaveFile(path, wxBITMAP_TYPE_PNG);
        if (!path.empty())
            std::printf("%s %s\n", saved ? "wrote" : "failed", path.utf8_str().data());
        then();
    }

    const wxRect watched;
    const wxRect area;
    const wxString path;
    const std::function<bool()> ready;
    const std::function<void()> then;
    wxTimer poll;
    int ticks = 0;
    wxImage before;
    wxImage previous;
    bool saved = false;
};

// Whether a menu opened over the window since this was made; the handler
// goes with it.
class MenuOpened {
public:
    explicit MenuOpened(wxWindow* window) : window(window) { window->Bind(wxEVT_MENU_OPEN, &MenuOpened::OnOpen, this); }
    ~MenuOpened() { window->Unbind(wxEVT_MENU_OPEN, &MenuOpened::OnOpen, this); }
    MenuOpened(const MenuOpened&) = delete;
    MenuOpened& operator=(const MenuOpened&) = delete;
    bool opened = false;

private:
    void OnOpen(wxMenuEvent& event)
    {
        opened = true;
        event.Skip();
    }
    wxWindow* const window;
};

// The screen below and right of a click, where its menu opens, and the
// window with it.
struct MenuPlace {
    wxPoint click;
    wxRect menuRoom;
    wxRect area;
};

MenuPlace MenuPlaceOfRow(ExplorerFrame* frame, long row)
{
    wxListCtrl* list = frame->GetItemList();
    wxRect rect;
    list->GetItemRect(row, rect);
    const wxPoint click = rect.GetPosition() + wxPoint(8, rect.height / 2);
    const wxRect menuRoom(list->ClientToScreen(click), wxSize(420, 160));
    const wxRect area = wxRect(frame->GetScreenPosition(), frame->GetSize()).Union(menuRoom).Intersect(
        wxRect(wxPoint(0, 0), wxGetDisplaySize()));
    return {click, menuRoom, area};
}

// Right-clicks the row, shoots its menu over the window into path once it
// is painted, then picks the item at position (from 1) with the keyboard,
// which runs it; false when no menu was shown.
bool ShootMenuAndPick(ExplorerFrame* frame, long row, const wxString& path, int position)
{
    const MenuPlace place = MenuPlaceOfRow(frame, row);
    MenuOpened opened(frame->GetItemList());
    const ModalShot shot(place.menuRoom, place.area, path, [&opened] { return opened.opened; }, [position] {
        wxUIActionSimulator keys;
        for (int item = 0; item < position; ++item)
            keys.Char(WXK_DOWN);
        keys.Char(WXK_RETURN);
    });
    frame->ShowContextMenu(row, place.click);
    return shot.Saved();
}

// Right-clicks report.doc, shoots the menu once it is painted, then picks
// its item with the keyboard: a new window opens on the file's versions.
bool SaveContextMenu(ExplorerFrame* frame, const wxString& folder)
{
    wxListCtrl* list = frame->GetItemList();
    const long row = list->FindItem(-1, "report.doc");
    if (row < 0)
        return Fail("report.doc is not listed");
    if (!ShootMenuAndPick(frame, row, folder + "/explorer-menu.png", 1))
        return Fail("the context menu was not shown");
    const std::wstring versions = kNamespaceRoot + L"\\C:\\Users\\me\\report.doc";
    ExplorerFrame* versionsFrame = nullptr;
    if (!Pump([&] {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* other = dynamic_cast<ExplorerFrame*>(window);
                if (other && other != frame && other->GetAddressField()->GetValue().IsSameAs(versions, false))
                    versionsFrame = other;
            }
            return versionsFrame != nullptr;
        }))
        return Fail("the menu item did not open the file's versions in a new window");
    versionsFrame->Destroy();
    return true;
}

// Dialog 138 over the window, opened at the second of three backups of one
// day: the calendar with the backup days bold, the day's times listed and
// that one selected; then the latest backup clicked: the compact form.
bool SaveChangeTimeDialog(ExplorerFrame* frame, const wxString& folder)
{
    const std::int64_t morning = wxDateTime(12, wxDateTime::Mar, 2026, 9, 15).GetTicks();
    ChangeTimeRecord record{{wxDateTime(3, wxDateTime::Feb, 2026, 20, 0).GetTicks(), morning - 86400 * 9, morning,
                             morning + 3600 * 5, morning + 3600 * 14, wxDateTime(27, wxDateTime::Mar, 2026, 11, 0).GetTicks()},
                            morning + 3600 * 5};
    // The host, not the extension, runs it here: the texts are the host's.
    LoadBrandingLibrary();
    bool saved = false;
    frame->CallAfter([&] {
        wxDialog* dialog = nullptr;
        if (!Pump([&] {
                for (wxWindow* window : wxTopLevelWindows) {
                    if (auto* shown = dynamic_cast<wxDialog*>(window); shown && shown->IsModal())
                        dialog = shown;
                }
                return dialog && dialog->IsShownOnScreen();
            }))
            return;
        auto* list = dynamic_cast<wxListBox*>(dialog->FindWindow(IDC_BACKUP_TIME_LIST));
        auto* latest = dynamic_cast<wxRadioButton*>(dialog->FindWindow(IDC_LATEST_BACKUP));
        auto* calendar = dynamic_cast<wxGenericCalendarCtrl*>(dialog->FindWindow(IDC_BACKUP_CALENDAR));
        if (!list || !latest || !calendar || list->GetCount() != 3 || list->GetSelection() != 1 ||
            !calendar->GetAttr(12) || !calendar->GetAttr(3) || calendar->GetAttr(4)) {
            Fail("the calendar dialog does not show the day of its backup time");
        } else {
            saved = Save(dialog, folder + "/explorer-change-time-full.png");
            const int fullHeight = dialog->GetSize().y;
            saved = Click(latest) && Pump([&] { return !calendar->IsShown() && dialog->GetSize().y < fullHeight; }) &&
                    Save(dialog, folder + "/explorer-change-time.png") && saved;
            if (!saved)
                Fail("the latest backup did not make the calendar dialog compact");
        }
        dialog->EndModal(IDCANCEL);
    });
    const std::intptr_t result = RunChangeTimeDialog(frame, record);
    return saved && result == IDCANCEL;
}

// Dialog 136 as the service's messages leave it halfway through a file of
// 4 MiB restored at 2 MiB a second.
bool SaveRestoreProgressDialog(const wxString& folder)
{
    LoadBrandingLibrary();
    const wxString title = LoadBrandingText(1725);
    const auto find = [&title]() -> wxDialog* {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->GetTitle() == title)
                return dialog;
        }
        return nullptr;
    };
    ShowRestoreProgressDialog();
    if (!Pump([&] { return find() != nullptr; }))
        return Fail("the restore progress dialog was not made");
    using Code = PipeMessageCode;
    for (const PipeMessage& message :
         {PipeMessage(Code::RestoreStart), PipeMessage(Code::RestoreTotal, std::int64_t(4194304)),
          PipeMessage(Code::RestoringFile, wxString("C:\\Users\\me\\report.doc")),
          PipeMessage(Code::RestoreProgress, std::int64_t(2097152), 1000)})
        HandleShellPipeMessage(message);
    wxDialog* dialog = find();
    auto* bar = dynamic_cast<wxGauge*>(dialog->FindWindow(IDC_RESTORE_PROGRESS_BAR));
    if (!bar || !Pump([&] { return dialog->IsShownOnScreen() && bar->GetValue() == 125; }))
        return Fail("the restore progress dialog does not show half of the restore");
    const bool saved = Save(dialog, folder + "/explorer-restore-progress.png");
    dialog->Close();
    return Pump([&] { return find() == nullptr; }) && saved;
}

// Opens name of the namespace folder below My Computer: it must show in
// details view under the folder's columns shown by default.
bool OpenNamespace(ExplorerFrame* frame, const std::wstring& name)
{
    if (!frame->Open(name))
        return Fail("a namespace folder did not open");
    wxListCtrl* list = frame->GetItemList();
    std::vector<wxString> titles;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(column, item);
        titles.push_back(item.GetText());
    }
    if (!list->InReportView() || titles != std::vector<wxString>{"Name", "Backup time", "Size", "Date modified"})
        return Fail("a namespace folder is not in details view under its columns");
    return true;
}

// Wide enough for every column, as a user would make it, within the screen.
bool WidenForColumns(ExplorerFrame* frame)
{
    wxListCtrl* list = frame->GetItemList();
    int columnsWidth = 0;
    for (int column = 0; column < list->GetColumnCount(); ++column)
        columnsWidth += list->GetColumnWidth(column);
    const int widening = std::min(columnsWidth + 8 - list->GetClientSize().x,
                                  wxGetDisplaySize().x - frame->GetScreenRect().GetRight() - 1);
    if (widening <= 0)
        return true;
    const int listWidth = list->GetClientSize().x + widening;
    frame->SetSize(frame->GetSize() + wxSize(widening, 0));
    return Pump([list, listWidth] { return list->GetClientSize().x >= listWidth; });
}

// The backed-up files of the machine as the file manager shows them: the
// namespace's root (the latest backup's drives and server root), a
// backed-up folder (its sub-folder first, file9 before file10) and a file's
// versions (the deletion marker left out, newest first).
bool SaveNamespace(ExplorerFrame* frame, const wxString& folder)
{
    setenv("TZ", "UTC", 1);
    tzset();
    wxListCtrl* list = frame->GetItemList();
    if (!OpenNamespace(frame, kNamespaceRoot))
        return false;
    if (list->GetItemCount() != 3 || list->FindItem(-1, "C:") < 0 || list->FindItem(-1, "D:") < 0)
        return Fail("the namespace's root does not list the drives");
    if (!WidenForColumns(frame))
        return Fail("the window did not widen for its columns");
    bool saved = Save(frame, folder + "/explorer-namespace.png");
    if (!OpenNamespace(frame, kNamespaceRoot + L"\\C:\\Users\\me"))
        return false;
    std::vector<wxString> names;
    for (long row = 0; row < list->GetItemCount(); ++row)
        names.push_back(list->GetItemText(row));
    if (names != std::vector<wxString>{"sub", "file9", "file10", "gone.txt", "report.doc"} ||
        list->GetItemText(1, 2) != "9 bytes")
        return Fail("the backed-up folder is not listed in its order with its texts");
    saved = Save(frame, folder + "/explorer-namespace-folder.png") && saved;
    if (!OpenNamespace(frame, kNamespaceRoot + L"\\C:\\Users\\me\\report.doc"))
        return false;
    if (list->GetItemCount() != 2 || list->GetItemText(0, 2) != "120 bytes" || list->GetItemText(1, 2) != "100 bytes")
        return Fail("the file's versions are not listed newest first");
    return Save(frame, folder + "/explorer-namespace-versions.png") && saved;
}

// Shows each dialog; before a message box, calls onBox.
class ShowingPrompter : public Prompter {
public:
    int ShowModal(wxDialog& dialog) override
    {
        if (dynamic_cast<wxMessageDialog*>(&dialog) && onBox)
            onBox();
        return Prompter::ShowModal(dialog);
    }
    std::function<void()> onBox;
};

// In the backed-up C:\Users\me, right-clicks report.doc: the namespace's
// menu (open by default, explore, restore, restore to), shot; then restore,
// which asks about the file that exists, in a box with the extension's
// buttons, shot and cancelled: no request.
bool SaveNamespaceMenu(ExplorerFrame* frame, const wxString& folder)
{
    if (!OpenNamespace(frame, kNamespaceRoot + L"\\C:\\Users\\me"))
        return false;
    wxListCtrl* list = frame->GetItemList();
    const long row = list->FindItem(-1, "report.doc");
    if (row < 0)
        return Fail("report.doc is not listed in the backed-up folder");
    const wxRect window(frame->GetScreenPosition(), frame->GetSize());
    bool asked = false;
    ModalShot box(window, window, folder + "/explorer-question.png", [&asked] { return asked; },
                  [] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    ShowingPrompter prompter;
    prompter.onBox = [&] {
        box.MarkBefore();
        asked = true;
    };
    SetPrompter(&prompter);
    const bool shown = ShootMenuAndPick(frame, row, folder + "/explorer-namespace-menu.png", 3);
    SetPrompter(nullptr);
    if (!shown)
        return Fail("the namespace's context menu was not shown");
    if (!box.Saved())
        return Fail("restoring an existing file asked nothing");
    return true;
}

// Answers the calendar dialog as a user would: the backup time (-1: the
// latest) chosen by its radio button, day and list entry, then OK.
class TimeChoosingPrompter : public Prompter {
public:
    explicit TimeChoosingPrompter(std::int64_t time) : time(time) {}
    int ShowModal(wxDialog& dialog) override
    {
        dialog.CallAfter([this, &dialog] {
            const auto send = [](wxWindow* window, wxEvent& event) {
                event.SetEventObject(window);
                window->ProcessWindowEvent(event);
            };
            auto* radio = dynamic_cast<wxRadioButton*>(
                dialog.FindWindow(time == -1 ? IDC_LATEST_BACKUP : IDC_CHOSEN_BACKUP));
            auto* calendar = dynamic_cast<wxGenericCalendarCtrl*>(dialog.FindWindow(IDC_BACKUP_CALENDAR));
            auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(IDC_BACKUP_TIME_LIST));
            wxWindow* ok = dialog.FindWindow(IDOK);
            if (!radio || !calendar || !list || !ok)
                return dialog.EndModal(IDCANCEL);
            wxCommandEvent chosen(wxEVT_RADIOBUTTON, radio->GetId());
            send(radio, chosen);
            if (time != -1) {
                calendar->SetDate(wxDateTime(time_t(time)));
                wxCalendarEvent day(calendar, calendar->GetDate(), wxEVT_CALENDAR_SEL_CHANGED);
                send(calendar, day);
                wxCommandEvent entry(wxEVT_LISTBOX, list->GetId());
                entry.SetInt(0);
                send(list, entry);
            }
            wxCommandEvent click(wxEVT_BUTTON, IDOK);
            send(ok, click);
        });
        return Prompter::ShowModal(dialog);
    }

private:
    const std::int64_t time;
};

// Change time from the menu of C:\Users\me's sub-folder, picked with the
// keyboard: the backup of 2009 reopens sub at that time in the same window,
// after the namespace's junction; the latest again from there removes the
// time. The folder's menu, with its change-time item, is shot on the way.
bool CheckChangeTime(ExplorerFrame* frame, const wxString& folder)
{
    const struct {
        std::wstring opened;
        std::int64_t chosen;
        wxString shot;
    } steps[] = {
        {kNamespaceRoot + L"\\C:\\Users\\me", T2, folder + "/explorer-namespace-folder-menu.png"},
        {kNamespaceRoot + L"\\::B" + std::to_wstring(T2) + L"\\C:\\Users\\me", -1,
         folder + "/explorer-namespace-folder-menu-at-time.png"},
    };
    // The ids after the junction of the folder shown: its backup time, if
    // any, then the path's names.
    const auto shownPlace = [frame] {
        std::string text;
        LPCITEMIDLIST id = ILGetNext(ILGetNext(frame->GetFolder()));
        for (; id && !ILIsEmpty(id); id = ILGetNext(id)) {
            const bool time = GetNamespaceItemKind(id) == std::uint16_t(NamespaceItemKind::BackupTime);
            text += "[" +
                    (time ? std::to_string(GetBackupTimeItemTime(id)) : wxString(GetNamespaceItemName(id)).utf8_string()) +
                    "]";
        }
        return text;
    };
    for (const auto& step : steps) {
        if (!OpenNamespace(frame, step.opened))
            return false;
        wxListCtrl* list = frame->GetItemList();
        const long row = list->FindItem(-1, "sub");
        if (row < 0)
            return Fail("sub is not listed in the backed-up folder");
        TimeChoosingPrompter prompter(step.chosen);
        SetPrompter(&prompter);
        const bool shown = ShootMenuAndPick(frame, row, step.shot, 5);
        SetPrompter(nullptr);
        if (!shown)
            return Fail("the backed-up folder's menu was not shown");
        const std::string expected =
            (step.chosen == -1 ? "" : "[" + std::to_string(step.chosen) + "]") + "[C:][Users][me][sub]";
        if (!Pump([&] { return shownPlace() == expected; }))
            return Fail("change time did not reopen the folder at the chosen time in the same window");
    }
    return true;
}

// Explore on sub in C:\Users\me, the window in open mode since change
// time: a new window on sub, with the folder tree, beside the one that
// stays as it was.
bool CheckExplore(ExplorerFrame* frame)
{
    if (!OpenNamespace(frame, kNamespaceRoot + L"\\C:\\Users\\me"))
        return false;
    const long row = frame->GetItemList()->FindItem(-1, "sub");
    if (row < 0 || frame->IsFolderTreeShown())
        return Fail("the window is not in open mode on a folder with sub");
    const std::wstring sub = kNamespaceRoot + L"\\C:\\Users\\me\\sub";
    if (!ShootMenuAndPick(frame, row, wxString(), 2))
        return Fail("the backed-up folder's menu was not shown");
    ExplorerFrame* explored = nullptr;
    if (!Pump([&] {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* other = dynamic_cast<ExplorerFrame*>(window);
                if (other && other != frame && other->GetAddressField()->GetValue().IsSameAs(sub, false))
                    explored = other;
            }
            return explored != nullptr;
        }))
        return Fail("explore did not open sub in a new window");
    const bool treeShown = explored->IsFolderTreeShown();
    explored->Destroy();
    if (!treeShown || frame->IsFolderTreeShown())
        return Fail("explore did not show the folder tree in its window alone");
    return true;
}

bool Run(const TestRoot& root, const wxString& folder)
{
    root.WriteFile("home/ann/letters/june.txt", "j");
    root.WriteFile("home/ann/letters/july.txt", "j");
    root.WriteFile("home/ann/letters/old/may.txt", "m");
    auto* frame = new ExplorerFrame(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    frame->Show();
    wxListCtrl* list = frame->GetItemList();
    if (!Pump([frame] { return frame->IsShownOnScreen(); }) || list->GetItemCount() == 0)
        return Fail("My Computer shows no drives");
    bool saved = Save(frame, folder + "/explorer-computer.png");

    wxTextCtrl* address = frame->GetAddressField();
    address->SetFocus();
    address->SelectAll();
    // Typed and shown in their Linux form.
    wxUIActionSimulator().Text(root.Posix("home/ann/letters").c_str());
    if (!PressKey(address, WXK_RETURN) || !Pump([list] { return list->GetItemCount() == 3; }))
        return Fail("the typed folder did not open");
    // Folders first, then files; a folder without columns in list view.
    if (list->GetItemText(0) != "old")
        return Fail("the sub-folder is not the first row");
    if (list->InReportView())
        return Fail("a folder without columns is in details view");
    saved = Save(frame, folder + "/explorer-folder.png") && saved;

    list->SetFocus();
    wxUIActionSimulator mouse;
    wxRect row;
    list->GetItemRect(0, row);
    mouse.MouseMove(list->ClientToScreen(row.GetPosition() + wxPoint(8, row.height / 2)));
    mouse.MouseDblClick();
    if (!Pump([&] { return address->GetValue() == root.Posix("home/ann/letters/old"); }))
        return Fail("a double click did not open the sub-folder");
    // Only the machine's owner registers an extension.
    if (geteuid() != 0)
        std::fprintf(stderr, "explorer: no context menu as another user than root\n");
    else if (!RegisterExtension(root))
        return Fail("the extension did not register");
    else
        saved = SaveOverlays(frame, folder) && SaveContextMenu(frame, folder) && SaveNamespace(frame, folder) &&
                SaveNamespaceMenu(frame, folder) && CheckChangeTime(frame, folder) && CheckExplore(frame) && saved;
    saved = SaveChangeTimeDialog(frame, folder) && saved;
    saved = SaveRestoreProgressDialog(folder) && saved;
    frame->Destroy();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: explorer FOLDER\n");
        return 2;
    }
    const wxString folder = wxString::FromUTF8(argv[1]);
    std::filesystem::create_directories(argv[1]);
    TestRoot root;
    wxApp::SetInstance(new ScreenshotApp);
    int count = 1;
    if (!wxEntryStart(count, argv) || !wxTheApp->CallOnInit())
        return Fail("the GUI toolkit did not start") ? 0 : 1;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    EndProgramOnAssertions();
    wxInitAllImageHandlers();
    InstallWxWindowBackend();
    const bool saved = Run(root, folder);
    wxEntryCleanup();
    return saved ? 0 : 1;
}
