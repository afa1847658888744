// Backup-set rules: each rule type and operator, groups joined by OR, and
// when the file's attributes are read.
#include "stores/config/stat_machine.h"
#include "stores/selection/backup_set_rule.h"
#include "tests/support/test_root.h"
#include "tests/support/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// FILETIME ticks of 1970-01-01 UTC.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;

// A tick is 100 nanoseconds, so a millisecond is 10000 of them. One day, 86400000 ms, becomes
// 864000000000 ticks on top of the epoch offset. The low 32 bits go into the first field, the rest
// into the second.
FILETIME FileTimeAt(std::int64_t unixMilliseconds)
{
    const auto ticks = static_cast<std::uint64_t>(unixMilliseconds * 10000 + kUnixEpochTicks);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Gives one made-up record and counts how often it was asked.
class RecordStatMachine : public StatMachine {
public:
    // Takes both times in Unix milliseconds. The size is split into two 32-bit halves, and it is
    // made unsigned before the shift so that no sign bits are carried into the high half.
    RecordStatMachine(std::int64_t size, std::int64_t modified, std::int64_t created, DWORD attributes)
    {
        record.dwFileAttributes = attributes;
        record.nFileSizeLow = static_cast<DWORD>(size);
        record.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32);
        record.ftLastWriteTime = FileTimeAt(modified);
        record.ftCreationTime = FileTimeAt(created);
    }

    // Leaves the counter alone, so calls adds up over the object's whole life.
    void Reset() override {}
    // The path is ignored: any file gets the same record. The reference points into this object
    // and is valid only as long as it lives.
    const WIN32_FILE_ATTRIBUTE_DATA& GetAttributes(const wxString&) override
    {
        ++calls;
        return record;
    }
    // Hands the caller's record back without storing it, so a later GetAttributes still returns
    // the made-up one.
    const WIN32_FILE_ATTRIBUTE_DATA& PutAttributes(const wxString&, const WIN32_FILE_ATTRIBUTE_DATA& given) override
    {
        return given;
    }
    void Lock() override {}
    void Unlock() override {}

    int calls = 0;

private:
    WIN32_FILE_ATTRIBUTE_DATA record{};
};

// The defaults put the rule into group 0 as an including one, so a table row names only what
// differs.
BackupSetRule Extension(std::initializer_list<const wchar_t*> entries, int group = 0, bool include = true)
{
    BackupSetRule rule;
    rule.InitExtensionRule(StringList(entries), group, include);
    return rule;
}

// Here group comes before include, as in Extension but not in Names. A bool and an int convert to
// each other silently, so a swapped pair would still compile.
BackupSetRule Size(RuleOperator op, std::int64_t size, int group = 0, bool include = true)
{
    BackupSetRule rule;
    rule.InitSizeRule(op, size, group, include);
    return rule;
}

// Takes include before group, the reverse of Extension and Size. The operator is a plain number
// because a folder rule may combine it with the AnyParentFolder flag, which RuleOperator alone
// would not hold.
BackupSetRule Names(RuleType type, std::uint32_t op, std::initializer_list<const wchar_t*> entries, bool include = true,
                    int group = 0)
{
    BackupSetRule rule;
    rule.InitListRule(type, op, StringList(entries), group, include);
    return rule;
}

// An empty date is allowed and stands for a rule with no value set; the table expects such a rule
// to have no effect. The group is always 0.
BackupSetRule Date(RuleType type, RuleOperator op, std::optional<std::int64_t> date, bool include = true)
{
    BackupSetRule rule;
    rule.InitDateRule(type, op, date, 0, include);
    return rule;
}

// Both ends are Unix milliseconds, and the range applies to the modification time.
BackupSetRule Range(std::int64_t start, std::int64_t end, bool include)
{
    BackupSetRule rule;
    rule.InitDateRangeRule(include, start, end, 0, RuleType::Modified);
    return rule;
}

// Already converted to the number type of Names, so that it can be joined with AnyParentFolder.
constexpr auto kFolderEqual = static_cast<std::uint32_t>(RuleOperator::Equal);
// Milliseconds in a day, 24 * 60 * 60 * 1000, the unit of the dates in the rules and in
// RecordStatMachine.
constexpr std::int64_t kDay = 86400000;

// One call of EvaluateRules: the rules, the path and the made-up file they judge, with the
// expected answer.
struct RuleCase {
    const char* what;
    BackupSetRuleArray rules;
    const wchar_t* path;
    std::int64_t size;
    std::int64_t modified;
    bool accepted;
};

} // namespace

// Neighbouring rules with the same group number form a group and must all pass; one passing group
// accepts the file. In "groups 0 1 0" the file x.pdf of 10 bytes fails the doc rule and the size
// rule, then passes by name. If the two 0 groups were merged, the failed doc rule would refuse it.
TEST(EvaluateRules, Table)
{
    // Both ends belong to the range: a file modified exactly at start or end is inside, while one
    // millisecond before start or after end is outside.
    const std::int64_t start = 100 * kDay;
    const std::int64_t end = 200 * kDay;
    // The raw operators in the file name rows are 0 for equal, 4 for not equal and 5 for begins
    // with. A negated operator needs only one entry that differs: "a" against {a, b} passes
    // because of b. An excluding rule refuses what it matches, so an excluding empty extension
    // list refuses files without an extension.
    const std::vector<RuleCase> cases = {
        {"no rules", {}, L"C:\\a.bin", 0, 0, true},
        // Group 0: bigger than 1000 bytes; or group 1: a .doc file.
        {"small doc by group 1", {Size(RuleOperator::Greater, 1000), Extension({L"doc"}, 1)}, L"C:\\a.doc", 10, 0,
         true},
        {"small txt by neither", {Size(RuleOperator::Greater, 1000), Extension({L"doc"}, 1)}, L"C:\\a.txt", 10, 0,
         false},
        {"large txt by group 0", {Size(RuleOperator::Greater, 1000), Extension({L"doc"}, 1)}, L"C:\\a.txt", 2000, 0,
         true},
        {"size less", {Size(RuleOperator::Less, 1000)}, L"C:\\a", 999, 0, true},
        {"size not less", {Size(RuleOperator::Less, 1000)}, L"C:\\a", 1000, 0, false},
        {"exclude size greater", {Size(RuleOperator::Greater, 1000, 0, false)}, L"C:\\a", 1001, 0, false},
        {"size operator without meaning", {Size(RuleOperator::Equal, 5, 0, false)}, L"C:\\a", 10, 0, true},
        {"dot file has no extension", {Extension({L"profile"})}, L"C:\\dir\\.profile", 0, 0, false},
        {"dot in folder is no extension", {Extension({L"x"})}, L"C:\\dir.x\\file", 0, 0, false},
        {"extension ignores case", {Extension({L"txt"})}, L"C:\\dir\\file.TXT", 0, 0, true},
        {"empty list takes extensionless", {Extension({})}, L"C:\\dir\\.profile", 0, 0, true},
        {"empty list refuses extensions", {Extension({})}, L"C:\\dir\\file.txt", 0, 0, false},
        {"exclude empty list refuses extensionless", {Extension({}, 0, false)}, L"C:\\dir.x\\file", 0, 0, false},
        {"exclude empty list takes extensions", {Extension({}, 0, false)}, L"C:\\dir\\file.txt", 0, 0, true},
        {"folder holding the file", {Names(RuleType::FolderName, kFolderEqual, {L"temp"})}, L"C:\\Temp\\a.txt", 0, 0,
         true},
        {"folder above the holder", {Names(RuleType::FolderName, kFolderEqual, {L"temp"})},
         L"C:\\Temp\\sub\\a.txt", 0, 0, false},
        {"any parent folder", {Names(RuleType::FolderName, kFolderEqual | AnyParentFolder, {L"temp"})},
         L"C:\\Temp\\sub\\a.txt", 0, 0, true},
        {"drive is no folder", {Names(RuleType::FolderName, kFolderEqual | AnyParentFolder, {L"c:"})}, L"C:\\a.txt",
         0, 0, false},
        {"path without folder passes", {Names(RuleType::FolderName, kFolderEqual, {L"temp"})}, L"a.txt", 0, 0, true},
        {"exclude folder", {Names(RuleType::FolderName, kFolderEqual, {L"temp"}, false)}, L"C:\\Temp\\a.txt", 0, 0,
         false},
        {"file name begins", {Names(RuleType::FileName, 5, {L"RE"})}, L"C:\\x\\report.pdf", 0, 0, true},
        {"not equal to one of two", {Names(RuleType::FileName, 4, {L"a", L"b"})}, L"C:\\a", 0, 0, true},
        {"modified before", {Date(RuleType::Modified, RuleOperator::Less, start)}, L"C:\\a", 0, start - 1, true},
        {"modified after", {Date(RuleType::Modified, RuleOperator::Greater, start)}, L"C:\\a", 0, start, false},
        {"exclude range, inside", {Range(start, end, false)}, L"C:\\a", 0, start + kDay, false},
        {"exclude range, first day", {Range(start, end, false)}, L"C:\\a", 0, start, false},
        {"exclude range, last day", {Range(start, end, false)}, L"C:\\a", 0, end, false},
        {"exclude range, before", {Range(start, end, false)}, L"C:\\a", 0, start - 1, true},
        {"exclude range, after", {Range(start, end, false)}, L"C:\\a", 0, end + 1, true},
        {"include range", {Range(start, end, true)}, L"C:\\a", 0, end, true},
        {"date without value has no effect", {Date(RuleType::Modified, RuleOperator::Less, std::nullopt, false)},
         L"C:\\a", 0, 0, true},
        // Groups 0, 1, 0 are three groups: the last one passes alone.
        {"groups 0 1 0",
         {Extension({L"doc"}), Size(RuleOperator::Greater, 1000, 1), Names(RuleType::FileName, 0, {L"x.pdf"}, true, 0)},
         L"C:\\x.pdf", 10, 0, true},
        // A rule list beginning with group 1 is judged like any other.
        {"first group not 0", {Extension({L"doc"}, 1)}, L"C:\\a.txt", 0, 0, false},
        {"later rules of a failed group are skipped",
         {Extension({L"doc"}), Extension({L"txt"}), Extension({L"txt"}, 1)}, L"C:\\a.txt", 0, 0, true},
    };
    for (const RuleCase& entry : cases) {
        // A new record for each row keeps the rows independent. Creation and modification time are
        // the same here, so this table cannot tell the two apart; the next test does.
        RecordStatMachine attributes(entry.size, entry.modified, entry.modified, FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(EvaluateRules(entry.rules, entry.path, attributes), entry.accepted) << entry.what;
    }
}

// The file was created on day 1 and changed on day 5, with the limit at day 2. Reading the wrong
// field would turn both answers round.
TEST(EvaluateRules, CreatedComparesTheCreationTime)
{
    RecordStatMachine attributes(0, 5 * kDay, 1 * kDay, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(EvaluateRules({Date(RuleType::Created, RuleOperator::Less, 2 * kDay)}, L"C:\\a", attributes));
    EXPECT_FALSE(EvaluateRules({Date(RuleType::Modified, RuleOperator::Less, 2 * kDay)}, L"C:\\a", attributes));
}

TEST(EvaluateRules, AttributesAreReadOnceAndOnlyForSizeAndDateRules)
{
    // Size 10 and time 0 pass each of the three size and date rules below. No rule fails early, so
    // the evaluation reaches the last one and would read again if the record were not kept.
    RecordStatMachine attributes(10, 0, 0, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(EvaluateRules({Extension({L"txt"}), Names(RuleType::FileName, 0, {L"a.txt"})}, L"C:\\a.txt",
                              attributes));
    // Name and extension rules are decided from the path, which spares a disk access per file.
    EXPECT_EQ(attributes.calls, 0);
    EXPECT_TRUE(EvaluateRules({Size(RuleOperator::Less, 100), Date(RuleType::Modified, RuleOperator::Less, kDay),
                               Size(RuleOperator::Greater, 1)},
                              L"C:\\a.txt", attributes));
    // The counter still stood at 0 after the first evaluation, so this 1 is one read for three
    // rules.
    EXPECT_EQ(attributes.calls, 1);
}

// Uses the real stat machine with files on disk, where reading the attributes can fail.
TEST(EvaluateRules, RealFilesAndAVanishedOne)
{
    TestRoot root;
    root.WriteFile("data/big.bin", std::string(2000, 'x'));
    ConcreteStatMachine attributes;
    // The same limit in both directions: the 2000-byte file is taken by the including rule and
    // refused by the excluding one.
    const BackupSetRuleArray includeBig = {Size(RuleOperator::Greater, 1000)};
    const BackupSetRuleArray excludeBig = {Size(RuleOperator::Greater, 1000, 0, false)};
    EXPECT_TRUE(EvaluateRules(includeBig, L"C:\\data\\big.bin", attributes));
    EXPECT_FALSE(EvaluateRules(excludeBig, L"C:\\data\\big.bin", attributes));
    // A file that cannot be read fails a size rule whichever way it points.
    EXPECT_FALSE(EvaluateRules(includeBig, L"C:\\data\\gone.bin", attributes));
    // This is the telling case. If a failed read were treated as size 0, the file would not be
    // greater than 1000 and the excluding rule would let it through.
    EXPECT_FALSE(EvaluateRules(excludeBig, L"C:\\data\\gone.bin", attributes));
    // Rules on the name alone still judge it.
    EXPECT_TRUE(EvaluateRules({Extension({L"bin"})}, L"C:\\data\\gone.bin", attributes));
}

// The comparison ignores case, and one matching entry is enough, also for the negated operators.
// An empty list matches nothing, even with NotEqual, and operators that make no sense for text,
// such as Less and Between, never match here.
TEST(MatchRuleStringList, Operators)
{
    // An entry longer than the name is covered too: "temp" does not begin with "temporary", so
    // BeginsWith fails and NotBeginsWith passes.
    const struct {
        RuleOperator op;
        std::initializer_list<const wchar_t*> entries;
        const wchar_t* name;
        bool matches;
    } cases[] = {
        {RuleOperator::Equal, {L"Temp"}, L"TEMP", true},
        {RuleOperator::Equal, {L"tem"}, L"temp", false},
        {RuleOperator::BeginsWith, {L"te"}, L"Temp", true},
        {RuleOperator::BeginsWith, {L"temporary"}, L"temp", false},
        {RuleOperator::EndsWith, {L"MP"}, L"temp", true},
        {RuleOperator::EndsWith, {L"x", L"mp"}, L"temp", true},
        {RuleOperator::NotEqual, {L"temp"}, L"Temp", false},
        {RuleOperator::NotEqual, {L"a", L"b"}, L"a", true},
        {RuleOperator::NotBeginsWith, {L"te"}, L"temp", false},
        {RuleOperator::NotBeginsWith, {L"temporary"}, L"temp", true},
        {RuleOperator::NotEndsWith, {L"mp"}, L"temp", false},
        {RuleOperator::NotEndsWith, {L"xx"}, L"temp", true},
        {RuleOperator::NotEqual, {}, L"temp", false},
        {RuleOperator::Less, {L"temp"}, L"temp", false},
        {RuleOperator::Between, {L"temp"}, L"temp", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(MatchRuleStringList(entry.op, entry.name, StringList(entry.entries)), entry.matches)
            << static_cast<int>(entry.op) << " " << wxString(entry.name).utf8_string();
}
