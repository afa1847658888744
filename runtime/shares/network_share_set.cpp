#include "runtime/shares/network_share_set.h"

#include <wx/wxcrt.h>

#include <algorithm>

namespace {

bool SameLetters(wxUniChar left, wxUniChar right)
{
    return wxTolower(left) == wxTolower(right);
}

// Whether the first length characters of both texts match, case ignored.
// REQUIRES: both texts hold at least length characters.
bool SamePrefix(const wxString& left, const wxString& right, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (!SameLetters(left[i], right[i]))
            return false;
    }
    return true;
}

} // namespace

bool NetworkShareOrder::operator()(const wxString& left, const wxString& right) const
{
    const size_t common = std::min(left.length(), right.length());
    for (size_t i = 0; i < common; ++i) {
        const auto a = wxTolower(left[i]);
        const auto b = wxTolower(right[i]);
        if (a != b)
            return a < b;
    }
    return left.length() < right.length();
}

// Every share the path may lie on is the path itself or ends where one of
// its backslashes is (before it, or after it for a share stored with its
// trailing backslash); looking each of them up finds the share even when
// another share sorts between it and the path ("\\srv\data2" lies between
// "\\srv\data" and "\\srv\data\x").
bool IsOnNetworkShare(const NetworkShareSet& shares, const wxString& path)
{
    if (shares.count(path))
        return true;
    for (size_t i = 0; i < path.length(); ++i) {
        if (path[i] == L'\\' && (shares.count(path.Left(i)) || shares.count(path.Left(i + 1))))
            return true;
    }
    return false;
}

// The shares below the folder are the ones beginning with the folder and a
// backslash; they sort together, and that text itself sorts before them.
bool HasNetworkShareBelow(const wxString& folder, const NetworkShareSet& shares)
{
    const wxString prefix = folder.EndsWith(L"\\") ? folder : folder + L"\\";
    const auto candidate = shares.lower_bound(prefix);
    return candidate != shares.end() && candidate->length() >= prefix.length() &&
           SamePrefix(*candidate, prefix, prefix.length());
}
