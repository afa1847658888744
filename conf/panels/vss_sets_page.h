// The system-state restore wizard's second page: the staged backup's sets
// whose shadow-copy components are in the backup, to check, and the
// authoritative-restore option. Going on asks before a set whose writer
// failed and before a set of the directory-service writer, stores the VSS
// restore request and stages the checked sets' files; the page stays when
// the user declines or staging fails.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

#include <cstdint>
#include <map>
#include <set>

class VssRestoreSteps;
class wxCheckBox;
class wxCheckListBox;

class VssSetsPage : public wxWizardPageSimple, public PageTexts {
public:
    VssSetsPage(wxWizard* wizard, VssRestoreSteps& steps);

    // Sets the authoritative option shown.
    void SetAuthoritative(bool value);

    wxCheckListBox* GetSetList() const { return setList; }
    wxCheckBox* GetAuthoritativeBox() const { return authoritativeBox; }

    static constexpr int SetListId = 100;

private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnSetToggled(wxCommandEvent& event);
    bool AnyChecked() const;
    // Takes the checked sets, their files and the authoritative option into
    // the wizard; the sets' folders in the staged configuration.
    void CollectChoice(std::set<wxString>& folders);
    // The user's consent to the checked sets whose writer failed; true when
    // there are none.
    bool ConfirmFailedSets();
    // The user's consent to a set of the directory-service writer; true
    // when there is none.
    bool ConfirmDirectoryRestore(const std::set<wxString>& folders);

    wxWizard* wizard;
    VssRestoreSteps& steps;
    wxCheckListBox* setList = nullptr;
    wxCheckBox* authoritativeBox = nullptr;
    std::map<int, std::int64_t> setIds; // by list index
};
