// The selection model's helpers: comparing edited sets with stored ones,
// the explicit marks below a folder, and a set's size estimate.
#include "client/selection/backup_set_counting.h"
#include "client/selection/selection_comparison.h"
#include "stores/config/stat_machine.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/string_list.h"

#include <filesystem>

namespace {

// Builds a fresh rule on each call, so a case can change one field of its own copy without
// touching the others.
BackupSetRule SizeRule(RuleOperator op, std::int64_t size)
{
    BackupSetRule rule;
    rule.InitSizeRule(op, size, 0, true);
    return rule;
}

// The initializer takes no operator, so op is written afterwards. That lets the same helper build
// a Less rule, where the end is passed as 0 or varied on purpose, and a Between rule, where the
// end counts.
BackupSetRule DateRule(RuleOperator op, std::int64_t start, std::int64_t end)
{
    BackupSetRule rule;
    rule.InitDateRangeRule(true, start, end, 0, RuleType::Modified);
    rule.op = static_cast<std::uint32_t>(op);
    return rule;
}

// op is set past the initializer, which takes no operator for extensions. The cases need this to
// give two otherwise equal rules the operators 0 and 4.
BackupSetRule ExtensionRule(std::initializer_list<const char*> extensions, std::uint32_t op = 0)
{
    BackupSetRule rule;
    rule.InitExtensionRule(StringList(extensions), 0, true);
    rule.op = op;
    return rule;
}

// Local midnight of a day in 2024, in milliseconds since 1970.
std::int64_t LocalMs(int day, int hour)
{
    // The first GetValue gives wxWidgets' 64-bit wrapper, the second the plain integer. The time
    // is local, so hours 1 and 23 of one day fall on the same local day in whatever time zone the
    // test runs.
    return wxDateTime(wxDateTime::wxDateTime_t(day), wxDateTime::Mar, 2024, wxDateTime::wxDateTime_t(hour))
        .GetValue()
        .GetValue();
}

TEST(SelectionComparison, RulesAreTheSameByTheFieldsOfTheirType)
{
    // The variants differ from SizeRule(Less, 10) in one field each, so a false result can only
    // come from that field.
    BackupSetRule otherGroup = SizeRule(RuleOperator::Less, 10);
    otherGroup.andOpGroup = 1;
    BackupSetRule excluding = SizeRule(RuleOperator::Less, 10);
    excluding.include = false;
    BackupSetRule names;
    names.InitListRule(RuleType::FileName, static_cast<std::uint32_t>(RuleOperator::BeginsWith), StringList({"a"}), 0, true);
    BackupSetRule otherNames = names;
    // AnyParentFolder is a bit added to the operator value. For a name rule the whole value is
    // compared, so the bit alone makes the rules differ.
    otherNames.op |= AnyParentFolder;
    // Which fields count depends on the type. Extension rules ignore op but compare the list with
    // its order and case. Date rules compare the start by day: 5 March at 1:00 equals 5 March at
    // 23:00. Their end counts only for Between, so ends on 7 and 9 March are the same under Less
    // and differ under Between.
    const struct {
        const char* name;
        BackupSetRule edited;
        BackupSetRule stored;
        bool same;
    } cases[] = {
        {"sizeOperators", SizeRule(RuleOperator::Less, 10), SizeRule(RuleOperator::Greater, 10), false},
        {"sizes", SizeRule(RuleOperator::Less, 10), SizeRule(RuleOperator::Less, 11), false},
        {"extensionOperatorIgnored", ExtensionRule({"txt", "doc"}, 0), ExtensionRule({"txt", "doc"}, 4), true},
        {"extensionOrder", ExtensionRule({"txt", "doc"}), ExtensionRule({"doc", "txt"}), false},
        {"extensionCase", ExtensionRule({"txt"}), ExtensionRule({"TXT"}), false},
        {"group", SizeRule(RuleOperator::Less, 10), otherGroup, false},
        {"include", SizeRule(RuleOperator::Less, 10), excluding, false},
        {"nameOperator", names, otherNames, false},
        {"sameDay", DateRule(RuleOperator::Less, LocalMs(5, 1), 0), DateRule(RuleOperator::Less, LocalMs(5, 23), 0),
         true},
        {"otherDay", DateRule(RuleOperator::Less, LocalMs(5, 1), 0), DateRule(RuleOperator::Less, LocalMs(6, 1), 0),
         false},
        {"endIgnoredOutsideARange", DateRule(RuleOperator::Less, LocalMs(5, 1), LocalMs(7, 1)),
         DateRule(RuleOperator::Less, LocalMs(5, 1), LocalMs(9, 1)), true},
        {"rangeEnd", DateRule(RuleOperator::Between, LocalMs(5, 1), LocalMs(7, 1)),
         DateRule(RuleOperator::Between, LocalMs(5, 1), LocalMs(9, 1)), false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(IsSameRule(entry.edited, entry.stored), entry.same) << entry.name;
}

// Folders on disk decide the derived states of the trees.
using SelectionHelpersTest = StoresTest;

TEST_F(SelectionHelpersTest, SetsAreTheSameByFlagRulesAndTree)
{
    BackupSet stored;
    stored.folders.SetPathState(L"C:\\data", 7);
    stored.rules.push_back(SizeRule(RuleOperator::Less, 10));
    BackupSet edited = stored;
    EXPECT_TRUE(HasSameSelection(stored, edited));
    edited.excluded = true;
    EXPECT_FALSE(HasSameSelection(stored, edited));
    // Going back to the stored set before each change keeps one difference at a time. Otherwise
    // the excluded flag would still decide the next check.
    edited = stored;
    edited.folders.SetPathState(L"C:\\data\\tmp", 0);
    EXPECT_FALSE(HasSameSelection(stored, edited));
    edited = stored;
    // The added rule equals the one already there, so the number of rules matters, not just which
    // rules occur.
    edited.rules.push_back(SizeRule(RuleOperator::Less, 10));
    EXPECT_FALSE(HasSameSelection(stored, edited));
}

TEST_F(SelectionHelpersTest, ExplicitSelectionsBelowAPath)
{
    root.WriteFile("data/tmp/keep/deep/.keep", "");
    root.WriteFile("data/tmp/other/.keep", "");
    PathSelectionTree tree;
    tree.SetPathState(L"C:\\data", 7);
    tree.SetPathState(L"C:\\data\\tmp", 0);
    tree.SetPathState(L"C:\\data\\tmp\\keep", 7);
    tree.SetPathState(L"C:\\data\\tmp\\keep\\deep", 7);
    // tmp was set to 0 but is listed with 2, as keep below it is marked 7. deep is missing from
    // the list because its 7 only repeats keep's.
    EXPECT_EQ(GetExplicitSelections(tree, L"C:\\data\\tmp"),
              (PathEntryList{{L"C:\\data\\tmp", 2}, {L"C:\\data\\tmp\\keep", 7}}));
    // Marked as its parent is: the state is inherited.
    EXPECT_EQ(GetExplicitSelections(tree, L"C:\\data\\tmp\\keep\\deep"),
              (PathEntryList{{L"C:\\data\\tmp\\keep\\deep", -1}}));
    // A path without any mark gives itself with -1, not an empty list.
    EXPECT_EQ(GetExplicitSelections(tree, L"C:\\elsewhere"), (PathEntryList{{L"C:\\elsewhere", -1}}));
}

using BackupSetCounting = StoresTest;

TEST_F(BackupSetCounting, EachFileAndEntryCountsOnce)
{
    root.WriteFile("data/a.txt", "12345");
    root.WriteFile("data/b.doc", "123");
    BackupSet set;
    set.folders.SetPathState(L"C:\\data", 7);
    set.rules.push_back(ExtensionRule({"txt", "gone"}));
    ConcreteStatMachine attributes;

    EXPECT_TRUE(CountFile(set, L"C:\\data\\a.txt", attributes));
    // The result says whether the set includes the file, not whether this call added to the total.
    // The second call is true as well, yet the size stays 5 and does not become 10.
    EXPECT_TRUE(CountFile(set, L"C:\\data\\a.txt", attributes));
    EXPECT_FALSE(CountFile(set, L"C:\\data\\b.doc", attributes)) << "the rule leaves it out";
    // The extension passes the rule, so the answer is true, but neither a size nor a path is
    // recorded for a file that does not exist.
    EXPECT_TRUE(CountFile(set, L"C:\\data\\missing.gone", attributes)) << "included, but not there";
    EXPECT_EQ(set.countedSize, 5);
    EXPECT_EQ(set.countedPaths, PathSet{L"C:\\data\\a.txt"});

    // VSS entries have a total of their own, apart from countedSize. The repeated x.dll adds
    // nothing: 100 + 7 = 107 from two entries.
    CountVssFile(set, {L"{g}", L"C:\\Windows\\x.dll", 100});
    CountVssFile(set, {L"{g}", L"C:\\Windows\\x.dll", 100});
    CountVssFile(set, {L"{g}", L"C:\\Windows\\y.dll", 7});
    EXPECT_EQ(set.entrySize, 107);
    EXPECT_EQ(set.countedEntries.size(), 2u);

    // The remembered paths and entries must go together with the sizes. If they stayed, a new
    // count would skip them as already counted and come out too small.
    ResetCounts(set);
    EXPECT_TRUE(set.countedPaths.empty() && set.countedEntries.empty());
    EXPECT_EQ(set.countedSize + set.entrySize, 0);
}

} // namespace
