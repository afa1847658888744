/*
 * Fills a text field with the path of a chosen key file and later reads the key back from that
 * field. BrowseKeyFile writes the path as the file dialog gives it; ReadKeyFileField converts it
 * through WindowsPathOf before handing it to ReadUserKeyFile.
 */
#include "conf/app/key_file_input.h"

#include "client/desktop/prompter.h"
#include "client/desktop/user_key_input.h"
#include "platform/drives/drive_map.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <string>

wxString WindowsPathOf(const wxString& posixPath)
{
    std::wstring windowsPath;
    if (!FromPosixPath(posixPath.utf8_string(), windowsPath))
        return posixPath;
    return windowsPath;
}

void BrowseKeyFile(wxWindow* parent, wxTextCtrl* field)
{
    wxFileDialog dialog(parent, LoadBrandingText(TextId::ChooseYourKeyFile), wxString(), wxString(), AllFiles,
                        wxFD_OPEN);
    // Cancelling, or a dialog without a path, leaves the field's earlier text in place.
    if (GetPrompter().ShowModal(dialog) != wxID_OK || dialog.GetPath().empty())
        return;
    // Shown as the user's file manager shows it; read through the drive map.
    field->SetValue(dialog.GetPath());
    field->SetInsertionPoint(0);
}

bool ReadKeyFileField(wxWindow* parent, wxTextCtrl* field, ByteBuffer& key)
{
    const wxString typed = field->GetValue();
    // A leading slash marks a POSIX path. Other input, such as C:\keys\my.key, is used as typed.
    const wxString path = typed.StartsWith("/") ? WindowsPathOf(typed) : typed;
    if (path.empty()) {
        ShowMessage(parent, LoadBrandingText(TextId::ChooseFileThatHoldsYourKey), LoadBrandingText(TextId::NoKeyFile),
                    wxOK | wxICON_WARNING);
        field->SetFocus();
        return false;
    }
    // Declared outside the block so that the result outlives the log suppression, which ends
    // before a message box is shown.
    bool read;
    {
        // A key file's name is the user's secret as much as its bytes.
        ScopedLogSuppression quiet;
        read = ReadUserKeyFile(path, key);
    }
    if (!read) {
        ShowMessage(parent, LoadBrandingText(TextId::KeyFileCannotBeOpened),
                    LoadBrandingText(TextId::KeyFileUnreadable), wxOK | wxICON_ERROR);
        field->SetFocus();
        return false;
    }
    return true;
}
