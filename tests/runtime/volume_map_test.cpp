/*
 * Checks the process-wide volume map against made-up mounts: which roots it lists, how local paths
 * turn into device paths and back, and what is logged when no volume is found. The map holds what
 * the last RefreshVolumeMap() saw, so a test sets up its volumes first, refreshes, and then asks.
 * A refresh in a destructor rebuilds the map once those volumes are gone. The last test does the
 * same with real mounts and is skipped where the process may not mount.
 */
#include "platform/base/last_error.h"
#include "runtime/settings/option_keys.h"
#include "runtime/system/device_path.h"
#include "runtime/system/junctions.h"
#include "runtime/system/optional_functions.h"
#include "runtime/system/volume_map.h"
#include "runtime/system/volume_paths.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/test_root.h"
#include "tests/support/volume_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

std::string Narrow(const wxString& text)
{
    return text.utf8_string();
}

// Leaves the map built from the system's volumes when a test is done with
// its own, for whatever runs next in the process.
struct RefreshAfterwards {
    ~RefreshAfterwards() { RefreshVolumeMap(); }
};

class VolumeMapTest : public testing::Test {
protected:
    // The refresh sits in the body because root and machine are complete by then; the map would
    // otherwise still describe the volumes of before.
    VolumeMapTest() : machine(root) { RefreshVolumeMap(); }

    // Declared first so that it is destroyed last: machine and root are gone by the time its
    // destructor rebuilds the map. Moved below them, it would leave the fixture's volumes in the
    // map.
    RefreshAfterwards refresh;
    TestRoot root;
    FixtureMachine machine;
};

TEST_F(VolumeMapTest, FixedRootsAndTheOthers)
{
    const std::set<wxString> roots = GetVolumeRoots();
    EXPECT_EQ(roots, (std::set<wxString>{L"C:\\", L"C:\\mnt\\bind\\", L"C:\\mnt\\data\\", L"C:\\mnt\\my disk\\",
                                         L"C:\\mnt\\stack\\", L"E:\\", L"Z:\\"}));
    const struct {
        const wchar_t* path;
        bool removableOrNetwork;
    } cases[] = {
        {L"\\\\?\\C:\\x", false},  {L"\\\\.\\C:", false},        {L"\\\\srv\\share", true},
        {L"C:\\mnt\\usb\\f", true}, {L"U:\\f", true},             {L"C:\\mnt\\nfs\\d\\f", true},
        {L"C:\\mnt\\ram\\x", true}, {L"C:\\mnt\\snap\\x", true},  {L"C:\\mnt\\cover\\inner\\x", true},
        {L"C:\\mnt\\usb", false},   {L"c:\\mnt\\usb\\f", false},  {L"C:\\mnt\\data\\x", false},
        {L"C:\\proc\\x", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(IsRemovableOrNetworkPath(entry.path), entry.removableOrNetwork) << Narrow(entry.path);
    EXPECT_TRUE(IsLocalPath(L"C:\\x"));
    EXPECT_FALSE(IsLocalPath(L"\\\\srv\\share"));
}

TEST_F(VolumeMapTest, TheSystemDriveRootIsTheWindowsFoldersDriveAsExactText)
{
    const struct {
        const wchar_t* path;
        bool systemRoot;
    } cases[] = {
        {L"", false},   {L"C:\\", true},  {L"C:", false},      {L"c:\\", false},
        {L"E:\\", false}, {L"C:\\var", false}, {L"C:\\\\", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(IsSystemDriveRoot(entry.path), entry.systemRoot) << Narrow(entry.path);
}

TEST_F(VolumeMapTest, ADeviceMapsBackToItsFirstRoot)
{
    const wxString data = GetVolumeDeviceForRoot(L"E:\\");
    EXPECT_EQ(data, L"\\Device\\HarddiskVolume8_33");
    EXPECT_EQ(GetVolumeDeviceForRoot(L"Z:\\"), data);
    EXPECT_EQ(GetVolumeDeviceForRoot(L"C:\\mnt\\data\\"), data);
    EXPECT_EQ(GetVolumeRootForDevice(data), L"E:\\");
    EXPECT_TRUE(IsKnownVolumeDevice(data));
    EXPECT_FALSE(IsKnownVolumeDevice(L"\\Device\\HarddiskVolume0_41")); // the tmpfs
    EXPECT_FALSE(IsKnownVolumeDevice(L""));
    EXPECT_EQ(GetVolumeRootForDevice(L"\\Device\\Unknown"), L"");
    // Roots are looked up by exact case, so a lower-case drive letter finds no device.
    EXPECT_EQ(GetVolumeDeviceForRoot(L"c:\\"), L"");
}

TEST_F(VolumeMapTest, DevicePathsAndBack)
{
    const wxString systemDevice = GetVolumeDeviceForRoot(L"C:\\");
    const wxString dataDevice = GetVolumeDeviceForRoot(L"E:\\");
    const wxString bindDevice = GetVolumeDeviceForRoot(L"C:\\mnt\\bind\\");
    // With an empty system device, the rows expecting it could pass by comparing nothing with
    // nothing.
    ASSERT_FALSE(systemDevice.empty());
    // The way back need not give the path that went in: C:\mnt\data\f becomes the data device and
    // \f, then E:\f by that device's first root. A share's device ends in a separator and the rest
    // begins with one, so joining them doubles it. Below the tmpfs the device is empty but the
    // rest, \x, is kept.
    const struct {
        const wchar_t* path;
        wxString device;
        const wchar_t* below;
        const wchar_t* local; // DevicePathToLocalPath of the result
    } cases[] = {
        {L"C:", systemDevice, L"\\", L"C:\\"},
        {L"C:\\", systemDevice, L"\\", L"C:\\"},
        {L"C:\\Windows\\x", systemDevice, L"\\Windows\\x", L"C:\\Windows\\x"},
        {L"C:\\mnt\\data", dataDevice, L"\\", L"E:\\"},
        {L"C:\\mnt\\data\\f", dataDevice, L"\\f", L"E:\\f"},
        {L"Z:\\f", dataDevice, L"\\f", L"E:\\f"},
        {L"C:\\mnt\\bind\\f", bindDevice, L"\\f", L"C:\\mnt\\bind\\f"},
        {L"C:\\mnt\\ram\\x", L"", L"\\x", L""},
        {L"\\\\srv\\share\\d\\f", L"\\\\srv\\share\\", L"\\d\\f", L"\\\\srv\\share\\\\d\\f"},
    };
    for (const auto& entry : cases) {
        const DevicePath devicePath = MakeDevicePath(entry.path);
        EXPECT_EQ(devicePath.device, entry.device) << Narrow(entry.path);
        EXPECT_EQ(devicePath.path, entry.below) << Narrow(entry.path);
        EXPECT_EQ(DevicePathToLocalPath(devicePath), entry.local) << Narrow(entry.path);
    }
    EXPECT_EQ(DevicePathToLocalPath({L"", L"\\x"}), L"");
}

TEST_F(VolumeMapTest, FilesLookedUpByFolderGetTheDevicePathsOfOneByOne)
{
    // Folders come back after others, and a file's folder may be a
    // volume's root, lie on another volume than its parent's, or hold no
    // volume at all.
    const wchar_t* const files[] = {
        L"C:\\mnt\\data\\f",      L"C:\\mnt\\f",          L"C:\\mnt\\data\\g",       L"C:\\mnt\\bind\\f",
        L"C:\\mnt\\g",            L"C:\\mnt\\bind\\g",    L"Z:\\f",                 L"Z:\\g",
        L"C:\\x",                 L"C:\\y",               L"C:",                     L"simple.map",
        L"C:\\mnt\\data\\..",     L"C:\\mnt\\data\\.",    L"C:\\mnt\\data\\",        L"C:\\a\\..\\mnt\\data\\f",
        L"C:\\mnt/data\\f",       L"C:\\mnt\\ram\\x",     L"C:\\mnt\\ram\\y",        L"\\\\srv\\share\\d\\f",
        L"\\\\srv\\share\\d\\g", L"\\\\srv\\share\\f", L"\\\\.\\C:",               L"\\\\.\\C:",
    };
    const LogCapture log; // the paths without a volume are logged
    // One object serves the whole list, so a folder's answer wrongly carried over to a later file
    // shows up as a mismatch.
    FileDevicePaths byFolder;
    for (const wchar_t* file : files) {
        // MakeDevicePath is the yardstick here, not fixed text; its own results are pinned down in
        // the test above.
        const DevicePath expected = MakeDevicePath(file);
        const DevicePath found = byFolder.Of(file);
        EXPECT_EQ(found.device, expected.device) << Narrow(file);
        EXPECT_EQ(found.path, expected.path) << Narrow(file);
    }
}

TEST_F(VolumeMapTest, APathWithoutAVolumeIsLoggedAndGivesNothing)
{
    LogCapture log;
    const DevicePath devicePath = MakeDevicePath(L"\\\\.\\C:");
    EXPECT_EQ(devicePath.device, L"");
    EXPECT_EQ(devicePath.path, L"");
    EXPECT_EQ(log.Text(), "Failed to determine volume for \\\\.\\C:: 123\n");
}

TEST_F(VolumeMapTest, LongFormsKeepTheirDevice)
{
    // The long form is taken from what exists on disk, so the file must be there first. The short
    // name below matches nothing and comes back untouched, even its lower-case drive letter.
    root.WriteFile("Program Files/app.exe", "");
    EXPECT_EQ(GetLongPath(L"c:\\Program Files"), L"C:\\Program Files");
    EXPECT_EQ(GetLongPath(L"c:\\progra~1"), L"c:\\progra~1");
    const wxString systemDevice = GetVolumeDeviceForRoot(L"C:\\");
    const DevicePath app = ToLongDevicePath({systemDevice, L"\\Program Files\\app.exe"});
    EXPECT_EQ(app.device, systemDevice);
    EXPECT_EQ(app.path, L"\\Program Files\\app.exe");
    // A device without a root has no local path to look up, so both parts are handed back as they
    // came.
    const DevicePath unknown = ToLongDevicePath({L"\\Device\\Unknown", L"\\x"});
    EXPECT_EQ(unknown.device, L"\\Device\\Unknown");
    EXPECT_EQ(unknown.path, L"\\x");
    const DevicePath share = ToLongDevicePath({L"\\\\srv\\share\\", L"\\d\\f"});
    EXPECT_EQ(share.device, L"\\\\srv\\share\\");
    EXPECT_EQ(share.path, L"\\d\\f");
}

TEST_F(VolumeMapTest, OnlyLinksAreNonVolumeReparsePoints)
{
    std::filesystem::create_directories(root.Posix("folder"));
    ASSERT_EQ(symlink(root.Posix("folder").c_str(), root.Posix("link").c_str()), 0);
    ASSERT_TRUE(CreateJunction(L"C:\\junction", L"C:\\folder"));
    EXPECT_TRUE(IsNonVolumeReparsePoint(L"C:\\link"));
    EXPECT_TRUE(IsNonVolumeReparsePoint(L"C:\\junction\\"));
    EXPECT_FALSE(IsNonVolumeReparsePoint(L"C:\\folder"));
    // A mounted volume is told apart from a link, although both lead elsewhere.
    EXPECT_FALSE(IsNonVolumeReparsePoint(L"C:\\mnt\\data"));
    EXPECT_FALSE(IsNonVolumeReparsePoint(L"C:\\missing"));
}

TEST_F(VolumeMapTest, TheLockIsReentrantForItsHolder)
{
    LockVolumeMap(true);
    // The second call comes from the thread already holding the lock, as do the read and the
    // refresh below; a lock that is not reentrant would hang here rather than fail. Each true
    // needs its own false.
    LockVolumeMap(true);
    EXPECT_FALSE(GetVolumeRoots().empty());
    RefreshVolumeMap();
    LockVolumeMap(false);
    LockVolumeMap(false);
}

TEST_F(VolumeMapTest, WithoutTheMountPointCallNoVolumeIsMapped)
{
    OptionalApis& apis = LoadOptionalApis();
    const auto bound = apis.GetVolumePathNamesForVolumeNameW;
    apis.GetVolumePathNamesForVolumeNameW = nullptr;
    LogCapture log;
    RefreshVolumeMap();
    // Put back before the fixture's closing refresh, which needs the call to find the system's
    // volumes. The map stays empty for the checks below, since restoring the pointer does not
    // rebuild it.
    apis.GetVolumePathNamesForVolumeNameW = bound;
    EXPECT_TRUE(GetVolumeRoots().empty());
    EXPECT_FALSE(IsRemovableOrNetworkPath(L"C:\\mnt\\usb\\f"));
    EXPECT_NE(log.Text().find("Failed to retrieve mount point names: 0000007f\n"), std::string::npos) << log.Text();
}

// GetOpenFile also asks for an NTFS volume among the fixed ones.
class OpenFileOptionTest : public MachineTest {
protected:
    // The volumes are locals of the test body, so they are gone before this member is destroyed
    // and refreshes the map.
    RefreshAfterwards refresh;
};

TEST_F(OpenFileOptionTest, NeedsAnNtfsVolume)
{
    {
        // The inner scope ends this machine before the next set of volumes is put in place.
        FixtureMachine machine(root);
        RefreshVolumeMap();
        EXPECT_TRUE(NtfsVolumeExists());
        EXPECT_TRUE(GetOpenFile());
    }
    // A machine on FAT whose other volumes are none of them fixed.
    FixtureVolumes volumes(root, "20 1 8:1 / / rw - vfat /dev/sda1 rw\n"
                                 "21 20 0:41 / {root}/mnt/ram rw - tmpfs tmpfs rw\n"
                                 "22 20 8:17 / {root}/mnt/usb rw - ext4 /dev/sdb1 rw\n",
                           {{8, 17}});
    // Until this call the map still answers for the first machine.
    RefreshVolumeMap();
    const std::set<wxString> roots = GetVolumeRoots();
    EXPECT_EQ(roots.count(L"C:\\"), 1u);
    EXPECT_EQ(roots.count(L"C:\\mnt\\ram\\"), 0u);
    EXPECT_EQ(roots.count(L"C:\\mnt\\usb\\"), 0u);
    EXPECT_FALSE(NtfsVolumeExists());
    EXPECT_FALSE(GetOpenFile());
}

// Real mounts inside the machine root, for a process that may mount.
TEST(RealVolumeMap, ATmpfsIsNotFixedAndPathsRoundTrip)
{
    // Ahead of the mounts, so that it refreshes after they have been undone.
    RefreshAfterwards refresh;
    TestRoot root;
    std::filesystem::create_directories(root.Posix("src"));
    ScopedMount ram("vantor-test", root.Posix("mnt/ram"), "tmpfs");
    ScopedMount bound(root.Posix("src"), root.Posix("mnt/bind"), nullptr, MS_BIND);
    if (!ram.Mounted() || !bound.Mounted())
        GTEST_SKIP() << "this process may not mount";
    RefreshVolumeMap();

    const std::set<wxString> roots = GetVolumeRoots();
    EXPECT_EQ(roots.count(L"C:\\mnt\\ram\\"), 0u);
    EXPECT_TRUE(IsRemovableOrNetworkPath(L"C:\\mnt\\ram\\x"));
    EXPECT_EQ(MakeDevicePath(L"C:\\mnt\\ram\\x").device, L"");
    if (GetDriveTypeW(L"C:\\") != DRIVE_FIXED)
        GTEST_SKIP() << "the temporary folder is no fixed disk";
    EXPECT_EQ(roots.count(L"C:\\"), 1u);
    EXPECT_EQ(roots.count(L"C:\\mnt\\bind\\"), 1u);
    for (const wchar_t* path : {L"C:\\a\\b.txt", L"C:\\mnt\\bind\\f"}) {
        const DevicePath devicePath = MakeDevicePath(path);
        EXPECT_TRUE(IsKnownVolumeDevice(devicePath.device)) << Narrow(path);
        EXPECT_EQ(DevicePathToLocalPath(devicePath), path);
    }
    // The bind mount shows a folder of the same file system as C:\, yet needs a device of its own:
    // with a shared one, C:\mnt\bind\f could not come back as itself.
    EXPECT_NE(MakeDevicePath(L"C:\\a").device, MakeDevicePath(L"C:\\mnt\\bind\\a").device);
}

} // namespace
