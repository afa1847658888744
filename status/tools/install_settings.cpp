// install_settings FOLDER: what the installer writes into the registry:
// in the machine settings key, where the configuration utility
// ("ConfigApplication") and the status application ("StatusApplication")
// are installed, both in FOLDER (a POSIX path); and the system's key in
// which the extension's registration approves it, which a machine whose
// service never ran lacks. Run by "cmake --install" as root; it loads the
// branding module beside it for the key's name.
#include "platform/drives/drive_map.h"
#include "platform/environment/system_keys.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: install_settings FOLDER\n");
        return 2;
    }
    LoadBrandingLibrary();
    if (!GetBrandingLibrary()) {
        std::fprintf(stderr, "install_settings: no branding module beside the program\n");
        return 1;
    }
    InitBrandingInfo();
    const std::string folder = argv[1];
    const wxString prefix = GetProductPrefix();
    std::wstring configPath;
    std::wstring statusPath;
    if (!FromPosixPath(folder + "/" + (prefix + "conf").utf8_string(), configPath) ||
        !FromPosixPath(folder + "/" + (prefix + "stat").utf8_string(), statusPath)) {
        std::fprintf(stderr, "install_settings: %s lies outside the machine's drives\n", argv[1]);
        return 1;
    }
    wxRegKey settings(GetSettingsRegistryPath());
    if (!settings.Create() || !settings.SetValue(L"ConfigApplication", wxString(configPath)) ||
        !settings.SetValue(L"StatusApplication", wxString(statusPath))) {
        std::fprintf(stderr, "install_settings: the machine settings key cannot be written\n");
        return 1;
    }
    if (!WriteShellApprovalKey()) {
        std::fprintf(stderr, "install_settings: the shell extensions' approval key cannot be made\n");
        return 1;
    }
    return 0;
}
