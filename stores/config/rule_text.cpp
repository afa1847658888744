/*
 * Converts a rule's lists and dates between their memory form and the text kept in the rules
 * table. FormatRuleList joins items with blanks and quotes names that hold one; ParseQuotedList
 * reads such names back, ParseExtensionList reads lists without quotes. Both date functions share
 * one format, so they must change together.
 */
#include "stores/config/rule_text.h"

#include <wx/datetime.h>
#include <wx/tokenzr.h>

namespace {

constexpr const wchar_t* kRuleDateFormat = L"%Y-%m-%d %H:%M:%S";

bool QuotesItems(RuleType type)
{
    return type == RuleType::FileName || type == RuleType::FolderName;
}

void AppendWords(const wxString& text, const wxString& separators, wxArrayString& words)
{
    wxStringTokenizer tokens(text, separators, wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens())
        words.Add(tokens.GetNextToken());
}

} // namespace

wxString FormatRuleList(RuleType type, const wxArrayString& items)
{
    wxString text;
    for (const wxString& item : items) {
        if (!text.empty())
            text += L' ';
        if (QuotesItems(type) && item.Contains(L" "))
            text += L'"' + item + L'"';
        else
            text += item;
    }
    return text;
}

wxArrayString ParseExtensionList(const wxString& text)
{
    wxArrayString items;
    AppendWords(text, wxS(" \t\r\n"), items);
    return items;
}

wxArrayString ParseQuotedList(const wxString& text)
{
    wxArrayString items;
    // Kept empty pieces hold the positions: odd ones lie inside quotes.
    const wxArrayString pieces = wxStringTokenize(text, wxS("\""), wxTOKEN_RET_EMPTY_ALL);
    for (size_t index = 0; index < pieces.size(); ++index) {
        // The text a "b c" d splits into three pieces: pieces 0 and 2 give the words a and d,
        // piece 1 gives b c whole.
        if (index % 2 == 0)
            AppendWords(pieces[index], wxS(" "), items);
        else if (!pieces[index].empty())
            items.Add(pieces[index]);
    }
    return items;
}

wxString FormatRuleDate(std::int64_t millisecondsSince1970)
{
    return wxDateTime(wxLongLong(millisecondsSince1970)).Format(kRuleDateFormat);
}

std::optional<std::int64_t> ParseRuleDate(const wxString& text)
{
    wxDateTime date;
    wxString::const_iterator end;
    // Text left over after a complete date makes the whole text invalid.
    if (!date.ParseFormat(text, kRuleDateFormat, &end) || end != text.end())
        return std::nullopt;
    return date.GetValue().GetValue();
}
