/*
 * Streams a file through an OpenSSL digest in 64 KiB pieces, so that its size does not matter for
 * memory. Both public functions differ only in the algorithm they pass to the shared helper.
 */
#include "net/api/file_digest.h"

#include "platform/files/files.h"
#include "runtime/text/hex.h"

#include <openssl/evp.h>

#include <memory>

namespace {

wxString ComputeFileDigestHex(const wxString& path, const EVP_MD* algorithm)
{
    // The flag opens a link itself instead of following it to its target.
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return wxString();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = digest && EVP_DigestInit_ex(digest.get(), algorithm, nullptr) == 1;
    unsigned char buffer[65536];
    DWORD read = 0;
    // A successful read of 0 bytes ends the loop with ok still true; a failed read or update
    // leaves it false, which gives the empty result below. An empty file therefore still has a
    // digest.
    while (ok && (ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr)) && read > 0)
        ok = EVP_DigestUpdate(digest.get(), buffer, read) == 1;
    CloseHandle(file);
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(digest.get(), value, &length) != 1)
        return wxString();
    return EncodeHex(length, value);
}

} // namespace

wxString ComputeFileSha1Hex(const wxString& path)
{
    return ComputeFileDigestHex(path, EVP_sha1());
}

wxString ComputeFileSha256Hex(const wxString& path)
{
    return ComputeFileDigestHex(path, EVP_sha256());
}
