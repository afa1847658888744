// The sixth page of the main window: restores from the folder of backed-up
// files that the file manager browses, one view per backup time. The main
// window shows the page only when that folder is bound and at least one
// backup time is known; the folder is a shell item, which this system's
// file manager does not offer, so binding fails and the page stays away.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <vector>

class RestorePanel : public wxPanel {
public:
    explicit RestorePanel(wxWindow* parent);

    // The browsing folder is bound and the list of backup times not empty.
    bool HasBackups() const { return folderBound && !backupTimes.empty(); }

private:
    bool folderBound = false;
    std::vector<std::int64_t> backupTimes;
};
