// Backup sets of known writers, the check of a set's items against the
// snapshot, and the predicates of the writer model behind both.
#include "tests/vss/vss_fixture.h"

#include "runtime/branding/branding_library.h"
#include "stores/config/configuration_store.h"
#include "vss/backup_sets/vss_backup_sets.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/session/vss_backup.h"

namespace {

// Per-component writer with selectable components "A" and "B" and
// nothing unselectable at the top; a whole writer with one component.
const char kComponentWriter[] =
    "<writer-metadata id=\"D76F5A28-3092-4589-BA48-2958FB88CE29\" name=\"Per component\">"
    "<component name=\"A\" caption=\"A\" selectable=\"1\"/>"
    "<component name=\"B\" caption=\"B\" logical-path=\"x\" selectable=\"1\"/></writer-metadata>";
// Neither component has a selectable attribute, and the path "top\sub" lies below "top". For such
// a writer the first test expects a single set with a "*" item, not one set per component.
const char kWholeWriter[] =
    "<writer-metadata id=\"b2014c9e-8711-4c5c-a5a9-3cf384484757\" name=\"Whole\">"
    "<component name=\"db\" logical-path=\"top\"/><component name=\"sub\" logical-path=\"top\\sub\"/>"
    "</writer-metadata>";

// Caption and file lists stay at their defaults. The predicates are given only a logical path and
// the selectable flag, and DisplayNames fills in the caption itself.
VssComponentInfo Component(const char* name, const char* logicalPath, bool selectable)
{
    VssComponentInfo component;
    component.componentName = name;
    component.logicalPath = logicalPath;
    component.selectable = selectable;
    return component;
}

class VssBackupSetsTest : public VssTest {};

// Runs AddVssBackupSets against an empty store and then against a store that already holds its
// sets. The second call has to recognise them and add none.
TEST_F(VssBackupSetsTest, KnownWritersGetTheirSetsOnce)
{
    InstallWriter("component", kComponentWriter);
    InstallWriter("whole", kWholeWriter);
    ConfigurationStore configuration;
    VssBackup session;
    ASSERT_TRUE(session.InitializeForBackup());
    ASSERT_TRUE(session.AddVssBackupSets(configuration));
    const std::vector<BackupSet>& sets = configuration.GetSets().sets;
    // One set each for "A" and "B", then one for the whole writer.
    ASSERT_EQ(sets.size(), 3u);
    const wxString perComponent = wxS("[VSS] ") + wxString(LoadBrandingText(1774)) + wxS(" - ");
    // The writer id XORed with the MD5 of the name in UTF-16LE.
    EXPECT_EQ(sets[0].guid, "d7be4eaa-58ad-9c2e-0a7d-455446f62033");
    EXPECT_EQ(sets[0].name, perComponent + wxS("A"));
    EXPECT_EQ(sets[1].guid, "7e6db0fe-2a71-2586-814b-35ce10c587da");
    EXPECT_EQ(sets[1].name, perComponent + wxS("B"));
    // The metadata spells the writer id in upper case, but the item carries it in lower case. The
    // logical path "x" of "B" does not appear in the item: only the writer id and the component
    // name do.
    EXPECT_EQ(sets[1].vssItems.GetEntries(nullptr, PathEntriesMode::Leaves),
              PathEntryList({{wxS("VSS\\d76f5a28-3092-4589-ba48-2958fb88ce29\\B"), 7}}));
    // A set for a whole writer takes the writer id itself as its guid, so nothing has to be
    // derived from a name.
    EXPECT_EQ(sets[2].guid, "b2014c9e-8711-4c5c-a5a9-3cf384484757");
    EXPECT_EQ(sets[2].name, wxS("[VSS] ") + wxString(LoadBrandingText(1763)));
    EXPECT_EQ(GetVssFolderEntries(sets[2]), std::vector<wxString>{"VSS\\b2014c9e-8711-4c5c-a5a9-3cf384484757\\*"});
    // New sets are only offered: none may be selected without the user's doing.
    for (const BackupSet& set : sets)
        EXPECT_FALSE(set.selected);

    // The second store learns of the three sets through this save. Without it, they would be
    // missing there and would be added again.
    ASSERT_TRUE(configuration.Save());
    ConfigurationStore reloaded;
    EXPECT_FALSE(session.AddVssBackupSets(reloaded));
    EXPECT_EQ(reloaded.GetSets().sets.size(), 3u);
}

// Only "A" is added at first, so each check below depends on what the session holds, not on what
// the writer offers.
TEST_F(VssBackupSetsTest, SetItemsAreCheckedAgainstTheAddedComponents)
{
    UseCopySnapshots();
    InstallWriter("component", kComponentWriter);
    VssBackup session;
    ASSERT_TRUE(session.InitializeForBackup());
    ASSERT_TRUE(session.StartSnapshotSet(true));
    // A reference into the session's own list, so the failure code set below is the one the check
    // reads.
    VssWriterInfo& writer = session.GetWriters()[0];
    ASSERT_TRUE(session.AddComponent(writer.writerClassId, wxS("A"), false, true));
    // Set by hand to give the check a recognisable code to hand back.
    writer.writerFailure = static_cast<HRESULT>(0x800423F4);

    // Builds a set whose ordinary selection is empty and whose shadow-copy items are the given
    // entries, then returns the verdict of the session's check.
    const auto check = [&](std::vector<const char*> entries, HRESULT& failure) {
        PathEntryList list;
        for (const char* entry : entries)
            list.push_back(PathEntry{entry, 7});
        const BackupSet set(wxS("g"), wxS("n"), {}, PathSelectionTree(), PathSelectionTree::FromEntries(list), false,
                            true, false, false, false, 1);
        return session.CheckBackupSetComponents(set, failure);
    };
    HRESULT failure = 0;
    // The id is in upper case here and in lower case below: writer ids match regardless of case.
    EXPECT_TRUE(check({"VSS\\D76F5A28-3092-4589-BA48-2958FB88CE29\\A"}, failure));
    // The writer's failure code is handed out even though the check itself succeeds, so a caller
    // has to look at both.
    EXPECT_EQ(failure, static_cast<HRESULT>(0x800423F4));
    // "*" wants every addable component, and "B" was not added.
    EXPECT_FALSE(check({"VSS\\d76f5a28-3092-4589-ba48-2958fb88ce29\\*"}, failure));
    // One missing component fails the whole set: "A" was added, "B" was not.
    EXPECT_FALSE(check({"VSS\\d76f5a28-3092-4589-ba48-2958fb88ce29\\A",
                        "VSS\\d76f5a28-3092-4589-ba48-2958fb88ce29\\B"},
                       failure));
    // A malformed writer id is passed over: nothing matched.
    EXPECT_FALSE(check({"VSS\\d76f5a28-3092-4589-ba48-2958fb88cezz\\A"}, failure));
    // With "B" added too, every addable component is present, and the same "*" entry that failed
    // above now passes.
    ASSERT_TRUE(session.AddComponent(writer.writerClassId, wxS("B"), false, true));
    EXPECT_TRUE(check({"VSS\\d76f5a28-3092-4589-ba48-2958fb88ce29\\*"}, failure));
    // A marker value: a set without items fails the check and must leave the caller's variable as
    // it was.
    failure = 7;
    EXPECT_FALSE(check({}, failure));
    EXPECT_EQ(failure, 7);
}

// The first index is the upper component and the second the one tested for lying below it. Logical
// paths decide, compared by whole path parts.
TEST(VssWriterModel, SubComponentsAndAddability)
{
    const std::vector<VssComponentInfo> components{Component("top", "", false), Component("a", "A", true),
                                                   Component("b", "A\\B", false), Component("ab", "AB", false)};
    EXPECT_TRUE(IsSubComponent(0, 1, components)); // the empty logical path is above every other
    EXPECT_FALSE(IsSubComponent(1, 0, components));
    EXPECT_TRUE(IsSubComponent(1, 2, components));
    EXPECT_FALSE(IsSubComponent(1, 3, components)); // "AB" is not below "A"
    // A component is not below itself, although its path equals its own.
    EXPECT_FALSE(IsSubComponent(1, 1, components));

    VssWriterInfo writer;
    writer.components = components;
    // "A" is selectable, and the "top" above it is not, so nothing above takes its place.
    EXPECT_TRUE(writer.IsAddable(1));
    EXPECT_FALSE(writer.IsAddable(2)); // below the selectable "A"
    EXPECT_TRUE(writer.IsAddable(0));
    // The same component that was refused at index 2. Addability depends on the writer's other
    // components, so it has to be judged against the full list.
    writer.components = {Component("b", "A\\B", false)};
    EXPECT_TRUE(writer.IsAddable(0)); // alone it is addable
}

// The caption comes first, then the logical path, then the component name. A caption with a line
// break is passed over as if it were empty.
TEST(VssWriterModel, DisplayNames)
{
    VssComponentInfo component = Component("0a1b2c3d-0000-1111-2222-333344445555", "Logical\\Path", true);
    component.caption = wxS("Two\nlines");
    EXPECT_EQ(GetComponentDisplayName(component), "Logical\\Path");
    component.caption = wxS("One line");
    EXPECT_EQ(GetComponentDisplayName(component), "One line");
    component.caption.clear();
    component.logicalPath.clear();
    EXPECT_EQ(GetComponentDisplayName(component), "0a1b2c3d-0000-1111-2222-333344445555");
}

} // namespace
