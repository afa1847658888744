// Registry hives restored: machine-specific keys carried over from the
// running registry, the hives swapped in at the next start.
#include "tests/vss/restore_fixture.h"

#include "platform/registry/hive_folders.h"
#include "platform/registry/registry_text.h"
#include "platform/system/pending_operations.h"
#include "runtime/system/device_path.h"
#include "vss/restore/registry_restore.h"

namespace {

// Stages a backup's SYSTEM, SOFTWARE and SAM hives against a live registry holding different
// values, then checks which side each value comes from. SetUp builds both sides: the live keys
// directly below HKLM, the backup's below HKLM\Fixture\Build, from where StageHive copies them
// into the staging folder. The tests call RestoreRegistry first and RunPendingOperations second;
// restored values show in the live registry only after the second call. Values such as live-guid
// and restored-guid tell the two sides apart.
const wchar_t kControl[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Control";

class RegistryRestoreTest : public RestoreTest {
protected:
    void SetUp() override
    {
        RestoreTest::SetUp();
        MakeFolder("Windows/system32/config");
        for (const wchar_t* hive : {L"SYSTEM", L"SOFTWARE", L"SAM"}) {
            const DevicePath device = MakeDevicePath(wxString(L"C:\\Windows\\system32\\config\\") + hive);
            ASSERT_FALSE(device.device.empty());
            // hivelist ties a hive's registry name to its file as a device path. SAM is listed in
            // the config folder too, although its backup is staged below the repair folder.
            SetString(wxString(kControl) + L"\\hivelist", wxString(L"\\REGISTRY\\MACHINE\\") + hive,
                      device.device + device.path);
        }
        // Three forms of entry: a wildcard for the keys below Services, a key closed by a
        // backslash, and a path whose last part is a value name, ComputerName within the key
        // ComputerName\ComputerName.
        SetList(wxString(kControl) + L"\\BackupRestore\\KeysNotToRestore", L"Kept",
                {L"CurrentControlSet\\Services\\*", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Machine\\Id\\",
                 L"CurrentControlSet\\Control\\ComputerName\\ComputerName\\ComputerName"});
        SetStart(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\early", 2);
        SetStart(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\late", 4);
        SetStart(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\onlylive", 3);
        SetString(wxString(kControl) + L"\\ComputerName\\ComputerName", L"ComputerName", L"livehost");
        SetString(L"HKLM\\SOFTWARE\\Machine\\Id", L"Guid", L"live-guid");
        SetString(L"HKLM\\SAM\\Domains", L"Which", L"live");

        // The backup's hives, made as keys and staged as hive folders.
        ASSERT_TRUE(wxRegKey(L"HKLM\\Fixture\\Build\\Select").Create());
        // The backup's hive runs on control set 2, so live keys listed under CurrentControlSet
        // have to land in its ControlSet002.
        ASSERT_TRUE(wxRegKey(L"HKLM\\Fixture\\Build\\Select").SetValue(L"Current", 2L));
        SetStart(L"HKLM\\Fixture\\Build\\ControlSet002\\Services\\early", 4);
        SetStart(L"HKLM\\Fixture\\Build\\ControlSet002\\Services\\late", 2);
        SetString(L"HKLM\\Fixture\\Build\\ControlSet002\\Control\\ComputerName\\ComputerName", L"ComputerName",
                  L"oldhost");
        StageHive(L"C\\Windows\\system32\\config\\SYSTEM");
        SetString(L"HKLM\\Fixture\\Build\\Machine\\Id", L"Guid", L"restored-guid");
        SetString(L"HKLM\\Fixture\\Build\\App", L"Setting", L"restored");
        StageHive(L"C\\Windows\\system32\\config\\SOFTWARE");
        SetString(L"HKLM\\Fixture\\Build\\Domains", L"Which", L"restored");
        // This has to be the folder RegistryWriter names for SAM, not the config folder of the
        // other two.
        StageHive(L"C\\Windows\\repair\\backup\\BootableSystemState\\registry\\SAM");
    }

    static void SetString(const wxString& key, const wxString& name, const wxString& value)
    {
        wxRegKey target(key);
        ASSERT_TRUE(target.Create());
        ASSERT_TRUE(target.SetValue(name, value));
    }

    static void SetStart(const wxString& key, long start)
    {
        wxRegKey target(key);
        ASSERT_TRUE(target.Create());
        ASSERT_TRUE(target.SetValue(L"start", start));
    }

    static void SetList(const wxString& key, const wxString& name, const std::vector<std::wstring>& entries)
    {
        std::vector<BYTE> data;
        for (const std::wstring& entry : entries) {
            const std::vector<BYTE> text = ToUtf16Le(entry);
            data.insert(data.end(), text.begin(), text.end());
        }
        // A multi-string value ends with one extra UTF-16 null, hence two zero bytes.
        data.insert(data.end(), {0, 0});
        wxRegKey target(key);
        ASSERT_TRUE(target.Create());
        ASSERT_TRUE(target.SetRawValue(name, wxRegKey::Type_Multi_String, data.data(), data.size()));
    }

    // HKLM\Fixture\Build becomes the hive folder at that place of the staging folder.
    void StageHive(const std::wstring& below)
    {
        std::filesystem::create_directories(std::filesystem::path(Staged(wxString(below).ToStdString())).parent_path());
        // The source is the folder in which the registry itself stores HKLM\Fixture\Build, so the
        // keys must be complete before this call.
        ASSERT_EQ(CopyHiveFolder(L"C:\\var\\lib\\windows\\registry\\machine\\kFIXTURE\\kBUILD",
                                 (staging + L"\\" + below).ToStdWstring()),
                  ERROR_SUCCESS);
        // The next hive must start from an empty key; otherwise SYSTEM's Select and ControlSet002
        // would also turn up in the staged SOFTWARE.
        ASSERT_TRUE(wxRegKey(L"HKLM\\Fixture\\Build").DeleteSelf());
    }

    // The registry writer as installed: its hives, the SAM from the repair folder.
    static VssWriterInfo RegistryWriter()
    {
        const wxString config = wxS("C:\\Windows\\system32\\config");
        return MakeWriter(wxS("Registry Writer"), 7, wxS("Registry"),
                          {{wxS("SYSTEM"), config, wxString(), false},
                           {wxS("SOFTWARE"), config, wxString(), false},
                           {wxS("SAM"), wxS("C:\\Windows\\repair\\backup\\BootableSystemState\\registry"),
                            wxString(), false}});
    }

    // A missing key or value gives "(none)", which a test can tell from a value that exists but is
    // empty.
    static wxString Text(const wxString& key, const wxString& name)
    {
        wxString value;
        return wxRegKey(key).QueryValue(name, value) ? value : wxString(wxS("(none)"));
    }

    static long Start(const wxString& key)
    {
        // The query's result is ignored; -1 is a start value that the fixture stores nowhere, so
        // it marks a failed read.
        long start = -1;
        wxRegKey(key).QueryValue(L"start", &start);
        return start;
    }
};

TEST_F(RegistryRestoreTest, HivesTakeTheRunningSystemsKeysAndSwapInAtTheNextStart)
{
    // A temporary key an earlier run left loaded.
    ASSERT_EQ(CopyHiveFolder((staging + L"\\C\\Windows\\system32\\config\\SYSTEM").ToStdWstring(), L"C:\\left"),
              ERROR_SUCCESS);
    // Occupies the very name that is checked for absence below, so the restore has to get past the
    // leftover key as well as remove its own.
    ASSERT_EQ(LoadHiveFolder(wxRegKey::HKLM, (L"SYSTEM_" + GetProductPrefixText()).ToStdWstring(), L"C:\\left"),
              ERROR_SUCCESS);
    VssWriterInfo writer = RegistryWriter();

    // The component is passed as a reference into writer, which is why the flags can be read back
    // from writer afterwards.
    EXPECT_EQ(RestoreRegistry(writer.components[0], writer, staging), 2) << log.text;
    EXPECT_EQ(writer.components[0].restoreFlags, 0x04u);
    EXPECT_FALSE(wxRegKey(L"HKLM\\SYSTEM_" + GetProductPrefixText()).Exists());
    EXPECT_FALSE(wxRegKey(L"HKLM\\SOFTWARE_" + GetProductPrefixText()).Exists());
    // App exists only in the backup, so "(none)" shows that the live SOFTWARE hive is still
    // untouched at this point.
    EXPECT_EQ(Text(L"HKLM\\SOFTWARE\\App", L"Setting"), "(none)");

    ASSERT_TRUE(RunPendingOperations());
    const wxString services = L"HKLM\\SYSTEM\\ControlSet002\\Services\\";
    // The running system starts "early" sooner: its key wins; "late" it starts later.
    EXPECT_EQ(Start(services + L"early"), 2);
    // Both keys end at 2, but from different sides: early takes the live 2 over the backup's 4,
    // late keeps the backup's 2 over the live 4.
    EXPECT_EQ(Start(services + L"late"), 2);
    // The backup has no such service; the live key is added to the restored hive.
    EXPECT_EQ(Start(services + L"onlylive"), 3);
    EXPECT_EQ(Text(L"HKLM\\SYSTEM\\ControlSet002\\Control\\ComputerName\\ComputerName", L"ComputerName"), "livehost");
    EXPECT_EQ(Text(L"HKLM\\SOFTWARE\\Machine\\Id", L"Guid"), "live-guid");
    // No list entry covers App or the SAM keys, so these come from the backup unchanged.
    EXPECT_EQ(Text(L"HKLM\\SOFTWARE\\App", L"Setting"), "restored");
    EXPECT_EQ(Text(L"HKLM\\SAM\\Domains", L"Which"), "restored");
    // The old hives are kept beside the live hive files.
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.Posix("Windows/system32/config")))
        kept += entry.path().filename().string().rfind(".vantor_") != std::string::npos ? 1 : 0;
    EXPECT_EQ(kept, 3);
}

TEST_F(RegistryRestoreTest, BothMainHivesMustBeStaged)
{
    // SOFTWARE and SAM stay staged, so the missing SYSTEM alone has to stop the restore.
    std::filesystem::remove_all(Staged("C/Windows/system32/config/SYSTEM"));
    VssWriterInfo writer = RegistryWriter();
    EXPECT_EQ(RestoreRegistry(writer.components[0], writer, staging), 1);
    EXPECT_NE(log.text.find("RestoreRegistry: Restored SYSTEM and/or SOFTWARE hive not present"), std::string::npos);
    ASSERT_TRUE(RunPendingOperations());
    // Running the pending operations first proves that not even the staged SAM was queued for the
    // swap.
    EXPECT_EQ(Text(L"HKLM\\SAM\\Domains", L"Which"), "live");
    // The copy made of SOFTWARE went again.
    for (const auto& entry : std::filesystem::directory_iterator(root.Posix("tmp/vantor")))
        EXPECT_EQ(entry.path().filename().string().find("~MR"), std::string::npos) << entry.path();
}

} // namespace
