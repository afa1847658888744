#include "service/streams/share_stream.h"

#include "runtime/log/log.h"

#include <algorithm>
#include <cstring>

wxRsOutputStream::wxRsOutputStream(std::vector<std::unique_ptr<wxOutputStream>> outputs, rs_context* context)
    : rsContext(context)
{
    if (!rsContext || outputs.size() != kShareCount) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return;
    }
    writer = std::make_unique<ShareStreamWriter>(std::move(outputs), rsContext);
}

wxRsOutputStream::~wxRsOutputStream()
{
    Flush(true);
}

void wxRsOutputStream::Fail(ShareStreamWriter::Failure failure)
{
    m_lasterror = wxSTREAM_WRITE_ERROR;
    if (failure == ShareStreamWriter::Failure::Encoding)
        LogError("RS Encoding failed!!!");
    else
        LogInfo("wxRsOutputStream: Error writing to underlying stream");
}

size_t wxRsOutputStream::OnSysWrite(const void* buffer, size_t size)
{
    if (!writer) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    if (m_lasterror != wxSTREAM_NO_ERROR || size == 0 || !buffer)
        return 0;
    auto* data = static_cast<const unsigned char*>(buffer);
    std::size_t accepted = 0;
    while (accepted < size) {
        ShareBatch& batch = writer->Current();
        const std::size_t taken = std::min(size - accepted, ShareBatch::kInputCapacity - batch.inputLength);
        std::memcpy(batch.input.get() + batch.inputLength, data + accepted, taken);
        batch.inputLength += taken;
        accepted += taken;
        // Until the writer thread runs, blocks are encoded as they fill.
        while (!writer->Threaded() && batch.Unencoded() >= kBlockSize) {
            if (!batch.EncodeBlock(rsContext, kBlockSize)) {
                Fail(ShareStreamWriter::Failure::Encoding);
                // Only what was encoded before the failing block counts.
                const std::size_t encoded = accepted > batch.Unencoded() ? accepted - batch.Unencoded() : 0;
                total += static_cast<std::int64_t>(encoded);
                return encoded;
            }
        }
        if (batch.inputLength < ShareBatch::kInputCapacity)
            continue;
        const ShareStreamWriter::Failure failure = writer->HandOver(true);
        if (failure != ShareStreamWriter::Failure::None) {
            Fail(failure);
            total += static_cast<std::int64_t>(accepted);
            return accepted;
        }
    }
    total += static_cast<std::int64_t>(size);
    return size;
}

bool wxRsOutputStream::Flush(bool final)
{
    bool flushed = m_lasterror == wxSTREAM_NO_ERROR && writer;
    if (flushed) {
        // The pending bytes go as a short block with the rest of the batch.
        ShareStreamWriter::Failure failure = writer->HandOver(false);
        if (failure == ShareStreamWriter::Failure::None)
            failure = writer->WaitWritten();
        if (failure != ShareStreamWriter::Failure::None) {
            Fail(failure);
            flushed = false;
        }
    }
    if (!final || !writer)
        return flushed;
    // The thread ends with the stream whether or not the data made it.
    writer->Stop();
    if (flushed) {
        writer->FinishDigests(hash, shareDigests);
        m_lasterror = wxSTREAM_EOF;
    }
    return flushed;
}
