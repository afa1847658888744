/*
 * Translates three Windows-style dialog requests into toolkit dialogs and their answers back. Each
 * function finds the owner among our own windows, maps flags to styles, runs the dialog through
 * the prompter and converts the result. Paths go through the drive map in both directions, and one
 * that cannot be converted on the way out counts as no choice.
 */
#include "client/desktop/wx_common_dialogs.h"

#include "client/desktop/prompter.h"
#include "client/desktop/wx_window_backend.h"
#include "platform/drives/drive_map.h"
#include "platform/gdi/dialog_box.h"
#include "platform/gdi/message_box.h"
#include "platform/shell/file_dialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <cwchar>

namespace {

// The type packs the button set in bits 0 to 3, the icon in bits 4 to 7 and the default button in
// bits 8 to 11. For example 0x133 is MB_YESNOCANCEL, MB_ICONWARNING and MB_DEFBUTTON2, and gives
// Yes, No and Cancel with No as default and a warning icon. A button set other than MB_YESNOCANCEL
// becomes a single OK.
long MessageStyle(unsigned type)
{
    long style = (type & 0xF) == MB_YESNOCANCEL ? wxYES_NO | wxCANCEL : wxOK;
    if ((type & 0xF) == MB_YESNOCANCEL && (type & 0xF00) == MB_DEFBUTTON2)
        style |= wxNO_DEFAULT;
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return style | wxICON_ERROR;
    case MB_ICONWARNING:
        return style | wxICON_WARNING;
    default:
        return style;
    }
}

// An empty result stands both for no path and for one the drive map cannot place; the save dialog
// then gets no start folder or name.
wxString PosixOf(const std::wstring& path)
{
    std::string posix;
    return !path.empty() && ToPosixPath(path, posix) ? wxString::FromUTF8(posix) : wxString();
}

bool WindowsOf(const wxString& posix, std::wstring& path)
{
    return !posix.empty() && FromPosixPath(posix.utf8_string(), path);
}

// "description|pattern|..." of a filter list (pairs ending in a zero, the
// list in two), as the toolkit's file dialogs take it.
std::wstring WildcardOfFilter(const wchar_t* filter)
{
    std::wstring wildcard;
    // Each step skips one string and its zero, and the empty string at the end stops the loop:
    // "Text\0*.txt\0\0" becomes "Text|*.txt". A null filter gives an empty wildcard.
    for (const wchar_t* at = filter; at && *at; at += std::wcslen(at) + 1)
        wildcard += (wildcard.empty() ? L"" : L"|") + std::wstring(at);
    return wildcard;
}

} // namespace

int ShowWxMessageBox(const MessageBoxModel& box, void* owner)
{
    wxMessageDialog dialog(FindOwnWindow(owner), box.text, box.caption, MessageStyle(box.type));
    const auto yes = box.labels.find(IDYES);
    const auto no = box.labels.find(IDNO);
    // The toolkit sets all three labels in one call, so when only one of Yes and No is replaced
    // the other must be given its usual text.
    if (yes != box.labels.end() || no != box.labels.end())
        dialog.SetYesNoCancelLabels(yes != box.labels.end() ? wxString(yes->second) : wxString(_("&Yes")),
                                    no != box.labels.end() ? wxString(no->second) : wxString(_("&No")),
                                    wxString(_("Cancel")));
    switch (GetPrompter().ShowModal(dialog)) {
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    case wxID_OK:
        return IDOK;
    default:
        // Closing the box without choosing a button ends here too.
        return IDCANCEL;
    }
}

bool ChooseWxFolder(const BROWSEINFOW& info, std::wstring& path)
{
    wxDirDialog dialog(FindOwnWindow(info.hwndOwner), info.lpszTitle ? info.lpszTitle : L"", wxEmptyString,
                       wxDD_DEFAULT_STYLE | ((info.ulFlags & BIF_NEWDIALOGSTYLE) ? 0 : wxDD_DIR_MUST_EXIST));
    return GetPrompter().ShowModal(dialog) == wxID_OK && WindowsOf(dialog.GetPath(), path);
}

bool ChooseWxSaveFile(const OPENFILENAMEW& request, std::wstring& file)
{
    const wxFileName start(PosixOf(request.lpstrFile ? request.lpstrFile : L""));
    long style = wxFD_SAVE;
    if (request.Flags & OFN_OVERWRITEPROMPT)
        style |= wxFD_OVERWRITE_PROMPT;
    if (!(request.Flags & OFN_NOCHANGEDIR))
        style |= wxFD_CHANGE_DIR;
    wxFileDialog dialog(FindOwnWindow(request.hwndOwner), request.lpstrTitle ? request.lpstrTitle : L"",
                        start.GetPath(), start.GetFullName(), WildcardOfFilter(request.lpstrFilter), style);
    // nFilterIndex counts from 1 and the toolkit from 0, so 2 selects index 1; 0 leaves the
    // toolkit's own default.
    if (request.nFilterIndex > 0)
        dialog.SetFilterIndex(int(request.nFilterIndex) - 1);
    return GetPrompter().ShowModal(dialog) == wxID_OK && WindowsOf(dialog.GetPath(), file);
}
