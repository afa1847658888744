// wxPrepareFilterOutputStream: reports preparation progress where the
// source pushes data itself (raw encrypted files) and turns a stop request
// into a write error.
#pragma once

#include "service/streams/prepare_filter.h"

#include <wx/stream.h>

class wxPrepareFilterOutputStream : public wxFilterOutputStream, public PrepareFilter {
public:
    // The parent is not owned; statusQueue may be null.
    wxPrepareFilterOutputStream(wxOutputStream& parent, HeldStatusQueue* statusQueue);

    void Sync() override { m_parent_o_stream->Sync(); }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override
    {
        return m_parent_o_stream->SeekO(offset, mode);
    }
    wxFileOffset OnSysTell() const override { return m_parent_o_stream->TellO(); }
};
