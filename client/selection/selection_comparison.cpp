/*
 * Decides by value whether two selections are equal, and lists the marks at and below a path.
 * HasSameSelection compares the exclusion flags and the number of rules first, then hands each
 * pair of rules to IsSameRule and the two folder roots to IsSameTree, which recurses through the
 * children.
 */
#include "client/selection/selection_comparison.h"

#include <wx/datetime.h>

#include <optional>

namespace {

bool SameDay(const std::optional<std::int64_t>& first, const std::optional<std::int64_t>& second)
{
    // Two missing dates are equal; a missing one never equals a given one.
    if (!first || !second)
        return first.has_value() == second.has_value();
    const wxDateTime one{wxLongLong(*first)};
    const wxDateTime two{wxLongLong(*second)};
    return one.GetYear() == two.GetYear() && one.GetMonth() == two.GetMonth() && one.GetDay() == two.GetDay();
}

} // namespace

bool IsSameRule(const BackupSetRule& edited, const BackupSetRule& stored)
{
    if (edited.type != stored.type || edited.include != stored.include || edited.andOpGroup != stored.andOpGroup)
        return false;
    switch (edited.type) {
    case RuleType::Extension:
        return edited.extensions == stored.extensions;
    case RuleType::Size:
        return edited.op == stored.op && edited.size == stored.size;
    case RuleType::FileName:
    case RuleType::FolderName:
        return edited.op == stored.op && edited.extensions == stored.extensions;
    case RuleType::Modified:
    case RuleType::Created:
        return edited.op == stored.op && SameDay(edited.startDate, stored.startDate) &&
               (edited.Operator() != RuleOperator::Between || SameDay(edited.endDate, stored.endDate));
    }
    // A type outside those listed is never the same, even when a rule is compared with itself.
    return false;
}

bool IsSameTree(const PathSelectionNode& node, const PathSelectionNode& other)
{
    if (node.state != other.state || node.name != other.name || node.children.size() != other.children.size())
        return false;
    // The child counts are equal by now, so finding each child in the other node is enough; no
    // search the other way is needed.
    for (const auto& [name, child] : node.children) {
        const PathSelectionNode* otherChild = other.FindChild(name);
        if (!otherChild || !IsSameTree(*child, *otherChild))
            return false;
    }
    return true;
}

bool HasSameSelection(const BackupSet& stored, const BackupSet& edited)
{
    if (stored.excluded != edited.excluded || stored.rules.size() != edited.rules.size())
        return false;
    // Position matters: the same rules in another order count as a change.
    for (size_t index = 0; index < stored.rules.size(); ++index) {
        if (!IsSameRule(edited.rules[index], stored.rules[index]))
            return false;
    }
    return IsSameTree(stored.folders.Root(), edited.folders.Root());
}

PathEntryList GetExplicitSelections(const PathSelectionTree& tree, const wxString& path)
{
    PathEntryList selections;
    // The closing "\" keeps "C:\Database" out when the path is "C:\Data".
    const wxString below = path + wxS("\\");
    for (PathEntry& entry : tree.GetEntries(nullptr, PathEntriesMode::Changes)) {
        if (entry.path == path || entry.path.StartsWith(below))
            selections.push_back(std::move(entry));
    }
    if (selections.empty() || selections.front().path != path)
        selections.push_back({path, -1});
    return selections;
}
