/*
 * Compares the reported system version with 6.0 through IsVersionAtLeast.
 */
#include "runtime/threads/windows_version.h"

#include "platform/system/os_version.h"

bool IsVistaOrLater()
{
    return IsVersionAtLeast(GetOsVersion(), 6, 0, 0);
}
