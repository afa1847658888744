// The shell: the namespace of folders that the configuration utility's
// trees and lists browse, and into which the file-manager extension plugs
// its own folder.
//
// The desktop holds My Computer ("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}",
// named "Computer") and the user's own folder. My Computer lists the drive
// roots of the drive map, named by letter and folder ("D: (/srv/data)"),
// then the classes of its NameSpace keys. Shares ("\\srv\share") parse to
// roots of their own. File-system folders list what FindFirstFileW lists;
// a folder "NSE.{clsid}" binds to that class when a module is registered
// for it (platform/com/class_loader.h) and is an ordinary folder otherwise.
//
// Icons are indexes into one process-wide list of icon locations: a
// desktop icon-theme name ("folder", "network-server") or "file,index" for
// an icon of a module; the windows that draw them look the locations up.
//
// Thread-safety: every function is safe from any thread; a folder object
// is used by one thread at a time.
#pragma once

#include "platform/shell/item_id_list.h"

#include <string>

HRESULT SHGetDesktopFolder(IShellFolder** folder);
// A parsing name ("C:\dir", "\\srv\share\x", "::{clsid}\...") as an
// absolute list; attributes in/out as IShellFolder::ParseDisplayName.
HRESULT SHParseDisplayName(const wchar_t* name, IBindCtx* context, PIDLIST_ABSOLUTE* list, SFGAOF wanted,
                           SFGAOF* attributes);
// The file-system path of a list (MAX_PATH characters); FALSE for an item
// with none (My Computer, an item inside an extension's folder).
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, wchar_t* path);
// The folder and child id of an absolute list's last item: the parent
// folder (one reference) and a pointer into list.
HRESULT SHBindToParent(PCIDLIST_ABSOLUTE list, REFIID riid, void** parent, LPCITEMIDLIST* last);

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DRIVES = 0x0011;
constexpr int CSIDL_PROFILE = 0x0028;
// The desktop, My Computer and the user's folder (personal and profile
// alike); other folders through SHGetFolderPathW.
HRESULT SHGetFolderLocation(HWND window, int csidl, HANDLE token, DWORD reserved, PIDLIST_ABSOLUTE* list);

// The process's list of icon locations.
struct SystemIconList;
using HIMAGELIST = SystemIconList*;
// The location of an icon index; empty for an index the list does not hold.
std::wstring GetSystemIconLocation(int index);
int ImageList_GetImageCount(HIMAGELIST list);
// The index of icon number index of module file (its stable place in the
// list); icon 10 of "shell32.dll" is the theme's "network-server".
int Shell_GetCachedImageIndexW(const wchar_t* file, int index, unsigned flags);
// The index of a location text.
int GetSystemIconIndex(const std::wstring& location);

struct SHFILEINFOW {
    void* hIcon;
    int iIcon;
    DWORD dwAttributes;
    wchar_t szDisplayName[260];
    wchar_t szTypeName[80];
};
constexpr unsigned SHGFI_SMALLICON = 0x1;
constexpr unsigned SHGFI_OPENICON = 0x2;
constexpr unsigned SHGFI_PIDL = 0x8;
constexpr unsigned SHGFI_USEFILEATTRIBUTES = 0x10;
constexpr unsigned SHGFI_DISPLAYNAME = 0x200;
constexpr unsigned SHGFI_ATTRIBUTES = 0x800;
constexpr unsigned SHGFI_SYSICONINDEX = 0x4000;
// Of a path or (SHGFI_PIDL) an absolute list: with SHGFI_USEFILEATTRIBUTES
// from the name and attributes alone, without touching the file. Returns
// the system icon list with SHGFI_SYSICONINDEX, else nonzero; 0 on failure.
std::uintptr_t SHGetFileInfoW(const wchar_t* path, DWORD fileAttributes, SHFILEINFOW* info, unsigned size,
                              unsigned flags);

// GetIconLocation's common rules for a location: E_POINTER without an index
// pointer, the flags out (when given) GIL_PERCLASS, E_FAIL for an empty
// file; else the file cut to size - 1 characters and a zero (nothing for a
// size of 0 or above the signed 32-bit range), the index, S_OK.
HRESULT AnswerIconLocation(const std::wstring& file, int index, wchar_t* buffer, unsigned size, int* iconIndex,
                           unsigned* outFlags);

// A folder's view: the folder and its view callback, which the host's
// window draws (columns, rows, icons, order). What the window asks of the
// folder through the callback comes back through the view's calls.
class IShellView : public IUnknown {
public:
    // The folder shown, with a reference.
    virtual HRESULT GetFolder(IShellFolder** folder) = 0;
    // The mode the folder asks for (FVM_DETAILS...); S_FALSE and 0 when it
    // leaves it to the window.
    virtual HRESULT GetViewMode(int* mode) = 0;
    // The column and direction (1 ascending, -1 descending) the folder
    // sorts by at first; S_FALSE and column 0 ascending when it leaves it
    // to the window.
    virtual HRESULT GetSortDefaults(int* column, int* direction) = 0;

protected:
    ~IShellView() = default;
};
inline constexpr IID IID_IShellView{0x000214E3, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct SFV_CREATE {
    unsigned cbSize;
    IShellFolder* pshf;
    IShellView* psvOuter;
    IShellFolderViewCB* psfvcb;
};
// A view of the folder with its callback (either may answer nothing); the
// view holds both. E_INVALIDARG without a folder or with a size other
// than the structure's.
HRESULT SHCreateShellFolderView(const SFV_CREATE* create, IShellView** view);

// Change notices to the file manager. Windows are not told here (the host
// reads registrations afresh per window): the notice is only counted.
constexpr long SHCNE_ASSOCCHANGED = 0x08000000;
constexpr unsigned SHCNF_IDLIST = 0x0000;
void SHChangeNotify(long event, unsigned flags, const void* item1, const void* item2);
// How many association-change notices the process has sent.
unsigned GetShellAssociationChangeCount();
