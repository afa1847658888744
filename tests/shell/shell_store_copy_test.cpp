/*
 * Checks the shell's shared configuration copy and its per-thread manifests, both of which hand
 * out counted references that the tests give back with Release. Changes come from a separate
 * process that writes a registry value, and the tests then poll, for at most ten seconds, until
 * the shell has followed them. The manifest tests allocate the thread slot before they ask for a
 * manifest, and release the slot's references as the phase's end would.
 */
#include "platform/threads/thread_slots.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/state_keys.h"
#include "shell/core/shell_store_copy.h"
#include "shell/core/thread_manifests.h"
#include "stores/manifest/manifest_files.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/as_nobody.h"
#include "tests/support/programs.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/settings_writes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

class ShellStoreCopy : public StoresTest {
protected:
    void TearDown() override
    {
        // The watcher is stopped first, so that it is no longer at work while the base fixture is
        // taken down.
        StopShellConfigurationStoreWatcher();
        StoresTest::TearDown();
    }

    // Stamps "localconfigmtime" from another process, as the configuration
    // utility does after a save.
    // A number when text is one (a REG_DWORD), else a text.
    static void StampFromAnotherProcess(const std::string& name, const std::string& text)
    {
        // The value goes last, with -s before it for a text: "1" is passed as it is, while
        // "2024-06-07 08:09:10" has dashes and so gets -s. An empty text holds no other character
        // than digits and counts as a number.
        std::vector<std::string> arguments{MachineSettingsKey(L"state").ToStdString(), name};
        if (text.find_first_not_of("0123456789") != std::string::npos)
            arguments.push_back("-s");
        arguments.push_back(text);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_EQ(RunProgram("registry_writer", arguments).exitCode, 0);
    }

    // The current copy once it is no longer `old`, within ten seconds; null
    // when it stays.
    static ShellConfigurationStore* WaitForReplacement(ShellConfigurationStore* old)
    {
        // The caller must still hold its reference to `old`: the comparison is by address, and a
        // freed copy's address could be used again for the new one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ShellConfigurationStore* copy = GetShellConfigurationStore();
            if (copy != old)
                return copy;
            // Every poll takes a reference of its own. Only the one to a new copy passes to the
            // caller.
            copy->Release();
            std::this_thread::yield();
        }
        return nullptr;
    }
};

TEST_F(ShellStoreCopy, TwoFirstCallsAtOnceShareOneCopy)
{
    ShellConfigurationStore* copies[2] = {};
    std::thread first([&copies] { copies[0] = GetShellConfigurationStore(); });
    std::thread second([&copies] { copies[1] = GetShellConfigurationStore(); });
    first.join();
    second.join();
    ASSERT_NE(copies[0], nullptr);
    EXPECT_EQ(copies[0], copies[1]);
    // Both pointers are the same object, but each call took a reference, so two are given back.
    copies[0]->Release();
    copies[1]->Release();
}

TEST_F(ShellStoreCopy, AStampedConfigurationTimeReplacesTheCopyAndAHeldCopyLivesOn)
{
    ShellConfigurationStore* held = GetShellConfigurationStore();
    StampFromAnotherProcess("unrelated", "1");
    StampFromAnotherProcess("localconfigmtime", "2024-06-07 08:09:10");
    ShellConfigurationStore* next = WaitForReplacement(held);
    ASSERT_NE(next, nullptr);
    // The replaced copy is still whole for its holder.
    EXPECT_TRUE(held->Store().GetSets().sets.empty());
    held->Release();

    // A second stamp, one second later, shows that the first replacement did not end the watching.
    StampFromAnotherProcess("localconfigmtime", "2024-06-07 08:09:11");
    ShellConfigurationStore* third = WaitForReplacement(next);
    ASSERT_NE(third, nullptr);
    next->Release();
    third->Release();
}

TEST_F(ShellStoreCopy, ManifestsBelongToTheirThreadAndEndWithItOrThePhase)
{
    // With this routine set, a thread that ends gives back its slot's reference; the count checked
    // for `other` depends on it.
    SetThreadEndRoutine(ReleaseThreadManifest);
    AllocateThreadManifestSlot();
    // The slot keeps one reference and each call adds one for its caller, so after `again` is
    // released the slot's and `mine` remain.
    SqliteManifest* mine = GetThreadManifest();
    SqliteManifest* again = GetThreadManifest();
    EXPECT_EQ(mine, again);
    again->Release();

    SqliteManifest* other = nullptr;
    std::thread ending([&other] { other = GetThreadManifest(); });
    ending.join();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    // The ended thread gave its reference back: only the test's is left.
    EXPECT_EQ(other->Release(), 0);

    // The phase's end releases the slot's reference of a thread still
    // running; that thread's own reference keeps the object alive.
    SqliteManifest* running = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool phaseOver = false;
    std::thread late([&] {
        running = GetThreadManifest();
        {
            std::lock_guard guard(lock);
            changed.notify_all();
        }
        // The thread is kept from ending here, so that its end routine cannot run before the
        // phase's release does.
        std::unique_lock wait(lock);
        changed.wait(wait, [&phaseOver] { return phaseOver; });
    });
    {
        std::unique_lock wait(lock);
        changed.wait(wait, [&running] { return running != nullptr; });
    }
    ReleaseAllThreadManifests();
    {
        std::lock_guard guard(lock);
        phaseOver = true;
        changed.notify_all();
    }
    late.join();
    // The thread has ended since the phase's release. A count of 0 shows that its end did not give
    // the slot's reference back a second time.
    EXPECT_EQ(running->Release(), 0);
    EXPECT_EQ(mine->Release(), 0);
    // After the phase's end a thread gets null instead of a new manifest.
    EXPECT_EQ(GetThreadManifest(), nullptr);
    SetThreadEndRoutine(nullptr);
}

TEST_F(ShellStoreCopy, AManifestNumberSetByAnotherProcessIsFollowed)
{
    // manifest.dat holds a.txt, manifest.dat.1 b.txt.
    for (const char* file : {"a.txt", "b.txt"}) {
        SetState(L"manifestnumber", file[0] == 'a' ? 0 : 1);
        // Opening creates the manifest of the current number; it is closed again before the
        // command line tool adds rows to it.
        OpenManifest(wxString(), false).reset();
        SqliteOutput(DataFile(file[0] == 'a' ? "manifest.dat" : "manifest.dat.1"),
                     std::string("INSERT INTO files VALUES ('C:\\") + file + "', 0);"
                     "INSERT INTO patches SELECT rowid, 1200000000, 1, 1, 5, -1, zeroblob(20), 5, 0 FROM files;");
    }
    SetState(L"manifestnumber", 0);
    AllocateThreadManifestSlot();
    SqliteManifest* manifest = GetThreadManifest();
    ASSERT_NE(manifest, nullptr);
    EXPECT_TRUE(manifest->HasFile("C:\\a.txt", 0));
    EXPECT_FALSE(manifest->HasFile("C:\\b.txt", 0));

    // The manifest is not fetched again: the object already held must change over to the other
    // file.
    StampFromAnotherProcess("manifestnumber", "1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!manifest->HasFile("C:\\b.txt", 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(manifest->HasFile("C:\\b.txt", 0));
    EXPECT_FALSE(manifest->HasFile("C:\\a.txt", 0));
    manifest->Release();
    ReleaseAllThreadManifests();
}

TEST_F(ShellStoreCopy, ForAUserWhoIsNoAdministratorEveryAnswerIsNoBackups)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changes to nobody";
    // A manifest exists, so the empty answers below come from the closed folder and not from a
    // missing file.
    OpenManifest(wxString(), false).reset();
    // The Data folder closed to users who are no administrators (the
    // thread below keeps root's group, so the group is closed out too).
    ASSERT_EQ(chmod(root.Posix("var/lib/vantor").c_str(), 0700), 0);
    AllocateThreadManifestSlot();
    AsNobody({}, [] {
        SqliteManifest* manifest = GetThreadManifest();
        ASSERT_NE(manifest, nullptr);
        EXPECT_FALSE(manifest->IsOpen());
        std::vector<wxString> roots;
        EXPECT_FALSE(manifest->GetRoots(roots, 0));
        std::vector<ManifestFileEntry> files;
        EXPECT_FALSE(manifest->GetFileChildren("C:", files, -1));
        manifest->Release();
        // This test sets no end routine, so the thread gives back its slot's reference itself.
        ReleaseThreadManifest();
    });
    ReleaseAllThreadManifests();
}

} // namespace
