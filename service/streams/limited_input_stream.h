// wxLimitedInputStream: a window of at most limit bytes of its source, from
// where the source stood (or from its start after SetLimit); restores read
// one file's data out of a longer stream with it.
#pragma once

#include <wx/stream.h>

#include <cstdint>

class wxLimitedInputStream : public wxFilterInputStream {
public:
    // The source is not owned.
    wxLimitedInputStream(wxInputStream& source, std::int64_t limit);

    // A new window of limit bytes; a seekable source is rewound to 0.
    void SetLimit(std::int64_t limit);

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    // Targets outside 0..limit give -1.
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override { return position; }

private:
    std::int64_t position = 0; // bytes delivered in the window
    std::int64_t limit;
    std::int64_t base = 0; // the source offset where the window starts
};
