// The set-up wizard's checklist of the loaded configuration's backup sets,
// with the estimated size of the selection against the account's quota,
// refreshed four times a second while the page is shown. Leaving it
// forward warns when the selection does not fit the quota; leaving it
// either way switches off the sets the list does not offer
// (conf/app/hidden_sets.h).
//
// The page is bound to the splash screen's configuration store and
// selection model from its page-changed to its page-changing event; the
// set list and its buttons exist only while it is bound.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/timer.h>
#include <wx/wizard.h>

#include <cstdint>

class SelectedFiles;
class SetList;
class SetListPane;
class SetupSteps;
class UtilityServices;
class wxGauge;
class wxStaticText;
struct BackupSetList;

class SetsPage : public wxWizardPage, public PageTexts {
public:
    SetsPage(wxWizard* wizard, SetupSteps& steps, UtilityServices& services);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    // Null while the page is not bound.
    SetList* GetSetList() const;
    SetListPane* GetSetListPane() const { return setPane; }
    wxStaticText* GetSelectedText() const { return selectedText; }
    wxStaticText* GetRemainingText() const { return remainingText; }
    wxStaticText* GetPercentageText() const { return percentageText; }
    wxGauge* GetGauge() const { return gauge; }
    // One update of the texts and the gauge.
    void UpdateFigures();
    // Lets go of the splash screen's objects, as leaving the page does; for
    // a wizard that ends on this page, before the loader frees them.
    void Release();

private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnTimer(wxTimerEvent& event);
    // The estimate's total: negative as 0, and 0 without files.
    std::int64_t SelectedBytes(std::int64_t* files = nullptr) const;

    wxWizard* wizard;
    SetupSteps& steps;
    UtilityServices& services;
    wxSizer* listArea;
    SetListPane* setPane = nullptr;
    wxStaticText* quotaText;
    wxStaticText* remainingText;
    wxStaticText* selectedText;
    wxStaticText* fileCountText;
    wxGauge* gauge;
    wxStaticText* percentageText;
    wxTimer timer;
    std::int64_t quota = -1;
    std::int64_t quotaUsed = 0;
    BackupSetList* sets = nullptr;
    SelectedFiles* selection = nullptr;
};
