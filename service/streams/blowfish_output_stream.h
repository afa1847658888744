// wxBlowfishOutputStream: enciphers file data before they are split into
// shares. The plaintext of n bytes is extended by p = 8 - (n mod 8) bytes of
// value p (a whole block of 0x08 when n is a multiple of 8) and every 8-byte
// block is enciphered on its own, so the ciphertext is n + p bytes. Close
// writes the padded last block.
//
// At most 7 bytes are held back between writes. A share stream parent
// takes the whole blocks as plaintext with the key schedule and has its
// workers encipher them (WriteToEncipher, share_stream.h), so the cipher
// runs on every core; any other parent receives the ciphertext in writes
// of whole blocks, at most 4096 bytes each.
#pragma once

#include "service/streams/blowfish_blocks.h"

#include <wx/stream.h>

#include <array>
#include <cstdint>

class wxRsOutputStream;

class wxBlowfishOutputStream : public wxFilterOutputStream {
public:
    // Neither the parent nor the key schedule is owned; the schedule must
    // outlive the stream, and a share stream parent's work.
    wxBlowfishOutputStream(wxOutputStream& parent, const BF_KEY& keySchedule);
    // Closes the stream (writes the last block) unless done before.
    ~wxBlowfishOutputStream() override;

    // Writes the padded last block and ends the stream (state end of
    // stream; later writes are refused). False in an error state, on a
    // short write of the parent and on a second call.
    bool Close() override;

    // The plaintext bytes accepted.
    wxFileOffset GetLength() const override { return total; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;
    wxFileOffset OnSysTell() const override { return total; }

private:
    // Passes whole blocks of plaintext on; false (write error set, logged)
    // when the parent took fewer.
    bool WriteBlocks(const unsigned char* plaintext, size_t size);

    std::array<unsigned char, kBlowfishBlockSize> pendingBlock{};
    std::array<unsigned char, 4096> buffer;
    size_t pendingCount = 0;
    const BF_KEY& keySchedule;
    wxRsOutputStream* const shareStream; // the parent, when it is one
    std::int64_t total = 0;
    bool closed = false;
};
