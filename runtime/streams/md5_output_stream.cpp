// MD5_* are deprecated in OpenSSL 3 but still the plain way to digest and
// to finish a copy of a running digest.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "runtime/streams/md5_output_stream.h"

#include "runtime/text/hex.h"

wxMD5OutputStream::wxMD5OutputStream(wxOutputStream& parent) : wxFilterOutputStream(parent)
{
    MD5_Init(&context);
}

size_t wxMD5OutputStream::OnSysWrite(const void* buffer, size_t size)
{
    const size_t written = m_parent_o_stream->Write(buffer, size).LastWrite();
    MD5_Update(&context, buffer, written);
    m_lasterror = m_parent_o_stream->GetLastError();
    return written;
}

wxString wxMD5OutputStream::GetHexDigest() const
{
    MD5_CTX copy = context;
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &copy);
    return EncodeHex(sizeof digest, digest);
}
