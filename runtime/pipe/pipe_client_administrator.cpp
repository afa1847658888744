#include "runtime/pipe/pipe_client_administrator.h"

#include "runtime/settings/settings_section.h"

bool IsPipeClientAdministrator(const PipeClientCredentials& client)
{
    return IsAdministratorClient(client, GetAdministratorsGroupName().ToStdWstring());
}

wxString GetAdministratorsGroupName()
{
    // An administrator may write "options": who is one stays root's word.
    return SettingsSection(L"options", true).GetSystemString(L"admingroup", L"sudo");
}
