// The share set: share paths in an order that ignores letter case, and the
// two tests that find whether a path lies on a share of the set and whether
// a share of the set lies below a folder. Both are set look-ups, not scans.
#pragma once

#include <wx/string.h>

#include <set>

// Characters compared after conversion to lower case; a text that is a
// prefix of another sorts first. Texts differing only in case are one share.
struct NetworkShareOrder {
    bool operator()(const wxString& left, const wxString& right) const;
};

using NetworkShareSet = std::set<wxString, NetworkShareOrder>;

// True when path is a share of the set or lies below one (letter case
// ignored); "\\srv\share2" is not on "\\srv\share", nor is "\\srv" alone.
// A share stored with a trailing backslash holds the paths below it.
bool IsOnNetworkShare(const NetworkShareSet& shares, const wxString& path);

// True when a share of the set lies below folder (with or without its
// trailing backslash): "\\srv" has "\\srv\share" below it.
bool HasNetworkShareBelow(const wxString& folder, const NetworkShareSet& shares);
