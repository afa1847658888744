// wxBlowfishInputStream: deciphers what wxBlowfishOutputStream enciphered
// and removes the padding at the end of the data. Data whose end is not a
// valid padding (a last byte outside 1..8, or the bytes before it not all
// equal to it) or that ends with a partial block is corrupt or deciphered
// with the wrong key: the stream then reports a read error instead of
// returning the last block.
//
// REQUIRES: reads ask for at least 8 bytes (a copy loop's buffer); the
// source must take bytes back (Ungetch), which every wxInputStream does.
#pragma once

#include <openssl/blowfish.h>
#include <wx/stream.h>

#include <cstdint>

class wxBlowfishInputStream : public wxFilterInputStream {
public:
    // Neither the source nor the key schedule is owned.
    wxBlowfishInputStream(wxInputStream& source, const BF_KEY& keySchedule);

    // Whether the end of the data held a valid padding (true until the end
    // is reached).
    bool PaddingRemoved() const { return paddingRemoved; }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    // The plaintext bytes delivered.
    wxFileOffset OnSysTell() const override { return total; }

private:
    const BF_KEY& keySchedule;
    std::int64_t total = 0;
    bool paddingRemoved = true;
};
