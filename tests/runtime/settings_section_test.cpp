/*
 * Checks how SettingsSection answers reads from memory, notices writes made by other processes,
 * and weighs machine, user, forced and held values against each other. The fixture or a separate
 * registry_writer program puts values into the registry behind the section's back, and the section
 * must then report the new state on its next read. Other tests look beneath it, at the raw stored
 * bytes, at file events on the hive's folders and at the process's open descriptors. Calls on the
 * section name the machine or user key where the difference matters.
 */
#include "runtime/settings/settings_section.h"
#include "tests/runtime/settings_fixture.h"
#include "tests/runtime/log_capture.h"
#include "tests/support/programs.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

using SettingsSectionTest = SettingsTest;

// Counts the entries of /proc/self/fd, which include the two dot entries and the descriptor
// opendir itself uses. These extras are the same on every call, so only the difference between two
// counts has a meaning. A folder that cannot be opened gives 0.
size_t OpenDescriptors()
{
    size_t count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

TEST_F(SettingsSectionTest, ReadsSeeAnotherProcesssWriteAndOtherwiseStayInMemory)
{
    SettingsSection options(L"options", true);
    int level = 0;
    // Asked before the value exists, so the section has had the chance to remember its absence
    // when the other process writes it.
    EXPECT_FALSE(options.QueryInt(options.GetMachineKey(), L"loglevel", level));
    ASSERT_EQ(RunProgram("registry_writer", {MachineKey(L"options").ToStdString(), "loglevel", "5"}).exitCode, 0);
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"loglevel", level));
    EXPECT_EQ(level, 5);

    // With no write, repeated reads open and read no file of the hive.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(inotify_add_watch(watch, root.Posix("var/lib/windows/registry/machine").c_str(), IN_OPEN | IN_ACCESS),
              0);
    std::string folder = root.Posix("var/lib/windows/registry/machine");
    // An inotify watch on a folder does not cover its subfolders, so each level down to the
    // section's key needs its own.
    for (const char* name : {"kSOFTWARE", "kVANTOR", "kOPTIONS"}) {
        folder += std::string("/") + name;
        ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_ACCESS), 0) << folder;
    }
    int missing = 0;
    // The watches are already on, so even this first question about an absent value must not open
    // or read a file in the watched folders.
    EXPECT_FALSE(options.QueryInt(options.GetMachineKey(), L"logsize", missing));
    for (int read = 0; read < 100; ++read) {
        ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"loglevel", level));
        EXPECT_EQ(level, 5);
        EXPECT_FALSE(options.QueryInt(options.GetMachineKey(), L"logsize", missing));
    }
    char events[4096];
    // The descriptor is non-blocking: with no event queued read returns -1, while a single event
    // would give a positive length.
    EXPECT_LT(read(watch, events, sizeof events), 0) << "a cached read touched the hive";
    close(watch);

    ASSERT_EQ(RunProgram("registry_writer", {MachineKey(L"options").ToStdString(), "loglevel", "1"}).exitCode, 0);
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"loglevel", level));
    EXPECT_EQ(level, 1);
    // The value was reported absent a hundred times above, so this shows that a remembered absence
    // also ends with another process's write.
    ASSERT_EQ(RunProgram("registry_writer", {MachineKey(L"options").ToStdString(), "logsize", "7"}).exitCode, 0);
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"logsize", missing));
    EXPECT_EQ(missing, 7);
}

TEST_F(SettingsSectionTest, TypedReadsAndTheirDefaults)
{
    wxRegKey key(MachineKey(L"options"));
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(L"empty", L""));
    ASSERT_TRUE(key.SetValue(L"textone", L"1"));
    ASSERT_TRUE(key.SetValue(L"flag", 7L));
    // Two strings, each with its ending null, and the null that ends the list: five characters,
    // which the loop turns into ten bytes of UTF-16. The conversion is done by hand because
    // wchar_t is four bytes wide on Linux.
    const wchar_t multi[] = L"a\0b\0\0";
    std::string utf16;
    for (size_t i = 0; i < 5; ++i)
        utf16 += {char(multi[i]), '\0'};
    ASSERT_TRUE(key.SetRawValue(L"multi", wxRegKey::Type_Multi_String, utf16.data(), utf16.size()));
    // On a little-endian machine this number lies in memory as 00 00 00 07, which is 7 in
    // big-endian order. The read below gives 0x07000000, so the section hands over the stored
    // bytes without swapping them.
    const std::uint32_t bigEndianSeven = 0x07000000;
    ASSERT_TRUE(key.SetRawValue(L"bigendian", wxRegKey::Type_Dword_big_endian, &bigEndianSeven, 4));

    SettingsSection options(L"options", true);
    EXPECT_EQ(options.GetString(L"empty", L"default"), L"");
    EXPECT_EQ(options.GetString(L"absent", L"default"), L"default");
    // The nulls at the end are dropped and the one between the strings stays: three characters of
    // the five stored.
    EXPECT_EQ(options.GetString(L"multi", L"default"), wxString(L"a\0b", 3));
    EXPECT_TRUE(options.GetBool(L"flag", false));
    EXPECT_FALSE(options.GetBool(L"textone", false)); // text counts as absent for a number
    // Asked with both defaults, since a single one could agree with the stored "1" or with a plain
    // false by chance.
    EXPECT_TRUE(options.GetBool(L"textone", true));
    int asStored = 0;
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"bigendian", asStored));
    EXPECT_EQ(asStored, 0x07000000);
    // The number needs more than 32 bits, and GetString gives it back as decimal digits.
    ASSERT_TRUE(options.SetInt64(L"big", 1234567890123LL));
    EXPECT_EQ(options.GetString(L"big", L""), L"1234567890123");
}

TEST_F(SettingsSectionTest, ForcedValuesDecideWhetherTheUserValueCounts)
{
    wxRegKey machine(MachineKey(L"options"));
    wxRegKey user(UserKey(L"options"));
    ASSERT_TRUE(machine.Create() && machine.SetValue(L"crashdumptype", 2L));
    ASSERT_TRUE(user.Create() && user.SetValue(L"crashdumptype", 5L));
    SettingsSection options(L"options", true);
    // The machine holds 2 and the user 5. With no forced value, or one set to 0, the user's 5
    // wins; a forced 1 makes the machine's 2 count. With false as the last argument the user value
    // is left out, so the answer is 2 in each row.
    const struct {
        const char* forced; // nullptr: no forced value
        int expected;
    } cases[] = {{nullptr, 5}, {"0", 5}, {"1", 2}};
    for (const auto& entry : cases) {
        wxRegKey forced(GetForcedRegistryPath());
        if (entry.forced)
            ASSERT_TRUE(options.SetForced(L"crashdumptype", entry.forced[0] == '1'));
        else
            forced.DeleteValue(L"options.crashdumptype");
        EXPECT_EQ(options.GetIntForUser(L"crashdumptype", 0, true), entry.expected) << (entry.forced ? entry.forced : "none");
        EXPECT_EQ(options.GetIntForUser(L"crashdumptype", 0, false), 2);
    }
    EXPECT_EQ(options.GetIntForUser(L"missing", 9, true), 9);
}

TEST_F(SettingsSectionTest, UserAndMachineValuesOfOneNameAreCachedApart)
{
    SettingsSection options(L"options", true);
    ASSERT_TRUE(options.SetInt(options.GetMachineKey(), L"value", 1));
    ASSERT_TRUE(options.SetInt(options.GetUserKey(), L"value", 2));
    int machine = 0;
    int user = 0;
    // Reading the two keys in turn would show a cache that goes by the name alone: the second read
    // would get the first one's number.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(options.QueryInt(options.GetUserKey(), L"value", user));
        ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"value", machine));
        EXPECT_EQ(user, 2);
        EXPECT_EQ(machine, 1);
    }
}

TEST_F(SettingsSectionTest, HeldValuesNeverReachTheRegistry)
{
    SettingsSection options(L"options", true);
    ASSERT_TRUE(options.SetInt(options.GetMachineKey(), L"quibfactor", 10));
    options.HoldValue(L"quibfactor", 40);
    // While a value is held, SetInt succeeds but changes just the held number: reads through the
    // section give 50 and the registry keeps 10.
    EXPECT_TRUE(options.SetInt(options.GetMachineKey(), L"quibfactor", 50));
    int value = 0;
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"quibfactor", value));
    EXPECT_EQ(value, 50);
    long stored = 0;
    // A separate key object goes past the section and sees what is really stored.
    ASSERT_TRUE(wxRegKey(MachineKey(L"options")).QueryValue(L"quibfactor", &stored));
    EXPECT_EQ(stored, 10);
    // A held value is not a cached copy, so clearing the caches must not bring back the stored 10;
    // only the release below does.
    options.ClearCaches();
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"quibfactor", value));
    EXPECT_EQ(value, 50);
    options.ReleaseValue(L"quibfactor");
    ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"quibfactor", value));
    EXPECT_EQ(value, 10);
}

TEST_F(SettingsSectionTest, ProtectedValuesRoundTripAndShortValuesReadAsAbsent)
{
    SettingsSection userinfo(L"userinfo", false);
    ASSERT_TRUE(userinfo.SetProtectedString(L"password", L"s\u00e9cret \u4e2d"));
    EXPECT_EQ(userinfo.GetProtectedString(L"password", L"none"), L"s\u00e9cret \u4e2d");
    wxMemoryBuffer raw;
    ASSERT_TRUE(wxRegKey(MachineKey(L"userinfo")).QueryValue(L"password", raw));
    // Looks for the plain ASCII run that follows the accented letter. Text stored unprotected as
    // UTF-8 would contain these four bytes in a row.
    EXPECT_EQ(std::string(static_cast<const char*>(raw.GetData()), raw.GetDataLen()).find("cret"), std::string::npos);

    // An empty text is stored as an ordinary string value and reads back as the default, so a
    // caller cannot tell it from an absent one.
    ASSERT_TRUE(userinfo.SetProtectedString(L"empty", L""));
    EXPECT_EQ(wxRegKey(MachineKey(L"userinfo")).GetValueType(L"empty"), wxRegKey::Type_String);
    EXPECT_EQ(userinfo.GetProtectedString(L"empty", L"none"), L"none");

    wxRegKey key(MachineKey(L"userinfo"));
    // Binary data of one or two bytes must lead to the default, just as if nothing were stored.
    for (const char* stored : {"x", "xy"}) {
        ASSERT_TRUE(key.SetRawValue(L"short", wxRegKey::Type_Binary, stored, std::strlen(stored)));
        EXPECT_EQ(userinfo.GetProtectedString(L"short", L"none"), L"none") << stored;
    }
}

// One thread reads a value that is always there while another writes beside
// it through the same section and key objects: no read misses the value, and
// no descriptor is left behind.
TEST_F(SettingsSectionTest, AWriterThreadNeverDisturbsAReaderThread)
{
    Write(MachineKey(L"options"), L"present", 7L);
    wxRegKey counted(MachineKey(L"options")); // the process's watch instance, before counting
    ASSERT_TRUE(counted.WatchForChanges(false, REG_NOTIFY_CHANGE_LAST_SET));
    const size_t descriptors = OpenDescriptors();
    {
        // The section lives in this inner scope so that whatever descriptors it holds are closed
        // before the second count.
        SettingsSection options(L"options", true);
        std::atomic<bool> writing{true};
        // These counters need no atomic type: the reader thread alone changes them, and they are
        // looked at after join.
        int reads = 0;
        int misses = 0;
        std::thread reader([&] {
            while (writing) {
                int value = 0;
                // Adds 1 for a failed read or a wrong number. As value starts at 0 on each pass, a
                // read that reports success without filling it counts too.
                misses += !options.QueryInt(options.GetMachineKey(), L"present", value) || value != 7;
                ++reads;
            }
        });
        bool written = true;
        for (int round = 0; round < 100; ++round) {
            // The old result comes last in the chain, so a failed round does not stop later writes
            // but still leaves written false at the end.
            written = options.SetInt(options.GetMachineKey(), L"counter", round) &&
                      SetRegistryString(options.GetMachineKey(), L"text", wxString::Format("%d", round)) && written;
        }
        writing = false;
        reader.join();
        EXPECT_TRUE(written);
        EXPECT_EQ(misses, 0) << "of " << reads << " reads";
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Another process deletes the section's key and makes it anew, twice: each
// time the section finds the new key, its watch following it there.
TEST_F(SettingsSectionTest, AKeyDeletedAndMadeAnewByAnotherProcessIsFoundAgain)
{
    Write(MachineKey(L"options"), L"generation", 1L);
    SettingsSection options(L"options", true);
    // Generation 1 is the value written above; 2 and 3 are each written into a new key by the
    // other program. The third is found only if the section also followed the first replacement.
    for (int generation = 1; generation <= 3; ++generation) {
        if (generation > 1) {
            ASSERT_EQ(RunProgram("registry_writer", {"--anew", MachineKey(L"options").ToStdString(), "generation",
                                                     std::to_string(generation)})
                          .exitCode,
                      0);
        }
        int value = 0;
        ASSERT_TRUE(options.QueryInt(options.GetMachineKey(), L"generation", value));
        EXPECT_EQ(value, generation);
    }
}

TEST_F(SettingsSectionTest, AValueTooLargeToReadGivesTheDefaultAndIsLogged)
{
    Write(MachineKey(L"options"), L"size", 1L);
    // The registry is kept as a folder tree: a key is a folder with the prefix k, a value a file
    // with the prefix v, both with upper-case names. The value asked for as "huge" is therefore
    // the file vHUGE.
    const std::string value = root.Posix("var/lib/windows/registry/machine/kSOFTWARE/kVANTOR/kOPTIONS/vHUGE");
    const int file = open(value.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    // Sets the length to 16 times 1048576, or 16777216 bytes, without writing any data.
    ASSERT_EQ(ftruncate(file, off_t(16) << 20), 0);
    close(file);
    LogCapture log;
    SettingsSection options(L"options", true);
    EXPECT_EQ(options.GetString(L"huge", L"default"), L"default");
    // The message is checked in two pieces, so the key path between them need not be spelled out
    // here.
    EXPECT_NE(log.Text().find("Ignoring the registry value "), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("\\huge: it is larger"), std::string::npos) << log.Text();
}

} // namespace
