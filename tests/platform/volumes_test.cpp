/*
 * Tests the Windows volume functions over Linux mounts. The VolumesTest cases run on a fixture
 * machine whose drives and mounts are fixed, so devices, types and path names can be compared
 * exactly. The cases after it use the test root itself, with a real tmpfs where the process may
 * mount one, and check that changes in the mounts, the drive map and the drives' folders show at
 * the next call. Enumerate walks the volumes as a Windows program would and feeds several of the
 * fixture's tests.
 */
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/volumes/volumes.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/test_root.h"
#include "tests/support/volume_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves the failure messages only and cuts each character to one char, which is enough for ASCII
// paths.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Gives an empty text when the call fails, which no expected root equals, so a failure shows up as
// a plain mismatch.
std::wstring VolumeRootOf(const wchar_t* path)
{
    wchar_t name[MAX_PATH];
    return GetVolumePathNameW(path, name, MAX_PATH) ? std::wstring(name) : std::wstring();
}

class VolumesTest : public testing::Test {
protected:
    // The machine is built from the root, so root has to stay declared before it.
    VolumesTest() : machine(root) {}

    struct Found {
        std::wstring guidPath;
        std::wstring device;
        DWORD type;
        std::wstring fileSystem;
        std::vector<std::wstring> pathNames;
    };

    // Every volume, by each of its path names.
    std::map<std::wstring, Found> Enumerate()
    {
        std::map<std::wstring, Found> found;
        wchar_t name[1024];
        HANDLE search = FindFirstVolumeW(name, 1023);
        EXPECT_NE(search, INVALID_HANDLE_VALUE);
        if (search == INVALID_HANDLE_VALUE)
            return found;
        do {
            Found volume;
            volume.guidPath = name;
            std::wstring dosName = volume.guidPath.substr(4, volume.guidPath.size() - 5);
            wchar_t device[1024];
            const DWORD length = QueryDosDeviceW(dosName.c_str(), device, 1024);
            EXPECT_GT(length, 2u);
            volume.device = device;
            // The length counts two nulls, one that ends the name and one that ends the list of
            // names.
            EXPECT_EQ(length, volume.device.size() + 2);
            volume.type = GetDriveTypeW(name);
            wchar_t fileSystem[64];
            EXPECT_TRUE(GetVolumeInformationW(name, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 64));
            volume.fileSystem = fileSystem;
            DWORD needed = 0;
            // Asking without a buffer fails with ERROR_MORE_DATA but still reports the size
            // needed, which the second call then uses exactly.
            EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(name, nullptr, 0, &needed));
            EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
            std::vector<wchar_t> list(needed);
            EXPECT_TRUE(GetVolumePathNamesForVolumeNameW(name, list.data(), needed, &needed));
            for (size_t start = 0; start < list.size() && list[start] != L'\0';) {
                std::wstring pathName(&list[start]);
                volume.pathNames.push_back(pathName);
                start += pathName.size() + 1;
            }
            // A volume with several path names is stored once under each, so the map counts path
            // names and not volumes.
            for (const std::wstring& pathName : volume.pathNames)
                found[pathName] = volume;
        } while (FindNextVolumeW(search, name, 1023));
        // The error is read before the search is closed, as closing could replace it. It shows
        // that the walk ended for want of volumes and not through a failure.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindVolumeClose(search));
        return found;
    }

    TestRoot root;
    FixtureMachine machine;
};

TEST_F(VolumesTest, EveryDriveAndMountInsideADriveIsAVolume)
{
    const std::map<std::wstring, Found> found = Enumerate();
    // Rows with the same device are one volume under several names, such as 8_33 for E:, Z: and
    // C:\mnt\data. The numbers after HarddiskVolume are the mount's major and minor device
    // numbers.
    const struct {
        std::wstring pathName;
        std::wstring device; // a prefix when the volume is a folder inside its file system
        DWORD type;
        std::wstring fileSystem;
    } cases[] = {
        {L"C:\\", L"\\Device\\HarddiskVolume8_1_", DRIVE_FIXED, L"NTFS"},
        {L"E:\\", L"\\Device\\HarddiskVolume8_33", DRIVE_FIXED, L"NTFS"},
        {L"Z:\\", L"\\Device\\HarddiskVolume8_33", DRIVE_FIXED, L"NTFS"},
        {L"C:\\mnt\\data\\", L"\\Device\\HarddiskVolume8_33", DRIVE_FIXED, L"NTFS"},
        {L"U:\\", L"\\Device\\HarddiskVolume8_17", DRIVE_REMOVABLE, L"VFAT"},
        {L"C:\\mnt\\usb\\", L"\\Device\\HarddiskVolume8_17", DRIVE_REMOVABLE, L"VFAT"},
        {L"C:\\mnt\\nfs\\", L"\\Device\\HarddiskVolume0_40", DRIVE_REMOTE, L"NFS4"},
        {L"C:\\mnt\\ram\\", L"\\Device\\HarddiskVolume0_41", DRIVE_RAMDISK, L"TMPFS"},
        {L"C:\\mnt\\my disk\\", L"\\Device\\HarddiskVolume8_49", DRIVE_FIXED, L"NTFS"},
        {L"C:\\mnt\\stack\\", L"\\Device\\HarddiskVolume8_65", DRIVE_FIXED, L"NTFS"},
        {L"C:\\mnt\\cover\\", L"\\Device\\HarddiskVolume0_43", DRIVE_RAMDISK, L"TMPFS"},
        {L"C:\\mnt\\bind\\", L"\\Device\\HarddiskVolume8_1_", DRIVE_FIXED, L"NTFS"},
        {L"C:\\mnt\\snap\\", L"\\Device\\HarddiskVolume7_0", DRIVE_CDROM, L"SQUASHFS"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(Narrow(entry.pathName));
        const auto volume = found.find(entry.pathName);
        ASSERT_NE(volume, found.end());
        // A trailing underscore in the table marks a prefix: the real name goes on with 16 more
        // characters that the test does not fix, so only the start and the length are compared.
        const bool hashed = entry.device.back() == L'_';
        if (hashed) {
            EXPECT_EQ(volume->second.device.rfind(entry.device, 0), 0u) << Narrow(volume->second.device);
            EXPECT_EQ(volume->second.device.size(), entry.device.size() + 16);
        } else {
            EXPECT_EQ(volume->second.device, entry.device);
        }
        EXPECT_EQ(volume->second.type, entry.type);
        EXPECT_EQ(volume->second.fileSystem, entry.fileSystem);
    }
    // Pseudo file systems and what lies in them, a hidden mount, a mounted
    // file and the fixture's "/" (on no drive) are no volumes.
    for (const wchar_t* absent : {L"C:\\proc\\", L"C:\\proc\\sys\\fs\\binfmt_misc\\", L"C:\\mnt\\cover\\inner\\",
                                  L"C:\\etc\\hosts\\"})
        EXPECT_EQ(found.count(absent), 0u) << Narrow(absent);
    // Together with the rows found above, the equal count proves that no other path name was
    // listed.
    EXPECT_EQ(found.size(), std::size(cases));
    // The test root and the bound folder are folders of the same file
    // system, each a volume of its own.
    EXPECT_NE(found.at(L"C:\\").device, found.at(L"C:\\mnt\\bind\\").device);
}

TEST_F(VolumesTest, PathNamesComeShortestFirst)
{
    const Found data = Enumerate().at(L"E:\\");
    EXPECT_EQ(data.pathNames, (std::vector<std::wstring>{L"E:\\", L"Z:\\", L"C:\\mnt\\data\\"}));
}

TEST_F(VolumesTest, VolumePathNameIsTheLongestRootPrefix)
{
    const struct {
        const wchar_t* path;
        const wchar_t* root;
    } cases[] = {
        {L"C:\\mnt\\data\\x\\y.txt", L"C:\\mnt\\data\\"},
        {L"C:\\mnt\\data", L"C:\\mnt\\data\\"},
        {L"C:\\mnt\\datafile", L"C:\\"},
        {L"c:\\mnt\\ram\\x", L"c:\\mnt\\ram\\"},
        {L"C:\\mnt\\my disk\\f", L"C:\\mnt\\my disk\\"},
        {L"C:\\mnt\\data\\..\\ram\\x", L"C:\\mnt\\ram\\"},
        {L"C:\\proc\\sys\\kernel", L"C:\\"},
        {L"C:\\mnt\\cover\\inner\\f", L"C:\\mnt\\cover\\"},
        {L"E:\\reports\\q1", L"E:\\"},
        {L"Q:\\unmapped\\x", L"Q:\\"},
        {L"C:", L"C:\\"},
        {L"\\\\srv\\share\\d\\f", L"\\\\srv\\share\\"},
        {L"\\\\?\\C:\\mnt\\usb\\f", L"\\\\?\\C:\\mnt\\usb\\"},
    };
    for (const auto& entry : cases) {
        wchar_t root[MAX_PATH];
        ASSERT_TRUE(GetVolumePathNameW(entry.path, root, MAX_PATH)) << Narrow(entry.path);
        EXPECT_EQ(std::wstring(root), entry.root) << Narrow(entry.path);
    }
    wchar_t small[8];
    EXPECT_FALSE(GetVolumePathNameW(L"C:\\mnt\\data\\x", small, 8));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(VolumesTest, MountPointsNameTheirVolume)
{
    // The three mount points have to give this one name, whichever of them the caller starts from
    // and in either case of the drive letter.
    const std::wstring data = Enumerate().at(L"E:\\").guidPath;
    for (const wchar_t* mountPoint : {L"E:\\", L"z:\\", L"C:\\mnt\\data\\"}) {
        wchar_t name[MAX_PATH];
        ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(mountPoint, name, MAX_PATH)) << Narrow(mountPoint);
        EXPECT_EQ(std::wstring(name), data);
    }
    wchar_t name[MAX_PATH];
    // Refused are a mount point without its closing backslash, a folder below one, and a drive
    // that is not mapped.
    for (const wchar_t* other : {L"C:\\mnt\\data", L"C:\\mnt\\data\\x\\", L"Q:\\"}) {
        EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(other, name, MAX_PATH)) << Narrow(other);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(L"E:\\", name, 8));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(VolumesTest, RootsAnswerTheirTypeAndOthersAreNoRoots)
{
    EXPECT_EQ(GetDriveTypeW(L"C:\\mnt\\nfs\\"), DRIVE_REMOTE);
    // GetDriveTypeW takes a mount point without the closing backslash, which
    // GetVolumeNameForVolumeMountPointW refuses.
    EXPECT_EQ(GetDriveTypeW(L"C:\\mnt\\nfs"), DRIVE_REMOTE);
    EXPECT_EQ(GetDriveTypeW(L"e:\\"), DRIVE_FIXED);
    // The folder mnt holds mounts but is none itself, so it has no type and, below, no volume
    // information.
    EXPECT_EQ(GetDriveTypeW(L"C:\\mnt"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeW(L"\\\\srv\\share\\"), DRIVE_REMOTE);

    wchar_t fileSystem[64];
    EXPECT_FALSE(GetVolumeInformationW(L"C:\\mnt", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 64));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT);
    // VFAT needs five characters with its null, one more than there is room for.
    wchar_t tooSmall[4];
    EXPECT_FALSE(GetVolumeInformationW(L"C:\\mnt\\usb\\", nullptr, 0, nullptr, nullptr, nullptr, tooSmall, 4));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    wchar_t device[64];
    ASSERT_GT(QueryDosDeviceW(L"E:", device, 64), 0u);
    EXPECT_EQ(std::wstring(device), L"\\Device\\HarddiskVolume8_33");
    EXPECT_EQ(QueryDosDeviceW(L"Volume{00000000-0000-0000-0000-000000000000}", device, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryDosDeviceW(L"E:", device, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(L"E:\\", nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(RealVolumes, AMountedTmpfsIsARamDiskInsideItsDrive)
{
    TestRoot root;
    ScopedMount ram("vantor-test", root.Posix("mnt/ram"), "tmpfs");
    // Mounting needs rights that a test run may lack, and then the test is skipped rather than
    // failed.
    if (!ram.Mounted())
        GTEST_SKIP() << "this process may not mount a tmpfs";
    EXPECT_EQ(VolumeRootOf(L"C:\\mnt\\ram\\x"), L"C:\\mnt\\ram\\");
    EXPECT_EQ(GetDriveTypeW(L"C:\\mnt\\ram\\"), DRIVE_RAMDISK);
    EXPECT_NE(GetDriveTypeW(L"C:\\"), DRIVE_NO_ROOT_DIR);
    wchar_t fileSystem[64];
    ASSERT_TRUE(GetVolumeInformationW(L"C:\\mnt\\ram\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 64));
    EXPECT_EQ(std::wstring(fileSystem), L"TMPFS");

    // The drive and the mount inside it may turn up in any order and among the machine's other
    // volumes, so the walk only notes whether each was seen.
    bool sawDrive = false;
    bool sawMount = false;
    wchar_t name[1024];
    HANDLE search = FindFirstVolumeW(name, 1023);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        wchar_t list[4096];
        DWORD needed = 0;
        ASSERT_TRUE(GetVolumePathNamesForVolumeNameW(name, list, 4096, &needed));
        // Steps from name to name over the nulls between them and stops at the empty one that ends
        // the list.
        for (const wchar_t* pathName = list; *pathName; pathName += wcslen(pathName) + 1) {
            sawDrive = sawDrive || std::wstring(pathName) == L"C:\\";
            sawMount = sawMount || std::wstring(pathName) == L"C:\\mnt\\ram\\";
        }
    } while (FindNextVolumeW(search, name, 1023));
    FindVolumeClose(search);
    EXPECT_TRUE(sawDrive);
    EXPECT_TRUE(sawMount);
}

// The table is kept between calls, yet a mount or an unmount after it was
// read shows at the next call, in whatever namespace the process is then.
TEST(RealVolumes, MountsMadeOrRemovedAfterTheTableWasReadAreSeen)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("mnt/ram"));
    // This first question also has the mounts read before the tmpfs exists, so that the later
    // answers test whether the change is noticed.
    EXPECT_EQ(VolumeRootOf(L"C:\\mnt\\ram\\x"), L"C:\\");
    // In a namespace of its own the process can mount without changing what the rest of the system
    // sees.
    if (!EnterOwnMountNamespace())
        GTEST_SKIP() << "this process may not have a mount namespace of its own";
    {
        ScopedMount ram("vantor-test", root.Posix("mnt/ram"), "tmpfs");
        ASSERT_TRUE(ram.Mounted());
        EXPECT_EQ(VolumeRootOf(L"C:\\mnt\\ram\\x"), L"C:\\mnt\\ram\\");
        // A query with no mount change in between must leave the generation as it is; a number
        // that moved would tell its users of changes that never happened.
        const std::uint64_t generation = GetVolumeGeneration();
        EXPECT_EQ(GetDriveTypeW(L"C:\\mnt\\ram\\"), DRIVE_RAMDISK);
        EXPECT_EQ(GetVolumeGeneration(), generation);
    }
    // The inner scope has ended and taken the mount with it, so the path falls back to the drive,
    // and the folder, though still there, is no root any more.
    EXPECT_EQ(VolumeRootOf(L"C:\\mnt\\ram\\x"), L"C:\\");
    EXPECT_EQ(GetDriveTypeW(L"C:\\mnt\\ram\\"), DRIVE_NO_ROOT_DIR);
}

// The drive map is read again only when told, but a drive's folder may come
// and go at any time.
TEST(DriveVolumes, DriveMapChangesAndDriveFoldersAreSeen)
{
    TestRoot root;
    const std::string data = root.Posix("data");
    std::filesystem::create_directories(data);
    // D: is not in the drive map yet, so it has no root although the folder that will serve it
    // exists.
    EXPECT_EQ(GetDriveTypeW(L"D:\\"), DRIVE_NO_ROOT_DIR);
    root.WriteFile("etc/drivemap", "D: " + data + "\n");
    // Needed after the map's file was written, because the new line is not looked for otherwise.
    ReloadDriveMap();
    EXPECT_NE(GetDriveTypeW(L"D:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(VolumeRootOf(L"D:\\x"), L"D:\\");
    // From here the map stays the same and is not reloaded. The drive has to go and come back with
    // its folder alone, so an answer kept from an earlier call would fail here.
    std::filesystem::remove(data);
    EXPECT_EQ(GetDriveTypeW(L"D:\\"), DRIVE_NO_ROOT_DIR);
    std::filesystem::create_directories(data);
    EXPECT_NE(GetDriveTypeW(L"D:\\"), DRIVE_NO_ROOT_DIR);
}

} // namespace
