// The set-up wizard's banner above its pages: the gradient of the banner
// colours with the shown page's title (bold, in branding colour 4000) and
// description drawn over it, and the wizard's bitmap at the right. The
// texts are drawn by the gradient's own paint handler, since the toolkit
// composes no sibling windows over one another.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/app/static_gradient.h"

#include <wx/bitmap.h>

class WizardBanner : public wxStaticGradient {
public:
    WizardBanner(wxWindow* parent, const wxBitmap& bitmap);

    // Redraws with the new texts.
    void SetTexts(const wxString& newTitle, const wxString& newDescription);
    const wxString& GetTitle() const { return title; }
    const wxString& GetDescription() const { return description; }

protected:
    void PaintOver(wxDC& dc) override;
    wxSize DoGetBestSize() const override;

private:
    wxFont TitleFont() const;

    wxBitmap bitmap;
    wxString title;
    wxString description;
    wxColour titleColour;
};
