/*
 * Writes the outcome of the finished VSS restore into a read-only text field when the page is
 * entered. It reads the stored status by the wizard's request id, then appends a block for each
 * set: name and outcome, a line for each flag that applies, and a blank line. The overall result
 * comes last. All text passes through Append, which sets the colour of each piece as it is added.
 */
#include "conf/panels/vss_results_page.h"

#include "client/restore/vss_restore_client.h"
#include "conf/panels/vss_restore_steps.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "stores/restores/vss_restore_db.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <set>
#include <vector>

namespace {

// Folders of the writer whose flag 0x40 detail differs.
const wchar_t SpecialWriterFolder[] = L"VSS\\76fe1ac4-15f7-4bcd-987e-8e1acb462fb7\\";

// VSS_S_ASYNC_CANCELLED: the restore was cancelled.
constexpr std::int32_t RestoreCancelled = 0x4230B;

// The detail texts of the restore flags, in the order they are listed.
struct FlagDetail {
    // A single bit, tested against the set's restoreFlags.
    std::int32_t flag;
    unsigned textId;
};
// Table order, not bit order, decides the order of the lines: restoreFlags 0x21 gives the restart
// line first and the files-in-use line second.
constexpr FlagDetail FlagDetails[] = {{0x01, TextId::RestartComputerToFinishRestore},
                                      {0x20, TextId::FilesInUseAreReplacedWhen},
                                      {0x08, TextId::SomeFilesWereRestoredUnderOther},
                                      {0x10, TextId::ComponentNeedsRestartOfItsService},
                                      {0x04, TextId::SomeFilesCouldNotBePut}};
// Not in the table, because its text depends on which writer the set belongs to.
constexpr std::int32_t SpecialWriterFlag = 0x40;
// Not in the table either: its line carries the writer's status and appears only when that is
// negative.
constexpr std::int32_t WriterStatusFlag = 0x02;

} // namespace

ResultsPage::ResultsPage(wxWizard* wizard, VssRestoreSteps& steps)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::RestoreFinished), LoadBrandingText(TextId::WhatWasRestored)),
      steps(steps)
{
    // Under Windows a plain edit control shows its text in one colour; wxTE_RICH2 allows the green
    // and red pieces.
    text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 1, wxEXPAND | wxALL, 4);
    SetSizer(column);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &ResultsPage::OnPageChanged, this);
}

void ResultsPage::Append(const wxString& piece, const wxColour& colour)
{
    // The default style affects only text added afterwards, so earlier pieces keep their colours.
    text->SetDefaultStyle(wxTextAttr(colour));
    text->AppendText(piece);
}

void ResultsPage::OnPageChanged(wxWizardEvent& event)
{
    event.Skip();
    // The restore has already run, so there is no way back to the earlier steps.
    steps.GetBackButton()->Disable();
    text->Clear();
    const wxColour normal = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const wxColour green(0, 128, 0);
    const wxColour red(128, 0, 0);

    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::int32_t result = 0;
    std::vector<VssSetResult> rows;
    // When no status can be read the field stays empty; going on with the initial result of 0
    // would report a success.
    if (!steps.GetRestoreDb().GetSetRestoreStatus(steps.GetVssRestoreId(), startTime, endTime, result, rows))
        return;
    VssRestoreClient& helper = steps.GetHelper();
    const wxString specialPrefix(SpecialWriterFolder);
    for (const VssSetResult& row : rows) {
        std::set<wxString> folders;
        helper.GetBackupSetFolders(row.backupSetId, folders);
        bool specialWriter = false;
        // One folder with the prefix is enough to mark the set.
        for (const wxString& folder : folders)
            specialWriter = specialWriter || folder.StartsWith(specialPrefix);

        Append(helper.GetBackupSetName(row.backupSetId) + wxS(": "), normal);
        // 2 is restored and 1 is not restored; every other value, 0 included, is shown as a
        // failure.
        if (row.componentResult == 2)
            Append(LoadBrandingText(TextId::Restored), green);
        else
            Append(LoadBrandingText(row.componentResult == 1 ? TextId::NotRestored : TextId::ComponentRestoreFailed),
                   red);
        Append(wxS("\n"), normal);

        const auto detail = [&](const wxString& line) {
            Append(FormatBrandingText(TextId::IndentedLine, {line}) + wxS("\n"), normal);
        };
        for (const FlagDetail& flag : FlagDetails) {
            if (row.restoreFlags & flag.flag)
                detail(LoadBrandingText(flag.textId));
        }
        if (row.restoreFlags & SpecialWriterFlag)
            detail(LoadBrandingText(specialWriter ? TextId::RestartComputer : TextId::StartComponentsServiceAgain));
        if ((row.restoreFlags & WriterStatusFlag) && row.writerStatus < 0)
            detail(FormatBrandingText(TextId::ComponentsWriterReportedError,
                                      {wxString::Format(wxS("%d"), row.writerStatus)}));
        Append(wxS("\n"), normal);
    }
    Append(LoadBrandingText(TextId::OverallResult), normal);
    // This code is positive (0x4230B is 271115), so it must be tested before the check for zero or
    // more, which would report a cancelled restore as succeeded.
    if (result == RestoreCancelled)
        Append(LoadBrandingText(TextId::RestoreWasCancelled), red);
    else if (result >= 0)
        Append(LoadBrandingText(TextId::RestoreSucceeded), green);
    else
        Append(FormatBrandingText(TextId::RestoreFailedWithError, {wxString::Format(wxS("%d"), result)}), red);
    text->SetSelection(0, 0);
    text->SetInsertionPointEnd();
}
