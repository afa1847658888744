/*
 * Accepts an update manifest only after its size, signature, text form, fields and version have
 * passed, in that order. The signature is checked before the text is converted or split, so the
 * parsing below works only on bytes that verified. A failed check leaves through Refuse, which
 * stores the reason and gives false; the caller's manifest is written only at the very end.
 */
#include "runtime/updates/update_manifest.h"

#include "runtime/branding/branding_library.h"
#include "runtime/crypto/ed25519_signature.h"

#include <wx/tokenzr.h>
#include <wx/wxcrt.h>

#include <algorithm>

namespace {

bool IsPublishedName(const wxString& name)
{
    if (name.empty() || name.size() > 200 || name == L"." || name == L"..")
        return false;
    // The range test comes first because wxIsalnum alone may also accept letters outside ASCII.
    return std::all_of(name.begin(), name.end(), [](wxUniChar c) {
        return c.GetValue() < 0x80 && (wxIsalnum(c) || c == L'-' || c == L'_' || c == L'.');
    });
}

// "a.b.c.d", each part a decimal number of at most 65535: no part is cut
// to fit, so that no text can pass for another version.
bool ParseManifestVersion(const wxString& text, std::uint64_t& version)
{
    // Empty parts are kept: "1..2.3" gives four parts, one of them empty, and "1.2.3.4." gives
    // five, so both are refused.
    const wxArrayString parts = wxStringTokenize(text, L".", wxTOKEN_RET_EMPTY_ALL);
    if (parts.size() != 4)
        return false;
    version = 0;
    for (const wxString& part : parts) {
        unsigned long number = 0;
        // The digit test keeps out signs and blanks that a number conversion may accept; 65536 has
        // only five digits and falls to the last test.
        if (part.empty() || part.size() > 5 || part.find_first_not_of(L"0123456789") != wxString::npos ||
            !part.ToULong(&number) || number > 0xFFFF)
            return false;
        version = (version << 16) | number;
    }
    return true;
}

bool IsSha256Hex(const wxString& text)
{
    return text.size() == 64 && text.find_first_not_of(L"0123456789abcdef") == wxString::npos;
}

bool IsAllowedArgument(const wxString& argument)
{
    // Text 1864: the arguments an update of this product may be given.
    const wxArrayString allowed = wxStringTokenize(FormatBrandingText(1864), L" ");
    // Whole words are compared, case included; an argument that contains a blank can match none of
    // them.
    return std::find(allowed.begin(), allowed.end(), argument) != allowed.end();
}

bool Refuse(wxString& reason, const wxString& why)
{
    reason = why;
    return false;
}

} // namespace

bool VerifyUpdateManifest(const std::string& text, const std::string& signature, const std::string& publicKeyPem,
                          UpdateManifest& manifest, wxString& reason)
{
    if (text.size() > MaxUpdateManifestSize)
        return Refuse(reason, "the manifest is too large");
    if (!VerifyEd25519Signature(text, signature, publicKeyPem))
        return Refuse(reason, "the manifest's signature does not verify");
    // Signed bytes that are no manifest are refused all the same.
    if (text.empty() || text.back() != '\n')
        return Refuse(reason, "the manifest does not end with a line end");
    const wxString whole = wxString::FromUTF8(text.data(), text.size());
    if (whole.empty() || whole.utf8_string() != text)
        return Refuse(reason, "the manifest is not UTF-8 text");
    // The final line end is cut first, as it would otherwise yield one more, empty line. Blank
    // lines elsewhere are kept and fail the field tests.
    const wxArrayString lines = wxStringTokenize(whole.Left(whole.size() - 1), L"\n", wxTOKEN_RET_EMPTY_ALL);
    if (lines.size() < 3)
        return Refuse(reason, "the manifest lacks a field");
    const auto value = [&lines](size_t index, const wchar_t* field, wxString& rest) {
        return lines[index].StartsWith(wxString(field) + L" ", &rest);
    };
    // Filled apart from the caller's manifest, which a refusal therefore leaves as it was.
    UpdateManifest read;
    wxString version;
    if (!value(0, L"name", read.name) || !IsPublishedName(read.name))
        return Refuse(reason, "the manifest's first line is no update name");
    if (!value(1, L"version", version) || !ParseManifestVersion(version, read.version))
        return Refuse(reason, "the manifest's second line is no version");
    if (!value(2, L"sha256", read.sha256) || !IsSha256Hex(read.sha256))
        return Refuse(reason, "the manifest's third line is no SHA-256 digest");
    for (size_t index = 3; index < lines.size(); ++index) {
        wxString argument;
        if (!value(index, L"argument", argument))
            return Refuse(reason, "the manifest holds a line that is no argument");
        if (!IsAllowedArgument(argument))
            return Refuse(reason, "the manifest's argument \"" + argument + "\" is not allowed");
        read.arguments.push_back(argument);
    }
    if (read.version <= GetProductVersion())
        return Refuse(reason, "version " + FormatVersion(read.version) + " is not newer than the installed " +
                                  FormatProductVersion(L'.'));
    manifest = std::move(read);
    return true;
}
