// The folder's six detail columns and its order of item ids; every value
// comes from the item records, never from a query.
#include "shell/core/namespace_folder.h"

#include "client/text/file_value_formatting.h"
#include "client/text/size_formatting.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/system/compare_names.h"
#include "shell/core/namespace_item.h"

namespace {

// One row per column. The row's index is the column number the shell passes; fmtid and pid name
// the same column as a property key.
struct Column {
    unsigned title;
    GUID fmtid;
    DWORD pid;
    int format;
    // 0: as wide as the title this many times over; else characters.
    int titleWidths;
    int characters;
    DWORD state;
};

constexpr DWORD kShownByDefault = SHCOLSTATE_TYPE_STR | SHCOLSTATE_ONBYDEFAULT;

// The rows must stay in ColumnIndex order, since the same number indexes this table and selects
// the case in the switches below.
const Column kColumns[] = {
    {TextId::ColumnName, FMTID_Storage, PID_STG_NAME, LVCFMT_LEFT, 0, 30, kShownByDefault},
    {TextId::BackupTime, NamespaceBackupTimeFmtid, 3, LVCFMT_LEFT, 2, 0, kShownByDefault},
    {TextId::ColumnSize, FMTID_Storage, PID_STG_SIZE, LVCFMT_RIGHT, 3, 0, kShownByDefault},
    {TextId::ColumnDateModified, FMTID_Storage, PID_STG_WRITETIME, LVCFMT_LEFT, 2, 0, kShownByDefault},
    {TextId::DateCreated, FMTID_Storage, PID_STG_CREATETIME, LVCFMT_LEFT, 2, 0, SHCOLSTATE_TYPE_STR},
    {TextId::Attributes, FMTID_Storage, PID_STG_ATTRIBUTES, LVCFMT_LEFT, 1, 0, SHCOLSTATE_TYPE_STR},
};
constexpr unsigned kColumnCount = sizeof kColumns / sizeof kColumns[0];

enum ColumnIndex : unsigned { NameColumn, BackupTimeColumn, SizeColumn, ModifiedColumn, CreatedColumn, AttributesColumn };

constexpr std::uint32_t kDirectoryAttribute = 16;

bool IsKind(LPCITEMIDLIST item, NamespaceItemKind kind)
{
    return GetNamespaceItemKind(item) == static_cast<std::uint16_t>(kind);
}

bool IsFileKind(LPCITEMIDLIST item)
{
    return IsKind(item, NamespaceItemKind::File) || IsKind(item, NamespaceItemKind::FileVersion);
}

// Gives -1 for a key outside the table; GetColumnValue's switch then takes its default and reports
// an empty value, not an error.
int ColumnOf(const SHCOLUMNID& key)
{
    for (unsigned index = 0; index < kColumnCount; ++index) {
        if (IsEqualGUID(kColumns[index].fmtid, key.fmtid) && kColumns[index].pid == key.pid)
            return int(index);
    }
    return -1;
}

// From seconds since 1970 to 100-nanosecond units since 1601: 0 gives 116444736000000000 and 1
// gives 116444736010000000. Times before 1970 come out right too, because the unsigned arithmetic
// wraps: -1 gives 116444735990000000.
std::uint64_t UnixTimeToFileTime(std::int64_t time)
{
    return std::uint64_t(time) * 10000000u + 116444736000000000u;
}

// Reduces a comparison result to -1, 0 or 1, so that CompareIDs can put it into 16 bits without
// losing its sign.
int Sign(auto difference)
{
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// Compares instead of subtracting, since a difference of unsigned values wraps: 1 - 2 would be a
// huge positive number.
template <typename Value>
int Order(Value first, Value second)
{
    return first < second ? -1 : second < first ? 1 : 0;
}

// Code unit by code unit.
int CompareCanonically(const std::wstring& first, const std::wstring& second)
{
    return Sign(first.compare(second));
}

// A file or version's order in one column of 1 to 5; 0 in any other.
int CompareFileColumn(unsigned column, const NamespaceFileValues& first, const NamespaceFileValues& second)
{
    switch (column) {
    case BackupTimeColumn:
        return Order(first.backupTime, second.backupTime);
    case SizeColumn:
        return Order(std::uint64_t(first.fileSize), std::uint64_t(second.fileSize));
    case ModifiedColumn:
        return Order(first.mtime, second.mtime);
    case CreatedColumn:
        return Order(first.ctime, second.ctime);
    case AttributesColumn:
        return Order(first.attributes, second.attributes);
    default:
        return 0;
    }
}

// Null details count as success, so the branches of GetColumnValue can end here for GetDetailsEx
// too, which wants no text.
HRESULT SetDetailsText(SHELLDETAILS* details, const wxString& text)
{
    return details ? SetStrRet(&details->str, text.ToStdWstring()) : S_OK;
}

} // namespace

HRESULT CNamespaceFolder::GetDefaultColumn(DWORD, ULONG* sort, ULONG* display)
{
    // At file level the items are versions of one file, so the backup time tells them apart and
    // not the name.
    if (sort)
        *sort = level == NamespaceLevelFile ? BackupTimeColumn : NameColumn;
    if (display)
        *display = NameColumn;
    return S_OK;
}

HRESULT CNamespaceFolder::GetDefaultColumnState(unsigned column, DWORD* flags)
{
    if (level == NamespaceLevelMachine)
        return E_NOTIMPL;
    if (column >= kColumnCount || !flags)
        return E_INVALIDARG;
    *flags = kColumns[column].state;
    return S_OK;
}

HRESULT CNamespaceFolder::MapColumnToSCID(unsigned column, SHCOLUMNID* id)
{
    // Failing past the last column is how the shell, counting up from 0 through GetDetailsOf,
    // learns that there are no more.
    if (column >= kColumnCount)
        return E_FAIL;
    if (!id)
        return E_INVALIDARG;
    *id = {kColumns[column].fmtid, kColumns[column].pid};
    return S_OK;
}

HRESULT CNamespaceFolder::GetDetailsOf(LPCITEMIDLIST item, unsigned column, SHELLDETAILS* details)
{
    SHCOLUMNID key;
    if (FAILED(MapColumnToSCID(column, &key)))
        return E_FAIL;
    if (!details)
        return E_INVALIDARG;
    // A null item asks for the heading. Where titleWidths is set the width follows the loaded
    // title, so a longer title widens its column: a factor of 3 and a title of 4 characters give
    // 12. The name column stays at 30.
    if (!item) {
        const Column& header = kColumns[column];
        const wxString title = LoadBrandingText(header.title);
        details->fmt = header.format;
        details->cxChar = header.titleWidths ? header.titleWidths * int(title.length()) : header.characters;
        return SetStrRet(&details->str, title.ToStdWstring());
    }
    return GetColumnValue(item, key, nullptr, details);
}

HRESULT CNamespaceFolder::GetDetailsEx(LPCITEMIDLIST item, const SHCOLUMNID* column, VARIANT* value)
{
    if (!column || !value)
        return E_INVALIDARG;
    return GetColumnValue(item, *column, value, nullptr);
}

// Serves two callers: GetDetailsEx passes value and wants a typed variant, GetDetailsOf passes
// details and wants text. The other pointer is null, so each branch tests before it writes.
HRESULT CNamespaceFolder::GetColumnValue(LPCITEMIDLIST item, const SHCOLUMNID& key, VARIANT* value,
                                         SHELLDETAILS* details)
{
    if (!item)
        return E_INVALIDARG;
    // Emptied first, so that a branch with nothing to show only writes an empty text and leaves
    // VT_EMPTY behind.
    if (value) {
        value->vt = VT_EMPTY;
        value->ullVal = 0;
    }
    if (details) {
        details->fmt = LVCFMT_LEFT;
        details->str.uType = STRRET_WSTR;
        details->str.pOleStr = nullptr;
    }
    const bool file = IsFileKind(item);
    // Read for items of every kind, but used below only where file is true.
    const NamespaceFileValues values = GetFileItemValues(item);
    const auto setTime = [&](std::int64_t time) -> HRESULT {
        if (value) {
            value->vt = VT_FILETIME;
            value->filetime = UInt64ToFileTime(UnixTimeToFileTime(time));
        }
        return SetDetailsText(details, FormatUnixTime(time, "%s %s", ""));
    };
    switch (ColumnOf(key)) {
    case NameColumn: {
        if (!file && !IsKind(item, NamespaceItemKind::Folder) && !IsKind(item, NamespaceItemKind::Category))
            return SetDetailsText(details, "");
        const std::wstring name = GetNamespaceItemName(item);
        if (value) {
            // The type is set only once the string exists: after a failed allocation the variant
            // is still VT_EMPTY and holds nothing to free.
            value->bstrVal = SysAllocString(name.c_str());
            if (!value->bstrVal)
                return E_OUTOFMEMORY;
            value->vt = VT_BSTR;
        }
        return SetDetailsText(details, name);
    }
    case BackupTimeColumn:
        if (file)
            return setTime(std::int64_t(values.backupTime));
        if (IsKind(item, NamespaceItemKind::BackupTime))
            return setTime(GetBackupTimeItemTime(item));
        // A category takes its time from this folder's mapBackupTime, not from its own id.
        if (IsKind(item, NamespaceItemKind::Category))
            return setTime(mapBackupTime);
        return SetDetailsText(details, "");
    case SizeColumn:
        if (!file)
            return SetDetailsText(details, "");
        if (value) {
            value->vt = VT_UI8;
            value->ullVal = std::uint64_t(values.fileSize);
        }
        if (details)
            details->fmt = LVCFMT_RIGHT;
        return SetDetailsText(details, FormatByteSize(values.fileSize, false));
    case ModifiedColumn:
        return file ? setTime(std::int64_t(values.mtime)) : SetDetailsText(details, "");
    case CreatedColumn:
        return file ? setTime(std::int64_t(values.ctime)) : SetDetailsText(details, "");
    case AttributesColumn:
        // Anything that is not a file reports the directory attribute, 16, as its value but shows
        // no text.
        if (value) {
            value->vt = VT_UI4;
            value->ulVal = file ? values.attributes : kDirectoryAttribute;
        }
        return SetDetailsText(details, file ? FormatFileAttributes(values.attributes) : wxString());
    default:
        return SetDetailsText(details, "");
    }
}

// Orders two lists by their first ids alone; 0 makes CompareIDs go on to what follows them. The
// kind is compared before all else, so different kinds stay in separate groups whichever column is
// sorted, and the code below can assume one kind for both.
int CNamespaceFolder::CompareItems(std::intptr_t parameter, LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    const std::uint16_t firstKind = GetNamespaceItemKind(first);
    const std::uint16_t secondKind = GetNamespaceItemKind(second);
    if (firstKind != secondKind)
        return Order(firstKind, secondKind);
    const unsigned column = unsigned(parameter & SHCIDS_COLUMNMASK);
    const bool allFields = parameter & SHCIDS_ALLFIELDS;
    const bool canonical = parameter & SHCIDS_CANONICALONLY;
    if (firstKind & 1)
        return 0;
    // A view sorting a folder compares each item many times: the names are
    // decoded into buffers the thread keeps rather than new strings.
    thread_local std::wstring firstName;
    thread_local std::wstring secondName;
    // Overwrites both buffers, so it runs right before the comparison that reads them.
    const auto decodeNames = [&] {
        GetNamespaceItemName(first, firstName);
        GetNamespaceItemName(second, secondName);
    };
    switch (static_cast<NamespaceItemKind>(firstKind)) {
    case NamespaceItemKind::BackupTime:
        return Order(GetBackupTimeItemTime(first), GetBackupTimeItemTime(second));
    case NamespaceItemKind::Folder:
    case NamespaceItemKind::Category:
        decodeNames();
        return Sign(CompareNamesLogically(firstName, secondName));
    case NamespaceItemKind::File: {
        const auto byName = [&] {
            decodeNames();
            return canonical ? CompareCanonically(firstName, secondName)
                             : Sign(CompareNamesLogically(firstName, secondName));
        };
        // A plain sort by name returns here, before either value record is read.
        if (!allFields && (column == NameColumn || canonical))
            return byName();
        const NamespaceFileValues a = GetFileItemValues(first);
        const NamespaceFileValues b = GetFileItemValues(second);
        // With all fields the result is 0 only if nothing differs: the name comes first, then
        // columns 1 to 5 up to the first difference. Files equal in name and backup time with
        // sizes 10 and 20 give -1 at the size column.
        if (allFields) {
            int order = byName();
            for (unsigned field = BackupTimeColumn; order == 0 && field <= AttributesColumn; ++field)
                order = CompareFileColumn(field, a, b);
            return order;
        }
        return CompareFileColumn(column, a, b);
    }
    case NamespaceItemKind::FileVersion: {
        const NamespaceFileValues a = GetFileItemValues(first);
        const NamespaceFileValues b = GetFileItemValues(second);
        if (allFields) {
            int order = 0;
            for (unsigned field = BackupTimeColumn; order == 0 && field <= AttributesColumn; ++field)
                order = CompareFileColumn(field, a, b);
            return order;
        }
        // CompareFileColumn has no order for the name column and would call all versions equal, so
        // the backup time stands in for it.
        if (column == NameColumn || canonical)
            return CompareFileColumn(BackupTimeColumn, a, b);
        return CompareFileColumn(column, a, b);
    }
    default:
        return 0;
    }
}

HRESULT CNamespaceFolder::CompareIDs(std::intptr_t parameter, LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    if (ILIsEmpty(first) || ILIsEmpty(second))
        return E_INVALIDARG;
    const int order = CompareItems(parameter, first, second);
    // The order travels in the low 16 bits of a success code: -1 becomes 0x0000FFFF, which the
    // caller reads back as a signed 16-bit number.
    if (order != 0)
        return MAKE_HRESULT(0, 0, std::uint16_t(std::int16_t(order)));
    return CompareNamespaceChildren(parameter, first, second);
}

HRESULT CNamespaceFolder::CompareNamespaceChildren(std::intptr_t parameter, LPCITEMIDLIST first,
                                                   LPCITEMIDLIST second)
{
    LPCITEMIDLIST firstRest = ILGetNext(first);
    LPCITEMIDLIST secondRest = ILGetNext(second);
    const bool firstEmpty = ILIsEmpty(firstRest);
    const bool secondEmpty = ILIsEmpty(secondRest);
    // The first ids are equal here. A list that ends before the other sorts first, and two that
    // end together are equal.
    if (firstEmpty || secondEmpty) {
        const int order = firstEmpty && secondEmpty ? 0 : firstEmpty ? -1 : 1;
        return MAKE_HRESULT(0, 0, std::uint16_t(std::int16_t(order)));
    }
    // Only the first item is bound. The child folder then compares the rest through its own
    // CompareIDs, so deep lists are worked through level by level.
    OwnedItemIdList head(ILCloneFirst(first));
    if (!head)
        return E_OUTOFMEMORY;
    IShellFolder* child = nullptr;
    HRESULT result = BindToObject(head.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&child));
    if (FAILED(result))
        return result;
    IShellFolder2* child2 = nullptr;
    // The column number belongs to this folder and is masked off, so deeper items compare by
    // column 0. The flag bits are passed on only to a child with IShellFolder2, the interface they
    // came with; the pointer itself is not needed further.
    std::intptr_t flags = 0;
    if (SUCCEEDED(child->QueryInterface(IID_IShellFolder2, reinterpret_cast<void**>(&child2)))) {
        flags = parameter & ~SHCIDS_COLUMNMASK;
        child2->Release();
    }
    result = child->CompareIDs(flags, firstRest, secondRest);
    child->Release();
    return result;
}
