/*
 * Carries out service-control requests on systemd units. Each request turns the Windows service
 * name into a unit name, then talks to the manager through a SystemdManager of its own that lives
 * only for that call. Creating, changing and deleting can also touch files in the administrator's
 * unit folder; they alter files and links first and reload the manager last, because until then it
 * works from the units as it loaded them before.
 */
#include "platform/base/last_error.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"
#include "platform/services/systemd_manager.h"
#include "platform/services/unit_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opens a connection per request: a table is shared between threads and a
// connection is not, and requests are rare.
class SystemdServiceTable : public ServiceTable {
public:
    bool QueryState(const std::wstring& name, DWORD& state) override
    {
        std::string unit;
        UnitStatus status;
        SystemdManager manager;
        if (!SystemdManager::UnitName(name, unit) || !manager.GetUnitStatus(unit, status))
            return false;
        state = ServiceStateOfUnit(status.activeState);
        // The manager also answers for a name without a unit file, so a successful call does not
        // prove that the service exists. Only "not-found" together with a stopped state is
        // reported as missing: a unit whose file was removed while it runs still gives its real
        // state.
        if (status.loadState == "not-found" && state == SERVICE_STOPPED) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return false;
        }
        return true;
    }

    // True means that the stop job was queued, not that the service has stopped; QueryState tells
    // when it has.
    bool RequestStop(const std::wstring& name) override
    {
        std::string unit;
        SystemdManager manager;
        return SystemdManager::UnitName(name, unit) && manager.StopUnit(unit);
    }

    bool RequestStart(const std::wstring& name) override
    {
        std::string unit;
        SystemdManager manager;
        return SystemdManager::UnitName(name, unit) && manager.StartUnit(unit);
    }

    bool QueryStartType(const std::wstring& name, DWORD& startType) override
    {
        std::string unit;
        std::string fileState;
        SystemdManager manager;
        if (!SystemdManager::UnitName(name, unit) || !manager.GetUnitFileState(unit, fileState))
            return false;
        startType = StartTypeOfUnitFile(fileState);
        return true;
    }

    bool Create(const std::wstring& name, const ServiceSettings& settings) override
    {
        std::string unit;
        std::string folder;
        SystemdManager manager;
        if (!SystemdManager::UnitName(name, unit) || !AdministratorUnitFolder(folder))
            return false;
        const std::string path = folder + "/" + unit;
        if (!WriteServiceUnit(path, settings))
            return false;
        // Enabling works from the [Install] section just written, so the file has to come first.
        // On failure the file is taken away again, with the error kept across the cleanup so that
        // the caller sees why enabling failed.
        if (!manager.EnableUnitFile(unit)) {
            const DWORD error = GetLastError();
            unlink(path.c_str());
            SetLastError(error);
            return false;
        }
        return manager.Reload();
    }

    bool Change(const std::wstring& name, const ServiceSettings& settings, DWORD startType) override
    {
        std::string unit;
        std::string folder;
        SystemdManager manager;
        if (!SystemdManager::UnitName(name, unit) || !AdministratorUnitFolder(folder))
            return false;
        // With all three texts empty only the start type can change, and no drop-in is written.
        const bool settingsGiven =
            !settings.displayName.empty() || !settings.binaryPath.empty() || !settings.account.empty();
        if (settingsGiven && !WriteServiceDropIn(folder + "/" + unit + ".d/svcprep.conf", settings))
            return false;
        return (startType == SERVICE_NO_CHANGE || ChangeStartType(manager, unit, startType)) && manager.Reload();
    }

    bool Delete(const std::wstring& name) override
    {
        std::string unit;
        std::string folder;
        UnitStatus status;
        SystemdManager manager;
        if (!SystemdManager::UnitName(name, unit) || !AdministratorUnitFolder(folder) ||
            !manager.GetUnitStatus(unit, status))
            return false;
        // A unit file elsewhere, such as a package's own, is not removed; masking the unit keeps
        // it from being started instead.
        if (!IsIn(status.fragmentPath, folder))
            return manager.MaskUnitFile(unit) && manager.Reload();
        // The links go while the file is still there, so a refusal here leaves the service's files
        // in place. A file that is already gone (ENOENT) counts as deleted.
        if (!manager.DisableUnitFile(unit))
            return false;
        if (unlink(status.fragmentPath.c_str()) != 0 && errno != ENOENT)
            return FailWithErrno();
        RemoveDropIns(folder + "/" + unit + ".d");
        return manager.Reload();
    }

private:
    // The manager may name the folder by its real path.
    static bool IsIn(const std::string& path, const std::string& folder)
    {
        // The "/" added to the folder keeps a sibling such as "system-old" from matching "system".
        // realpath gives null when it fails; then only the folder's given spelling counts.
        char* real = realpath(folder.c_str(), nullptr);
        const bool inside = path.rfind(folder + "/", 0) == 0 || (real && path.rfind(std::string(real) + "/", 0) == 0);
        free(real);
        return inside;
    }

    // Moves from the current start type to the wanted one with the fewest changes. A masked unit
    // asked for SERVICE_AUTO_START is unmasked, then enabled; one asked for SERVICE_DEMAND_START
    // is only unmasked; an enabled one asked for SERVICE_DEMAND_START is disabled. The caller
    // reloads the manager.
    static bool ChangeStartType(SystemdManager& manager, const std::string& unit, DWORD startType)
    {
        std::string fileState;
        if (!manager.GetUnitFileState(unit, fileState))
            return false;
        const DWORD current = StartTypeOfUnitFile(fileState);
        if (current == startType)
            return true;
        if (startType == SERVICE_DISABLED)
            return manager.MaskUnitFile(unit);
        if (current == SERVICE_DISABLED && !manager.UnmaskUnitFile(unit))
            return false;
        if (startType == SERVICE_AUTO_START)
            return manager.EnableUnitFile(unit);
        return current != SERVICE_AUTO_START || manager.DisableUnitFile(unit);
    }

    // The drop-in folder's files and the folder; no link is followed.
    static void RemoveDropIns(const std::string& folder)
    {
        // Entries are removed relative to this descriptor, so they come from the folder opened
        // here even if its path is replaced meanwhile. Once fdopendir succeeds, closedir closes
        // the descriptor too. A subfolder is not unlinked, and rmdir then leaves the folder
        // standing.
        const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return;
        if (DIR* directory = fdopendir(descriptor)) {
            while (dirent* entry = readdir(directory)) {
                if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                    unlinkat(descriptor, entry->d_name, 0);
            }
            closedir(directory);
        } else {
            close(descriptor);
        }
        rmdir(folder.c_str());
    }
};

} // namespace

// No bus connection is made here, so a missing bus shows only at the first request that needs it.
std::shared_ptr<ServiceTable> MakeSystemdServiceTable()
{
    return std::make_shared<SystemdServiceTable>();
}
