/*
 * Implements the shell folder whose children are the mapped drives and the extension classes
 * registered under the NameSpace keys. Enumeration and parsing both build a child as a root item
 * such as "D:\" or as a class item, and the naming, attribute and binding methods tell the two
 * kinds apart by trying to read each. Drives and registry keys are read anew when needed, so
 * nothing here is cached between calls.
 */
#include "platform/shell/shell_folder_base.h"
#include "platform/shell/shell_folders.h"

#include "platform/com/class_loader.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/registry/reg_key.h"

#include <algorithm>
#include <cwctype>

const wchar_t* const ComputerNameSpaceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace";

namespace {

struct Drive {
    std::wstring letter; // "D:"
    std::string posixRoot;
};

// Keeps only mappings whose Windows root is a bare letter and colon, so roots of other forms, such
// as shares, do not appear as drives. Sorting makes the order independent of the mapping table.
std::vector<Drive> ListDrives()
{
    std::vector<Drive> drives;
    for (const DriveMapping& mapping : GetDriveMappings()) {
        if (mapping.windowsRoot.size() == 2 && mapping.windowsRoot[1] == L':')
            drives.push_back({mapping.windowsRoot, mapping.posixRoot});
    }
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return drives;
}

// The classes of the NameSpace keys, the user's first, each once.
std::vector<CLSID> ListNameSpaceClasses()
{
    std::vector<CLSID> classes;
    for (const auto root : {wxRegKey::HKCU, wxRegKey::HKLM}) {
        wxRegKey key(root, ComputerNameSpaceKey);
        if (!key.Exists())
            continue;
        wxString name;
        long index = 0;
        // Subkeys whose names are not braced class ids are passed over without ending the walk.
        for (bool more = key.GetFirstKey(name, index); more; more = key.GetNextKey(name, index)) {
            CLSID clsid;
            if (!GuidFromBracedString(name.ToStdWstring(), clsid))
                continue;
            // A class registered for both the user and the machine keeps its first place, from the
            // user's key.
            if (std::none_of(classes.begin(), classes.end(), [&](const CLSID& c) { return IsEqualGUID(c, clsid); }))
                classes.push_back(clsid);
        }
    }
    return classes;
}

std::wstring DriveLetterOf(const std::wstring& root)
{
    return root.substr(0, 2);
}

class ComputerFolder : public ShellFolderBase {
public:
    using ShellFolderBase::ShellFolderBase;

    // Both kinds of child are folders, so a caller that does not ask for SHCONTF_FOLDERS gets an
    // empty enumerator and still S_OK.
    HRESULT EnumObjects(HWND, SHCONTF flags, IEnumIDList** items) override
    {
        if (!items)
            return E_POINTER;
        std::vector<OwnedItemIdList> children;
        if (flags & SHCONTF_FOLDERS) {
            for (const Drive& drive : ListDrives())
                children.emplace_back(MakeRootItem(drive.letter + L"\\"));
            for (const CLSID& clsid : ListNameSpaceClasses())
                children.emplace_back(MakeClassItem(clsid));
        }
        *items = new ItemEnumerator(std::move(children));
        return S_OK;
    }

protected:
    HRESULT BindChild(LPCITEMIDLIST child, IShellFolder** folder) override
    {
        return BindClassOrRootChild(child, folder);
    }

    // Takes one component off the name, leaving the remainder in rest. For "d:\work" the component
    // is "d:", the child becomes the root item "D:\", and "work" is left for the folder below.
    HRESULT ParseChild(const std::wstring& name, OwnedItemIdList& child, std::wstring& rest) override
    {
        std::wstring first;
        SplitFirstComponent(name, first, rest);
        CLSID clsid;
        if (first.rfind(L"::", 0) == 0 && GuidFromBracedString(first.substr(2), clsid)) {
            // A class without a registered in-process server is refused here, as it could not be
            // loaded to show its contents.
            if (GetInProcServerPath(clsid).empty())
                return REGDB_E_CLASSNOTREG;
            child.reset(MakeClassItem(clsid));
            return S_OK;
        }
        if (first.size() != 2 || first[1] != L':' || !std::iswalpha(first[0]))
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        // Upper case is needed before the comparison with the mapped letters, and the added
        // backslash gives the same item form as EnumObjects.
        const std::wstring letter{wchar_t(std::towupper(first[0])), L':'};
        const auto drives = ListDrives();
        if (std::none_of(drives.begin(), drives.end(), [&](const Drive& d) { return d.letter == letter; }))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        child.reset(MakeRootItem(letter + L"\\"));
        return S_OK;
    }

    // A parsing name is built to be read back: with SHGDN_INFOLDER a class gives "::{id}", which
    // ParseChild takes, and without it the name starts at the desktop, "::{My Computer
    // id}\::{id}". Other requests get a display name.
    HRESULT ChildName(LPCITEMIDLIST child, SHGDNF flags, std::wstring& name) override
    {
        if (const auto clsid = ReadClassItem(child)) {
            const std::wstring braced = GuidToBracedString(*clsid);
            if (flags & SHGDN_FORPARSING) {
                name = (flags & SHGDN_INFOLDER) ? L"::" + braced
                                                : L"::" + GuidToBracedString(CLSID_MyComputer) + L"\\::" + braced;
                return S_OK;
            }
            wxString title;
            // The title is the class key's default value; if it is missing or empty, the braced id
            // stands in.
            name = QueryClassesRootValue("CLSID\\" + braced, "", title) && !title.empty() ? title.ToStdWstring()
                                                                                         : braced;
            return S_OK;
        }
        if (const auto root = ReadRootItem(child)) {
            if (flags & SHGDN_FORPARSING) {
                name = *root;
                return S_OK;
            }
            const std::wstring letter = DriveLetterOf(*root);
            name = letter;
            // Adds where the drive leads, for example "D: (/mnt/d)". An empty POSIX root is shown
            // as "/", and a drive that is no longer mapped keeps just its letter.
            for (const Drive& drive : ListDrives()) {
                if (drive.letter == letter)
                    name += L" (" + FromUtf8(drive.posixRoot.empty() ? "/" : drive.posixRoot) + L")";
            }
            return S_OK;
        }
        return E_INVALIDARG;
    }

    SFGAOF ChildAttributes(LPCITEMIDLIST child, SFGAOF) override
    {
        if (ReadClassItem(child))
            return SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
        if (ReadRootItem(child))
            return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM | SFGAO_STORAGE |
                   SFGAO_CANRENAME;
        return 0;
    }
};

} // namespace

IShellFolder* MakeComputerFolder(LPCITEMIDLIST absolute)
{
    return new ComputerFolder(absolute);
}
