/*
 * Fills the selection's windows with made-up sets and rules and passes each to the caller's saver,
 * which writes it to a PNG in the folder. The dialogs and the set editor go through SaveShown,
 * while the plain frame with the set list is shown, saved and destroyed by hand. The sample rules
 * serve twice, first as rows in one dialog and then, in part, as the rules of the edited set. One
 * flag gathers the results, and a failed picture doesn't stop those after it.
 */
#include "tests/conf/selection_screenshots.h"

#include "conf/app/tavro_configuration.h"
#include "conf/model/selected_files.h"
#include "conf/selection/backup_set_rule_panel.h"
#include "conf/selection/churn_wait.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/set_editor_frame.h"
#include "conf/selection/set_list.h"
#include "conf/selection/set_wait.h"
#include "stores/config/configuration_store.h"
#include "stores/selection/backup_set_list.h"
#include "tests/conf/support/shell_tree_paths.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <memory>
#include <vector>

namespace {

// One rule of each type, with values to show.
std::vector<BackupSetRule> SampleRules()
{
    wxArrayString extensions;
    extensions.Add(L"doc");
    extensions.Add(L"txt");
    wxArrayString names;
    names.Add(L"My Documents");
    names.Add(L"report");
    // Dates are in milliseconds: 24 * 60 * 60 * 1000 = 86400000. The range below runs over 30 of
    // these days.
    const std::int64_t day = 86400000;
    std::vector<BackupSetRule> rules(7);
    rules[0].InitExtensionRule(extensions, 0, true);
    // 10 << 20 is 10485760 bytes, which a row shows in kilobytes as 10240.
    rules[1].InitSizeRule(RuleOperator::Greater, 10 << 20, 0, false);
    rules[2].InitDateRule(RuleType::Modified, RuleOperator::Greater, 1700000000000, 0, true);
    rules[3].InitDateRangeRule(true, 1700000000000, 1700000000000 + 30 * day, 1, RuleType::Created);
    rules[4].InitListRule(RuleType::FileName, std::uint32_t(RuleOperator::BeginsWith), names, 1, true);
    rules[5].InitListRule(RuleType::FolderName, std::uint32_t(RuleOperator::Equal) | AnyParentFolder, names, 2,
                          false);
    rules[6].InitListRule(RuleType::FolderName, std::uint32_t(RuleOperator::NotEndsWith), names, 2, true);
    return rules;
}

} // namespace

bool SaveSelectionScreenshots(wxWindow* parent, const wxString& folder, const ScreenshotSaver& save)
{
    const auto path = [&](const char* name) { return folder + "/dialog-" + name + ".png"; };
    ConfigurationStore store;
    SelectedFiles model(&store, GetConfigurationApp().GetStatCache());
    bool saved = SaveShown(new ChurnWait(parent, model, 0), path("churn-wait"), save);
    BackupSet set;
    // The call stands before "&& saved" so that it runs even after an earlier failure; the other
    // way round, the first failure would skip the remaining pictures.
    saved = SaveShown(new SetWait(parent, model, set, -1), path("set-wait"), save) && saved;

    // Each row gets a pointer to an element, so the vector must not grow or go away while the rows
    // exist.
    std::vector<BackupSetRule> rules = SampleRules();
    auto* host = new wxDialog(parent, wxID_ANY, "Rules", wxDefaultPosition, wxDefaultSize,
                              wxCAPTION | wxRESIZE_BORDER);
    auto* column = new wxBoxSizer(wxVERTICAL);
    for (size_t i = 0; i < rules.size(); ++i) {
        auto* row = new BackupSetRulePanel(host, &rules[i], false, true);
        if (i == 0)
            row->HideAndOr();
        column->Add(row, 0, wxEXPAND | wxALL, 5);
    }
    // Shows the second rule once more, read-only and with the plain text in place of the and/or
    // choice.
    auto* readOnly = new BackupSetRulePanel(host, &rules[1], true, false);
    column->Add(readOnly, 0, wxEXPAND | wxALL, 5);
    host->SetSizerAndFit(column);
    // Widens the fitted dialog to at least 820 pixels; -1 leaves the height as it was fitted.
    host->SetSize(wxSize(std::max(host->GetSize().x, 820), -1));
    saved = SaveShown(host, path("rule-rows"), save) && saved;

    BackupSet edited;
    edited.name = L"Documents";
    edited.rules.assign(rules.begin(), rules.begin() + 5);
    edited.folders.SetPathState(L"C:\\home\\ann\\letters", 7);
    const ShellViewResources resources = GetConfigurationApp().GetShellViewResources();
    auto* editor = new SetEditorFrame(parent, edited, false, {}, resources);
    // The set's folder chosen, its files beside the tree.
    ShellTree* tree = editor->GetFoldersPanel()->GetTree();
    tree->SelectItem(ExpandToPath(*tree, L"C:\\home\\ann\\letters"));
    saved = SaveShown(editor, path("set-editor"), save) && saved;
    BackupSet empty;
    empty.name = L"Backup set 1";
    saved = SaveShown(new SetEditorFrame(parent, empty, false, {}, resources), path("set-editor-new"), save) && saved;

    // The sets as a user who is no administrator sees them: their counts
    // are the service's, in the Data folder closed to him.
    BackupSetList sets;
    // The list is given pointers to sets and model, which therefore must outlive the frame
    // destroyed below.
    BackupSet documents;
    documents.name = L"Documents";
    documents.user = true;
    sets.sets.push_back(documents);
    ShellViewResources closed = resources;
    closed.setCountsClosed = true;
    auto* frame = new wxFrame(parent, wxID_ANY, "Sets");
    auto* list = new SetList(frame, wxID_ANY, &sets, &model, false, closed);
    auto* fill = new wxBoxSizer(wxVERTICAL);
    fill->Add(list, 1, wxEXPAND);
    frame->SetSizerAndFit(fill);
    frame->Show();
    saved = save(frame, path("sets-closed")) && saved;
    frame->Destroy();
    return saved;
}
