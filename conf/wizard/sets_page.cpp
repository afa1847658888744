/*
 * Lets the user tick backup sets and shows how the selection compares with the account's quota.
 * OnPageChanged borrows the loaded sets and the selection model, builds the list pane, reads the
 * quota and starts a timer whose ticks run UpdateFigures, because the estimate can still change
 * while the page is open. OnPageChanging can hold the user back when the selection is too large,
 * and otherwise ends in Release, which stops the timer and drops the pane and the borrowed
 * pointers. The quota is read once for each showing, and -1 means that none is known.
 */
#include "conf/wizard/sets_page.h"

#include "client/desktop/prompter.h"
#include "client/settings/cache_accessors.h"
#include "client/text/size_formatting.h"
#include "conf/app/hidden_sets.h"
#include "conf/app/utility_services.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/model/selected_files.h"
#include "conf/selection/set_list.h"
#include "conf/selection/set_list_pane.h"
#include "conf/wizard/setup_steps.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/settings/option_keys.h"
#include "stores/config/configuration_store.h"

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

constexpr int TimerId = 100;
constexpr int RefreshMilliseconds = 250;
constexpr int GaugeRange = 1000;

// UpdateFigures runs four times a second; leaving an unchanged label alone spares the control a
// needless repaint on each tick.
void SetLabelIfChanged(wxStaticText* text, const wxString& label)
{
    if (text->GetLabel() != label)
        text->SetLabel(label);
}

} // namespace

// The controls built here live as long as the page, but listArea stays empty until OnPageChanged
// puts a set list into it. TimerId ties the timer to the handler bound at the end.
SetsPage::SetsPage(wxWizard* wizard, SetupSteps& steps, UtilityServices& services)
    : wxWizardPage(wizard),
      PageTexts(LoadBrandingText(TextId::BackupSets),
                FormatBrandingText(TextId::ChooseWhatBacksUp, {LoadBrandingText(TextId::ProductName)})),
      wizard(wizard),
      steps(steps),
      services(services),
      timer(this, TimerId)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY,
                                                     FormatBrandingText(TextId::TickSetsOfFilesThatShould,
                                                                        {LoadBrandingText(TextId::ProductName)})),
                                    0),
                0, wxEXPAND);
    listArea = new wxBoxSizer(wxVERTICAL);
    column->Add(listArea, 1, wxEXPAND | wxTOP, 7);
    auto* grid = new wxFlexGridSizer(2, 0, 14);
    // The first column takes the spare width, which pushes the remaining space and the file count
    // to the right.
    grid->AddGrowableCol(0);
    quotaText = new wxStaticText(this, wxID_ANY, wxString());
    remainingText = new wxStaticText(this, wxID_ANY, wxString());
    selectedText = new wxStaticText(this, wxID_ANY, wxString());
    fileCountText = new wxStaticText(this, wxID_ANY, wxString());
    grid->Add(quotaText);
    grid->Add(remainingText);
    grid->Add(selectedText);
    grid->Add(fileCountText);
    column->Add(grid, 0, wxEXPAND | wxTOP, 7);
    gauge = new wxGauge(this, wxID_ANY, GaugeRange, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    column->Add(gauge, 0, wxEXPAND | wxTOP, 7);
    percentageText = new wxStaticText(this, wxID_ANY, wxString());
    column->Add(percentageText);
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(column, 1, wxEXPAND | wxALL, 20);
    SetSizer(page);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &SetsPage::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &SetsPage::OnPageChanging, this);
    Bind(wxEVT_TIMER, &SetsPage::OnTimer, this, TimerId);
}

wxWizardPage* SetsPage::GetPrev() const
{
    return steps.GetPrevPage(this);
}

SetList* SetsPage::GetSetList() const
{
    return setPane ? setPane->GetSetList() : nullptr;
}

wxWizardPage* SetsPage::GetNext() const
{
    return steps.GetNextPage(this);
}

void SetsPage::OnPageChanged(wxWizardEvent& event)
{
    event.Skip();
    // Both are asked for at each showing, because the loader owns them and they are null before it
    // has made them. With either one missing no pane is built, and GetSetList returns null.
    ConfigurationStore* store = steps.GetConfigurationStore();
    selection = steps.GetSelectedFiles();
    if (store && selection) {
        sets = &store->GetSets();
        setPane = new SetListPane(this, wxID_ANY, sets, selection, GetForceSets(),
                                  services.GetShellViewResources());
        listArea->Add(setPane, 1, wxEXPAND);
        setPane->GetSetList()->RefreshRowCount();
        setPane->GetSetList()->Reload();
    }
    timer.Start(RefreshMilliseconds);
    quota = GetQuota();
    quotaUsed = GetQuotaUsed();
    // Without a known quota the quota, the remaining space, the gauge and the percentage are
    // hidden; the selected size and the file count stay.
    const bool quotaKnown = quota != -1;
    quotaText->Show(quotaKnown);
    remainingText->Show(quotaKnown);
    gauge->Show(quotaKnown);
    percentageText->Show(quotaKnown);
    UpdateFigures();
    // Needed after the showing and hiding above and the new pane, so that the sizers place what is
    // visible now.
    Layout();
}

// Without a selection the function returns before it writes to files, so a caller must set its
// counter beforehand, as UpdateFigures does. With one, the count is passed on even where the size
// is returned as 0.
std::int64_t SetsPage::SelectedBytes(std::int64_t* files) const
{
    if (!selection)
        return 0;
    const Calculator::Totals totals = selection->GetCalculator().GetTotals();
    if (files)
        *files = totals.files;
    if (totals.bytes < 0 || totals.files == 0)
        return 0;
    return totals.bytes;
}

void SetsPage::OnTimer(wxTimerEvent&)
{
    UpdateFigures();
}

void SetsPage::UpdateFigures()
{
    std::int64_t files = 0;
    const std::int64_t total = SelectedBytes(&files);
    const wxString totalText = FormatByteSize(total, false);
    if (quota != -1)
        SetLabelIfChanged(quotaText, FormatBrandingText(TextId::Quota, {FormatByteSize(quota, false)}));
    if (quota == -1)
        SetLabelIfChanged(selectedText, FormatBrandingText(TextId::SelectedSize, {totalText}));
    else if (quotaUsed == 0)
        SetLabelIfChanged(selectedText, FormatBrandingText(TextId::SelectedSizeNothingStored, {totalText}));
    else
        SetLabelIfChanged(selectedText, FormatBrandingText(TextId::SelectedWithWhatIsStored,
                                                           {totalText, FormatByteSize(total + quotaUsed, false)}));
    if (quota != -1)
        SetLabelIfChanged(
            remainingText,
            FormatBrandingText(TextId::Remaining,
                               {FormatByteSize(std::max<std::int64_t>(0, quota - quotaUsed - total), false)}));
    SetLabelIfChanged(fileCountText,
                      FormatBrandingText(TextId::FileCount, {wxString::Format("%lld", (long long)files)}));
    if (quota == -1)
        return;
    wxString percentage;
    wxColour colour = *wxRED;
    // Keeps a quota of 0 away from the division. Red is the starting colour, so only a selection
    // that fits changes it to the normal text colour.
    if (quota != 0) {
        const double share = double(quotaUsed + total) / double(quota);
        gauge->SetValue(std::min(GaugeRange, int(share * GaugeRange)));
        const wxString figure = wxString::Format("%.1f", share * 100);
        if (quotaUsed + total <= quota) {
            percentage = FormatBrandingText(TextId::OfYourQuota, {figure});
            colour = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
        } else {
            percentage = FormatBrandingText(TextId::OfYourQuotaOverLimit, {figure});
        }
    } else {
        gauge->SetValue(100);
        percentage = LoadBrandingText(TextId::NoStorageSpace);
    }
    if (percentageText->GetForegroundColour() != colour)
        percentageText->SetForegroundColour(colour);
    SetLabelIfChanged(percentageText, percentage);
}

void SetsPage::OnPageChanging(wxWizardEvent& event)
{
    const std::int64_t total = SelectedBytes();
    // Checked only when moving forward, and a selection that fills the quota exactly still passes.
    // Cancel is the default button; choosing it vetoes the change and returns before Release, so
    // the page stays bound and its timer keeps running.
    if (event.GetDirection() && quota != -1 && total + quotaUsed > quota &&
        ShowMessage(wizard, LoadBrandingText(TextId::SelectedFilesDoNotFitInto), LoadBrandingText(TextId::OverQuota),
                    wxOK | wxCANCEL | wxICON_WARNING | wxCANCEL_DEFAULT) == wxID_CANCEL) {
        event.Veto();
        return;
    }
    // Must come before Release, which sets the pointer to null. It runs in both directions, so
    // going back switches the hidden sets off too.
    if (sets)
        DeselectHiddenSets(*sets);
    Release();
    event.Skip();
}

// Can be called again without harm, as the pane is destroyed only if there is one. The timer stops
// first so that no further tick is due once the pointers are gone.
void SetsPage::Release()
{
    timer.Stop();
    if (setPane) {
        // Taken out of the sizer before it is destroyed, so that the sizer keeps no entry for a
        // window that no longer exists.
        listArea->Detach(setPane);
        setPane->Destroy();
        setPane = nullptr;
    }
    sets = nullptr;
    selection = nullptr;
}
