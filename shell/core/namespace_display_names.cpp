/*
 * Builds the texts shown or parsed for one namespace record. Each display name routine reads the
 * name or time stored in the record, then picks a form from three SHGDN bits and the folder view
 * it is given. The address bar bit outranks the parsing bit, so an address bar request gets a
 * readable text even when both are set. Full parsing names are joined from the root's name and
 * fixed segments, "::B" for a time and "::S" for a backup set, which do not depend on the branding
 * strings. No state is kept between calls.
 */
#include "shell/core/namespace_display_names.h"

#include "client/text/file_value_formatting.h"
#include "platform/system/system_info.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "shell/core/namespace_item.h"
#include "shell/core/shell_class_ids.h"

namespace {

constexpr int kCategoryFolderLevel = 5;

std::wstring Text(unsigned id, const std::vector<wxString>& inserts)
{
    return FormatBrandingText(id, inserts).ToStdWstring();
}

// wxString::Format checks argument types against the format, so callers cast to the exact type of
// each specifier, such as long long for %lld.
std::wstring Printf(const wchar_t* format, auto... values)
{
    return wxString::Format(format, values...).ToStdWstring();
}

// SHGDN_NORMAL is 0 and cannot be tested as a bit; it is the case left over when these three tests
// fail.
bool IsForParsing(SHGDNF flags)
{
    return flags & SHGDN_FORPARSING;
}

bool IsForAddressBar(SHGDNF flags)
{
    return flags & SHGDN_FORADDRESSBAR;
}

bool IsInFolder(SHGDNF flags)
{
    return flags & SHGDN_INFOLDER;
}

// An address bar shows in-folder names bare from this version on.
bool ShowsBareInFolderNames()
{
    OSVERSIONINFOEXW version{};
    // GetVersionExW fails unless the size is set first; a failure counts as an older system, which
    // keeps the time suffix.
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExW(&version) && version.dwMajorVersion >= 6;
}

std::wstring WithTimeSuffix(const NamespaceFolderView& folder, const std::wstring& text)
{
    // -1 and 0 are markers, not times, and must be caught before the formatting below, which would
    // show 0 as a date around the start of 1970.
    if (folder.backupTime == -1)
        return Text(TextId::EverythingHasBackedUp, {text, LoadBrandingText(TextId::ProductName)});
    if (folder.backupTime == 0)
        return Text(TextId::ItemLatestBackup, {text});
    const auto [date, time] = FormatBackupTimeTexts(folder.backupTime);
    return Text(TextId::ItemBackupOf, {text, date, time});
}

std::wstring AfterLastBackslash(const std::wstring& name)
{
    const size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

} // namespace

std::wstring NamespaceRootParsingName()
{
    // Ends without a backslash, so callers put one before the segment they add.
    return L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::" + NamespaceFolderClsidText;
}

std::pair<std::wstring, std::wstring> FormatBackupTimeTexts(std::int64_t time)
{
    const auto [date, clock] = FormatLocalDateAndTime(time);
    return {date.ToStdWstring(), clock.ToStdWstring()};
}

std::wstring GetFolderDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags)
{
    const std::wstring name = GetNamespaceItemName(item);
    // Only a name directly in a time root can be a drive: "C:" passes, while a root such as
    // "\\server\share" has a backslash as its second character.
    const bool drive = folder.path.empty() && name.size() >= 2 && name[1] == L':';
    if (IsForAddressBar(flags)) {
        std::wstring text;
        if (IsForParsing(flags))
            text = folder.path.empty() ? name + L"\\" : folder.path + L"\\" + name;
        else
            text = drive ? Text(TextId::Drive, {name}) : name;
        return IsInFolder(flags) && ShowsBareInFolderNames() ? text : WithTimeSuffix(folder, text);
    }
    if (IsForParsing(flags)) {
        if (IsInFolder(flags))
            return name;
        // The empty path is split off to avoid a doubled backslash: "C:" in a time root gives
        // root\C:, and "Bob" in "C:\Users" gives root\C:\Users\Bob.
        return NamespaceRootParsingName() + L"\\" + (folder.path.empty() ? name : folder.path + L"\\" + name);
    }
    if (IsInFolder(flags))
        return Text(drive ? TextId::Drive : TextId::ItemName, {name});
    return Text(drive ? TextId::DriveIn : TextId::ItemInProduct, {name, LoadBrandingText(TextId::ProductOnlineBackup)});
}

std::wstring GetFileDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags)
{
    const std::wstring name = GetNamespaceItemName(item);
    const bool version = GetNamespaceItemKind(item) == static_cast<std::uint16_t>(NamespaceItemKind::FileVersion);
    const bool categoryFolder = folder.level == kCategoryFolderLevel;
    if (IsForAddressBar(flags))
        return WithTimeSuffix(folder, IsForParsing(flags) ? folder.path + L"\\" + name : name);
    if (IsForParsing(flags)) {
        const auto itemTime = static_cast<long long>(GetFileItemValues(item).backupTime);
        if (IsInFolder(flags))
            return version ? Printf(L"::B%d", static_cast<std::int32_t>(itemTime)) : name;
        // Must come before the version test, since the records of a backup set are of the
        // FileVersion kind too. Here the folder's backup time leads and the record's name, a whole
        // path, follows it.
        if (categoryFolder)
            return NamespaceRootParsingName() + Printf(L"\\::B%lld\\", static_cast<long long>(folder.backupTime)) + name;
        // For a version the folder's path is the file itself, so the time takes the place of a
        // name: root\C:\a.txt\::B1000.
        if (version)
            return NamespaceRootParsingName() + L"\\" + folder.path + Printf(L"\\::B%lld", itemTime);
        return NamespaceRootParsingName() + L"\\" + folder.path + L"\\" + name;
    }
    if (categoryFolder)
        return AfterLastBackslash(name);
    return IsInFolder(flags) ? name : Text(TextId::ItemInFolder, {name, folder.path});
}

std::wstring GetCategoryDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags)
{
    const std::wstring name = GetNamespaceItemName(item);
    // The id is decimal and the flags are hexadecimal: id 12 with flags 26 gives "::S12:1a".
    const std::wstring setSegment =
        Printf(L"::S%d:%x", static_cast<int>(GetCategoryItemId(item)), static_cast<unsigned>(GetCategoryItemFlags(item)));
    if (!IsForAddressBar(flags) && IsForParsing(flags)) {
        if (IsInFolder(flags))
            return setSegment;
        // Uses mapBackupTime, not backupTime, because the sets are listed from the simple.map
        // copy, whose time may differ from the folder's.
        return NamespaceRootParsingName() + Printf(L"\\::B%lld\\", static_cast<long long>(folder.mapBackupTime)) +
               setSegment;
    }
    if (!IsForAddressBar(flags) && IsInFolder(flags))
        return name;
    const auto [date, time] = FormatBackupTimeTexts(folder.mapBackupTime);
    return Text(TextId::ItemBackupOf, {name, date, time});
}

std::wstring GetBackupTimeDisplayName(const NamespaceFolderView&, LPCITEMIDLIST item, SHGDNF flags)
{
    // The record carries its own time, so the folder view is not needed.
    const long long itemTime = GetBackupTimeItemTime(item);
    const auto [date, time] = FormatBackupTimeTexts(itemTime);
    if (IsForAddressBar(flags))
        return Text(TextId::BackupOf, {date, time});
    if (IsForParsing(flags))
        return IsInFolder(flags) ? Printf(L"::B%lld", itemTime) : NamespaceRootParsingName() + Printf(L"\\::B%lld", itemTime);
    if (IsInFolder(flags))
        return Text(TextId::BackupOf, {date, time});
    return Text(TextId::BackupOfWithProduct, {date, time, LoadBrandingText(TextId::ProductName)});
}
