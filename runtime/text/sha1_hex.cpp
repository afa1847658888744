/*
 * Hashes bytes with one OpenSSL call and prints the digest in hex; both public functions end in
 * Sha1Hex.
 */
#include "runtime/text/sha1_hex.h"

#include "runtime/text/hex.h"

#include <openssl/evp.h>

namespace {

wxString Sha1Hex(const void* data, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest, &digestLength, EVP_sha1(), nullptr) != 1)
        return wxString();
    // The buffer has room for the library's largest digest; only the 20 bytes written are encoded.
    return EncodeHex(digestLength, digest);
}

} // namespace

wxString ComputeSha1Hex(const ByteBuffer& data)
{
    return Sha1Hex(data.GetData(), data.GetDataLen());
}

wxString ComputeSha1HexOfText(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return Sha1Hex(utf8.data(), utf8.length());
}
