#include "tests/conf/support/layout_check.h"

#include "conf/app/hyper_link.h"
#include "tests/conf/support/recording_prompter.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/scrolwin.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <algorithm>

namespace {

constexpr int SqueezeAllowance = 3;

std::string Describe(wxWindow* window)
{
    const wxRect area = window->GetRect();
    return ClassName(*window) + " \"" + window->GetLabel().utf8_string() + "\" at " + std::to_string(area.x) + "," +
           std::to_string(area.y) + " " + std::to_string(area.width) + "x" + std::to_string(area.height);
}

// Whether control covers one of book's tabs (a control may lie in the free
// part of the tabs' row, as the main window's links do).
bool CoversATab(wxBookCtrlBase* book, wxWindow* control)
{
    const wxRect area = control->GetRect();
    const wxRect inBook(area.GetPosition() - book->GetPosition(), area.GetSize());
    for (int y = inBook.GetTop(); y <= inBook.GetBottom(); y += 2) {
        for (int x = inBook.GetLeft(); x <= inBook.GetRight(); x += 2) {
            long flags = 0;
            if (book->HitTest(wxPoint(x, y), &flags) != wxNOT_FOUND)
                return true;
        }
    }
    return false;
}

bool Overlap(wxWindow* first, wxWindow* second)
{
    // A static box is drawn around the controls it holds.
    if (wxDynamicCast(first, wxStaticBox) || wxDynamicCast(second, wxStaticBox))
        return false;
    if (!first->GetRect().Intersects(second->GetRect()))
        return false;
    if (auto* book = wxDynamicCast(first, wxBookCtrlBase))
        return CoversATab(book, second);
    if (auto* book = wxDynamicCast(second, wxBookCtrlBase))
        return CoversATab(book, first);
    return true;
}

// Controls whose label or picture needs all of their best size.
bool ShowsItsWhole(wxWindow* control)
{
    if (auto* text = wxDynamicCast(control, wxStaticText))
        return !text->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END);
    return wxDynamicCast(control, wxCheckBox) || wxDynamicCast(control, wxRadioButton) ||
           wxDynamicCast(control, wxButton) || wxDynamicCast(control, wxHyperLink) ||
           wxDynamicCast(control, wxStaticBitmap) || wxDynamicCast(control, wxChoice) ||
           wxDynamicCast(control, wxComboBox);
}

// A child of a scrolled window out of its content, or beyond its view in a
// direction it does not scroll.
bool OutOfReach(wxScrolledWindow* scrolled, wxWindow* child)
{
    int stepX = 0;
    int stepY = 0;
    scrolled->GetScrollPixelsPerUnit(&stepX, &stepY);
    const wxSize view = scrolled->GetClientSize();
    const wxSize content = scrolled->GetVirtualSize();
    const wxRect area(scrolled->CalcUnscrolledPosition(child->GetPosition()), child->GetSize());
    const int reachX = stepX > 0 ? std::max(content.x, view.x) : view.x;
    const int reachY = stepY > 0 ? std::max(content.y, view.y) : view.y;
    return area.GetRight() >= reachX + SqueezeAllowance || area.GetBottom() >= reachY + SqueezeAllowance ||
           area.GetLeft() < -SqueezeAllowance || area.GetTop() < -SqueezeAllowance;
}

// A page of lines that runs out of its view sideways is read cut: the
// toolkit's bar below it stays hidden until the pointer finds it.
bool ScrollsSideways(wxWindow* window)
{
    auto* scrolled = wxDynamicCast(window, wxScrolledWindow);
    return scrolled && scrolled->GetVirtualSize().x > scrolled->GetClientSize().x + SqueezeAllowance;
}

void Collect(wxWindow* window, std::vector<std::string>& found)
{
    std::vector<wxWindow*> shown;
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsShown() && !child->IsTopLevel())
            shown.push_back(child);
    }
    // A book's pages and a frame's status bar lie where their window puts
    // them, outside its client area; a scrolled window's content reaches
    // beyond what it shows.
    const bool placesItsOwn =
        wxDynamicCast(window, wxBookCtrlBase) != nullptr || wxDynamicCast(window, wxScrolledWindow) != nullptr;
    const wxRect inside(window->GetClientSize());
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!placesItsOwn && !wxDynamicCast(shown[i], wxStatusBar) && !inside.Contains(shown[i]->GetRect()))
            found.push_back(Describe(shown[i]) + " reaches out of " + Describe(window));
        // A control given less height than it needs is drawn over whatever
        // follows it all the same; a border's worth less overlaps nothing.
        if (shown[i]->GetSize().y < shown[i]->GetEffectiveMinSize().y - SqueezeAllowance)
            found.push_back(Describe(shown[i]) + " is squeezed below its height of " +
                            std::to_string(shown[i]->GetEffectiveMinSize().y));
        // A label or picture is cut, never shortened, when its control is
        // narrower than it needs.
        if (ShowsItsWhole(shown[i]) && shown[i]->GetSize().x < shown[i]->GetBestSize().x - SqueezeAllowance)
            found.push_back(Describe(shown[i]) + " cuts its label, narrower than its width of " +
                            std::to_string(shown[i]->GetBestSize().x));
        // What lies beyond a scrolled window's scrolling is out of reach.
        if (auto* scrolled = wxDynamicCast(window, wxScrolledWindow); scrolled && OutOfReach(scrolled, shown[i]))
            found.push_back(Describe(shown[i]) + " lies beyond what " + Describe(window) + " scrolls to");
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (Overlap(shown[i], shown[j]))
                found.push_back(Describe(shown[i]) + " lies over " + Describe(shown[j]));
        }
        if (ScrollsSideways(shown[i]))
            found.push_back(Describe(shown[i]) + " is narrower than its content of " +
                            std::to_string(shown[i]->GetVirtualSize().x));
        Collect(shown[i], found);
    }
}

} // namespace

std::vector<std::string> FindOverlaps(wxWindow* window)
{
    std::vector<std::string> found;
    Collect(window, found);
    return found;
}
