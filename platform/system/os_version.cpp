#include "platform/system/os_version.h"

#include <tuple>

OsVersion GetOsVersion()
{
    return OsVersion{10, 0, 0};
}

bool IsVersionAtLeast(const OsVersion& version, DWORD major, DWORD minor, WORD servicePackMajor)
{
    // With "greater or equal" on all three fields the system compares them in
    // order: a higher major version passes whatever its minor version.
    return std::tie(version.major, version.minor, version.servicePackMajor) >=
           std::tie(major, minor, servicePackMajor);
}
