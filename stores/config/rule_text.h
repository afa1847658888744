// The text forms of a rule's columns in the rules table of conf.dat: the
// list of extensions or names, and the dates.
//
// A list is its items joined by one blank. File-name and folder-name rules
// put an item holding a blank in double quotes; extension lists are split
// at any white space when read, so their items never hold one.
//
// Thread-safety: plain functions without state.
#pragma once

#include "stores/selection/backup_set_rule.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <optional>

wxString FormatRuleList(RuleType type, const wxArrayString& items);
// An extension list: the words between blanks, tabs, carriage returns and
// line feeds.
wxArrayString ParseExtensionList(const wxString& text);
// A name list: the text split at every double quote; pieces outside quotes
// are split again at blanks, pieces inside are taken whole; empty ones
// dropped.
wxArrayString ParseQuotedList(const wxString& text);

// "%Y-%m-%d %H:%M:%S" in local time.
wxString FormatRuleDate(std::int64_t millisecondsSince1970);
// None for a text that is no such date and time.
std::optional<std::int64_t> ParseRuleDate(const wxString& text);
