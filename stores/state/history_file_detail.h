// One transferred file of a backup run: the numbers of its history_details
// row. The backup engine and the backup session fill them in while the run
// goes on (flag bits are theirs); the history saves them under the file's
// name.
#pragma once

#include <wx/string.h>

#include <cstdint>

struct HistoryFileDetail {
    std::int32_t flags = 0;
    std::int64_t patchSize = 0;
    std::int64_t fileSize = 0;
    std::int64_t prepareTime = 0;
    std::int64_t sendTime = 0; // milliseconds of the upload
    std::int64_t mtime = 0;    // seconds since 1970
};

// A saved detail as the history readers read it back, with its file name.
struct HistoryDetailRow : HistoryFileDetail {
    wxString filename;
};
