/*
 * Accepts root, or the owner of a machine root other than "/"; if stat fails, only root passes.
 */
#include "platform/drives/trusted_owner.h"

#include "platform/drives/drive_map.h"

#include <string>
#include <sys/stat.h>

bool IsTrustedOwner(uid_t owner)
{
    if (owner == 0)
        return true;
    const std::string root = GetMachineRoot();
    struct stat info;
    return root != "/" && stat(root.c_str(), &info) == 0 && info.st_uid == owner;
}
