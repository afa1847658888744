/*
 * Replaces "%name%" references in place. Expand finds a reference and LookUp searches for its
 * value; a stored value that is REG_EXPAND_SZ goes back through Expand before it is inserted. The
 * three steps thus call each other, and the depth passed along is what ends a cycle of values.
 */
#include "runtime/paths/user_environment.h"

#include "platform/files/files.h"
#include "platform/identity/identity.h"
#include "platform/registry/reg_key.h"
#include "runtime/log/log.h"
#include "runtime/paths/named_folders.h"

namespace {

const wchar_t SystemEnvironmentKey[] = L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t ProfileListKey[] = L"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t DefaultHive[] = L".DEFAULT";

// A value that refers to itself, directly or through others, would expand
// without end; past this depth references stay as they are.
constexpr int MaxNesting = 16;

void Expand(wxString& text, const wxString& sid, int depth);

// The value's text, expanded as sid's user sees it when it is
// REG_EXPAND_SZ. False when it cannot be read.
bool QueryExpanded(const wxString& keyName, const wxString& valueName, const wxString& sid, int depth,
                   wxString& text)
{
    wxRegKey key(keyName);
    // Read raw, so that references are resolved for sid and not for the process's own account.
    if (!key.Open(wxRegKey::Read) || !key.QueryValue(valueName, text, true))
        return false;
    if (key.GetValueType(valueName) == wxRegKey::Type_Expand_String)
        Expand(text, sid, depth + 1);
    return true;
}

wxString WindowsDirectory()
{
    wchar_t folder[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(folder, MAX_PATH);
    // Zero means failure, and MAX_PATH or more means the buffer was too small and holds no usable
    // path.
    return length > 0 && length < MAX_PATH ? wxString(folder, length) : wxString();
}

// ProfilesDirectory and AllUsersProfile of the profile list, joined.
bool AllUsersProfile(int depth, wxString& path)
{
    wxString folder;
    wxString allUsers;
    if (!QueryExpanded(ProfileListKey, L"ProfilesDirectory", wxString(), depth, folder) ||
        !QueryExpanded(ProfileListKey, L"AllUsersProfile", wxString(), depth, allUsers))
        return false;
    // With an empty ProfilesDirectory no separator is added, so AllUsersProfile stands as the
    // whole path.
    if (!folder.empty() && !folder.EndsWith(L"\\"))
        folder += L"\\";
    path = folder + allUsers;
    return true;
}

// The variables Windows computes rather than stores.
bool ComputedVariable(const wxString& name, const wxString& sid, int depth, wxString& value)
{
    // ".DEFAULT" has no profile of its own and takes the all-users profile below. The image path
    // is expanded for the system, so it cannot depend on the user's own variables.
    if (name.IsSameAs(L"USERPROFILE", false) && sid != DefaultHive)
        return QueryExpanded(wxString(ProfileListKey) + L"\\" + sid, L"ProfileImagePath", wxString(), depth, value);
    if (name.IsSameAs(L"ALLUSERSPROFILE", false) || name.IsSameAs(L"USERPROFILE", false))
        return AllUsersProfile(depth, value);
    if (name.IsSameAs(L"ProgramFiles", false)) {
        value = GetSpecialFolderPath(L"program files");
        return true;
    }
    if (name.IsSameAs(L"ProgramFiles (x86)", false)) {
        value = GetSpecialFolderPath(L"program files (x86)");
        // An empty folder counts as not found here, so the reference stays in the text, whereas an
        // empty ProgramFiles replaces it with nothing.
        return !value.empty();
    }
    if (name.IsSameAs(L"SystemRoot", false)) {
        value = WindowsDirectory();
        return true;
    }
    if (name.IsSameAs(L"SystemDrive", false)) {
        value = WindowsDirectory().BeforeFirst(L'\\');
        return true;
    }
    if (name.IsSameAs(L"COMPUTERNAME", false)) {
        wchar_t computerName[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        value = GetComputerNameW(computerName, &size) ? wxString(computerName, size) : wxString();
        return true;
    }
    return false;
}

bool LookUp(const wxString& name, const wxString& sid, int depth, wxString& value)
{
    if (!sid.empty() && QueryExpanded(L"HKEY_USERS\\" + sid + L"\\Environment", name, sid, depth, value))
        return true;
    // A machine value is expanded with the empty SID, so variables of the user do not leak into
    // it.
    if (QueryExpanded(SystemEnvironmentKey, name, wxString(), depth, value))
        return true;
    return ComputedVariable(name, sid, depth, value);
}

void Expand(wxString& text, const wxString& sid, int depth)
{
    // Depths 0 to 16 expand. If A holds "%A%", the text read at depth 17 is returned unchanged,
    // and "%A%" ends up in the result.
    if (depth > MaxNesting)
        return;
    size_t from = 0;
    for (;;) {
        const size_t open = text.find(L'%', from);
        if (open == wxString::npos)
            return;
        const size_t close = text.find(L'%', open + 1);
        if (close == wxString::npos)
            return;
        wxString value;
        if (!LookUp(text.substr(open + 1, close - open - 1), sid, depth, value)) {
            // In "100% of %TEMP%" the first pair encloses " of ", which is unknown; the search
            // resumes at the second "%", which then opens "%TEMP%".
            from = close; // the closing "%" may open the next reference
            continue;
        }
        text.replace(open, close - open + 1, value);
        // From the inserted text's last character on: it is not expanded again.
        from = value.empty() ? (open > 0 ? open - 1 : 0) : open + value.length() - 1;
    }
}

} // namespace

void ExpandUserEnvironment(wxString& text, const wxString& sid)
{
    // A name missing from one place is normal, since the next place is tried.
    const ScopedLogSuppression quiet;
    Expand(text, sid, 0);
}
