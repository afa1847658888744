#include "runtime/security/inherited_permissions.h"

#include "platform/base/last_error.h"
#include "platform/security/file_security.h"

bool ResetToInheritedPermissions(const wxString& path)
{
    // An empty access list that is not protected: only what the folder
    // passes on applies.
    ACL empty;
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION))
        return false;
    const DWORD result = SetNamedSecurityInfoW(path.wc_str(), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, &empty, nullptr);
    SetLastError(result);
    return result == ERROR_SUCCESS;
}
