#include "runtime/pipe/pipe_client_administrator.h"

#include "runtime/settings/settings_section.h"

bool IsPipeClientAdministrator(const PipeClientCredentials& client)
{
    const wxString group = SettingsSection(L"options", true).GetString(L"admingroup", L"sudo");
    return IsAdministratorClient(client, group.ToStdWstring());
}
