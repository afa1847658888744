/*
 * Hashes the bytes with one OpenSSL call and encodes the 32 bytes written, not the whole buffer.
 */
#include "runtime/text/sha256_hex.h"

#include "runtime/text/hex.h"

#include <openssl/evp.h>

wxString ComputeSha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return wxString();
    return EncodeHex(digestLength, digest);
}
