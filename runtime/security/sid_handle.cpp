/*
 * Makes SIDs from their text or from a well-known type and wraps them in counted holders.
 * Well-known types go to the system's function when it is there, else through WellKnownSidText and
 * CopySidFromString, which follow the same calling convention: ask for the size, then fill a
 * buffer of that size. The caller of either Make function owns the one reference that the new
 * holder starts with and must give it back with Release.
 */
#include "runtime/security/sid_handle.h"

#include "platform/base/last_error.h"
#include "runtime/system/optional_functions.h"

#include <algorithm>
#include <vector>

namespace {

const wchar_t* WellKnownSidText(WELL_KNOWN_SID_TYPE type)
{
    switch (type) {
    case WinInteractiveSid: return L"S-1-5-4";
    case WinLocalSystemSid: return L"S-1-5-18";
    case WinLocalServiceSid: return L"S-1-5-19";
    case WinNetworkServiceSid: return L"S-1-5-20";
    case WinBuiltinAdministratorsSid: return L"S-1-5-32-544";
    case WinBuiltinUsersSid: return L"S-1-5-32-545";
    case WinBuiltinBackupOperatorsSid: return L"S-1-5-32-551";
    }
    return nullptr;
}

} // namespace

void SidHandle::Release()
{
    // fetch_sub gives the count before the subtraction, so exactly one thread sees 1 and deletes;
    // no member may be touched afterwards.
    if (count.fetch_sub(1) == 1)
        delete this;
}

bool SidHandle::Equals(const SidHandle* left, const SidHandle* right)
{
    // Identity is tested first, so a holder without a SID still equals itself, while two separate
    // ones do not.
    if (left == right)
        return true;
    if (!left || !right || left->sid.empty() || right->sid.empty())
        return false;
    return left->sid == right->sid;
}

BOOL CopySidFromString(DWORD* size, const wxString& text, BYTE* buffer)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SidBytes sid;
    if (!ConvertStringSidToSid(text.ToStdWstring(), sid))
        return FALSE;
    // The room offered must be saved before *size is overwritten with the size needed, which
    // happens on success too.
    const DWORD available = *size;
    *size = static_cast<DWORD>(sid.size());
    if (!buffer || available < sid.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(sid.begin(), sid.end(), buffer);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CreateWellKnownSidCompat(WELL_KNOWN_SID_TYPE type, DWORD* size, BYTE* buffer)
{
    if (const auto createWellKnownSid = LoadOptionalApis().CreateWellKnownSid)
        return createWellKnownSid(type, nullptr, buffer, size);
    const wchar_t* text = WellKnownSidText(type);
    if (!text) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    return CopySidFromString(size, text, buffer);
}

SidHandle* MakeWellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    DWORD size = 0;
    // The size query has to fail with ERROR_INSUFFICIENT_BUFFER; any other outcome means that the
    // type cannot be made. In the fallback, S-1-5-32-544 asks for 8 + 2 * 4 = 16 bytes.
    if (CreateWellKnownSidCompat(type, &size, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSidCompat(type, &size, sid.data()))
        return nullptr;
    sid.resize(size);
    return new SidHandle(std::move(sid));
}

SidHandle* MakeSidFromString(const wxString& text)
{
    SidBytes sid;
    if (!ConvertStringSidToSid(text.ToStdWstring(), sid))
        return nullptr;
    return new SidHandle(std::move(sid));
}
