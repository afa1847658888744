/*
 * Wraps wxWidgets' XML classes in the few reads and writes the documents need. The flag and number
 * readers share a convention: a missing attribute yields the fallback, while a malformed one
 * clears ok. They never set ok to true, so a caller starts with true, chains many reads and checks
 * once at the end. The GUID reader has no fallback and reports through its return value instead.
 */
#include "vss/api/xml_text.h"

#include "platform/system/uuid_from_string.h"

#include <wx/log.h>
#include <wx/mstream.h>

#include <climits>

bool LoadXmlText(const wxString& text, wxXmlDocument& document)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // The stream reads straight from the utf8 buffer without copying it, so the buffer must live
    // until Load is done.
    wxMemoryInputStream stream(utf8.data(), utf8.length());
    wxLogNull quiet; // a malformed document is the caller's to report
    return document.Load(stream, wxS("UTF-8")) && document.GetRoot();
}

wxString SaveXmlText(const wxXmlDocument& document)
{
    wxMemoryOutputStream stream;
    document.Save(stream, wxXML_NO_INDENTATION);
    const size_t length = stream.GetLength();
    std::string bytes(length, '\0');
    stream.CopyTo(bytes.data(), length);
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

bool ReadXmlFlag(const wxXmlNode& node, const char* name, bool fallback, bool& ok)
{
    wxString value;
    if (!node.GetAttribute(name, &value))
        return fallback;
    if (value == wxS("1"))
        return true;
    if (value != wxS("0"))
        ok = false;
    return false;
}

std::int32_t ReadXmlInt(const wxXmlNode& node, const char* name, std::int32_t fallback, bool& ok)
{
    wxString value;
    if (!node.GetAttribute(name, &value))
        return fallback;
    long long number = 0;
    unsigned long long hex = 0;
    // Hexadecimal covers the full 32 bits and wraps to signed: "0xFFFFFFFF" gives -1, whereas the
    // decimal 4294967295 is out of range and clears ok. A bare "0x" is malformed.
    if (value.StartsWith(wxS("0x")) && value.length() > 2 && value.Mid(2).ToULongLong(&hex, 16) && hex <= UINT_MAX)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(hex));
    if (!value.StartsWith(wxS("0x")) && value.ToLongLong(&number) && number >= INT_MIN && number <= INT_MAX)
        return static_cast<std::int32_t>(number);
    ok = false;
    return fallback;
}

bool ReadXmlGuid(const wxXmlNode& node, const char* name, GUID& guid)
{
    wxString value;
    if (!node.GetAttribute(name, &value))
        return false;
    // Braces are removed only as a pair; a text with just one of them goes on unchanged to the
    // parser.
    if (value.StartsWith(wxS("{")) && value.EndsWith(wxS("}")))
        value = value.Mid(1, value.length() - 2);
    return UuidFromStringW(value.wc_str(), &guid) == RPC_S_OK;
}

void AddXmlAttribute(wxXmlNode& node, const char* name, const wxString& value)
{
    node.AddAttribute(name, value);
}

void AddXmlFlag(wxXmlNode& node, const char* name, bool value)
{
    node.AddAttribute(name, value ? wxS("1") : wxS("0"));
}

void AddXmlInt(wxXmlNode& node, const char* name, std::int64_t value)
{
    node.AddAttribute(name, wxString::Format("%lld", static_cast<long long>(value)));
}

void AddXmlGuid(wxXmlNode& node, const char* name, const GUID& guid)
{
    node.AddAttribute(name, wxString(UuidToString(guid)));
}

// Looks at direct children only, in document order. The pointers still belong to the tree and must
// not be deleted or used after it is gone.
std::vector<wxXmlNode*> XmlChildren(const wxXmlNode& node, const char* name)
{
    std::vector<wxXmlNode*> children;
    for (wxXmlNode* child = node.GetChildren(); child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == name)
            children.push_back(child);
    return children;
}
