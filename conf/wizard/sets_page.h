// The set-up wizard's checklist of the loaded configuration's backup sets,
// with the estimated size of the selection against the account's quota,
// refreshed four times a second while the page is shown. Leaving it
// forward warns when the selection does not fit the quota; leaving it
// either way switches off the sets the list does not offer
// (conf/app/hidden_sets.h).
//
// The page is bound to the splash screen's configuration store and
// selection model from its page-changed to its page-changing event; the
// set list exists only while it is bound.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/timer.h>
#include <wx/wizard.h>

#include <cstdint>

class ConfigWizard;
class SelectedFiles;
class SetList;
class wxGauge;
class wxStaticText;
struct BackupSetList;

class SetsPage : public wxWizardPage, public PageTexts {
public:
    explicit SetsPage(ConfigWizard* wizard);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    SetList* GetSetList() const { return setList; }
    wxStaticText* GetSelectedText() const { return selectedText; }
    wxStaticText* GetRemainingText() const { return remainingText; }
    wxStaticText* GetPercentageText() const { return percentageText; }
    wxGauge* GetGauge() const { return gauge; }
    // One update of the texts and the gauge.
    void UpdateFigures();

private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnTimer(wxTimerEvent& event);
    // The estimate's total: negative as 0, and 0 without files.
    std::int64_t SelectedBytes(std::int64_t* files = nullptr) const;

    ConfigWizard* wizard;
    wxSizer* listArea;
    SetList* setList = nullptr;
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
