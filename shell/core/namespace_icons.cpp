/*
 * Answers the shell's icon requests for namespace items with a file and an index, never with a
 * drawn icon. GetIconLocation in the shared base asks the derived class's Location and hands the
 * result to AnswerIconLocation. Time, drive and folder icons read process-wide fixed locations at
 * request time, while a file icon resolves its extension in its constructor and later just returns
 * the stored result. An empty file name stands for no icon throughout.
 */
#include "shell/core/namespace_icons.h"

#include "platform/com/class_loader.h"
#include "platform/com/com_object.h"
#include "platform/environment/environment_strings.h"
#include "platform/shell/shell.h"
#include "runtime/log/log.h"
#include "runtime/threads/mutex.h"
#include "shell/core/shell_module_references.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace {

struct IconLocation {
    std::wstring file;
    int index = 0;
};

// "file,index": the file before the last comma and the number after it;
// without a comma the file with index 0.
IconLocation SplitIconValue(const std::wstring& value)
{
    // The last comma counts, so a path may hold commas itself: "C:\a,b.dll,-3" gives "C:\a,b.dll"
    // and -3. A sign is kept, and text without digits after the comma gives index 0.
    const std::size_t comma = value.rfind(L',');
    if (comma == std::wstring::npos)
        return {value, 0};
    return {value.substr(0, comma), int(std::wcstol(value.c_str() + comma + 1, nullptr, 10))};
}

std::optional<IconLocation> DefaultIconOf(const wxString& type, bool expand)
{
    wxString value;
    if (!QueryClassesRootValue(type + "\\DefaultIcon", "", value, true) || value.empty())
        return std::nullopt;
    IconLocation location = SplitIconValue(value.ToStdWstring());
    // Expanded after the split, so a comma inside a variable's value stays in the file name and
    // cannot shift the index.
    if (expand)
        location.file = ExpandEnvironmentText(location.file);
    return location;
}

// A fixed location, kept once found.
class FixedLocation {
public:
    using Finder = std::optional<IconLocation> (*)();
    explicit FixedLocation(Finder finder) : finder(finder) {}

    IconLocation Get() EXCLUDES(lock)
    {
        // Held while the finder runs, so that threads asking at the same time wait for one lookup
        // instead of each starting their own.
        MutexLock held(lock);
        if (!location)
            location = finder();
        // A finder that came back empty leaves location unset, which makes the next call run it
        // again; this caller gets an empty file and index 0.
        return location.value_or(IconLocation{});
    }

private:
    Mutex lock;
    const Finder finder;
    std::optional<IconLocation> location GUARDED_BY(lock);
};

// The finders run at the first Get, not while these globals are constructed. This one and the open
// folder's return a value in every case, so they run once; the two that read DefaultIcon may run
// again.
FixedLocation timeLocation(
    [] { return std::optional<IconLocation>(IconLocation{ExpandEnvironmentText(L"%systemroot%\\system32\\timedate.cpl"), 0}); });
FixedLocation driveLocation([] { return DefaultIconOf("Drive", true); });
FixedLocation closedFolderLocation([] { return DefaultIconOf("Folder", true); });
FixedLocation openFolderLocation(
    [] { return std::optional<IconLocation>(IconLocation{ExpandEnvironmentText(L"%systemroot%\\system32\\shell32.dll"), 4}); });

// A file type's icon: HKCR\<extension>\DefaultIcon, then its class's current
// version's, then its class's. Not expanded.
IconLocation LookUpFileTypeIcon(const std::wstring& extension)
{
    // The extension carries its dot, so ".abc" reads HKCR\.abc\DefaultIcon first.
    if (auto found = DefaultIconOf(extension, false))
        return *found;
    wxString className;
    if (!QueryClassesRootValue(extension, "", className, true) || className.empty())
        return {};
    wxString current;
    // With ".abc" naming class "Sample.Doc" and its CurVer naming "Sample.Doc.2", the icon of
    // "Sample.Doc.2" wins. Without a CurVer, or when that version has no icon, the lookup falls
    // through to "Sample.Doc" itself.
    if (QueryClassesRootValue(className + "\\CurVer", "", current, true) && !current.empty()) {
        if (auto found = DefaultIconOf(current, false))
            return *found;
    }
    return DefaultIconOf(className, false).value_or(IconLocation{});
}

Mutex fileTypeIconsLock;
std::map<std::wstring, IconLocation> fileTypeIcons GUARDED_BY(fileTypeIconsLock);

IconLocation FileTypeIcon(const std::wstring& extension)
{
    // Stays locked through the registry lookup, so an extension is looked up once even when
    // several threads ask together; requests for other extensions wait meanwhile.
    MutexLock lock(fileTypeIconsLock);
    const auto found = fileTypeIcons.find(extension);
    if (found != fileTypeIcons.end())
        return found->second;
    return fileTypeIcons.emplace(extension, LookUpFileTypeIcon(extension)).first->second;
}

class NamespaceIcon : public ComObject<IExtractIconW, IID_IExtractIconW> {
public:
    NamespaceIcon() { AddShellModuleReference(); }
    virtual ~NamespaceIcon() { ReleaseShellModuleReference(); }

    HRESULT GetIconLocation(unsigned flags, wchar_t* file, unsigned size, int* index, unsigned* outFlags) override
    {
        const IconLocation location = Location(flags);
        return AnswerIconLocation(location.file, location.index, file, size, index, outFlags);
    }

    HRESULT Extract(const wchar_t*, unsigned, void**, void**, unsigned) override { return S_FALSE; }

protected:
    virtual IconLocation Location(unsigned flags) = 0;

};

class TimeIcon : public NamespaceIcon {
    IconLocation Location(unsigned) override { return timeLocation.Get(); }
};

class DriveIcon : public NamespaceIcon {
    IconLocation Location(unsigned) override { return driveLocation.Get(); }
};

class FolderIcon : public NamespaceIcon {
    IconLocation Location(unsigned flags) override
    {
        // The shell sets GIL_OPENICON when it wants the expanded folder's picture; each state has
        // its own cached location.
        return (flags & GIL_OPENICON) ? openFolderLocation.Get() : closedFolderLocation.Get();
    }
};

class FileIcon : public NamespaceIcon {
public:
    explicit FileIcon(const std::wstring& name)
    {
        // The last dot starts the extension: "a.tar.gz" is looked up as ".gz". A name without a
        // dot skips the registry and keeps the empty location.
        const std::size_t dot = name.rfind(L'.');
        if (dot == std::wstring::npos)
            return;
        // The registry's readers log what they miss; a missing type is no
        // fault here.
        ScopedLogSuppression quiet;
        // Resolved here so that GetIconLocation needs neither the cache's lock nor the registry.
        // The log suppression above lasts until the constructor ends and so covers the whole
        // lookup.
        location = FileTypeIcon(name.substr(dot));
    }

private:
    IconLocation Location(unsigned) override { return location; }

    IconLocation location;
};

} // namespace

IExtractIconW* MakeTimeIcon()
{
    return new TimeIcon;
}

IExtractIconW* MakeDriveIcon()
{
    return new DriveIcon;
}

IExtractIconW* MakeFolderIcon()
{
    return new FolderIcon;
}

IExtractIconW* MakeFileIcon(const std::wstring& name)
{
    return new FileIcon(name);
}
