#include "runtime/pipe/pipe_client_administrator.h"

#include "runtime/settings/settings_section.h"

bool IsPipeClientAdministrator(const PipeClientCredentials& client)
{
    return IsAdministratorClient(client, GetAdministratorsGroupName().ToStdWstring());
}

wxString GetAdministratorsGroupName()
{
    return SettingsSection(L"options", true).GetString(L"admingroup", L"sudo");
}
