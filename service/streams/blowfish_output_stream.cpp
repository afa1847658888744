#include "service/streams/blowfish_output_stream.h"

#include "runtime/log/log.h"

#include <algorithm>
#include <cstring>

wxBlowfishOutputStream::wxBlowfishOutputStream(wxOutputStream& parent, const BF_KEY& keySchedule)
    : wxFilterOutputStream(parent), keySchedule(keySchedule)
{
}

wxBlowfishOutputStream::~wxBlowfishOutputStream()
{
    if (!closed)
        Close();
}

bool wxBlowfishOutputStream::WriteToParent(const unsigned char* bytes, size_t size)
{
    if (m_parent_o_stream->Write(bytes, size).LastWrite() == size)
        return true;
    m_lasterror = wxSTREAM_WRITE_ERROR;
    LogInfo("wxBlowfishOutputStream: Error writing to underlying stream");
    return false;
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
        const size_t fill = kBlowfishBlockSize - pendingCount;
        std::memcpy(pendingBlock.data() + pendingCount, bytes, fill);
        EncipherBlocks(keySchedule, pendingBlock.data(), pendingBlock.data(), 1);
        if (!WriteToParent(pendingBlock.data(), kBlowfishBlockSize))
            return 0;
        pendingCount = 0;
        accepted = fill;
    }

    while (size - accepted >= kBlowfishBlockSize) {
        const size_t run = std::min((size - accepted) / kBlowfishBlockSize * kBlowfishBlockSize, buffer.size());
        EncipherBlocks(keySchedule, bytes + accepted, buffer.data(), run / kBlowfishBlockSize);
        if (!WriteToParent(buffer.data(), run)) {
            total += static_cast<std::int64_t>(accepted);
            return accepted;
        }
        accepted += run;
    }

    pendingCount = size - accepted;
    std::memcpy(pendingBlock.data(), bytes + accepted, pendingCount);
    total += static_cast<std::int64_t>(size);
    return size;
}

bool wxBlowfishOutputStream::Close()
{
    if (m_lasterror != wxSTREAM_NO_ERROR)
        return false;
    const auto padding = static_cast<unsigned char>(kBlowfishBlockSize - pendingCount);
    std::memset(pendingBlock.data() + pendingCount, padding, padding);
    EncipherBlocks(keySchedule, pendingBlock.data(), pendingBlock.data(), 1);
    if (!WriteToParent(pendingBlock.data(), kBlowfishBlockSize))
        return false;
    pendingCount = 0;
    closed = true;
    m_lasterror = wxSTREAM_EOF;
    return true;
}
