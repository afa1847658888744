// The writer report for support staff: every writer's metadata, one line
// per fact, written to vssinfo.txt in the Data folder by the "/vssinfo"
// mode. Lines end with "\r\n".
//
// Thread-safety: DumpVssInfoThread runs one report; DumpVssInfo may be
// called from any thread.
#pragma once

#include "vss/session/vss_writer_info.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <vector>

// The report's text for the writers, in list order.
wxString FormatVssInfoReport(const std::vector<VssWriterInfo>& writers);

class DumpVssInfoThread : public wxThread {
public:
    DumpVssInfoThread();

protected:
    // 1 when the writers were read (the file written or not), 0 when the
    // session could not be initialised.
    ExitCode Entry() override;

private:
    const wxString dataFolder;
};

// Runs the report on its own thread and waits: true when it ran.
bool DumpVssInfo();
