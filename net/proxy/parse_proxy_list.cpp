/*
 * Chooses the proxy for one destination from a proxy list and an exclusion list. ParseProxyList
 * checks the exclusions first, since a match there overrides every proxy entry. It then takes the
 * entries in order, strips the scheme, lets ParsePort check the port and stops at the first entry
 * that fits.
 */
#include "net/proxy/parse_proxy_list.h"

#include "runtime/log/log.h"

#include <vector>

namespace {

// Used for http and https destinations alike.
constexpr std::uint16_t defaultProxyPort = 80;

bool IsSeparator(wxUniChar c)
{
    return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Pieces between separators; two separators in a row, or one at the start,
// make an empty piece; the text after the last separator counts only when
// it is not empty.
std::vector<wxString> SplitList(const wxString& list)
{
    std::vector<wxString> pieces;
    wxString piece;
    for (const wxUniChar c : list) {
        if (IsSeparator(c)) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // "a;b;" gives "a" and "b", with no empty piece at the end.
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// A decimal port, optionally followed by a path ("3128/").
bool ParsePort(const wxString& text, std::uint16_t& port)
{
    unsigned long value = 0;
    size_t position = 0;
    for (; position < text.length() && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = value * 10 + (text[position].GetValue() - '0');
        // Checked after each digit, so value never exceeds 655359 and a long row of digits cannot
        // overflow it.
        if (value > 65535)
            return false;
    }
    // "3128" and "3128/" pass; "0", "/" and "3128x" fail and leave port unchanged.
    if (position == 0 || value == 0 || (position < text.length() && text[position] != '/'))
        return false;
    port = std::uint16_t(value);
    return true;
}

} // namespace

bool ParseProxyList(const wxString& proxyList, const wxString& exclusionList, const wxString& destinationHost,
                    bool tls, wxString& proxyHost, std::uint16_t& proxyPort)
{
    LogInfo("Parsing proxy list \"%s\", with exclusion list \"%s\", looking for %s, using ssl - %d", proxyList,
            exclusionList, destinationHost, tls ? 1 : 0);
    proxyHost.clear();
    proxyPort = 0;
    for (const wxString& excluded : SplitList(exclusionList)) {
        // The whole name has to match; there are no wildcards or domain suffixes.
        if (excluded == destinationHost) {
            LogMessage("Host %s excluded from proxy list - using direct connection.", destinationHost);
            return true;
        }
    }
    for (const wxString& entry : SplitList(proxyList)) {
        wxString scheme;
        wxString rest = entry;
        const int equals = rest.Find(L'=');
        if (equals != wxNOT_FOUND) {
            scheme = rest.Left(size_t(equals));
            rest = rest.Mid(size_t(equals) + 1);
        }
        const int separator = rest.Find(L"://");
        if (separator != wxNOT_FOUND) {
            scheme = rest.Left(size_t(separator));
            rest = rest.Mid(size_t(separator) + 3);
        }
        if (!scheme.empty() && scheme.Lower() != (tls ? L"https" : L"http"))
            continue;
        const int colon = rest.Find(L':');
        std::uint16_t port = defaultProxyPort;
        // "proxy:" keeps port 80, while "proxy:99999" is passed over and the next entry gets its
        // turn.
        if (colon != wxNOT_FOUND && size_t(colon) + 1 < rest.length() && !ParsePort(rest.Mid(size_t(colon) + 1), port))
            continue;
        proxyHost = colon == wxNOT_FOUND ? rest : rest.Left(size_t(colon));
        proxyPort = port;
        return true;
    }
    return false;
}
