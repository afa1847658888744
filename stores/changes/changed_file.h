// A file as the change journal names it: the device name of its volume and
// its path on that volume, as the filter log gives them. The pair is
// compared exactly (case included).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <tuple>

struct ChangedFile {
    wxString device;
    wxString filename;

    bool operator<(const ChangedFile& other) const
    {
        return std::tie(device, filename) < std::tie(other.device, other.filename);
    }
    bool operator==(const ChangedFile& other) const
    {
        return device == other.device && filename == other.filename;
    }
};

// A sent file and the time up to which its changes went with it.
struct ChangedFileCutOff {
    wxString device;
    wxString filename;
    std::int64_t cutOff = 0;
};
