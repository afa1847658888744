// The breadth-first walk that the scans share: a level of paths at a time,
// a level's paths visited side by side on a few threads, and what they
// found taken in the level's order, so that the files come in the order a
// walk on one thread finds them. Listing folders waits on the disk and on
// the names' conversion more than on a processor.
//
// Thread-safety: WalkByLevels runs keep and take on the calling thread and
// visit on it and on its helpers, each helper with a StatMachine of its
// own (StatMachine::ForAnotherThread); the helpers end before it returns.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

class StatMachine;

struct WalkEntry {
    wxString path;
    // A folder that a listing found, not stated again.
    bool listedFolder = false;
};

// What visiting one path found: the entries of the next level and the
// files, each in the listing's order.
struct PathFindings {
    std::vector<WalkEntry> next;
    std::vector<wxString> files;
};

using PathVisitor = std::function<void(const WalkEntry& entry, StatMachine& attributes, PathFindings& found)>;

// Walks from seeds: keep(entry), in the walk's order, says whether a path
// is visited; visit fills its findings; take gets each file in the walk's
// order. With helpers it holds at most a few dozen paths' findings, alone
// one path's. False when the calling thread is asked to stop.
bool WalkByLevels(std::vector<WalkEntry> seeds, StatMachine& attributes,
                  const std::function<bool(const WalkEntry&)>& keep, const PathVisitor& visit,
                  const std::function<void(wxString&)>& take);
