/*
 * Shows a check box, an icon and an overlay in the one small image a row has, by drawing them into
 * a single composite. OnGetItemColumnImage makes a composite when a combination is first asked for
 * and remembers its index; a change of the source images goes through ResetComposites, which
 * forgets them all. Apart from that, the list spreads spare width over chosen columns and changes
 * its tooltip with the row under the mouse.
 */
#include "conf/selection/check_list_ctrl.h"

#include "client/desktop/branding_images.h"
#include "conf/selection/composite_image.h"

#include <wx/bitmap.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

// Image index of images drawn over canvas at x; nothing for no image.
void DrawOver(wxImage& canvas, const wxImageList* images, int index, int x)
{
    if (images && index >= 0 && index < images->GetImageCount())
        DrawOver(canvas, images->GetBitmap(index), x);
}

} // namespace

CheckListCtrl::CheckListCtrl(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style, wxDefaultValidator, name)
{
    Bind(wxEVT_MOTION, &CheckListCtrl::OnMotion, this);
    Bind(wxEVT_SIZE, &CheckListCtrl::OnSize, this);
    Bind(wxEVT_LIST_COL_END_DRAG, &CheckListCtrl::OnColumnSized, this);
    ResetComposites();
}

// The columns must exist by now: their present widths become the base for later stretching, and
// the given numbers index those widths unchecked.
void CheckListCtrl::SetStretchingColumns(std::vector<int> columns)
{
    stretching = std::move(columns);
    baseWidths.clear();
    for (int column = 0; column < GetColumnCount(); ++column)
        baseWidths.push_back(GetColumnWidth(column));
    StretchColumns();
}

void CheckListCtrl::OnSize(wxSizeEvent& event)
{
    event.Skip();
    StretchColumns();
}

void CheckListCtrl::OnColumnSized(wxListEvent& event)
{
    event.Skip();
    // From the first drag on, StretchColumns leaves the widths to the user.
    sizedByUser = true;
}

void CheckListCtrl::StretchColumns()
{
    if (sizedByUser || stretching.empty())
        return;
    int taken = 0;
    int stretched = 0;
    for (size_t column = 0; column < baseWidths.size(); ++column)
        taken += baseWidths[column];
    for (int column : stretching)
        stretched += baseWidths[size_t(column)];
    // Room for the bar that appears with more rows than the list shows.
    const int room = GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    const int spare = std::max(0, room - taken);
    // Each column gets its share of the spare width by its base width, so repeated resizing does
    // not add up. With bases 100, 200 and 100, the last two stretching and room for 460, the spare
    // 60 is split into 40 and 20, giving 240 and 120.
    for (int column : stretching) {
        const int base = baseWidths[size_t(column)];
        SetColumnWidth(column, base + (stretched > 0 ? spare * base / stretched : 0));
    }
}

void CheckListCtrl::SetStateImages(wxImageList* images)
{
    stateImages = images;
    ResetComposites();
}

void CheckListCtrl::SetIconImages(wxImageList* images)
{
    iconImages = images;
    ResetComposites();
}

void CheckListCtrl::SetOverlayImage(int overlay, int iconIndex)
{
    overlays[overlay] = iconIndex;
    ResetComposites();
}

int CheckListCtrl::StateWidth() const
{
    int width = 0;
    int height = 0;
    if (stateImages && stateImages->GetImageCount() > 0)
        stateImages->GetSize(0, width, height);
    return width;
}

void CheckListCtrl::ResetComposites()
{
    int iconWidth = 0;
    int height = SystemSmallIconSize;
    if (iconImages && iconImages->GetImageCount() > 0)
        iconImages->GetSize(0, iconWidth, height);
    const int width = StateWidth() + iconWidth;
    // The remembered indexes point into the old composites and must go with them.
    compositeIndex.clear();
    compositeWidth = width;
    // With nothing to draw the list has no images, and compositeWidth 0 makes OnGetItemColumnImage
    // answer -1.
    if (width == 0) {
        SetImageList(nullptr, wxIMAGE_LIST_SMALL);
        return;
    }
    composites.Create(width, height, false);
    SetImageList(&composites, wxIMAGE_LIST_SMALL);
    if (GetItemCount() > 0)
        RefreshItems(0, GetItemCount() - 1);
}

int CheckListCtrl::OnGetItemColumnImage(long item, long column) const
{
    if (column != 0 || compositeWidth == 0)
        return -1;
    const int state = stateImages ? OnGetItemStateImage(item) : 0;
    const int icon = iconImages ? OnGetItemImage(item) : -1;
    const auto overlay = overlays.find(OnGetItemOverlayImage(item));
    const int overlayIcon = overlay == overlays.end() ? -1 : overlay->second;
    // The three numbers define the picture, so rows that look alike share one composite.
    const auto key = std::make_tuple(state, icon, overlayIcon);
    if (const auto found = compositeIndex.find(key); found != compositeIndex.end())
        return found->second;

    int iconWidth = 0;
    int iconHeight = SystemSmallIconSize;
    if (iconImages && iconImages->GetImageCount() > 0)
        iconImages->GetSize(0, iconWidth, iconHeight);
    const int stateWidth = StateWidth();
    // Must come out in the size ResetComposites gave the image list, so both work it out from the
    // first images in the same way.
    wxImage canvas = ClearImage(stateWidth + iconWidth, iconHeight);
    // States count from 1 and images from 0: state 2 draws image 1, and state 0 gives -1, which
    // draws nothing.
    DrawOver(canvas, stateImages, state - 1, 0);
    DrawOver(canvas, iconImages, icon, stateWidth);
    DrawOver(canvas, iconImages, overlayIcon, stateWidth);
    const int index = composites.Add(wxBitmap(canvas));
    compositeIndex.emplace(key, index);
    return index;
}

long CheckListCtrl::HitTestStateIcon(const wxPoint& point)
{
    int flags = 0;
    const long row = HitTest(point, flags);
    wxRect icon;
    if (row < 0 || !stateImages || !GetItemRect(row, icon, wxLIST_RECT_ICON))
        return -1;
    // The check box is the left part of the composite. With the icon at 4 and a state width of 16,
    // x from 4 to 19 hits it and 20 does not.
    return point.x >= icon.x && point.x < icon.x + StateWidth() ? row : -1;
}

void CheckListCtrl::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    // The tip is asked for only when the mouse reaches another row, not on each movement.
    if (row == tipRow)
        return;
    tipRow = row;
    const wxString tip = row >= 0 ? OnGetItemToolTip(row) : wxString();
    if (tip.empty())
        UnsetToolTip();
    else
        SetToolTip(tip);
}
