/*
 * Looks up an object-manager link through the optional ntdll functions and returns its target. The
 * name itself comes back when a function is missing, the name is too long, or the open or query
 * fails.
 */
#include "runtime/system/symbolic_links.h"

#include "platform/files/files.h"
#include "runtime/system/optional_functions.h"

#include <string>
#include <vector>

wxString ResolveSymbolicLink(const wxString& name)
{
    OptionalApis& apis = LoadOptionalApis();
    if (!apis.NtOpenSymbolicLinkObject || !apis.NtQuerySymbolicLinkObject)
        return name;
    std::wstring text = name.ToStdWstring();
    const size_t textBytes = text.size() * sizeof(wchar_t);
    // The native string holds its length in bytes in 16 bits, so a longer name would be cut.
    if (textBytes > 0xFFFF)
        return name;
    UNICODE_STRING objectName{static_cast<WORD>(textBytes), static_cast<WORD>(textBytes), text.data()};
    OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &objectName, OBJ_CASE_INSENSITIVE, nullptr,
                                 nullptr};
    HANDLE link = nullptr;
    if (apis.NtOpenSymbolicLinkObject(&link, GENERIC_READ, &attributes) != STATUS_SUCCESS)
        return name;

    // Asked once without a buffer for the size, then with one of that size.
    UNICODE_STRING target{0, 0, nullptr};
    DWORD needed = 0;
    NTSTATUS status = apis.NtQuerySymbolicLinkObject(link, &target, &needed);
    std::vector<wchar_t> buffer;
    if (status == STATUS_BUFFER_TOO_SMALL && needed <= 0xFFFF) {
        // The extra element covers an odd byte count and keeps the buffer from being empty.
        buffer.resize(needed / sizeof(wchar_t) + 1);
        target = UNICODE_STRING{0, static_cast<WORD>(needed), buffer.data()};
        status = apis.NtQuerySymbolicLinkObject(link, &target, &needed);
    }
    if (apis.NtClose)
        apis.NtClose(link);
    if (status != STATUS_SUCCESS || target.Length == 0 || !target.Buffer)
        return name;
    // Length counts bytes and the text need not end in a null, so the character count is passed
    // explicitly.
    return wxString(target.Buffer, target.Length / sizeof(wchar_t));
}
