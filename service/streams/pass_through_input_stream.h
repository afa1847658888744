// The common ground of the filter streams that watch data go by without
// changing its place: seeks, tells, seekability and the end of the data
// are the source's.
#pragma once

#include <wx/stream.h>

class wxPassThroughInputStream : public wxFilterInputStream {
public:
    bool Eof() const override { return m_parent_i_stream->Eof(); }
    bool IsSeekable() const override { return m_parent_i_stream->IsSeekable(); }

protected:
    // The source is not owned.
    explicit wxPassThroughInputStream(wxInputStream& source) : wxFilterInputStream(source) {}

    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override
    {
        return m_parent_i_stream->SeekI(offset, mode);
    }
    wxFileOffset OnSysTell() const override { return m_parent_i_stream->TellI(); }
};
