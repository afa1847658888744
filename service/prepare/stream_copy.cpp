#include "service/prepare/stream_copy.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::size_t kCopyPieceSize = 256 * 1024;
// wxInputStream::Read clears all it is asked for before it reads, in every
// stream of a chain: a small file's first piece is small, and the pieces
// grow to full size over a large one.
constexpr std::size_t kFirstPieceSize = 16 * 1024;

// One buffer per thread for as long as it lives: a preparation thread
// copies many thousand small files, and a buffer made (and cleared) per
// file cost about as much as the copy of a small one.
char* CopyBuffer()
{
    thread_local const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kCopyPieceSize);
    return buffer.get();
}

} // namespace

bool CopyStream(wxInputStream& source, wxOutputStream& sink, std::int64_t limit, std::int64_t* copied)
{
    char* const buffer = CopyBuffer();
    std::int64_t total = 0;
    std::size_t piece = kFirstPieceSize;
    bool ok = true;
    while (limit < 0 || total < limit) {
        const std::size_t wanted = limit < 0 ? piece : std::size_t(std::min<std::int64_t>(piece, limit - total));
        piece = std::min(2 * piece, kCopyPieceSize);
        const std::size_t got = source.Read(buffer, wanted).LastRead();
        const wxStreamError state = source.GetLastError();
        if (got > 0 && sink.Write(buffer, got).LastWrite() != got) {
            ok = false;
            break;
        }
        total += std::int64_t(got);
        if (state == wxSTREAM_READ_ERROR || state == wxSTREAM_WRITE_ERROR) {
            ok = false;
            break;
        }
        if (got < wanted)
            break;
    }
    if (copied)
        *copied = total;
    return ok;
}
