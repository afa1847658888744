// Message templates with numbered inserts: "%1", "%2" ... take the
// arguments in order, with the system message formatter's other escapes
// ("%%", "%n", "%0" and the rest, see platform/system/format_message.h).
#pragma once

#include <wx/string.h>

#include <vector>

// Empty text when the template is null or cannot be formatted (it names an
// argument that was not given).
wxString FormatMessageText(const wchar_t* messageTemplate, const std::vector<wxString>& arguments);
