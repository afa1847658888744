/*
 * Turns the restore options into one way to restore, and each way into a shell start or a web
 * address. Choosing and opening are separate calls that read the settings anew, so
 * OpenNamespaceRestore checks the class id again. None of the functions that open something
 * reports a failure to its caller.
 */
#include "status/app/restore_ways.h"

#include "client/desktop/branding_images.h"
#include "client/settings/option_accessors.h"
#include "client/text/support_texts.h"
#include "client/desktop/launch_url.h"
#include "platform/shell/shell_execute.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/user_info.h"
#include "runtime/text/guid_text.h"
#include "status/app/status_settings.h"

#include <cstring>

namespace {

// The desktop's "this computer" folder, above the backup's folder.
const wchar_t ComputerFolder[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

bool NamespaceAllowed()
{
    return !GetDisableShellNse();
}

} // namespace

RestoreWay ChooseRestoreWay()
{
    if (GetConfRestores())
        return RestoreWay::ConfigurationUtility;
    // A class id that is not exactly as long as a GUID counts as missing, and the choice moves on
    // to the web.
    if (NamespaceAllowed() && LoadNamespaceFolderClsid().GetDataLen() == sizeof(GUID))
        return RestoreWay::Namespace;
    if (!GetWebRestoresDisabled())
        return RestoreWay::Web;
    return RestoreWay::None;
}

bool HasRestoreWay()
{
    // This can be true while ChooseRestoreWay returns None: the namespace allowed, no class id,
    // and web restores disabled.
    return GetConfRestores() || NamespaceAllowed() || !GetWebRestoresDisabled();
}

void OpenConfigurationRestore()
{
    const std::wstring path = GetConfigApplication().ToStdWstring();
    ShellExecuteW(nullptr, L"open", path.c_str(), L"/restore", nullptr, SW_SHOWNORMAL);
}

void OpenNamespaceRestore()
{
    const ByteBuffer clsid = LoadNamespaceFolderClsid();
    if (clsid.GetDataLen() != sizeof(GUID))
        return;
    GUID guid;
    // Copied rather than cast, because a byte buffer need not be aligned for a GUID.
    std::memcpy(&guid, clsid.GetData(), sizeof guid);
    const std::wstring parameters =
        (wxString(L"/e,") + ComputerFolder + L"\\::{" + FormatGuid(guid, false) + L"}").ToStdWstring();
    ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

void OpenSite()
{
    LaunchURL(FormatBrandingAddress(TextId::SupportProductDetailsUrl, {FormatSupportDetails()}));
}

void OpenWebRestore(std::int32_t result, const wxString& link)
{
    if (result != ResultCode::Ok || link.empty()) {
        OpenSite();
        return;
    }
    // The link must already contain a query, since more is added with "&". The question mark is
    // written as %3f so that it stays inside the value of dest.
    LaunchTokenURL(link + "&dest=/restore%3fsid=" + PercentEncode(GetMachineId()));
}
