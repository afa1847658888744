/*
 * Gathers the plaintext written to it into whole blocks and passes them on through WriteBlocks.
 * OnSysWrite first completes the block left over from earlier writes, then sends the whole blocks
 * straight from the caller's data and keeps the rest. Close turns that rest into the padded last
 * block. After an error both further writes and Close are refused.
 */
#include "service/streams/blowfish_output_stream.h"

#include "runtime/log/log.h"
#include "service/streams/share_stream.h"

#include <algorithm>
#include <cstring>

wxBlowfishOutputStream::wxBlowfishOutputStream(wxOutputStream& parent, const BF_KEY& keySchedule)
    : wxFilterOutputStream(parent), keySchedule(keySchedule), shareStream(dynamic_cast<wxRsOutputStream*>(&parent))
{
}

wxBlowfishOutputStream::~wxBlowfishOutputStream()
{
    if (!closed)
        Close();
}

bool wxBlowfishOutputStream::WriteBlocks(const unsigned char* plaintext, size_t size)
{
    bool written = true;
    if (shareStream) {
        written = shareStream->WriteToEncipher(keySchedule, plaintext, size) == size;
    } else {
        // The ciphertext needs buffer because the caller's data are const. 10000 bytes leave as
        // 4096, 4096 and 1808; size and 4096 are multiples of 8, so no run splits a block.
        for (size_t done = 0; written && done < size; done += buffer.size()) {
            const size_t run = std::min(size - done, buffer.size());
            EncipherBlocks(keySchedule, plaintext + done, buffer.data(), run / kBlowfishBlockSize);
            written = m_parent_o_stream->Write(buffer.data(), run).LastWrite() == run;
        }
    }
    if (!written) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        LogInfo("wxBlowfishOutputStream: Error writing to underlying stream");
    }
    return written;
}

size_t wxBlowfishOutputStream::OnSysWrite(const void* data, size_t size)
{
    if (m_lasterror != wxSTREAM_NO_ERROR || size == 0 || !data)
        return 0;
    auto* bytes = static_cast<const unsigned char*>(data);
    size_t accepted = 0;

    if (pendingCount > 0) {
        if (pendingCount + size < kBlowfishBlockSize) {
            std::memcpy(pendingBlock.data() + pendingCount, bytes, size);
            pendingCount += size;
            total += static_cast<std::int64_t>(size);
            return size;
        }
        // With 5 bytes pending and 20 written, fill is 3, the next 16 go out as whole blocks and 1
        // stays pending.
        const size_t fill = kBlowfishBlockSize - pendingCount;
        std::memcpy(pendingBlock.data() + pendingCount, bytes, fill);
        if (!WriteBlocks(pendingBlock.data(), kBlowfishBlockSize))
            return 0;
        pendingCount = 0;
        accepted = fill;
    }

    const size_t whole = (size - accepted) / kBlowfishBlockSize * kBlowfishBlockSize;
    if (whole > 0 && !WriteBlocks(bytes + accepted, whole)) {
        // The first fill bytes went out with the pending block, so they count as accepted although
        // the rest failed.
        total += static_cast<std::int64_t>(accepted);
        return accepted;
    }
    accepted += whole;

    pendingCount = size - accepted;
    std::memcpy(pendingBlock.data(), bytes + accepted, pendingCount);
    total += static_cast<std::int64_t>(size);
    return size;
}

bool wxBlowfishOutputStream::Close()
{
    if (m_lasterror != wxSTREAM_NO_ERROR)
        return false;
    // pendingCount is below 8 between calls, so padding is 1..8 and serves as both value and
    // count: 5 pending bytes are followed by three bytes of 3.
    const auto padding = static_cast<unsigned char>(kBlowfishBlockSize - pendingCount);
    std::memset(pendingBlock.data() + pendingCount, padding, padding);
    if (!WriteBlocks(pendingBlock.data(), kBlowfishBlockSize))
        return false;
    pendingCount = 0;
    closed = true;
    m_lasterror = wxSTREAM_EOF;
    return true;
}
