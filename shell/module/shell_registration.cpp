// DllRegisterServer and DllUnregisterServer: the keys through which the file
// manager finds the extension's classes, handlers, overlays and namespace
// folder, and the namespace junction in the Data folder.
//
// Only a privileged process (root: the backup and restore capabilities)
// writes the machine's keys and the junction; every caller writes its
// user's namespace key. HKCR is written as HKLM\Software\Classes.
#include "shell/module/shell_module.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/security/privileges.h"
#include "platform/shell/shell.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/folders/data_files.h"
#include "runtime/paths/user_hives.h"
#include "runtime/security/token_privileges.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "shell/module/host_filter.h"

#include <vector>

#define SHELL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const wxString Classes = "HKLM\\Software\\Classes\\";
const wxString Explorer = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const wxString ShellExtensions = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\";
// Has no root, unlike the paths above, because it is joined to HKLM, to HKCU and to the hives
// under HKEY_USERS.
const wxString NameSpaceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\";

// Tries to enable both privileges and reports whether the token then has them. Nothing here
// disables them again, so they are still on for the writes that follow.
bool IsPrivileged()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    bool privileged = EnableTokenPrivilege(true, SE_BACKUP_NAME, token) && EnableTokenPrivilege(true, SE_RESTORE_NAME, token);
    // Enabling can report success although the token lacks the privilege, as AdjustTokenPrivileges
    // does, so each one is read back from the token.
    for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
        LUID privilege;
        privileged = privileged && LookupPrivilegeValueW(nullptr, name, &privilege) &&
                     IsTokenPrivilegeEnabled(token, privilege);
    }
    // No path returns between the opening of the token and this line, so the handle is closed on
    // success and failure alike.
    CloseHandle(token);
    return privileged;
}

wxString ProductLabel()
{
    return FormatBrandingText(TextId::Insert, {LoadBrandingText(TextId::ProductOnlineBackup)});
}

// The branding icon of the namespace folder: data 52/12001 when it is 2
// bytes, else icon 2001.
int NamespaceIconId()
{
    const void* data = nullptr;
    DWORD size = 0;
    // The size is tested before the data is read, so a resource of another length is never taken
    // for a 16-bit id.
    if (LoadBrandingResource(52, 12001, &data, &size) && size == 2)
        return *static_cast<const std::uint16_t*>(data);
    return 2001;
}

// An empty name stands for the key's default value. Create accepts an existing key and leaves its
// other values alone. A failure stops the loop, and what was written before it stays.
bool WriteValues(const wxString& keyName, const std::vector<std::pair<wxString, wxString>>& values)
{
    wxRegKey key(keyName);
    if (!key.Create())
        return false;
    for (const auto& [name, text] : values) {
        if (!key.SetValue(name, text))
            return false;
    }
    return true;
}

// A key that is not there counts as removed, so a removal can be repeated. DeleteSelf takes the
// subkeys along: deleting a class's CLSID key also deletes its InProcServer32.
bool RemoveKey(const wxString& keyName)
{
    wxRegKey key(keyName);
    return !key.Exists() || key.DeleteSelf();
}

// Steps 1 to 21 of a privileged registration; false at the first failure.
bool RegisterMachine()
{
    const wxString label = ProductLabel();
    const wxString prefix = GetProductPrefix();
    const wxString module = GetOwnModulePath();
    // Shared by the four classes. Apartment makes COM keep an object's calls on the thread of its
    // apartment, which CShellExt needs: its reference count is a plain integer, not an atomic one.
    const std::vector<std::pair<wxString, wxString>> server = {{"", module}, {"ThreadingModel", "Apartment"}};
    const wxString folderClass = Classes + "CLSID\\" + NamespaceFolderClsidText;

    // The chain stops at the first failure and nothing is rolled back, so a failed registration
    // can leave its earlier keys behind; a later run writes over them.
    bool ok =
        WriteValues(Classes + "CLSID\\" + ShellExtClsidText, {{"", label}}) &&
        WriteValues(Classes + "CLSID\\" + ShellExtClsidText + "\\InProcServer32", server) &&
        WriteValues(Classes + "CLSID\\" + OverlayClsid2Text, {{"", label + " Icon Overlay 2"}}) &&
        WriteValues(Classes + "CLSID\\" + OverlayClsid2Text + "\\InProcServer32", server) &&
        WriteValues(Classes + "CLSID\\" + OverlayClsid3Text, {{"", label + " Icon Overlay 3"}}) &&
        WriteValues(Classes + "CLSID\\" + OverlayClsid3Text + "\\InProcServer32", server) &&
        WriteValues(
            folderClass,
            {{"", FormatBrandingText(TextId::NamedFolder, {LoadBrandingText(TextId::ProductOnlineBackup)})},
             {"InfoTip", FormatBrandingText(TextId::FilesThatHasBackedUp, {LoadBrandingText(TextId::ProductName)})}}) &&
        WriteValues(folderClass + "\\InProcServer32", server) &&
        WriteValues(folderClass + "\\DefaultIcon",
                    {{"", wxString::Format("%s,-%d", GetBrandingLibraryPath(), NamespaceIconId())}});
    if (ok) {
        // Written apart from the others because Attributes is a number, and WriteValues stores
        // text.
        wxRegKey shellFolder(folderClass + "\\ShellFolder");
        ok = shellFolder.Create() && shellFolder.SetValue("Attributes", long(0xF0000000));
    }
    // Once ok is false the && skips the write, so the remaining rounds do nothing.
    for (const wxString handlerKey : {"AllFilesystemObjects", "Drive", "Directory", "Directory\\Background", "Folder"})
        ok = ok && WriteValues(Classes + handlerKey + "\\shellex\\ContextMenuHandlers\\" + prefix, {{"", ShellExtClsidText}});
    // The first overlay has no class of its own: ShellExtClsid makes objects of kind 0, which
    // serve the menu and that overlay. Only overlays 2 and 3 bring their own ids.
    ok = ok &&
         WriteValues(Explorer + "ShellIconOverlayIdentifiers\\" + prefix, {{"", ShellExtClsidText}}) &&
         WriteValues(Explorer + "ShellIconOverlayIdentifiers\\" + prefix + "2", {{"", OverlayClsid2Text}}) &&
         WriteValues(Explorer + "ShellIconOverlayIdentifiers\\" + prefix + "3", {{"", OverlayClsid3Text}}) &&
         // The folder is the user's own: never the machine's.
         RemoveKey("HKLM\\" + NameSpaceKey + NamespaceFolderClsidText);
    if (!ok)
        return false;
    // This key is not created here; where it is missing, the registration fails.
    wxRegKey approved(ShellExtensions + "Approved");
    if (!approved.Exists() || !approved.Open() || !approved.SetValue(ShellExtClsidText, label) ||
        !approved.SetValue(OverlayClsid2Text, label + " Icon Overlay 2") ||
        !approved.SetValue(OverlayClsid3Text, label + " Icon Overlay 3") ||
        !approved.SetValue(NamespaceFolderClsidText, label + " NSE"))
        return false;
    wxRegKey cached(ShellExtensions + "Cached");
    return cached.Create() &&
           cached.SetValue(NamespaceFolderClsidText + " {000214e6-0000-0000-c000-000000000046} 0x401", 1L);
}

bool CreateJunction()
{
    // The shell treats a folder whose name ends in a dot and a class id as a junction to that
    // class, so opening it leads to the namespace folder.
    const wxString junction = GetDataFilePath(7) + "\\NSE." + NamespaceFolderClsidText;
    // An existing folder counts as success, which lets a registration be repeated. GetLastError is
    // read directly after the failed call, before another call can change it.
    return CreateDirectoryW(junction.wc_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool RegisterUser()
{
    const wxString key = "HKCU\\" + NameSpaceKey + NamespaceFolderClsidText;
    // With the option on, the key is removed and not merely left unwritten, so registering again
    // takes away a folder that an earlier registration had added.
    if (GetOptionsSection().GetBoolForUser("disableshellnse", false, true))
        return RemoveKey(key);
    return WriteValues(key, {{"", ProductLabel()}});
}

// Removals 1 to 10 of an unregistration; every one is tried.
bool UnregisterMachine()
{
    const wxString prefix = GetProductPrefix();
    bool ok = true;
    // Unlike &&, &= evaluates its right side even when ok is already false, so one failed removal
    // does not stop the next but still decides the result.
    for (const std::wstring* clsid : {&ShellExtClsidText, &OverlayClsid2Text, &OverlayClsid3Text, &NamespaceFolderClsidText})
        ok &= RemoveKey(Classes + "CLSID\\" + *clsid);
    ok &= RemoveKey(Classes + "AllFileSystemObjects\\shellex\\PropertySheetHandlers\\" + prefix);
    // The list is wider than what RegisterMachine writes: it also covers "*", as the line above
    // covers property sheet handlers.
    for (const wxString handlerKey :
         {"AllFileSystemObjects", "Directory\\Background", "Directory", "Drive", "Folder", "*"})
        ok &= RemoveKey(Classes + handlerKey + "\\shellex\\ContextMenuHandlers\\" + prefix);
    for (const wxString suffix : {"", "2", "3"})
        ok &= RemoveKey(Explorer + "ShellIconOverlayIdentifiers\\" + prefix + suffix);
    ok &= RemoveKey("HKLM\\" + NameSpaceKey + NamespaceFolderClsidText);
    return ok;
}

bool UnregisterUsers()
{
    // HKEY_USERS shows just the hives that are loaded, so those of other users have to be loaded
    // before the enumeration and unloaded after it.
    LoadUserRegistryHives();
    bool ok = true;
    wxRegKey users("HKEY_USERS");
    wxString hive;
    long index = 0;
    // The removal works deep inside a hive and leaves the enumerated hive keys in place, so the
    // running index stays valid.
    for (bool more = users.GetFirstKey(hive, index); more; more = users.GetNextKey(hive, index))
        ok &= RemoveKey("HKEY_USERS\\" + hive + "\\" + NameSpaceKey + NamespaceFolderClsidText);
    UnloadUserRegistryHives();
    return ok;
}

bool UnapproveClasses()
{
    wxRegKey approved(ShellExtensions + "Approved");
    // A missing Approved key is a failure here, while a missing value in it, below, counts as
    // already removed.
    if (!approved.Exists() || !approved.Open())
        return false;
    bool ok = true;
    for (const std::wstring* clsid : {&ShellExtClsidText, &OverlayClsid2Text, &OverlayClsid3Text, &NamespaceFolderClsidText})
        ok &= !approved.HasValue(*clsid) || approved.DeleteValue(*clsid);
    return ok;
}

} // namespace

SHELL_EXPORT HRESULT DllRegisterServer()
{
    // Refused (0) and minimal (1) hosts stop here; registration-only (2) and full (4) go on.
    if (ShellHostMode < ShellHostRegistrationOnly)
        return SELFREG_E_CLASS;
    // Without privileges the machine's part is skipped and does not count as a failure. With them
    // the junction comes first, so if it cannot be made no machine key is written.
    if (IsPrivileged() && (!CreateJunction() || !RegisterMachine()))
        return SELFREG_E_CLASS;
    if (!RegisterUser())
        return SELFREG_E_CLASS;
    // Makes the running shell reread its associations. It is reached only when all steps before it
    // succeeded.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return S_OK;
}

SHELL_EXPORT HRESULT DllUnregisterServer()
{
    if (ShellHostMode < ShellHostRegistrationOnly)
        return SELFREG_E_CLASS;
    // A caller without privileges fails where a key of the machine's is
    // left; one that was never registered finds nothing to remove.
    bool ok = UnregisterMachine();
    // Each stage runs whatever the one before it returned, so as much as possible is removed.
    ok &= UnregisterUsers();
    ok &= UnapproveClasses();
    // Sent even after a failure, because some of the keys may be gone by then.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ok ? S_OK : SELFREG_E_CLASS;
}
