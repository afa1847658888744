// The base of the virtual report lists whose rows have a check box: the
// file list and the set list. Beside the toolkit's per-row callbacks it
// asks three more: a row's tooltip, its state image (the check box) and
// its overlay. The toolkit's list draws one image per row, so column 0
// shows a composite of the state image, the row's icon (OnGetItemImage)
// and the overlay drawn over the icon, made once per combination. A click
// on the first state-image width of that composite is a click on the
// check box (HitTestStateIcon); tooltips follow the pointer.
//
// State image n shows image n - 1 of the state image list, 0 none; overlay
// n the icon registered for it with SetOverlayImage, 0 none.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

class CheckListCtrl : public wxListCtrl {
public:
    CheckListCtrl(wxWindow* parent, wxWindowID id, long style, const wxString& name);

    // Neither list is owned; null removes it (no check boxes, no icons).
    void SetStateImages(wxImageList* images);
    void SetIconImages(wxImageList* images);
    void SetOverlayImage(int overlay, int iconIndex);

    // The row whose check box point (client coordinates) lies on; -1 for none.
    long HitTestStateIcon(const wxPoint& point);

    // The given columns share the width the list has beyond what all
    // columns take at their present widths, in proportion to those widths,
    // so that names are not cut while there is room; once the user sizes a
    // column himself, the widths are his.
    void SetStretchingColumns(std::vector<int> columns);

    // The header's arrow for the sort states of the columns (0 unsorted,
    // 1 ascending, 2 descending; at most one not 0).
    template <typename States>
    void ShowSortStates(const States& states)
    {
        const auto sorted = std::find_if(states.begin(), states.end(), [](int state) { return state != 0; });
        if (sorted == states.end())
            RemoveSortIndicator();
        else
            ShowSortIndicator(int(sorted - states.begin()), *sorted == 1);
    }

protected:
    virtual wxString OnGetItemToolTip(long item) const { return wxString(); }
    virtual int OnGetItemStateImage(long item) const { return 0; }
    virtual int OnGetItemOverlayImage(long item) const { return 0; }
    // The composite in column 0; the others show none.
    int OnGetItemColumnImage(long item, long column) const final;

private:
    void OnMotion(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnColumnSized(wxListEvent& event);
    void StretchColumns();
    // Empties the composite cache after an image list changed.
    void ResetComposites();
    int StateWidth() const;

    wxImageList* stateImages = nullptr;
    wxImageList* iconImages = nullptr;
    std::map<int, int> overlays;
    // Made on demand while the rows are drawn, hence mutable.
    mutable wxImageList composites;
    int compositeWidth = 0;
    mutable std::map<std::tuple<int, int, int>, int> compositeIndex;
    long tipRow = -1;
    std::vector<int> stretching;
    // Every column's width before stretching.
    std::vector<int> baseWidths;
    bool sizedByUser = false;
};
