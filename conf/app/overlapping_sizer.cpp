/*
 * Sizes and places items that share one origin, so the sizer needs the largest item's extent
 * rather than the sum of them all. CalcMin finds the largest proportion among the shown items and
 * the length that satisfies each of them. RecalcSizes then scales by that same largestProportion,
 * so it relies on a CalcMin made since the items last changed.
 */
#include "conf/app/overlapping_sizer.h"

#include <algorithm>

wxSize wxOverlappingSizer::CalcMin()
{
    if (m_children.empty())
        return wxSize(10, 10);
    largestProportion = 0;
    minimumWidth = 0;
    minimumHeight = 0;
    for (wxSizerItem* item : m_children) {
        if (!item->IsShown())
            continue;
        item->CalcMin();
        largestProportion = std::max(largestProportion, item->GetProportion());
    }
    // The length that gives every proportional item at least its minimum.
    int length = 0;
    for (wxSizerItem* item : m_children) {
        const int proportion = item->GetProportion();
        if (!item->IsShown() || proportion <= 0)
            continue;
        const wxSize minimum = item->GetMinSizeWithBorder();
        const int along = orientation == wxHORIZONTAL ? minimum.GetWidth() : minimum.GetHeight();
        // Rounded up, since the division below rounds down. With a largest proportion of 3, an
        // item of proportion 2 and minimum 11 needs (33 + 1) / 2 = 17, which gives back 2 * 17 / 3
        // = 11; a length of 16 would give only 10.
        length = std::max(length, (largestProportion * along + proportion - 1) / proportion);
    }
    for (wxSizerItem* item : m_children) {
        if (!item->IsShown())
            continue;
        wxSize size = item->GetMinSizeWithBorder();
        const int proportion = item->GetProportion();
        if (proportion > 0) {
            // No division by zero: a shown item with a positive proportion has already raised
            // largestProportion to at least its own.
            const int along = proportion * length / largestProportion;
            if (orientation == wxHORIZONTAL)
                size.SetWidth(along);
            else
                size.SetHeight(along);
        }
        minimumWidth = std::max(minimumWidth, size.GetWidth());
        minimumHeight = std::max(minimumHeight, size.GetHeight());
    }
    return wxSize(minimumWidth, minimumHeight);
}

void wxOverlappingSizer::RecalcSizes()
{
    const int x0 = m_position.x;
    const int y0 = m_position.y;
    const int width = m_size.GetWidth();
    const int height = m_size.GetHeight();
    for (wxSizerItem* item : m_children) {
        if (!item->IsShown())
            continue;
        const wxSize minimum = item->GetMinSizeWithBorder();
        const int proportion = item->GetProportion();
        const int flag = item->GetFlag();
        // wxSHAPED counts as wxEXPAND here: the item fills the cross direction without keeping its
        // aspect ratio, and alignment flags then have no effect.
        const bool fills = flag & (wxEXPAND | wxSHAPED);
        wxPoint position(x0, y0);
        wxSize size;
        if (orientation == wxVERTICAL) {
            // The largest proportion takes the full height and the others a fraction from the same
            // top edge: at height 200 with a largest proportion of 2, an item of proportion 1 gets
            // 100. Without a proportion an item keeps its minimum.
            size.SetHeight(proportion > 0 && largestProportion > 0 ? proportion * height / largestProportion
                                                                   : minimum.GetHeight());
            size.SetWidth(fills ? width : minimum.GetWidth());
            if (!fills && (flag & wxALIGN_RIGHT))
                position.x = x0 + width - minimum.GetWidth();
            else if (!fills && (flag & wxALIGN_CENTRE_HORIZONTAL))
                position.x = x0 + (width - minimum.GetWidth()) / 2;
        } else {
            size.SetWidth(proportion > 0 && largestProportion > 0 ? proportion * width / largestProportion
                                                                  : minimum.GetWidth());
            size.SetHeight(fills ? height : minimum.GetHeight());
            if (!fills && (flag & wxALIGN_BOTTOM))
                position.y = y0 + height - minimum.GetHeight();
            else if (!fills && (flag & wxALIGN_CENTRE_VERTICAL))
                position.y = y0 + (height - minimum.GetHeight()) / 2;
        }
        item->SetDimension(position, size);
    }
}
