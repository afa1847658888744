// The always-excluded list and the graylist, built from a machine with two
// profiles: what each lists, what it carves out, and the lookups.
#include "runtime/system/junctions.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/graylist.h"
#include "tests/stores/selection_fixture.h"

#include <gtest/gtest.h>

namespace {

// Failure messages stream a std::string, so the wide text is first turned into UTF-8; paths with
// characters outside ASCII still print readably.
std::string Narrow(const wxString& text)
{
    return text.utf8_string();
}

// States 3 and 5 count here and in Partly as well: such a path is excluded but has something below
// it that is not. Of the three, only 7 means excluded with no exception underneath.
bool Excluded(const PathSelectionTree& list, const wxString& path)
{
    const int state = list.GetPathState(path);
    return state == 3 || state == 5 || state == 7;
}

// State 1 is the case that Excluded does not share: the path itself is not excluded, yet Partly
// still reports it. A path that passes Excluded and fails Partly can therefore only read 7.
bool Partly(const PathSelectionTree& list, const wxString& path)
{
    const int state = list.GetPathState(path);
    return state == 1 || state == 3 || state == 5;
}

// Folders above a listed path read 2 or 6 and are not excluded themselves.
bool AboveListed(const PathSelectionTree& list, const wxString& path)
{
    // Neither value appears in Excluded or Partly, so a true result here also proves that both of
    // those are false for the path.
    const int state = list.GetPathState(path);
    return state == 2 || state == 6;
}

// The path converts to wxString at each call, so the tables can hold plain literals.
struct Expectation {
    const wchar_t* path;
    bool excluded;
};

// Asks the given tree directly and not the process's list, so a test can judge a freshly built
// list without a rebuild. The raw state goes into the message because Excluded folds three states
// into one answer.
void ExpectExclusions(const PathSelectionTree& list, std::initializer_list<Expectation> expectations)
{
    for (const Expectation& entry : expectations)
        EXPECT_EQ(Excluded(list, entry.path), entry.excluded)
            << Narrow(entry.path) << " reads " << list.GetPathState(entry.path);
}

// Adds nothing to the fixture; it gives these tests their own suite name, while each test still
// gets a newly set up machine.
class AlwaysExcluded : public SelectionMachine {};

} // namespace

TEST_F(AlwaysExcluded, SystemFoldersOfEveryVolumeAndThePagingFile)
{
    // The caller owns this tree. It is separate from the process's list that SetUp rebuilt, so
    // nothing here changes what the global lookups answer.
    const std::unique_ptr<PathSelectionTree> list = BuildAlwaysExcludedPaths();
    ExpectExclusions(*list, {
                                {L"C:\\System Volume Information", true},
                                {L"C:\\System Volume Information\\tracking.log", true},
                                {L"C:\\hiberfil.sys", true},
                                {L"C:\\dir\\hiberfil.sys", false},
                                {L"C:\\pagefile.sys", true},
                                {L"C:\\$Recycle.Bin\\S-1-5-21\\x", true},
                                {L"C:\\$RECYCLE.BIN", true},
                                {L"C:\\RECYCLER", true},
                                {L"C:\\MSOCache", true},
                                {L"C:\\Config.msi", true},
                                {L"C:\\mnt\\data\\System Volume Information", true},
                                {L"E:\\RECYCLER", true},
                                {L"C:\\mnt\\usb\\RECYCLER", false},
                                {L"C:\\home\\ann\\notes.txt", false},
                            });
    // The drive itself is only above listed paths.
    EXPECT_TRUE(AboveListed(*list, L"C:"));
    // A trailing backslash must not change the state of a drive.
    EXPECT_TRUE(AboveListed(*list, L"C:\\"));
}

// Registry values, options and files are all put in place before the one build, since the tree is
// a snapshot and later changes would not show in it.
TEST_F(AlwaysExcluded, TemporaryServiceAndPerUserFolders)
{
    // The option adds a folder and does not replace the system's own: C:\tmp\work.tmp is still
    // expected as excluded beside C:\scratch.
    SetTextOption(L"tempdir", L"C:\\scratch");
    // This value is a bare name, unlike the full paths set below, and is expected under the
    // Windows folder, as C:\var\lib\windows\Prefetch.
    SetMachineValue(L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\"
                    L"PrefetchParameters",
                    L"RootDirPath", L"Prefetch");
    SetMachineValue(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", L"ActiveXCache",
                    L"C:\\activex");
    SetMachineValue(L"HKLM\\Software\\Microsoft\\SchedulingAgent", L"TasksFolder", L"C:\\tasks");
    // The recording folder holds the user's recordings, so it is not excluded as a whole: with
    // C:\recordings set, C:\recordings\TempRec is listed and C:\recordings\show.wtv stays free.
    SetMachineValue(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Service\\Recording",
                    L"RecordPath", L"C:\\recordings");
    // Both names starting with $ are expected as excluded inside a Windows folder that is itself
    // free; win.ini next to them shows that the folder was not taken whole.
    root.WriteFile("var/lib/windows/$hf_mig$/KB1/update.exe", "");
    root.WriteFile("var/lib/windows/$patch.log", "");
    // Only bob gets this folder. The same path under ann is expected not to be excluded, so the
    // entry depends on what each profile really contains.
    root.WriteFile("home/bob/.local/share/X1 Desktop Search/index", "");
    root.WriteFile("var/lib/Microsoft/Search/index", "");
    // With the graylist kept apart, the Windows folder itself is not listed.
    SetOption(L"graylist", 1);

    const std::unique_ptr<PathSelectionTree> list = BuildAlwaysExcludedPaths();
    ExpectExclusions(*list, {
                                {L"C:\\tmp\\work.tmp", true},
                                {L"C:\\scratch", true},
                                {L"C:\\var\\lib\\windows\\Prefetch", true},
                                {L"C:\\var\\lib\\windows\\Temp", true},
                                {L"C:\\var\\lib\\windows\\assembly", true},
                                {L"C:\\var\\lib\\windows\\$hf_mig$\\KB1\\update.exe", true},
                                {L"C:\\var\\lib\\windows\\$patch.log", true},
                                {L"C:\\var\\lib\\windows\\win.ini", false},
                                {L"C:\\var\\lib\\vantor\\state.dat", true},
                                {L"C:\\etc\\vantor\\conf.dat", true},
                                {L"C:\\etc\\hosts", false},
                                {L"C:\\home\\ann\\.cache\\thumbnails", true},
                                {L"C:\\home\\bob\\.cache", true},
                                {L"C:\\activex", true},
                                {L"C:\\tasks", true},
                                {L"C:\\recordings\\TempRec", true},
                                {L"C:\\recordings\\show.wtv", false},
                                {L"C:\\home\\bob\\.local\\share\\X1 Desktop Search\\index", true},
                                {L"C:\\home\\ann\\.local\\share\\X1 Desktop Search", false},
                                {L"C:\\var\\lib\\Microsoft\\Search\\index", true},
                                {L"C:\\var\\lib\\windows", false},
                                {L"C:\\home\\ann\\.local\\share\\notes", false},
                            });
}

// Taking the option literally would exclude the whole volume, and with it the user's documents.
// The drive root is left out, and C: still reads as above listed paths because other entries lie
// below it.
TEST_F(AlwaysExcluded, ADriveAsTemporaryFolderIsNotExcluded)
{
    SetTextOption(L"tempdir", L"C:\\");
    const std::unique_ptr<PathSelectionTree> list = BuildAlwaysExcludedPaths();
    EXPECT_FALSE(Excluded(*list, L"C:\\home\\ann\\notes.txt"));
    EXPECT_TRUE(AboveListed(*list, L"C:"));
}

// Builds the list twice, with the option off and then on, and compares the same kinds of path.
// With it off, program folders and local application data are excluded, except for the mail file
// carved out of them.
TEST_F(AlwaysExcluded, TheGraylistBelongsToTheListWhileItsOptionIsOff)
{
    root.WriteFile("home/ann/.local/share/Microsoft/Outlook/mail.pst", "");
    const std::unique_ptr<PathSelectionTree> list = BuildAlwaysExcludedPaths();
    ExpectExclusions(*list, {
                                {L"C:\\var\\lib\\windows\\win.ini", true},
                                {L"C:\\usr\\bin\\tool", true},
                                {L"C:\\home\\ann\\.local\\share\\notes", true},
                                {L"C:\\home\\ann\\.local\\share\\Microsoft\\Outlook\\mail.pst", false},
                                {L"C:\\home\\bob\\.local\\share\\notes", true},
                            });
    // Walks enter Local AppData for the mail folder, but not the cache.
    EXPECT_TRUE(Partly(*list, L"C:\\home\\ann\\.local\\share"));
    // Not partly and yet excluded leaves only state 7, so a walk can skip the cache without
    // looking for exceptions inside.
    EXPECT_FALSE(Partly(*list, L"C:\\home\\ann\\.cache"));
    EXPECT_TRUE(Excluded(*list, L"C:\\home\\ann\\.cache"));

    // The option takes effect when a list is built, so a second tree is needed; the paths that
    // were excluded through the graylist now read free.
    SetOption(L"graylist", 1);
    const std::unique_ptr<PathSelectionTree> without = BuildAlwaysExcludedPaths();
    ExpectExclusions(*without, {
                                   {L"C:\\var\\lib\\windows\\win.ini", false},
                                   {L"C:\\usr\\bin\\tool", false},
                                   {L"C:\\home\\ann\\.local\\share\\notes", false},
                               });
}

// A watched file inside an excluded folder must stay reachable, so the exception changes the
// answers for the folders above it but not for its neighbours.
TEST_F(AlwaysExcluded, AWatchedPathCarvesItsException)
{
    // Two files in the same folder, only one of them watched, show that the exception covers the
    // file and not its folder.
    root.WriteFile("tmp/vss/writer.xml", "");
    root.WriteFile("tmp/vss/other.xml", "");
    root.WriteFile("tmp/work.tmp", "");
    {
        // The inner scope destroys the cache object before the rebuild, so the rebuild has to find
        // the watched path in what was stored, not in this object.
        ScanCache cache;
        ASSERT_TRUE(cache.SetVssWatchedPaths({L"C:\\tmp\\vss\\writer.xml"}));
    }
    // The lookups below answer from the process's list, which SetUp built before the path was
    // watched. Without a forced rebuild they would still see C:\tmp with no exception.
    RebuildAlwaysExcluded();
    EXPECT_FALSE(IsAlwaysExcludedPath(L"C:\\tmp\\vss\\writer.xml"));
    EXPECT_TRUE(IsAlwaysExcludedPath(L"C:\\tmp\\vss\\other.xml"));
    // Walks enter the folder for the watched file.
    EXPECT_TRUE(IsPartlyAlwaysExcludedPath(L"C:\\tmp"));
    // One exception below is enough to make a folder no longer fully excluded. C:\tmp\other has
    // none below it and keeps the full exclusion.
    EXPECT_FALSE(IsFullyAlwaysExcludedPath(L"C:\\tmp"));
    EXPECT_TRUE(IsFullyAlwaysExcludedPath(L"C:\\tmp\\other"));
}

// Both a junction and a mount point are folders that lead elsewhere. Only the junction is
// excluded; C:\mnt\data is a volume of its own and must stay selectable.
TEST_F(AlwaysExcluded, JunctionsButNotMountedVolumes)
{
    root.WriteFile("elsewhere/file.txt", "");
    ASSERT_TRUE(CreateJunction(L"C:\\home\\ann\\Dokumente\\linked", L"C:\\elsewhere"));
    RebuildAlwaysExcluded();
    EXPECT_TRUE(IsAlwaysExcludedPath(L"C:\\home\\ann\\Dokumente\\linked"));
    EXPECT_TRUE(IsFullyAlwaysExcludedPath(L"C:\\home\\ann\\Dokumente\\linked"));
    EXPECT_FALSE(IsAlwaysExcludedPath(L"C:\\home\\ann\\Dokumente\\letter.txt"));
    EXPECT_FALSE(IsAlwaysExcludedPath(L"C:\\mnt\\data"));
}

// Checks the graylist as a tree of its own, where program folders and local application data are
// marked and known user data below them is carved out.
TEST_F(AlwaysExcluded, GraylistCarvesUserDataOutOfProgramFolders)
{
    // Each folder gets one file, so that it exists with content before the tree is built.
    for (const char* folder : {"usr/Qualcomm/Eudora", "usr/Palm", "usr/Microsoft SQL Server", "usr/Intuit/Quicken",
                               "home/bob/.local/share/Identities", "home/bob/.local/share/Microsoft/Media Player"})
        root.WriteFile(std::string(folder) + "/data", "");
    // Child counts leave out what the always-excluded list excludes fully;
    // without the graylist in it, every program folder counts.
    SetOption(L"graylist", 1);
    RebuildAlwaysExcluded();
    const std::unique_ptr<PathSelectionTree> graylist = CreateGraylistTree();
    // A false result has two causes here: Palm is carved out of a marked folder, while ann's
    // letter was never below one. Carving is narrow: Intuit\Quicken is free but Intuit\other stays
    // marked. C:\var\lib\vantor belongs to the always-excluded list and not to this one.
    const struct {
        const wchar_t* path;
        bool graylisted;
    } cases[] = {
        {L"C:\\usr\\lib\\libc.so", true},
        {L"C:\\usr\\share\\doc", true},
        {L"C:\\var\\lib\\windows\\win.ini", true},
        {L"C:\\usr\\Palm\\data", false},
        {L"C:\\usr\\Microsoft SQL Server\\data", false},
        {L"C:\\usr\\Intuit\\Quicken\\data", false},
        {L"C:\\usr\\Intuit\\other", true},
        // The program files folder and its 32-bit counterpart are one here:
        // the second listing keeps only its own carve-outs, without Eudora.
        {L"C:\\usr\\Qualcomm\\Eudora\\data", true},
        {L"C:\\home\\bob\\.local\\share\\Identities\\data", false},
        {L"C:\\home\\bob\\.local\\share\\Microsoft\\Media Player\\data", false},
        {L"C:\\home\\bob\\.local\\share\\other", true},
        {L"C:\\home\\ann\\.local\\share\\other", true},
        {L"C:\\home\\ann\\Dokumente\\letter.txt", false},
        {L"C:\\var\\lib\\vantor", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(IsGraylistedIn(*graylist, entry.path), entry.graylisted) << Narrow(entry.path);
    // A carved folder's parent reads "marked with exceptions".
    EXPECT_EQ(graylist->GetPathState(L"C:\\usr"), 5);
}

// Files do not count, so Dokumente with its letter gives 0, and neither do fully excluded
// subfolders. A folder that does not exist gives 0 as well and is no error.
TEST_F(AlwaysExcluded, AFolderHasASubfolderOnlyWhereTheTreeWouldListOne)
{
    root.WriteFile("home/bob/.cache/thumbnails/a.png", "");
    root.WriteFile("tmp/work/a.tmp", "");
    root.WriteFile("elsewhere/file.txt", "");
    // The junction needs an existing parent folder. As it is the only subfolder there, the
    // expected 0 proves that junctions are left out of the count.
    root.WriteFile("linking/.keep", "");
    ASSERT_TRUE(CreateJunction(L"C:\\linking\\linked", L"C:\\elsewhere"));
    // Counting consults the process's list, so the rebuild comes after the files and the junction
    // are in place.
    RebuildAlwaysExcluded();
    const struct {
        const wchar_t* folder;
        int count;
    } cases[] = {
        {L"C:\\home\\ann", 1},
        {L"C:\\home\\ann\\Dokumente", 0},
        // Its only subfolder is a cache; the list names it inside the folder.
        {L"C:\\home\\bob", 0},
        // Excluded as a whole, its subfolders with it.
        {L"C:\\tmp", 0},
        {L"C:\\linking", 0},
        {L"C:\\missing", 0},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CountFolderChildren(entry.folder, true, true), entry.count) << Narrow(entry.folder);
}
