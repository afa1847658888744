/*
 * Copies the arguments into wide strings and has FormatMessageFromString fill the template with
 * them; a null template returns before any copy is made.
 */
#include "runtime/text/format_message_text.h"

#include "platform/system/format_message.h"

wxString FormatMessageText(const wchar_t* messageTemplate, const std::vector<wxString>& arguments)
{
    if (messageTemplate == nullptr)
        return wxString();
    std::vector<std::wstring> inserts;
    inserts.reserve(arguments.size());
    for (const wxString& argument : arguments)
        inserts.push_back(argument.ToStdWstring());
    const std::optional<std::wstring> text = FormatMessageFromString(messageTemplate, inserts);
    return text ? wxString(*text) : wxString();
}
