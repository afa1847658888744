// One transferred file of a backup run: a history_details row with its
// file name. The backup engine and the backup session fill it in while the
// run goes on (flag bits are theirs); the history saves it. A run keys its
// details by file name and leaves filename empty, which would hold the
// name a second time for every file; the history readers fill it in.
#pragma once

#include <wx/string.h>

#include <cstdint>

struct HistoryFileDetail {
    wxString filename;
    std::int32_t flags = 0;
    std::int64_t patchSize = 0;
    std::int64_t fileSize = 0;
    std::int64_t prepareTime = 0;
    std::int64_t sendTime = 0; // milliseconds of the upload
    std::int64_t mtime = 0;    // seconds since 1970
};
