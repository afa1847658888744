/*
 * Opens web and mail addresses through the desktop's handler and fills branding address templates.
 * Both public launch functions go through Launch, which checks the scheme and then starts
 * xdg-open; they differ only in the text handed over for its log lines. FormatBrandingAddress runs
 * its inserts through PercentEncode before the template is filled.
 */
#include "client/desktop/launch_url.h"

#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"

#include <wx/utils.h>

#include <string>

namespace {

bool IsOpenedScheme(const wxString& scheme)
{
    const wxString lower = scheme.Lower();
    return lower == "http" || lower == "https" || lower == "mailto";
}

} // namespace

namespace {

bool Launch(const wxString& address, const wxString& logged)
{
    // BeforeFirst returns the whole string when there is no colon, so a scheme equal to the
    // address means that it has none.
    const wxString scheme = address.BeforeFirst(':');
    if (scheme == address || !IsOpenedScheme(scheme)) {
        LogWarning("Not opening address \"%s\": only web and mail addresses are opened.", logged);
        return false;
    }
    const std::wstring argument = address.ToStdWstring();
    // The list must end with a null pointer, and argument must outlive the call because the list
    // only points into it.
    const wchar_t* arguments[] = {L"xdg-open", argument.c_str(), nullptr};
    if (wxExecute(arguments, wxEXEC_ASYNC) <= 0) {
        LogError("Unable to open address \"%s\".", logged);
        return false;
    }
    return true;
}

} // namespace

bool LaunchURL(const wxString& address)
{
    return Launch(address, address);
}

bool LaunchTokenURL(const wxString& address)
{
    return Launch(address, "(an address with a log-in token)");
}

wxString PercentEncode(const wxString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const wxScopedCharBuffer bytes = text.utf8_str();
    wxString encoded;
    for (size_t i = 0; i < bytes.length(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes.data()[i]);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += wxUniChar(byte);
        } else {
            encoded += '%';
            // The high four bits come first: "é" is the bytes C3 A9 and becomes "%C3%A9". The
            // unsigned byte keeps both indexes within 0 to 15.
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

wxString FormatBrandingAddress(unsigned id, const std::vector<wxString>& inserts)
{
    std::vector<wxString> encoded;
    for (const wxString& insert : inserts)
        encoded.push_back(PercentEncode(insert));
    return FormatBrandingText(id, encoded);
}
