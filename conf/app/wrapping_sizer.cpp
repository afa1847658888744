/*
 * Keeps the unwrapped label apart from the window's own label, because each layout pass wraps it
 * afresh to the sizer's width. RecalcSizes does the wrapping and, when the text changed, queues a
 * size event for the window that owns the layout; CalcMin reports the held window's height to the
 * pass that follows. SetLabel wraps to the last width given and queues no event.
 */
#include "conf/app/wrapping_sizer.h"

#include "conf/app/string_wrapper.h"

#include <wx/window.h>

wxWrappingSizer::wxWrappingSizer(wxWindow* window, int flag) : fullLabel(window->GetLabel())
{
    Add(window, 0, flag, 0);
}

wxWindow* wxWrappingSizer::HeldWindow() const
{
    if (m_children.empty())
        return nullptr;
    return m_children.GetFirst()->GetData()->GetWindow();
}

void wxWrappingSizer::SetLabel(const wxString& label)
{
    fullLabel = label;
    if (wxWindow* window = HeldWindow()) {
        const wxString wrapped = WrapText(window, fullLabel, m_size.GetWidth());
        if (window->GetLabel() != wrapped)
            window->SetLabel(wrapped);
    }
}

void wxWrappingSizer::RecalcSizes()
{
    wxWindow* window = HeldWindow();
    if (!window)
        return;
    wxSizerItem* item = m_children.GetFirst()->GetData();
    const wxString wrapped = WrapText(window, fullLabel, m_size.GetWidth());
    if (window->GetLabel() != wrapped) {
        window->SetLabel(wrapped);
        // The window that lays the text out: a static box's controls are
        // laid out by the window that holds the box.
        wxWindow* layout = window->GetParent();
        while (layout && !layout->GetSizer() && !layout->IsTopLevel())
            layout = layout->GetParent();
        if (layout) {
            wxSizeEvent resized(layout->GetSize(), layout->GetId());
            resized.SetEventObject(layout);
            // Queued, not processed here, since this code itself runs inside a layout pass. The
            // next pass at the same width finds the label already wrapped and queues nothing, so
            // the events come to an end.
            layout->GetEventHandler()->AddPendingEvent(resized);
        }
    }
    wxPoint position = m_position;
    wxSize size = item->GetSize();
    const int flag = item->GetFlag();
    // In a sizer 200 wide at x 10, a text 120 wide goes to x 90 when right-aligned and to x 50
    // when centred.
    if (flag & wxEXPAND)
        size = m_size;
    else if (flag & wxALIGN_RIGHT)
        position.x = m_position.x + m_size.GetWidth() - size.GetWidth();
    else if ((flag & wxALIGN_CENTRE_HORIZONTAL) && wrapped == fullLabel)
        position.x += (m_size.GetWidth() - size.GetWidth()) / 2;
    item->SetDimension(position, size);
}

wxSize wxWrappingSizer::CalcMin()
{
    const wxWindow* window = HeldWindow();
    return wxSize(10, window ? window->GetEffectiveMinSize().GetHeight() : 10);
}
