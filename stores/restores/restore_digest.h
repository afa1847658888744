// The digest a restore request is vouched for by. The administrators group
// may write state.dat, so the service keeps, for each announcement, the
// digest of the request as it stood then, and runs the request only while
// its rows still give that digest.
//
// What it covers is what decides where and as whom bytes are written: the
// request's machine, key, requester and kind, and every file's row id,
// version, target and overwrite flag, in row order. A file's restore time
// is left out: the service itself sets it, and a changed one only makes a
// file of the same request skipped or fetched again.
//
// Thread-safety: a plain value.
#pragma once

#include "platform/base/win_types.h"
#include "stores/restores/restore_file.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <memory>

using RestoreDigestValue = std::array<unsigned char, 32>;

// A pipe client that vouched for a request: its uid and the request's
// digest when it did.
struct RestoreAnnouncement {
    DWORD userId = 0;
    RestoreDigestValue digest{};
};

class RestoreDigest {
public:
    RestoreDigest(std::int64_t restoreId, const wxString& machineId, const wxString& encryptionKey, bool internal,
                  std::int64_t requester);
    ~RestoreDigest();
    RestoreDigest(const RestoreDigest&) = delete;
    RestoreDigest& operator=(const RestoreDigest&) = delete;

    // Files in the order of their row ids.
    void Add(const RestoreFile& file);
    // Ends the digest; Add is not called after it.
    RestoreDigestValue Finish();

private:
    void AddNumber(std::int64_t number);
    void AddText(const wxString& text);

    struct Context;
    std::unique_ptr<Context> context;
};
