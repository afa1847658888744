/*
 * Implements the root of the shell's namespace, with My Computer and the user's home folder as its
 * listed children. Parsing accepts more than enumeration shows: a drive path is handed on to My
 * Computer, and a UNC path becomes a root item for its share. Binding a child creates the folder
 * that parses or lists the next level. The home folder is found by matching the process's
 * effective user id against the user profiles.
 */
#include "platform/shell/shell_folder_base.h"
#include "platform/shell/shell_folders.h"

#include "platform/drives/drive_map.h"
#include "platform/environment/user_accounts.h"

#include <cwctype>
#include <unistd.h>

namespace {

// The desktop's own id: the empty list.
const std::uint16_t EmptyList = 0;

// Accepts "D:" and "D:\work", but not "D:work", which would be relative to a drive's current
// folder.
bool IsDrivePath(const std::wstring& name)
{
    return name.size() >= 2 && name[1] == L':' && std::iswalpha(name[0]) &&
           (name.size() == 2 || name[2] == L'\\');
}

// "\\srv\share" of a UNC path, and what follows it.
bool SplitShare(const std::wstring& name, std::wstring& share, std::wstring& rest)
{
    // In "\\srv\share\a\b" the server ends at index 5 and the share at 11, giving "\\srv\share"
    // and "a\b". A missing server or share name, as in "\\srv\", is refused.
    if (name.rfind(L"\\\\", 0) != 0)
        return false;
    const size_t server = name.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2)
        return false;
    const size_t end = name.find(L'\\', server + 1);
    share = name.substr(0, end);
    rest = end == std::wstring::npos ? std::wstring() : name.substr(end + 1);
    // An empty share name leaves nothing after the separator that follows the server, so the
    // length is then exactly server + 1.
    return share.size() > server + 1;
}

std::wstring LastComponent(const std::wstring& path)
{
    // Starts one character before the end so that a final backslash does not count as the split.
    // "\\srv\share" gives "share", while "D:\" has no other separator and is returned whole.
    const size_t separator = path.find_last_of(L'\\', path.size() > 1 ? path.size() - 2 : 0);
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

class DesktopFolder : public ShellFolderBase {
public:
    // Passes a static empty list, so the absolute list of each child starts at this folder.
    DesktopFolder() : ShellFolderBase(reinterpret_cast<LPCITEMIDLIST>(&EmptyList)) {}

    HRESULT EnumObjects(HWND, SHCONTF flags, IEnumIDList** items) override
    {
        if (!items)
            return E_POINTER;
        std::vector<OwnedItemIdList> children;
        if (flags & SHCONTF_FOLDERS) {
            children.emplace_back(MakeClassItem(CLSID_MyComputer));
            const std::wstring home = GetUserShellFolder();
            // Without a matching profile there is no home folder, and My Computer is the only
            // child.
            if (!home.empty())
                children.emplace_back(MakeRootItem(home));
        }
        *items = new ItemEnumerator(std::move(children));
        return S_OK;
    }

    // My Computer's icon: the one the namespace extensions show for whole
    // machines.
    HRESULT GetUIObjectOf(HWND, unsigned count, LPCITEMIDLIST* items, REFIID riid, unsigned*, void** object) override
    {
        // The output is cleared before the checks, so each refusal after this one leaves it null.
        // Just a single My Computer item with IID_IExtractIconW gets an object.
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (count != 1 || !items || !IsEqualGUID(riid, IID_IExtractIconW))
            return E_NOINTERFACE;
        const auto clsid = ReadClassItem(items[0]);
        if (!clsid || !IsEqualGUID(*clsid, CLSID_MyComputer))
            return E_NOINTERFACE;
        *object = MakeSystemModuleIcon(L"shell32.dll", 15);
        return S_OK;
    }

protected:
    HRESULT BindChild(LPCITEMIDLIST child, IShellFolder** folder) override
    {
        const auto clsid = ReadClassItem(child);
        // My Computer is implemented by this layer, so it is caught here before the general class
        // and root binding.
        if (clsid && IsEqualGUID(*clsid, CLSID_MyComputer)) {
            *folder = MakeComputerFolder(ChildAbsolute(child).get());
            return S_OK;
        }
        return BindClassOrRootChild(child, folder);
    }

    HRESULT ParseChild(const std::wstring& name, OwnedItemIdList& child, std::wstring& rest) override
    {
        std::wstring first;
        SplitFirstComponent(name, first, rest);
        CLSID clsid;
        // Only My Computer's id is accepted as a class name; other ids go on to the path checks
        // and end as not found.
        if (first.rfind(L"::", 0) == 0 && GuidFromBracedString(first.substr(2), clsid) &&
            IsEqualGUID(clsid, CLSID_MyComputer)) {
            child.reset(MakeClassItem(clsid));
            return S_OK;
        }
        // Paths are parsed where the shell keeps them: drives below My
        // Computer, shares as roots of their own.
        if (IsDrivePath(name)) {
            child.reset(MakeClassItem(CLSID_MyComputer));
            // The whole name is passed on, replacing what SplitFirstComponent left. For "D:\work"
            // the child is My Computer and rest is still "D:\work", because that folder needs the
            // drive letter to parse it.
            rest = name;
            return S_OK;
        }
        std::wstring share;
        if (SplitShare(name, share, rest)) {
            std::string posix;
            // Only tests that the share can be mapped to a local path; the item itself keeps the
            // UNC form.
            if (!ToPosixPath(share, posix))
                return HRESULT_FROM_WIN32(ERROR_BAD_NET_NAME);
            child.reset(MakeRootItem(share));
            return S_OK;
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    HRESULT ChildName(LPCITEMIDLIST child, SHGDNF flags, std::wstring& name) override
    {
        if (const auto clsid = ReadClassItem(child)) {
            if ((flags & SHGDN_FORPARSING) || !IsEqualGUID(*clsid, CLSID_MyComputer))
                name = L"::" + GuidToBracedString(*clsid);
            else
                name = L"Computer";
            return S_OK;
        }
        if (const auto root = ReadRootItem(child)) {
            // The parsing name is the full root, such as "\\srv\share", and the display name just
            // "share".
            name = (flags & SHGDN_FORPARSING) ? *root : LastComponent(*root);
            return S_OK;
        }
        return E_INVALIDARG;
    }

    SFGAOF ChildAttributes(LPCITEMIDLIST child, SFGAOF) override
    {
        if (ReadClassItem(child))
            return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
        if (ReadRootItem(child))
            return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM | SFGAO_STORAGE;
        return 0;
    }
};

} // namespace

IShellFolder* MakeDesktopFolder()
{
    return new DesktopFolder;
}

std::wstring GetUserShellFolder()
{
    // The effective id decides, so a process running under another user's rights gets that user's
    // folder.
    const uid_t user = geteuid();
    for (const UserProfile& profile : ListUserProfiles()) {
        if (profile.account.uid == user)
            return profile.folder;
    }
    return {};
}
