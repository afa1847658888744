/*
 * Mirrors the state of a Dialog in toolkit windows. The Dialog holds the truth: a user's act is
 * passed to it, its procedure may change anything, and then the whole state is drawn again. Modal
 * dialogs live on the stack of RunWxDialog, while modeless ones are kept in a map by their Dialog
 * and are created, drawn and destroyed by request. A modeless window can outlast its Dialog for a
 * moment, so the link is cut before the window is destroyed.
 */
#include "client/desktop/wx_dialog_box.h"

#include "client/desktop/prompter.h"
#include "client/desktop/wx_window_backend.h"
#include "platform/desktop/window_messages.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/window_backend.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/generic/calctrlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <map>

namespace {

// CalendarDay counts months from 1 and wxDateTime::Month from 0, so March, 3, becomes Month(2);
// ToDay adds the 1 back.
wxDateTime ToDate(CalendarDay day)
{
    return wxDateTime(wxDateTime::wxDateTime_t(day.day), wxDateTime::Month(day.month - 1), day.year);
}

CalendarDay ToDay(const wxDateTime& date)
{
    return {date.GetYear(), date.GetMonth() + 1, date.GetDay()};
}

// The view of one Dialog, which it points to but does not own. Its events go through Act and its
// drawing through Sync, and both do nothing once Forget has cleared the pointer.
class WxDialogBox : public wxDialog {
public:
    WxDialogBox(wxWindow* parent, Dialog* dialog)
        : wxDialog(parent, wxID_ANY, dialog->title), dialog(dialog)
    {
        bool firstRadio = true;
        for (const DialogControl& control : dialog->Controls())
            Make(control, firstRadio);
        // Control ids are the resource's own, so the Escape key acts as a press of the control
        // whose id is IDCANCEL.
        SetEscapeId(IDCANCEL);
        // A modeless dialog's close box is WM_CLOSE to its procedure; a
        // modal one's is Cancel.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            // A thread marks a modeless dialog. The event is not skipped, so the toolkit does not
            // close the window by itself: the dialog's procedure decides. The member is written as
            // this->dialog because the constructor's parameter has the same name and is not
            // captured.
            Act([this] {
                if (this->dialog->thread)
                    this->dialog->Send(WM_CLOSE, 0, 0);
                else
                    this->dialog->Click(IDCANCEL);
            });
        });
        // This must come after every Make, because drawing looks windows up with at(), which
        // throws for an id that is not there, and before the placement, which needs the size set
        // here.
        Sync();
        if (dialog->Resource().centreOnMouse)
            PlaceUnderMouse();
        else
            CentreOnParent();
    }

    // The dialog's state is gone: nothing is drawn from it any more.
    void Forget() { dialog = nullptr; }

    // Draws title, controls, size and visibility from the state. Setting values can make the
    // toolkit raise the same events as a user's click; syncing is true meanwhile so that Act drops
    // them and the procedure is not called for its own changes.
    void Sync()
    {
        if (!dialog)
            return;
        syncing = true;
        if (GetTitle() != dialog->title)
            SetTitle(dialog->title);
        for (const DialogControl& control : dialog->Controls())
            Draw(control, windows.at(control.place.id));
        SetClientSize(ConvertDialogToPixels(wxSize(dialog->width, dialog->height)));
        // Only modeless dialogs follow the shown flag here; a modal one is shown and hidden by its
        // modal loop.
        if (dialog->thread && IsShown() != dialog->shown)
            Show(dialog->shown);
        syncing = false;
    }

private:
    // Centred on the pointer, moved back onto the screen where that would
    // leave part of it off, as the system places such dialogs.
    void PlaceUnderMouse()
    {
        const wxRect screen = wxGetClientDisplayRect();
        const wxSize size = GetSize();
        const wxPoint centred = wxGetMousePosition() - size / 2;
        // With a screen from 0 to 1919 and a window 400 wide, the left edge may be at most 1520; a
        // pointer at 1900 asks for 1700 and gets 1520. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp does not allow, so a window larger than
        // the screen starts at its left or top edge.
        SetPosition(wxPoint(std::clamp(centred.x, screen.x, std::max(screen.x, screen.GetRight() + 1 - size.x)),
                            std::clamp(centred.y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - size.y))));
    }

    // Creates the toolkit window for one control and binds its events to the matching act of the
    // dialog. firstRadio is shared by all calls of one dialog.
    void Make(const DialogControl& control, bool& firstRadio)
    {
        const DialogControlTemplate& place = control.place;
        const wxPoint position = ConvertDialogToPixels(wxPoint(place.x, place.y));
        // From both corners, so that controls that meet in dialog units
        // meet in pixels however each rounds.
        const wxPoint end = ConvertDialogToPixels(wxPoint(place.x + place.width, place.y + place.height));
        const wxSize size(end.x - position.x, end.y - position.y);
        const int id = place.id;
        wxWindow* window = nullptr;
        switch (place.kind) {
        case DialogControlKind::RadioButton:
            // wxRB_GROUP starts a group that later radio buttons join, so only the first one
            // carries it.
            window = new wxRadioButton(this, id, control.text, position, size, firstRadio ? wxRB_GROUP : 0);
            firstRadio = false;
            window->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { Act([this, id] { dialog->Click(id); }); });
            break;
        case DialogControlKind::Calendar: {
            auto* calendar = new wxGenericCalendarCtrl(this, id, ToDate(control.chosen), position, size,
                                                       wxCAL_SHOW_SURROUNDING_WEEKS | wxCAL_SEQUENTIAL_MONTH_SELECTION);
            // Picking a day and turning the page are separate acts, since the procedure may have
            // to supply the marks of the newly shown month.
            calendar->Bind(wxEVT_CALENDAR_SEL_CHANGED, [this, id, calendar](wxCalendarEvent&) {
                Act([this, id, calendar] { dialog->SelectDay(id, ToDay(calendar->GetDate())); });
            });
            calendar->Bind(wxEVT_CALENDAR_PAGE_CHANGED, [this, id, calendar](wxCalendarEvent&) {
                Act([this, id, calendar] { dialog->ShowMonth(id, ToDay(calendar->GetDate())); });
            });
            window = calendar;
            break;
        }
        case DialogControlKind::ListBox:
            window = new wxListBox(this, id, position, size, 0, nullptr, wxLB_SINGLE);
            window->Bind(wxEVT_LISTBOX, [this, id](wxCommandEvent& event) {
                Act([this, id, index = event.GetSelection()] { dialog->SelectEntry(id, index); });
            });
            break;
        case DialogControlKind::Static:
            window = new wxStaticText(this, id, control.text, position, size, wxST_NO_AUTORESIZE);
            break;
        case DialogControlKind::ProgressBar:
            window = new wxGauge(this, id, 100, position, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
            break;
        case DialogControlKind::Icon:
            window = new wxStaticBitmap(this, id, wxNullBitmap, position, size);
            break;
        case DialogControlKind::DefaultButton:
        case DialogControlKind::Button: {
            auto* button = new wxButton(this, id, control.text, position, size);
            if (place.kind == DialogControlKind::DefaultButton)
                button->SetDefault();
            button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { Act([this, id] { dialog->Click(id); }); });
            window = button;
            break;
        }
        }
        // Draw finds the window again by this id. The dialog is the parent of each window and
        // deletes it with itself.
        windows[id] = window;
    }

    // A user's act: the toolkit's own events while the state is drawn are
    // not the user's.
    template <typename UserAct>
    void Act(UserAct act)
    {
        if (syncing || !dialog)
            return;
        // The procedure runs inside act and may change any control, so everything is redrawn
        // before the end is checked.
        act();
        Sync();
        // The pointer is tested again because Forget may have cleared it during the act. EndModal
        // is valid only in a modal loop; a modeless dialog goes through DrawWxModelessDialog
        // instead.
        if (dialog && dialog->Ended() && IsModal())
            EndModal(int(dialog->Result()));
    }

    // The kind of control is told by the type of its window. Lists, gauges and labels are written
    // only where they differ from the state, as this runs after each act.
    void Draw(const DialogControl& control, wxWindow* window)
    {
        window->Show(control.visible);
        window->Enable(control.enabled);
        window->Move(ConvertDialogToPixels(wxPoint(control.place.x, control.place.y)));
        if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
            radio->SetLabel(control.text);
            radio->SetValue(control.checked);
        } else if (auto* list = dynamic_cast<wxListBox*>(window)) {
            wxArrayString texts;
            for (const ListEntry& entry : control.entries)
                texts.Add(entry.text);
            // Set replaces all rows and loses the selection, so it is skipped for equal texts, and
            // the selection is applied after it.
            if (list->GetStrings() != texts)
                list->Set(texts);
            if (control.selection >= 0)
                list->SetSelection(control.selection);
            else
                list->SetSelection(wxNOT_FOUND);
        } else if (auto* calendar = dynamic_cast<wxGenericCalendarCtrl*>(window)) {
            calendar->SetDateRange(ToDate(control.first), ToDate(control.last));
            calendar->SetDate(ToDate(control.chosen));
            // Bit 0 of marks is day 1, so 0x4001 marks days 1 and 15. The marks hold for
            // markedMonth only and are ignored while another month is chosen. The toolkit keeps
            // attributes by day number, not by month, so days without a mark must be reset or they
            // would stay bold from the month before. SetAttr takes ownership of the new attribute.
            for (int day = 1; day <= 31; ++day) {
                const bool bold = control.markedMonth.year == control.chosen.year &&
                                  control.markedMonth.month == control.chosen.month && (control.marks >> (day - 1) & 1);
                if (bold)
                    calendar->SetAttr(day, new wxCalendarDateAttr(wxNullColour, wxNullColour, wxNullColour,
                                                                  calendar->GetFont().Bold()));
                else
                    calendar->ResetAttr(day);
            }
            calendar->Refresh();
        } else if (auto* gauge = dynamic_cast<wxGauge*>(window)) {
            // The gauge starts at 0, so values are shifted by rangeLow: a range of 10 to 60 at
            // position 35 becomes 25 of 50. An empty range is raised to 1.
            const int range = std::max(control.rangeHigh - control.rangeLow, 1);
            if (gauge->GetRange() != range)
                gauge->SetRange(range);
            if (gauge->GetValue() != control.position - control.rangeLow)
                gauge->SetValue(control.position - control.rangeLow);
        } else if (dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxButton*>(window)) {
            if (window->GetLabel() != control.text)
                window->SetLabel(control.text);
        }
    }

    // Not owned; null after Forget.
    Dialog* dialog;
    // By control id; the windows belong to this dialog as their parent.
    std::map<int, wxWindow*> windows;
    // True while Sync writes to the controls.
    bool syncing = false;
};

// The windows of the modeless dialogs, by their state.
std::map<Dialog*, WxDialogBox*>& ModelessBoxes()
{
    static std::map<Dialog*, WxDialogBox*> boxes;
    return boxes;
}

} // namespace

// A repeated create request keeps the existing window, and drawing or destroying an unknown dialog
// does nothing. A request that is neither create nor draw destroys.
void DrawWxModelessDialog(Dialog* dialog, int request)
{
    std::map<Dialog*, WxDialogBox*>& boxes = ModelessBoxes();
    const auto found = boxes.find(dialog);
    if (request == DialogWindowCreate) {
        if (found == boxes.end())
            boxes[dialog] = new WxDialogBox(nullptr, dialog);
        return;
    }
    if (found == boxes.end())
        return;
    WxDialogBox* box = found->second;
    if (request == DialogWindowDraw) {
        box->Sync();
        return;
    }
    // The entry goes first, so lookups no longer find the window. Destroy deletes a top-level
    // window only later, and events can still reach it until then; Forget makes them harmless when
    // the Dialog is already gone.
    boxes.erase(found);
    box->Forget();
    box->Destroy();
}

// The pointer serves only as a key and is not dereferenced, so a handle of another kind may be
// passed.
wxWindow* FindWxDialogWindow(void* dialog)
{
    const auto found = ModelessBoxes().find(static_cast<Dialog*>(dialog));
    return found == ModelessBoxes().end() ? nullptr : found->second;
}

std::intptr_t RunWxDialog(Dialog* dialog, void* parent)
{
    WxDialogBox box(FindOwnWindow(parent), dialog);
    GetPrompter().ShowModal(box);
    // The result is read from the dialog and not from ShowModal, because EndModal carries it only
    // as an int.
    return dialog->Ended() ? dialog->Result() : IDCANCEL;
}
