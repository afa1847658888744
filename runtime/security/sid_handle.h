// Security identifiers held by reference count, and the well-known SIDs the
// system makes.
//
// SIDs are the binary layout of platform/identity (revision, count, 48-bit
// authority, 32-bit sub-authorities): "S-1-5-18" takes 12 bytes, one more
// sub-authority 4 more. Well-known SIDs come from the system's
// CreateWellKnownSid when the optional-function table has it, else from
// their string forms.
//
// Thread-safety: AddRef and Release may run on any thread at once; the SID
// of a holder never changes.
#pragma once

#include "platform/base/win_types.h"
#include "platform/identity/identity.h"

#include <atomic>

#include <wx/string.h>

enum WELL_KNOWN_SID_TYPE {
    WinInteractiveSid = 11,
    WinLocalSystemSid = 22,
    WinLocalServiceSid = 23,
    WinNetworkServiceSid = 24,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
    WinBuiltinBackupOperatorsSid = 33,
};

class SidHandle {
public:
    // A holder of the SID with a count of 1.
    explicit SidHandle(SidBytes sid) : sid(std::move(sid)) {}
    SidHandle(const SidHandle&) = delete;
    SidHandle& operator=(const SidHandle&) = delete;

    void AddRef() { count.fetch_add(1); }
    // Drops one reference; the last deletes the holder.
    void Release();

    const SidBytes& GetSid() const { return sid; }

    // True for the same holder (two null holders too) or two SIDs of the same
    // bytes; false when either holder is null or holds no SID.
    static bool Equals(const SidHandle* left, const SidHandle* right);

private:
    ~SidHandle() = default;

    std::atomic<LONG> count{1};
    SidBytes sid;
};

// A new holder (count 1), or null when the SID cannot be made.
SidHandle* MakeWellKnownSid(WELL_KNOWN_SID_TYPE type);
// A new holder, or null when the text is no SID.
SidHandle* MakeSidFromString(const wxString& text);

// Writes the SID of type into buffer when *size is large enough (true), else
// sets *size to the size needed and fails with ERROR_INSUFFICIENT_BUFFER.
// Without the system's function, types other than those above fail with ERROR_CALL_NOT_IMPLEMENTED, a null
// size with ERROR_INVALID_PARAMETER.
BOOL CreateWellKnownSidCompat(WELL_KNOWN_SID_TYPE type, DWORD* size, BYTE* buffer);

// Converts text and copies the SID into buffer as CreateWellKnownSidCompat
// does (last error 0 on success); text that is no SID fails with
// ERROR_INVALID_SID.
BOOL CopySidFromString(DWORD* size, const wxString& text, BYTE* buffer);
