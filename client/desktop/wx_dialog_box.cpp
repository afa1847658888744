#include "client/desktop/wx_dialog_box.h"

#include "client/desktop/prompter.h"
#include "client/desktop/wx_window_backend.h"
#include "platform/gdi/dialog_box.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/dialog.h>
#include <wx/generic/calctrlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <map>

namespace {

wxDateTime ToDate(CalendarDay day)
{
    return wxDateTime(wxDateTime::wxDateTime_t(day.day), wxDateTime::Month(day.month - 1), day.year);
}

CalendarDay ToDay(const wxDateTime& date)
{
    return {date.GetYear(), date.GetMonth() + 1, date.GetDay()};
}

class WxDialogBox : public wxDialog {
public:
    WxDialogBox(wxWindow* parent, Dialog* dialog)
        : wxDialog(parent, wxID_ANY, dialog->title), dialog(dialog)
    {
        bool firstRadio = true;
        for (const DialogControl& control : dialog->Controls())
            Make(control, firstRadio);
        SetEscapeId(IDCANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Act([this] { this->dialog->Click(IDCANCEL); }); });
        Sync();
        CentreOnParent();
    }

private:
    void Make(const DialogControl& control, bool& firstRadio)
    {
        const DialogControlTemplate& place = control.place;
        const wxPoint position = ConvertDialogToPixels(wxPoint(place.x, place.y));
        const wxSize size = ConvertDialogToPixels(wxSize(place.width, place.height));
        const int id = place.id;
        wxWindow* window = nullptr;
        switch (place.kind) {
        case DialogControlKind::RadioButton:
            window = new wxRadioButton(this, id, control.text, position, size, firstRadio ? wxRB_GROUP : 0);
            firstRadio = false;
            window->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { Act([this, id] { dialog->Click(id); }); });
            break;
        case DialogControlKind::Calendar: {
            auto* calendar = new wxGenericCalendarCtrl(this, id, ToDate(control.chosen), position, size,
                                                       wxCAL_SHOW_SURROUNDING_WEEKS | wxCAL_SEQUENTIAL_MONTH_SELECTION);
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
        windows[id] = window;
    }

    // A user's act: the toolkit's own events while the state is drawn are
    // not the user's.
    template <typename UserAct>
    void Act(UserAct act)
    {
        if (syncing)
            return;
        act();
        Sync();
        if (dialog->Ended() && IsModal())
            EndModal(int(dialog->Result()));
    }

    void Sync()
    {
        syncing = true;
        SetTitle(dialog->title);
        for (const DialogControl& control : dialog->Controls())
            Draw(control, windows.at(control.place.id));
        SetClientSize(ConvertDialogToPixels(wxSize(dialog->width, dialog->height)));
        syncing = false;
    }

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
            if (list->GetStrings() != texts)
                list->Set(texts);
            if (control.selection >= 0)
                list->SetSelection(control.selection);
            else
                list->SetSelection(wxNOT_FOUND);
        } else if (auto* calendar = dynamic_cast<wxGenericCalendarCtrl*>(window)) {
            calendar->SetDateRange(ToDate(control.first), ToDate(control.last));
            calendar->SetDate(ToDate(control.chosen));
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
        } else if (dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxButton*>(window)) {
            window->SetLabel(control.text);
        }
    }

    Dialog* dialog;
    std::map<int, wxWindow*> windows;
    bool syncing = false;
};

} // namespace

std::intptr_t RunWxDialog(Dialog* dialog, void* parent)
{
    WxDialogBox box(FindOwnTopLevelWindow(parent), dialog);
    GetPrompter().ShowModal(box);
    return dialog->Ended() ? dialog->Result() : IDCANCEL;
}
