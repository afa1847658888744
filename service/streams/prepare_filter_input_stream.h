// wxPrepareFilterInputStream: the source end of every encoder chain;
// reports preparation progress and turns a stop request into a read error.
#pragma once

#include "service/streams/pass_through_input_stream.h"
#include "service/streams/prepare_filter.h"

class wxPrepareFilterInputStream : public wxPassThroughInputStream, public PrepareFilter {
public:
    // The source is not owned; statusQueue may be null.
    wxPrepareFilterInputStream(wxInputStream& source, HeldStatusQueue* statusQueue);

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
};
