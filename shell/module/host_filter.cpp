/*
 * Reduces two paths to a host name and looks it up in a fixed table; a name without a row stays
 * refused. The comparison is exact, so rows must be lower-case and end in .exe.
 */
#include "shell/module/host_filter.h"

#include <wx/string.h>

namespace {

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L'\\');
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

const struct {
    const wchar_t* name;
    int mode;
} HostTable[] = {
    {L"consent.exe", ShellHostMinimal},       {L"brandex.exe", ShellHostMinimal},
    {L"x64_brandex.exe", ShellHostMinimal},   {L"explorer.exe", ShellHostFull},
    {L"dopus.exe", ShellHostFull},            {L"conf.exe", ShellHostFull},
    {L"verclsid.exe", ShellHostFull},         {L"regsvr32.exe", ShellHostRegistrationOnly},
    {L"backup.exe", ShellHostRegistrationOnly}, {L"stat.exe", ShellHostRegistrationOnly},
};

} // namespace

ShellHost ClassifyShellHost(const std::wstring& programPath, const std::wstring& modulePath)
{
    std::wstring host = wxString(FileNameOf(programPath)).Lower().ToStdWstring();
    // The length test comes first, as size() - 4 would wrap around for a shorter name.
    if (host.size() < 4 || host.compare(host.size() - 4, 4, L".exe") != 0)
        host += L".exe";
    const std::wstring module = FileNameOf(modulePath);
    const size_t shell = module.find(L"shell");
    const std::wstring prefix = shell == std::wstring::npos ? std::wstring() : module.substr(0, shell);
    // Searching backwards from position 0 matches at the front alone: with vantorshell.dll,
    // vantorexplorer.exe becomes explorer.exe, which is served in full.
    if (!prefix.empty() && host.rfind(prefix, 0) == 0)
        host.erase(0, prefix.size());

    ShellHost result{host, ShellHostRefused};
    for (const auto& entry : HostTable) {
        if (host == entry.name)
            result.mode = entry.mode;
    }
    return result;
}
