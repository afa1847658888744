#include "client/desktop/status_application.h"

#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"

wxString GetStatusApplicationPath()
{
    wxRegKey settings(GetSettingsRegistryPath());
    wxString path;
    if (!settings.Exists() || !settings.QueryValue(L"StatusApplication", path))
        return wxString();
    return path;
}
