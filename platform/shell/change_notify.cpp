/*
 * Counts notifications whose event includes SHCNE_ASSOCCHANGED in an atomic counter that callers
 * can poll for changes.
 */
#include "platform/shell/shell.h"

#include <atomic>

namespace {

std::atomic<unsigned> associationChanges{0};

} // namespace

void SHChangeNotify(long event, unsigned, const void*, const void*)
{
    if (event & SHCNE_ASSOCCHANGED)
        ++associationChanges;
}

unsigned GetShellAssociationChangeCount()
{
    return associationChanges;
}
