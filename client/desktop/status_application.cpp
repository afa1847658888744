/*
 * Reads the status program's path from the machine settings afresh on each call, so a changed
 * value counts at the next start, and launches the program only when that path is not empty.
 */
#include "client/desktop/status_application.h"

#include "platform/registry/reg_key.h"
#include "platform/shell/shell_execute.h"
#include "runtime/folders/data_files.h"

wxString GetStatusApplicationPath()
{
    wxRegKey settings(GetSettingsRegistryPath());
    wxString path;
    if (!settings.Exists() || !settings.QueryValue(L"StatusApplication", path))
        return wxString();
    return path;
}

void ShowStatusApplication()
{
    const wxString path = GetStatusApplicationPath();
    if (!path.empty())
        ShellExecuteW(nullptr, L"open", path.wc_str(), L"/show", nullptr, SW_SHOWNORMAL);
}
