// wxMD5OutputStream: passes data on to its parent and keeps the MD5 of
// every byte the parent took: the plaintext digest the service records as
// a file's backup-time hash, and the configuration utility's digest of the
// restored copy that it compares with it.
#pragma once

#include <openssl/md5.h>
#include <wx/stream.h>
#include <wx/string.h>

class wxMD5OutputStream : public wxFilterOutputStream {
public:
    // The parent is not owned.
    explicit wxMD5OutputStream(wxOutputStream& parent);

    // 32 lower-case hex digits of the data so far; writing may go on.
    wxString GetHexDigest() const;

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;
    wxFileOffset OnSysTell() const override { return m_parent_o_stream->TellO(); }

private:
    MD5_CTX context;
};
