// The next start's moves and deletions act only on the entries their paths
// named when they were scheduled: whoever swaps a folder on the way for a
// link to a folder of root's gets a refusal, and root's files stay.
#include "platform/base/last_error.h"
#include "platform/system/pending_operations.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Files = std::map<std::string, std::string>;

struct SwapCase {
    const char* what;
    std::vector<PendingOperation> scheduled;
    // Below the root: the folder replaced by a link to root's folder.
    std::string swapped;
    // Root's folder, as the link finds it: names the scheduled paths would
    // reach through the link.
    Files rootsFiles;
};

std::vector<SwapCase> SwapCases()
{
    const PendingOperation deleteFile{PendingOperationKind::DeleteFile, {L"C:\\app\\data\\a.txt"}};
    const PendingOperation deleteFolder{PendingOperationKind::DeleteFile, {L"C:\\app\\data"}};
    const PendingOperation move{PendingOperationKind::MoveFile, {L"C:\\stage\\new.txt", L"C:\\live\\file.txt"}};
    return {
        {"deletion, the scheduled folder", {deleteFile, deleteFolder}, "app/data", {{"a.txt", "root's"}}},
        {"deletion, a folder above", {deleteFile, deleteFolder}, "app", {{"data/a.txt", "root's"}}},
        {"move, the target's folder", {move}, "live", {{"file.txt", "root's"}}},
        {"move, the file's folder", {move}, "stage", {{"new.txt", "root's"}}},
        {"move, a folder above the file", {PendingOperation{PendingOperationKind::MoveFile,
                                                            {L"C:\\stage\\inner\\new.txt", L"C:\\live\\file.txt"}}},
         "stage", {{"inner/new.txt", "root's"}}},
    };
}

TEST(PendingOperationsTest, AFolderSwappedForALinkIsNeverFollowed)
{
    for (const SwapCase& swap : SwapCases()) {
        SCOPED_TRACE(swap.what);
        TestRoot root;
        std::filesystem::create_directories(root.Posix("var/lib/windows"));
        for (const char* file : {"app/data/a.txt", "stage/new.txt", "stage/inner/new.txt", "live/file.txt"})
            root.WriteFile(file, "user's");
        for (const PendingOperation& operation : swap.scheduled)
            ASSERT_TRUE(AddPendingOperation(operation)) << GetLastError();

        for (const auto& [name, contents] : swap.rootsFiles)
            root.WriteFile("root-only/" + name, contents);
        ASSERT_EQ(chmod(root.Posix("root-only").c_str(), 0700), 0);
        std::filesystem::rename(root.Posix(swap.swapped), root.Posix("moved-away"));
        std::filesystem::create_symlink(root.Posix("root-only"), root.Posix(swap.swapped));

        std::vector<DWORD> reported;
        EXPECT_FALSE(RunPendingOperations([&](const PendingOperation&, DWORD error) { reported.push_back(error); }));
        EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
        EXPECT_FALSE(reported.empty());
        for (DWORD error : reported)
            EXPECT_EQ(error, ERROR_CANT_RESOLVE_FILENAME);
        for (const auto& [name, contents] : swap.rootsFiles)
            EXPECT_EQ(root.ReadFile("root-only/" + name), contents) << name;
        EXPECT_FALSE(std::filesystem::exists(root.Posix("var/lib/windows/PendingOperations")));
    }
}

// The same operations with nothing swapped: only the last component of a
// path is taken as it is (a link there goes, never its target).
TEST(PendingOperationsTest, UnswappedPathsAreCarriedOut)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("var/lib/windows"));
    root.WriteFile("app/data/a.txt", "a");
    root.WriteFile("stage/new.txt", "new");
    root.WriteFile("live/file.txt", "old");
    root.WriteFile("kept/target.txt", "t");
    std::filesystem::create_symlink(root.Posix("kept"), root.Posix("app/link"));
    for (const wchar_t* path : {L"C:\\app\\data\\a.txt", L"C:\\app\\data", L"C:\\app\\link"})
        ASSERT_TRUE(SchedulePendingDelete(path)) << GetLastError();
    ASSERT_TRUE(SchedulePendingMove(L"C:\\stage\\new.txt", L"C:\\live\\file.txt")) << GetLastError();

    ASSERT_TRUE(RunPendingOperations()) << GetLastError();
    EXPECT_FALSE(std::filesystem::exists(root.Posix("app/data")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.Posix("app/link"))));
    EXPECT_EQ(root.ReadFile("kept/target.txt"), "t");
    EXPECT_EQ(root.ReadFile("live/file.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(root.Posix("stage/new.txt")));
}

} // namespace
