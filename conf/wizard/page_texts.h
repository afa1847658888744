// The title and description that every page of the set-up wizard carries
// for the wizard's banner, read by the wizard whenever the page is shown.
// A page that changes them while shown tells the wizard (ConfigWizard::
// UpdateBanner).
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

class PageTexts {
public:
    PageTexts(const wxString& title, const wxString& description) : title(title), description(description) {}
    virtual ~PageTexts() = default;

    const wxString& GetPageTitle() const { return title; }
    const wxString& GetPageDescription() const { return description; }

protected:
    void SetPageTexts(const wxString& newTitle, const wxString& newDescription)
    {
        title = newTitle;
        description = newDescription;
    }

private:
    wxString title;
    wxString description;
};
