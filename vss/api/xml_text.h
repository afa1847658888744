// XML documents as text: the writer metadata and backup-components
// documents are held, saved and handed on as text, and read with the base
// library's XML parser. Attribute readers take exactly the forms the
// documents are written in and refuse everything else.
//
// Thread-safety: pure functions over their arguments.
#pragma once

#include "platform/system/guid.h"

#include <wx/string.h>
#include <wx/xml/xml.h>

#include <cstdint>
#include <vector>

// Parses the text; false for text that is not a well-formed document.
bool LoadXmlText(const wxString& text, wxXmlDocument& document);
// The document as UTF-8 text with its declaration, decoded again.
wxString SaveXmlText(const wxXmlDocument& document);

// "1" or "0"; an absent attribute gives fallback; other text gives false
// from ok (ok is left alone on success).
bool ReadXmlFlag(const wxXmlNode& node, const char* name, bool fallback, bool& ok);
// A decimal or "0x" hexadecimal number that fits in 32 bits (signed or
// unsigned, stored as its 32-bit pattern); absent gives fallback.
std::int32_t ReadXmlInt(const wxXmlNode& node, const char* name, std::int32_t fallback, bool& ok);
// An 8-4-4-4-12 GUID, with or without braces; absent or malformed: false.
bool ReadXmlGuid(const wxXmlNode& node, const char* name, GUID& guid);

void AddXmlAttribute(wxXmlNode& node, const char* name, const wxString& value);
void AddXmlFlag(wxXmlNode& node, const char* name, bool value);
void AddXmlInt(wxXmlNode& node, const char* name, std::int64_t value);
void AddXmlGuid(wxXmlNode& node, const char* name, const GUID& guid);

// The element children of node with that name, in order.
std::vector<wxXmlNode*> XmlChildren(const wxXmlNode& node, const char* name);
