// What the set-up wizard's pages share through the wizard: the chain of
// pages, the Next button and the banner, how far the loader has come, what
// it loaded, and the own key's confirmation. The wizard provides it; a page
// takes it from its constructor and never sees the wizard's class.
//
// Thread-safety: on the GUI thread only.
#pragma once

class ConfigurationStore;
class SelectedFiles;
class wxButton;
class wxWizardPage;

class SetupSteps {
public:
    // The dynamic chain of the log-in, encryption, key, scan and sets pages.
    virtual wxWizardPage* GetNextPage(const wxWizardPage* page) const = 0;
    virtual wxWizardPage* GetPrevPage(const wxWizardPage* page) const = 0;

    virtual wxButton* GetNextButton() const = 0;
    // Shows the current page's title and description in the banner, or
    // hides the banner when the title is empty.
    virtual void UpdateBanner() = 0;

    // The loader has loaded the configuration and the selection model
    // since the last log-in.
    virtual bool IsScanDone() const = 0;
    // What the loader made; null before it made them.
    virtual ConfigurationStore* GetConfigurationStore() const = 0;
    virtual SelectedFiles* GetSelectedFiles() const = 0;

    // The own key was made on the key page and confirmed.
    virtual bool IsOwnKeyConfirmed() const = 0;

protected:
    ~SetupSteps() = default;
};
