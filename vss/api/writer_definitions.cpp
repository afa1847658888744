/*
 * Finds the *.xml files of the writers folder and returns their names and texts, unparsed.
 * LoadWriterDefinitions lists and sorts the names, then has ReadDefinition open, check and read
 * one file at a time. A file that fails costs only its own entry, and its reason reaches the log
 * through the last error. A missing folder or one without a match gives an empty list.
 */
#include "vss/api/writer_definitions.h"

#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/modules/trusted_module.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLargestDefinition = 1024 * 1024;

bool ReadDefinition(const wxString& path, wxString& text)
{
    std::string posixPath;
    std::string canonicalPath;
    if (!ToPosixPath(path.ToStdWstring(), posixPath))
        return false;
    const int descriptor = OpenTrustedModuleFile(posixPath, canonicalPath);
    if (descriptor < 0)
        return false;
    // Made before the path check so that the refusal below can release the file through
    // CloseHandle too.
    const HANDLE file = CreateHandleForDescriptor(descriptor, canonicalPath);
    if (canonicalPath != posixPath) {
        CloseHandle(file);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::int64_t size = 0;
    std::string bytes;
    // A file of exactly kLargestDefinition bytes still passes. The limit also keeps the size
    // within the DWORD that ReadFile takes, and a short read counts as a failure.
    bool read = GetFileSizeEx(file, &size) && size <= kLargestDefinition;
    if (read) {
        bytes.resize(static_cast<size_t>(size));
        DWORD count = 0;
        read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) && count == bytes.size();
    } else if (size > kLargestDefinition) {
        SetLastError(ERROR_INVALID_DATA);
    }
    CloseHandle(file);
    text = wxString::FromUTF8(bytes.data(), bytes.size());
    return read;
}

} // namespace

wxString GetWriterDefinitionFolder()
{
    const wxString config = GetConfigFolder();
    return config.empty() ? wxString() : config + wxS("\\writers");
}

std::vector<WriterDefinition> LoadWriterDefinitions()
{
    std::vector<WriterDefinition> definitions;
    const wxString folder = GetWriterDefinitionFolder();
    if (folder.empty())
        return definitions;
    std::vector<wxString> names;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + wxS("\\*.xml")).wc_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return definitions;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // The search promises no order. The comparison is case-sensitive, so "B.xml" comes before
    // "a.xml".
    std::sort(names.begin(), names.end());
    for (const wxString& name : names) {
        wxString text;
        if (ReadDefinition(folder + wxS("\\") + name, text))
            definitions.push_back(WriterDefinition{name, text});
        else
            LogSysError("Skipping writer definition %s", name);
    }
    return definitions;
}
