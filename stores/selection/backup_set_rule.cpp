/*
 * Judges a file against the rules of a set. EvaluateRules walks the rules in order, treats
 * neighbours with equal andOpGroup as one group and hands them to RulePasses, which picks the test
 * by rule type. One FileFacts object serves the whole walk, so the extension and the attribute
 * record are worked out at most once per file. The Init functions reset a rule completely before
 * filling it, so nothing of an earlier use remains.
 */
#include "stores/selection/backup_set_rule.h"

#include "platform/files/files.h"
#include "stores/config/stat_machine.h"

namespace {

// FILETIME ticks (100 ns since 1601) of 1970-01-01 UTC.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;

std::int64_t FileTimeToUnixMilliseconds(const FILETIME& time)
{
    // Joins the two 32-bit halves, moves the origin from 1601 to 1970 and divides the 100 ns ticks
    // by 10000: a time 10000000 ticks after the Unix epoch gives 1000.
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (ticks - kUnixEpochTicks) / 10000;
}

bool EqualsIgnoringCase(const wxString& text, size_t start, const wxString& entry)
{
    // The exact comparison needs no copy of the text and is tried first. start must not lie beyond
    // the end of text; MatchesEntry sees to that with its length check.
    return text.compare(start, entry.length(), entry) == 0 ||
           text.Mid(start, entry.length()).CmpNoCase(entry) == 0;
}

bool MatchesEntry(RuleOperator positive, const wxString& name, const wxString& entry)
{
    // A longer entry cannot match, and without this check the subtraction for EndsWith would wrap
    // below zero. An empty entry begins and ends every name, so it matches there.
    if (entry.length() > name.length())
        return false;
    switch (positive) {
    case RuleOperator::Equal:
        return entry.length() == name.length() && EqualsIgnoringCase(name, 0, entry);
    case RuleOperator::BeginsWith:
        return EqualsIgnoringCase(name, 0, entry);
    case RuleOperator::EndsWith:
        return EqualsIgnoringCase(name, name.length() - entry.length(), entry);
    default:
        return false;
    }
}

// What one call of EvaluateRules learns about the file, each at most once.
class FileFacts {
public:
    FileFacts(const wxString& path, StatMachine& attributes) : path(path), attributes(attributes) {}

    // The text after the last dot, when that dot stands at least two
    // characters after the last backslash; a name that begins with a dot
    // has none.
    const std::optional<wxString>& Extension()
    {
        // The flag is kept apart from the value because having no extension is an answer too and
        // need not be searched for again.
        if (!extensionKnown) {
            extensionKnown = true;
            const size_t dot = path.rfind(L'.');
            const size_t backslash = path.rfind(L'\\');
            // In C:\a.txt the backslash is at 2 and the dot at 4, so the extension is txt; in
            // C:\.txt the dot is at 3 and there is none. A dot in a folder name fails the same
            // test. A name that ends in a dot has an empty extension, which differs from none.
            const bool afterName = dot != wxString::npos && dot >= 1 &&
                                   (backslash == wxString::npos || dot >= backslash + 2);
            if (afterName)
                extension = path.substr(dot + 1);
        }
        return extension;
    }

    // None when the file cannot be read (attributes 0).
    const WIN32_FILE_ATTRIBUTE_DATA* Record()
    {
        if (!recordKnown) {
            recordKnown = true;
            record = attributes.GetAttributes(path);
        }
        // The pointer leads into this object and must not outlive it.
        return record.dwFileAttributes != 0 ? &record : nullptr;
    }

    const wxString& path;

private:
    StatMachine& attributes;
    bool extensionKnown = false;
    std::optional<wxString> extension;
    bool recordKnown = false;
    WIN32_FILE_ATTRIBUTE_DATA record{};
};

bool MatchesExtension(const BackupSetRule& rule, FileFacts& facts)
{
    // A file without an extension matches only an empty list, so a rule that includes txt drops it
    // and one that excludes txt keeps it.
    const std::optional<wxString>& extension = facts.Extension();
    if (!extension)
        return rule.extensions.empty();
    for (const wxString& entry : rule.extensions)
        if (entry.CmpNoCase(*extension) == 0)
            return true;
    return false;
}

// A size or date rule: none when the rule has no effect and so passes.
std::optional<bool> MatchesValue(RuleOperator op, std::int64_t value, const BackupSetRule& rule, bool isDate)
{
    if (isDate && !rule.startDate)
        return std::nullopt;
    const std::int64_t bound = isDate ? *rule.startDate : rule.size;
    // Less and Greater leave out the bound itself, Between takes in both ends. Between on a size,
    // and operators other than these three, give no verdict.
    switch (op) {
    case RuleOperator::Less:
        return value < bound;
    case RuleOperator::Greater:
        return value > bound;
    case RuleOperator::Between:
        if (!isDate || !rule.endDate)
            return std::nullopt;
        return bound <= value && value <= *rule.endDate;
    default:
        return std::nullopt;
    }
}

bool MatchesFolderName(const BackupSetRule& rule, const wxString& path)
{
    const bool anyParent = (rule.op & AnyParentFolder) != 0;
    size_t end = path.rfind(L'\\');
    while (end != wxString::npos && end >= 2) {
        const size_t start = path.rfind(L'\\', end - 1);
        if (start == wxString::npos)
            break;
        if (MatchRuleStringList(rule.Operator(), path.substr(start + 1, end - start - 1), rule.extensions))
            return true;
        if (!anyParent || start < 2)
            break;
        end = start;
    }
    return false;
}

bool RulePasses(const BackupSetRule& rule, FileFacts& facts)
{
    switch (rule.type) {
    case RuleType::Extension:
        return MatchesExtension(rule, facts) == rule.include;
    case RuleType::Size:
    case RuleType::Modified:
    case RuleType::Created: {
        // Without a readable record the rule fails whatever its include flag says, and its group
        // fails with it.
        const WIN32_FILE_ATTRIBUTE_DATA* record = facts.Record();
        if (!record)
            return false;
        std::optional<bool> matches;
        if (rule.type == RuleType::Size) {
            const std::int64_t size =
                static_cast<std::int64_t>((static_cast<std::uint64_t>(record->nFileSizeHigh) << 32) |
                                          record->nFileSizeLow);
            matches = MatchesValue(rule.Operator(), size, rule, false);
        } else {
            const FILETIME& time = rule.type == RuleType::Modified ? record->ftLastWriteTime : record->ftCreationTime;
            matches = MatchesValue(rule.Operator(), FileTimeToUnixMilliseconds(time), rule, true);
        }
        // No verdict counts as a pass for including and excluding rules alike.
        return !matches || *matches == rule.include;
    }
    case RuleType::FileName: {
        const size_t backslash = facts.path.rfind(L'\\');
        const wxString name = backslash == wxString::npos ? facts.path : facts.path.substr(backslash + 1);
        return MatchRuleStringList(rule.Operator(), name, rule.extensions) == rule.include;
    }
    case RuleType::FolderName:
        // A bare file name has no folder to judge, so the rule passes even when it includes.
        if (facts.path.find(L'\\') == wxString::npos)
            return true;
        return MatchesFolderName(rule, facts.path) == rule.include;
    }
    // A type this version does not know narrows nothing.
    return true;
}

} // namespace

void BackupSetRule::InitExtensionRule(const wxArrayString& list, std::int32_t group, bool includeFiles)
{
    *this = BackupSetRule{};
    type = RuleType::Extension;
    extensions = list;
    andOpGroup = group;
    include = includeFiles;
}

void BackupSetRule::InitSizeRule(RuleOperator ruleOperator, std::int64_t bytes, std::int32_t group, bool includeFiles)
{
    *this = BackupSetRule{};
    type = RuleType::Size;
    op = static_cast<std::uint32_t>(ruleOperator);
    size = bytes;
    andOpGroup = group;
    include = includeFiles;
}

void BackupSetRule::InitDateRule(RuleType dateType, RuleOperator ruleOperator, std::optional<std::int64_t> date,
                                 std::int32_t group, bool includeFiles)
{
    *this = BackupSetRule{};
    type = dateType;
    op = static_cast<std::uint32_t>(ruleOperator);
    startDate = date;
    andOpGroup = group;
    include = includeFiles;
}

// With either date absent the rule passes each file whose attributes can be read, because
// MatchesValue needs both ends.
void BackupSetRule::InitDateRangeRule(bool includeFiles, std::optional<std::int64_t> start,
                                      std::optional<std::int64_t> end, std::int32_t group, RuleType dateType)
{
    *this = BackupSetRule{};
    type = dateType;
    op = static_cast<std::uint32_t>(RuleOperator::Between);
    startDate = start;
    endDate = end;
    andOpGroup = group;
    include = includeFiles;
}

void BackupSetRule::InitListRule(RuleType listType, std::uint32_t ruleOperator, const wxArrayString& list,
                                 std::int32_t group, bool includeFiles)
{
    *this = BackupSetRule{};
    type = listType;
    // Stored unmasked so that AnyParentFolder survives; Operator() strips it for comparisons.
    op = ruleOperator;
    extensions = list;
    andOpGroup = group;
    include = includeFiles;
}

bool MatchRuleStringList(RuleOperator op, const wxString& name, const wxArrayString& list)
{
    // A negated operator runs as its positive twin with the result for each entry flipped. The
    // size and date operators have no meaning for names and match nothing.
    RuleOperator positive;
    bool negated = false;
    switch (op) {
    case RuleOperator::Equal:
    case RuleOperator::BeginsWith:
    case RuleOperator::EndsWith:
        positive = op;
        break;
    case RuleOperator::NotEqual:
        positive = RuleOperator::Equal;
        negated = true;
        break;
    case RuleOperator::NotBeginsWith:
        positive = RuleOperator::BeginsWith;
        negated = true;
        break;
    case RuleOperator::NotEndsWith:
        positive = RuleOperator::EndsWith;
        negated = true;
        break;
    default:
        return false;
    }
    for (const wxString& entry : list)
        if (MatchesEntry(positive, name, entry) != negated)
            return true;
    return false;
}

bool EvaluateRules(const BackupSetRuleArray& rules, const wxString& path, StatMachine& attributes)
{
    if (rules.empty())
        return true;
    FileFacts facts(path, attributes);
    // The first rule's group starts the evaluation: taking group 0 here
    // would let a list that begins with another group accept every file.
    std::int32_t group = rules.front().andOpGroup;
    bool failed = false;
    for (const BackupSetRule& rule : rules) {
        // With groups 0, 0, 1, reaching the third rule returns true if both rules of group 0
        // passed; if one failed, the walk starts afresh with group 1. Only neighbours form a
        // group, so the order 0, 1, 0 makes three groups.
        if (rule.andOpGroup != group) {
            if (!failed)
                return true;
            group = rule.andOpGroup;
            failed = false;
        } else if (failed) {
            continue;
        }
        if (!RulePasses(rule, facts))
            failed = true;
    }
    // The last group has no successor to settle it inside the loop, so its outcome is returned
    // here.
    return !failed;
}
