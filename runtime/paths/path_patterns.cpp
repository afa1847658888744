/*
 * Expands path patterns in three steps: the text is split into literals and variables, each
 * variable is resolved once to values tagged with SIDs, and the values are then combined
 * separately for each user found. Values without a SID join in for every user, so machine-wide and
 * per-user variables can be mixed in one pattern. ExpandLocalPaths builds on this, and then
 * normalises and filters the results.
 */
#include "runtime/paths/path_patterns.h"

#include "runtime/log/log.h"
#include "runtime/paths/named_folders.h"
#include "runtime/security/sid_handle.h"
#include "runtime/system/volume_map.h"
#include "runtime/system/volume_paths.h"

#include <set>
#include <vector>

namespace {

wxString Unescape(const wxString& piece)
{
    wxString text = piece;
    text.Replace(L"%%", L"%");
    return text;
}

// Literal, variable, literal, ...: a "%" followed by another is an escaped
// pair; every other "%" ends a piece.
std::vector<wxString> SplitPattern(const wxString& pattern)
{
    // Even indexes hold literals and odd ones variables: "%a%\b" gives "", "a", "\b". An unclosed
    // "a%b" gives "a", "b", so b is taken as a variable. In "%a%%b%" the middle pair is an escape,
    // giving one variable "a%b"; two variables therefore need text between them.
    std::vector<wxString> pieces;
    size_t start = 0;
    for (size_t i = 0; i < pattern.length(); ++i) {
        if (pattern[i] != L'%')
            continue;
        if (i + 1 < pattern.length() && pattern[i + 1] == L'%') {
            ++i;
            continue;
        }
        pieces.push_back(Unescape(pattern.substr(start, i - start)));
        start = i + 1;
    }
    pieces.push_back(Unescape(pattern.substr(start)));
    return pieces;
}

// The service accounts see no user's files.
class ServiceAccounts {
public:
    ServiceAccounts()
    {
        for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid})
            sids.push_back(MakeWellKnownSid(type));
    }
    ~ServiceAccounts()
    {
        for (SidHandle* sid : sids) {
            if (sid)
                sid->Release();
        }
    }
    // A copy would release the same SID handles a second time.
    ServiceAccounts(const ServiceAccounts&) = delete;
    ServiceAccounts& operator=(const ServiceAccounts&) = delete;

    bool Contains(const wxString& text) const
    {
        SidHandle* sid = MakeSidFromString(text);
        if (!sid)
            return false;
        bool found = false;
        // An account whose SID could not be made is null and matches nothing.
        for (const SidHandle* account : sids)
            found = found || (account && SidHandle::Equals(sid, account));
        sid->Release();
        return found;
    }

private:
    std::vector<SidHandle*> sids;
};

struct Resolution {
    wxArrayString values;
    wxArrayString sids;
};

// Compares the text alone, with case. When two users share a path, the SID added first stays.
void AddResult(const wxString& text, const wxString& sid, wxArrayString& values, wxArrayString& sids,
               bool removeDuplicates)
{
    if (removeDuplicates && values.Index(text, true) != wxNOT_FOUND)
        return;
    values.Add(text);
    sids.Add(sid);
}

} // namespace

bool ExpandPathPattern(const wxString& pattern, wxArrayString& values, wxArrayString& sids, bool removeDuplicates)
{
    const std::vector<wxString> pieces = SplitPattern(pattern);
    const size_t variableCount = pieces.size() / 2;
    if (variableCount == 0) {
        AddResult(pieces.front(), wxString(), values, sids, removeDuplicates);
        return true;
    }
    std::vector<Resolution> resolutions(variableCount);
    // Since the empty SID comes first, a text that belongs to no user keeps the empty SID when
    // duplicates are removed. If no variable has a value the set is empty and no path is added.
    std::set<wxString> users; // code-unit order: the empty SID first
    for (size_t i = 0; i < variableCount; ++i) {
        ResolvePathVariable(pieces[2 * i + 1], resolutions[i].values, resolutions[i].sids);
        for (const wxString& sid : resolutions[i].sids)
            users.insert(sid);
    }
    const bool lastLiteral = pieces.size() % 2 == 1;
    const ServiceAccounts serviceAccounts;
    for (const wxString& user : users) {
        if (serviceAccounts.Contains(user))
            continue;
        // Starts with one empty text so that the first variable has something to extend. Each
        // round multiplies: two values, then three, make six texts. A variable without a value for
        // this user leaves none, which drops the user.
        std::vector<wxString> partial{wxString()};
        for (size_t i = 0; i < variableCount; ++i) {
            std::vector<wxString> next;
            const Resolution& resolution = resolutions[i];
            for (size_t v = 0; v < resolution.values.size(); ++v) {
                // For the empty user only values without a SID pass, so a pattern with a purely
                // per-user variable gives nothing in that round.
                if (!resolution.sids[v].empty() && resolution.sids[v] != user)
                    continue;
                for (const wxString& text : partial)
                    next.push_back(text + pieces[2 * i] + resolution.values[v]);
            }
            partial.swap(next);
        }
        for (wxString& text : partial) {
            if (lastLiteral)
                text += pieces.back();
            AddResult(text, user, values, sids, removeDuplicates);
        }
    }
    return true;
}

wxArrayString ExpandLocalPaths(const wxString& pattern, const NetworkShareSet* shares)
{
    const ScopedLogSuppression quiet;
    wxArrayString values;
    wxArrayString sids;
    ExpandPathPattern(pattern, values, sids, true);
    wxArrayString paths;
    for (const wxString& value : values) {
        const wxString longPath = GetLongPath(value);
        const wxString path = longPath.empty() ? value : longPath;
        if (IsRemovableOrNetworkPath(path) && !(shares && IsOnNetworkShare(*shares, path)))
            continue;
        // A second check is needed, as different texts, such as a short and a long name, can
        // become the same long path.
        if (paths.Index(path, true) == wxNOT_FOUND)
            paths.Add(path);
    }
    return paths;
}

wxArrayString ExpandShellFolder(const wxString& friendlyName)
{
    wxArrayString values;
    wxArrayString sids;
    // Calls the resolver directly, so "program groups" means each user's folder here and not the
    // special folder.
    ResolveShellFolderVariable(friendlyName, values, sids);
    return values;
}
