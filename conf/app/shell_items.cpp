#include "conf/app/shell_items.h"

HRESULT GetPidlFromPath(const wxString&, ItemIdList** list)
{
    *list = nullptr;
    return E_FAIL;
}

wxString GetComputerFolderName()
{
    return wxS("My Computer");
}
