// A date picker that tells its parents when its calendar drops down and
// when it closes again, as the two command events below with the control's
// id. The picker here is the library's generic one, whose calendar is the
// pop-up of a combo control: its drop-down and close-up events become ours.
// When no handler takes ours, the combo's event goes on as without this
// class.
//
// Thread-safety: on the GUI thread only.
#pragma once

// Before the picker: its GetCalendar names the toolkit's calendar class,
// which this header defines.
#include <wx/calctrl.h>
#include <wx/datectrl.h>

wxDECLARE_EVENT(wxEVT_DATE_PICKER_DROPDOWN, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_DATE_PICKER_CLOSEUP, wxCommandEvent);

class wxZetDatePickerCtrl : public wxDatePickerCtrl {
public:
    wxZetDatePickerCtrl(wxWindow* parent, wxWindowID id, const wxDateTime& date = wxDefaultDateTime,
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxDP_DEFAULT | wxDP_SHOWCENTURY);

private:
    void OnDropDown(wxCommandEvent& event);
    void OnCloseUp(wxCommandEvent& event);
    // Processes ours; the combo's event goes on only when nobody took it.
    void Forward(wxEventType type, wxCommandEvent& comboEvent);
};
