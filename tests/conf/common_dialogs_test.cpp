// The message box, folder chooser and save dialog that the window backend
// shows for loaded modules: each through the prompter, with the module's
// texts, labels, filters and paths, and the answer turned back into the
// module's terms.
#include "client/desktop/wx_common_dialogs.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/message_box.h"
#include "platform/shell/file_dialogs.h"
#include "tests/conf/conf_fixture.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace {

using CommonDialogs = ConfTest;

// One box is shown three times with a different scripted answer, to check that the toolkit's wxID
// codes come back as the module's IDYES, IDNO and IDCANCEL.
TEST_F(CommonDialogs, ABoxKeepsItsLabelsAndItsAnswerIsTheModulesButton)
{
    // MB_DEFBUTTON2 makes the second button the default, which for Yes, No and Cancel is No. That
    // is why wxNO_DEFAULT is expected in the style below.
    MessageBoxModel box{L"Overwrite?", L"Caption", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2,
                        {{IDYES, L"Overwrite"}, {IDNO, L"Keep Both"}}};
    std::string labels;
    long style = 0;
    // The labels and style are copied out while the dialog exists, and after the loop they hold
    // what the last box showed.
    prompter.OnDialog([&](wxDialog& dialog) {
        auto& message = dynamic_cast<wxMessageDialog&>(dialog);
        labels = (message.GetYesLabel() + "|" + message.GetNoLabel()).utf8_string();
        style = message.GetMessageDialogStyle();
    });
    const struct {
        int answer;
        int button;
    } answers[] = {{wxID_YES, IDYES}, {wxID_NO, IDNO}, {wxID_CANCEL, IDCANCEL}};
    for (const auto& answer : answers) {
        prompter.Answer({answer.answer});
        EXPECT_EQ(ShowWxMessageBox(box, nullptr), answer.button);
    }
    EXPECT_EQ(prompter.Prompts().back(), "message Caption|Overwrite?");
    EXPECT_EQ(labels, "Overwrite|Keep Both");
    // The mask leaves other style bits out of the comparison, so it checks just the icon, the
    // default button and Cancel.
    EXPECT_EQ(style & (wxICON_WARNING | wxNO_DEFAULT | wxCANCEL), wxICON_WARNING | wxNO_DEFAULT | wxCANCEL);
}

// The toolkit's choosers give their path only once shown: the prompter
// sees what they start with and cancels.
TEST_F(CommonDialogs, TheChoosersStartWhereTheModuleSaysWithItsFilter)
{
    // Writing a file creates the folder "out" under the test root, which is where C:\out leads.
    root.WriteFile("out/.keep", "");
    std::string shown;
    prompter.OnDialog([&](wxDialog& dialog) {
        if (auto* file = dynamic_cast<wxFileDialog*>(&dialog))
            shown = (file->GetMessage() + "|" + file->GetWildcard() + "|" + file->GetDirectory() + "|" +
                     file->GetFilename() + "|" + std::to_string(file->GetWindowStyle() & wxFD_OVERWRITE_PROMPT))
                        .utf8_string();
        else if (auto* folder = dynamic_cast<wxDirDialog*>(&dialog))
            shown = folder->GetMessage().utf8_string();
    });
    std::wstring path;
    BROWSEINFOW info{nullptr, nullptr, nullptr, L"Choose", BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE, nullptr, 0, 0};
    prompter.Answer({wxID_CANCEL});
    EXPECT_FALSE(ChooseWxFolder(info, path));
    EXPECT_EQ(shown, "Choose");

    wchar_t buffer[64] = L"C:\\out\\report.doc";
    // The filter is pairs of label and pattern, each string ended by a null. The literal's own
    // closing null follows the last written one and so ends the list.
    const wchar_t filter[] = L"Word document (*.doc)\0*.doc\0All files (*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer;
    // The size is counted in characters, not bytes, and must match the buffer above.
    dialog.nMaxFile = 64;
    dialog.lpstrTitle = L"Restore To";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    prompter.Answer({wxID_CANCEL});
    EXPECT_FALSE(ChooseWxSaveFile(dialog, path));
    // The filter's nulls have become the "|" of a toolkit wildcard, and C:\out\report.doc has been
    // split into the folder's path under the root and the file name. The last field is the
    // overwrite flag's number, which would be 0 if OFN_OVERWRITEPROMPT were lost.
    EXPECT_EQ(shown, "Restore To|Word document (*.doc)|*.doc|All files (*.*)|*.*|" + root.Posix("out") +
                         "|report.doc|" + std::to_string(wxFD_OVERWRITE_PROMPT));
}

} // namespace
