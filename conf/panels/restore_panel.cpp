#include "conf/panels/restore_panel.h"

#include "client/desktop/branding_images.h"
#include "conf/app/shell_items.h"

namespace {

// "::" and the namespace folder's class id, as the shell names the folder.
wxString NamespaceFolderPath()
{
    const ByteBuffer clsid = LoadNamespaceFolderClsid();
    wxString path = "::";
    for (size_t i = 0; i < clsid.GetDataLen(); ++i)
        path += wxString::Format("%02x", static_cast<const unsigned char*>(clsid.GetData())[i]);
    return path;
}

} // namespace

RestorePanel::RestorePanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    LPITEMIDLIST folder = nullptr;
    folderBound = GetPidlFromPath(&folder, NamespaceFolderPath()) == S_OK;
    ILFree(folder);
}
