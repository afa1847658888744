/*
 * Finds the paging files by asking the system or by reading its registry list, and hands each path
 * to the caller's callback. EnumPagingFiles prefers the system's function, reached through the
 * adapter CallForPageFile, and then returns that function's result without falling back to the
 * registry. Otherwise it splits the raw list into entries, cuts the sizes off each and expands a
 * drive placeholder into one path per drive.
 */
#include "runtime/security/paging_files.h"

#include "platform/base/last_error.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry_text.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/system/optional_functions.h"

#include <vector>

namespace {

const wchar_t MemoryManagementKey[] = L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

// The entries of a REG_MULTI_SZ, up to the empty one that ends the list.
std::vector<wxString> SplitMultiString(const wxMemoryBuffer& data)
{
    const std::wstring text = FromUtf16Le(static_cast<const BYTE*>(data.GetData()), data.GetDataLen());
    std::vector<wxString> entries;
    for (size_t start = 0; start < text.size();) {
        // Without a closing terminator find gives npos, and the minimum makes the end of the text
        // close the entry.
        const size_t end = std::min(text.find(L'\0', start), text.size());
        if (end == start)
            break;
        entries.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// "<path> <initial size> <maximum size>": the path may hold blanks itself.
wxString PathOfEntry(wxString entry)
{
    if (entry.Find(' ') != wxNOT_FOUND) {
        // Cuts from the right, so that blanks inside the path survive: "C:\page file.sys 16 32"
        // loses " 32", then " 16".
        for (int cut = 0; cut < 2; ++cut) {
            const int blank = entry.Find(' ', true);
            if (blank != wxNOT_FOUND)
                entry.Truncate(static_cast<size_t>(blank));
        }
    }
    return entry;
}

BOOL CallForPageFile(void* context, ENUM_PAGE_FILE_INFORMATION*, const wchar_t* fileName)
{
    return (*static_cast<const PagingFileCallback*>(context))(fileName) != 0;
}

} // namespace

bool EnumPagingFiles(const PagingFileCallback& callback)
{
    // The context is a plain void pointer, hence the const_cast; CallForPageFile restores the
    // const.
    if (const auto enumPageFiles = LoadOptionalApis().EnumPageFilesW)
        return enumPageFiles(CallForPageFile, const_cast<PagingFileCallback*>(&callback)) != FALSE;
    wxRegKey key(MemoryManagementKey);
    wxRegKey::ValueType type = wxRegKey::Type_None;
    wxMemoryBuffer data;
    if (!key.Exists() || !key.QueryRawValue(L"PagingFiles", type, data)) {
        SetLastError(ERROR_BADKEY);
        return false;
    }
    const std::vector<wxString> entries = SplitMultiString(data);
    if (entries.empty()) {
        SetLastError(ERROR_BADKEY);
        return false;
    }
    for (const wxString& entry : entries) {
        const wxString path = PathOfEntry(entry);
        wxArrayString paths;
        // "?:\pagefile.sys" becomes "%AllDrives%pagefile.sys": Mid(3) drops the three placeholder
        // characters.
        if (path.StartsWith(L"?:\\"))
            paths = ExpandLocalPaths(L"%AllDrives%" + path.Mid(3));
        else
            paths.Add(path);
        for (const wxString& file : paths) {
            // Stopping early is the caller's choice and no failure, so it reports success like a
            // full run.
            if (callback(file) == 0) {
                SetLastError(ERROR_SUCCESS);
                return true;
            }
        }
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}
