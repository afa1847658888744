/*
 * Relays the drop-down and close-up of the inner combo, which climb from that child window to the
 * handlers bound on the picker, as command events of the picker itself.
 */
#include "conf/app/zet_date_picker_ctrl.h"

#include <wx/combo.h>

wxDEFINE_EVENT(wxEVT_DATE_PICKER_DROPDOWN, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_DATE_PICKER_CLOSEUP, wxCommandEvent);

wxZetDatePickerCtrl::wxZetDatePickerCtrl(wxWindow* parent, wxWindowID id, const wxDateTime& date,
                                         const wxPoint& position, const wxSize& size, long style)
    : wxDatePickerCtrl(parent, id, date, position, size, style)
{
    Bind(wxEVT_COMBOBOX_DROPDOWN, &wxZetDatePickerCtrl::OnDropDown, this);
    Bind(wxEVT_COMBOBOX_CLOSEUP, &wxZetDatePickerCtrl::OnCloseUp, this);
}

void wxZetDatePickerCtrl::OnDropDown(wxCommandEvent& event)
{
    Forward(wxEVT_DATE_PICKER_DROPDOWN, event);
}

void wxZetDatePickerCtrl::OnCloseUp(wxCommandEvent& event)
{
    Forward(wxEVT_DATE_PICKER_CLOSEUP, event);
}

void wxZetDatePickerCtrl::Forward(wxEventType type, wxCommandEvent& comboEvent)
{
    // Carries the picker's id and object, so that a parent's handler sees the picker and not the
    // combo inside it.
    wxCommandEvent event(type, GetId());
    event.SetEventObject(this);
    if (!GetEventHandler()->ProcessEvent(event))
        comboEvent.Skip();
}
