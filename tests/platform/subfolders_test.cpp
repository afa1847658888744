/*
 * Makes a small tree of folders in a test root and asks of each one whether it holds a subfolder,
 * by the Windows path through FolderHasSubfolder and by the Posix path through ListsSubfolder.
 * Both have to match the same expectation, first as the test itself runs and then as nobody, which
 * also holds the two functions to each other.
 */
#include "platform/files/subfolders.h"
#include "tests/support/as_nobody.h"
#include "tests/support/test_root.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders below C:\f, each with what makes its case.
void MakeFolders(const TestRoot& root)
{
    namespace fs = std::filesystem;
    for (const char* folder : {"f/empty", "f/files", "f/nested/inner", "f/hidden/.cache", "f/linked",
                               "f/locked/inner", "f/target"})
        fs::create_directories(root.Posix(std::string(folder)));
    root.WriteFile("f\\files\\a.txt", "a");
    fs::create_directory_symlink(root.Posix("f\\target"), root.Posix("f\\linked\\link"));
    // Nobody has to pass through the root to reach nested and hidden, where it is expected to see
    // the subfolders.
    chmod(root.Path().c_str(), 0755);
    // The owner still sees inner, while nobody may not list the folder, so the row expects true
    // and then false.
    chmod(root.Posix("f\\locked").c_str(), 0700);
}

struct Case {
    const char* folder;
    bool asRoot;
    bool asNobody;
};

const Case Cases[] = {
    {"empty", false, false},
    {"files", false, false},
    {"nested", true, true},
    {"hidden", true, true},
    // A link to a folder is never listed as one of its folder's children.
    {"linked", false, false},
    // Only who may list the folder sees what it holds.
    {"locked", true, false},
    {"missing", false, false},
};

TEST(Subfolders, TheLinkCountAndTheListingTellAlike)
{
    TestRoot root;
    MakeFolders(root);
    for (const Case& entry : Cases) {
        const std::wstring folder = L"C:\\f\\" + std::wstring(entry.folder, entry.folder + std::strlen(entry.folder));
        const std::string posix = root.Posix("f\\" + std::string(entry.folder));
        EXPECT_EQ(FolderHasSubfolder(folder), entry.asRoot) << entry.folder;
        EXPECT_EQ(ListsSubfolder(posix), entry.asRoot) << entry.folder;
        AsNobody({}, [&] {
            EXPECT_EQ(FolderHasSubfolder(folder), entry.asNobody) << entry.folder;
            EXPECT_EQ(ListsSubfolder(posix), entry.asNobody) << entry.folder;
        });
    }
}

} // namespace
