/*
 * Answers whether the machine runs on mains power by reading the supply folder afresh on each
 * call. GetSystemPowerStatus takes the path from SupplyFolder, and ReadMains walks its entries,
 * comparing what ReadAttribute returns for each supply with fixed words. The path is the only
 * shared state, and its mutex is held just while the path is copied or replaced, not during the
 * file reads.
 */
#include "platform/power/power_status.h"

#include "platform/base/last_error.h"
#include "platform/files/descriptor_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace {

constexpr char kKernelSupplies[] = "/sys/class/power_supply";
// Attribute files hold one short word.
constexpr size_t kAttributeLimit = 64;

std::mutex folderMutex;
std::string replacedFolder; // guarded by folderMutex

std::string SupplyFolder()
{
    std::lock_guard lock(folderMutex);
    return replacedFolder.empty() ? kKernelSupplies : replacedFolder;
}

// The attribute's first line; empty when it cannot be read.
std::string ReadAttribute(int supply, const char* name)
{
    const int file = OpenRegularFile(supply, name);
    if (file < 0)
        return {};
    std::vector<BYTE> contents;
    const bool read = ReadAll(file, kAttributeLimit, contents);
    close(file);
    if (!read)
        return {};
    std::string_view text(reinterpret_cast<const char*>(contents.data()), contents.size());
    // Cutting at the newline turns "Mains\n" into "Mains", so callers can compare whole words;
    // without a newline the full text is kept.
    return std::string(text.substr(0, text.find('\n')));
}

// Two flags, because online == false alone could not tell an unplugged machine from one with no
// mains supply.
struct MainsState {
    bool present = false;
    bool online = false;
};

MainsState ReadMains(const std::string& folder)
{
    MainsState mains;
    // Each supply is a link to its device's folder.
    const int supplies = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (supplies < 0)
        return mains;
    DIR* listing = fdopendir(supplies);
    if (!listing) {
        // fdopendir takes over the descriptor only on success, so it is closed here on failure and
        // by closedir otherwise.
        close(supplies);
        return mains;
    }
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        const int supply = openat(supplies, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (supply < 0)
            continue;
        if (ReadAttribute(supply, "type") == "Mains") {
            mains.present = true;
            // One online mains supply is enough: a later offline one does not clear the flag.
            if (ReadAttribute(supply, "online") == "1")
                mains.online = true;
        }
        close(supply);
    }
    closedir(listing);
    return mains;
}

} // namespace

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status)
{
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const MainsState mains = ReadMains(SupplyFolder());
    *status = {};
    status->ACLineStatus = !mains.present || mains.online ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
    status->BatteryFlag = BATTERY_FLAG_UNKNOWN;
    status->BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    status->BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    status->BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    return TRUE;
}

void SetPowerSupplyFolder(const std::string& folder)
{
    std::lock_guard lock(folderMutex);
    replacedFolder = folder;
}
