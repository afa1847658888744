/*
 * Stacks a set list above three buttons and passes each click on to the list. The pane keeps no
 * selection or enabled state of its own: idle-time update events ask the list whether a command
 * fits its selected row, and each click handler asks the same before it acts. The store and the
 * model are only handed through to the list at construction.
 */
#include "conf/selection/set_list_pane.h"

#include "conf/selection/set_list.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace {

constexpr int Gap = 3;

} // namespace

SetListPane::SetListPane(wxWindow* parent, wxWindowID listId, BackupSetList* store, SelectedFiles* model,
                         bool readOnly, const ShellViewResources& resources)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    // The pane is the parent of all four controls and destroys them with itself. Their creation
    // order is the tab order.
    list = new SetList(this, listId, store, model, readOnly, resources);
    newButton = new wxButton(this, wxID_ANY, LoadBrandingText(TextId::NewBackupSet));
    editButton = new wxButton(this, wxID_ANY, LoadBrandingText(TextId::Edit));
    deleteButton = new wxButton(this, wxID_ANY, LoadBrandingText(TextId::Delete));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(newButton);
    buttons->Add(editButton, 0, wxLEFT, Gap);
    buttons->Add(deleteButton, 0, wxLEFT, Gap);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the list all spare height; the buttons keep their own.
    column->Add(list, 1, wxEXPAND);
    column->Add(buttons, 0, wxTOP, Gap);
    SetSizer(column);

    newButton->Bind(wxEVT_BUTTON, &SetListPane::OnNew, this);
    editButton->Bind(wxEVT_BUTTON, &SetListPane::OnEdit, this);
    deleteButton->Bind(wxEVT_BUTTON, &SetListPane::OnDelete, this);
    // Asked again whenever the window is idle, so that they follow the
    // selection however it changes.
    newButton->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(list->CanMakeSets()); });
    editButton->Bind(wxEVT_UPDATE_UI,
                     [this](wxUpdateUIEvent& event) { event.Enable(list->CanEditRow(list->GetSelectedRow())); });
    deleteButton->Bind(wxEVT_UPDATE_UI,
                       [this](wxUpdateUIEvent& event) { event.Enable(list->CanDeleteRow(list->GetSelectedRow())); });
}

// Each asks again: the selection may have changed since the buttons were.
void SetListPane::OnNew(wxCommandEvent&)
{
    if (list->CanMakeSets())
        list->NewSet();
}

void SetListPane::OnEdit(wxCommandEvent&)
{
    // Read once, so that the check and the edit concern the same row; without a selection it is
    // -1.
    const long row = list->GetSelectedRow();
    if (list->CanEditRow(row))
        list->EditSet(row);
}

void SetListPane::OnDelete(wxCommandEvent&)
{
    const long row = list->GetSelectedRow();
    if (list->CanDeleteRow(row))
        list->DeleteSet(row);
}
